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
    const std::uint64_t total = Bytes();
    if (offset >= total) return 0;
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, total - offset));
    auto* out = static_cast<std::uint8_t*>(data);
    for (std::size_t done = 0; done < size;) {
      const std::size_t block = static_cast<std::size_t>((offset + done) / capacity_);
      const std::size_t at = static_cast<std::size_t>((offset + done) % capacity_);
      const std::size_t n = std::min(size - done, capacity_ - at);
      std::copy_n(blocks_[block].get() + at, n, out + done);
      done += n;
    }
    return static_cast<std::int64_t>(size);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(Bytes()); }
  const std::string& Error() const override { return error_; }
  const std::string& Name() const override { return name_; }

 private:
  std::uint64_t Bytes() const { return std::uint64_t{capacity_} * (blocks_.size() - 1) + len_; }
  void NewBlock() {
    blocks_.push_back(std::make_unique<std::uint8_t[]>(capacity_));
    buf_ = blocks_.back().get();
    len_ = 0;
  }
  void Drain() override { NewBlock(); }

  std::string name_;
  std::string error_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

}  // namespace kivrat
