// Byte sources and sinks: what a conversion reads its word list and entry
// file from and writes its databases to. A file of the system is one kind
// (env.h), memory another (core/memory_file.h), the browser's file a third.
//
// Promises: a source is read by offset, so that reads share no position,
// and a failed read is told apart from the end of the bytes; a buffered
// sink lets its writer fill its buffer in place and hands each full
// buffer on in the order written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace kivrat {

// A place in memory that a read fills.
struct Piece {
  void* data = nullptr;
  std::size_t size = 0;
};

// Fills `pieces` in turn with the bytes from `offset` on, by
// read(offset, data, size), which reads as ByteSource::ReadAt() does, until
// they are full, the bytes end or a read fails: the number read, or -1
// after a failure.
template <typename Read>
std::int64_t ReadPiecesInTurn(Read read, std::uint64_t offset, const Piece* pieces, std::size_t count) {
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t got = 0; got < pieces[i].size;) {
      const std::int64_t n = read(offset + done, static_cast<std::uint8_t*>(pieces[i].data) + got, pieces[i].size - got);
      if (n < 0) return -1;
      if (n == 0) return static_cast<std::int64_t>(done);
      got += static_cast<std::size_t>(n);
      done += static_cast<std::uint64_t>(n);
    }
  }
  return static_cast<std::int64_t>(done);
}

// Bytes read by offset.
class ByteSource {
 public:
  // Reads up to `size` bytes from `offset`: the number read, 0 at the end,
  // -1 after a failure (Error() says why).
  virtual std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) = 0;

  // Reads the bytes from `offset` on into `pieces` in turn, as a read into
  // their bytes laid end to end would, until they are full: the number
  // read, fewer only at the end of the bytes, -1 after a failure. A file
  // fills many pieces with one call of the system where it can.
  virtual std::int64_t ReadPiecesAt(std::uint64_t offset, const Piece* pieces, std::size_t count) {
    const auto read = [this](std::uint64_t at, void* data, std::size_t size) { return ReadAt(at, data, size); };
    return ReadPiecesInTurn(read, offset, pieces, count);
  }

  // The number of bytes, or -1 when it cannot be told.
  virtual std::int64_t Size() const = 0;

  // Why the last read failed.
  virtual const std::string& Error() const = 0;

  // The name the source is known by: a file's path, or "".
  virtual const std::string& Name() const = 0;

 protected:
  ~ByteSource() = default;
};

// Anything that bytes can be appended to.
class ByteSink {
 public:
  virtual void Write(const void* data, std::size_t size) = 0;
  // The bytes that will have been written in all once the writer is done,
  // when it knows them: a file takes its room on disk at once.
  virtual void Expect(std::uint64_t bytes) { (void)bytes; }
  void Put(std::uint8_t byte) { Write(&byte, 1); }
  void Write(std::string_view text) { Write(text.data(), text.size()); }

 protected:
  ~ByteSink() = default;
};

// A sink that gathers bytes in a buffer of its own and hands it on, full,
// to Drain(): a writer may fill the buffer in place (Reserve, Commit), so
// that a byte costs no call.
class BufferedSink : public ByteSink {
 public:
  using ByteSink::Write;
  void Write(const void* bytes, std::size_t size) final {
    if (stopped_) return;
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    while (len_ + size > capacity_) {
      const std::size_t part = capacity_ - len_;
      if (part > 0) std::memcpy(buf_ + len_, data, part);
      len_ += part;
      data += part;
      size -= part;
      Drain();
      if (stopped_) return;
    }
    if (size > 0) std::memcpy(buf_ + len_, data, size);
    len_ += size;
  }

  void Put(std::uint8_t byte) {
    if (len_ == capacity_) Drain();
    buf_[len_++] = byte;
  }

  // Room for `size` bytes, at most capacity(), at the end of what is
  // buffered: the caller writes there and takes them with Commit(). Valid
  // until the next write.
  std::uint8_t* Reserve(std::size_t size) {
    if (size > capacity_) std::abort();  // the caller promised to ask for no more
    if (len_ + size > capacity_) Drain();
    return buf_ + len_;
  }
  void Commit(std::size_t size) { len_ += size; }
  std::size_t capacity() const { return capacity_; }
  // The room left after what is buffered, which Reserve() gives without a
  // Drain().
  std::size_t room() const { return capacity_ - len_; }

  // Whether the sink takes no more bytes: a write of it failed.
  bool Stopped() const { return stopped_; }

 protected:
  BufferedSink() = default;
  ~BufferedSink() = default;

  // Hands on the `len_` bytes at `buf_`, and leaves len_ 0; may give the
  // sink another buffer of capacity_ bytes in `buf_`.
  virtual void Drain() = 0;

  std::uint8_t* buf_ = nullptr;
  std::size_t len_ = 0;
  std::size_t capacity_ = 0;
  // Nothing more is taken (a write failed): what is written goes nowhere.
  bool stopped_ = false;
};

}  // namespace kivrat
