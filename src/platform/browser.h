// The browser's files for the web page's worker (the web build only): a
// file the user chose, read in pieces, and a sink whose full buffers go to
// the worker's JavaScript, which keeps them as the parts of a Blob. The
// JavaScript side is the object `host` given to the module's factory:
//   host.size(file)                  the bytes of file number `file`
//   host.read(file, offset, size, into)
//                                    reads at most `size` bytes of it from
//                                    `offset` and gives them to into(bytes),
//                                    which copies them where the module wants
//                                    them: the number read, or a string saying
//                                    why it failed, or a promise of either
//   host.take(sink, bytes)           the next bytes of sink number `sink`,
//                                    valid only during the call
// Promises: these move bytes only, with no copy of a whole file in the
// module's memory; a failed read is told apart from the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/byte_io.h"

namespace kivrat {

// A file that the page's JavaScript holds as number `file`.
class BrowserFile final : public ByteSource {
 public:
  BrowserFile(int file, std::string name);

  std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override;
  std::int64_t Size() const override { return size_; }
  const std::string& Error() const override { return error_; }
  const std::string& Name() const override { return name_; }

 private:
  int file_;
  std::int64_t size_;
  std::string name_;
  std::string error_;
};

// A sink whose bytes go, buffer by buffer, to the page's sink number `sink`.
class BrowserSink final : public BufferedSink {
 public:
  static constexpr std::size_t kDefaultBuffer = 1024 * 1024;

  explicit BrowserSink(int sink, std::size_t buffer = kDefaultBuffer);
  ~BrowserSink() = default;

  // Hands on what is buffered.
  void Flush() { Drain(); }

 private:
  void Drain() override;

  int sink_;
  std::unique_ptr<std::uint8_t[]> memory_;
};

}  // namespace kivrat
