// Byte spans and the small searches and comparisons that the passes over
// them share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kivrat {

using Bytes = std::span<const std::uint8_t>;

// The bytes of DOS text: a line ends with CR LF, LF alone read the same,
// and a Ctrl-Z ends the data of a word list, a CSV file, the entry file or
// a batch file.
inline constexpr std::uint8_t kLf = 0x0A;
inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kCtrlZ = 0x1A;

// The index of the first byte `value` in `bytes`, or bytes.size().
inline std::size_t IndexOf(Bytes bytes, int value) {
  const void* hit = bytes.empty() ? nullptr : std::memchr(bytes.data(), value, bytes.size());
  return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data())
             : bytes.size();
}

// True when `text` is `lower` (in small letters) in any mix of capitals;
// only the letters A to Z are folded, as DOS does for names.
inline bool SameWordNoCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// A buffer of n elements whose bytes are left as they are until written,
// as std::make_unique_for_overwrite() makes one (which not every standard
// library has yet).
template <typename T>
std::unique_ptr<T[]> UninitializedBuffer(std::size_t n) {
  return std::unique_ptr<T[]>(new T[n]);
}

// The delimiter as a command line gives it: `\t`, exactly those two
// characters, stands for a TAB, which cmd.exe cannot pass as it is.
inline std::string_view GivenDelimiter(std::string_view arg) { return arg == "\\t" ? "\t" : arg; }

// Bytes of a name or a headword as text for the terminal: a control byte
// (below 0x20, or 0x7F) is shown escaped, as \x1B, never raw.
inline std::string Escaped(Bytes bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (b < 0x20 || b == 0x7F) {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(b));
      text += escaped;
    } else {
      text += static_cast<char>(b);
    }
  }
  return text;
}

}  // namespace kivrat
