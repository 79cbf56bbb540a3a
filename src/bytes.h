// Byte spans, and the one search that every pass over them uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kivrat {

using Bytes = std::span<const std::uint8_t>;

// The index of the first byte `value` in `bytes`, or bytes.size().
inline std::size_t IndexOf(Bytes bytes, int value) {
  const void* hit = bytes.empty() ? nullptr : std::memchr(bytes.data(), value, bytes.size());
  return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data())
             : bytes.size();
}

}  // namespace kivrat
