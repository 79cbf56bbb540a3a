// An entry file in memory: a sink that keeps what is written, in blocks of
// a fixed size so that nothing written is ever moved, and a source that
// reads it back by offset. The web page's scratch room; tests use it too.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/byte_io.h"

namespace kivrat {

class MemoryFile final : public BufferedSink, public ByteSource {
 public:
  static constexpr std::size_t kDefaultBlock = 1024 * 1024;

  explicit MemoryFile(std::string name = {}, std::size_t block = kDefaultBlock) : name_(std::move(name)) {
    capacity_ = std::max<std::size_t>(block, 1);
    NewBlock();
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    auto* out = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    // The block that holds `offset`: the last one that starts at or before it.
    std::size_t k = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
    for (k = k > 0 ? k - 1 : 0; k < blocks_.size() && done < size; ++k) {
      const std::size_t held = k + 1 < blocks_.size() ? lengths_[k] : len_;
      const std::uint64_t at = offset + done - starts_[k];
      if (at >= held) continue;
      const std::size_t n = std::min(size - done, held - static_cast<std::size_t>(at));
      std::copy_n(blocks_[k].get() + at, n, out + done);
      done += n;
    }
    return static_cast<std::int64_t>(done);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(starts_.back() + len_); }
  const std::string& Error() const override { return error_; }
  const std::string& Name() const override { return name_; }

 private:
  // A block may end short of its size: a writer that asks for room takes a
  // new one when the rest of the last is too small.
  void NewBlock() {
    starts_.push_back(blocks_.empty() ? 0 : starts_.back() + len_);
    if (!blocks_.empty()) lengths_.push_back(len_);
    // Left as it is, not zeroed: a block is read only where it was written.
    blocks_.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity_]));
    buf_ = blocks_.back().get();
    len_ = 0;
  }
  void Drain() override { NewBlock(); }

  std::string name_;
  std::string error_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::vector<std::uint64_t> starts_;   // where each block's bytes start
  std::vector<std::size_t> lengths_;    // the bytes of each block but the last, which has len_
};

}  // namespace kivrat
