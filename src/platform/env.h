// The platform layer as the converter sees it: buffered file streams with
// DOS file semantics, file names, and the command interpreter.
//
// Files are always opened untranslated and the DOS text mode is done here,
// so that every system gives the same bytes:
//  - reading a text stream drops every CR byte, and a Ctrl-Z (0x1A) ends the
//    data;
//  - writing a line end ('\n') to a text stream writes CR LF;
//  - binary streams are untranslated;
//  - the position of a stream is the file offset of its next byte.
// Streams read through mapped windows of the file (or, where a file cannot
// be mapped, a large buffer) and write in large blocks, however few bytes a
// caller takes; a seek that lands inside the window costs no system call.
// Memory use does not depend on the size of the file. An output file that
// fills its buffer is written by a thread of its own, so that the bytes of
// one buffer go to the system while the next fills; they reach the file in
// the order written, and a failed write is reported as if it were the
// caller's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kivrat {

enum class FileMode { kText, kBinary };

// Anything that bytes can be appended to: an output file, or a string in the
// tests.
class ByteSink {
 public:
  virtual void Write(const void* data, std::size_t size) = 0;
  void Put(std::uint8_t byte) { Write(&byte, 1); }
  void Write(std::string_view text) { Write(text.data(), text.size()); }

 protected:
  ~ByteSink() = default;
};

// A file read front to back, with moves of the position.
class InputFile {
 public:
  InputFile();
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file cannot be opened (a directory cannot); Error() says
  // why.
  bool Open(const char* path, FileMode mode);

  // Opens the file that `other` reads, in the same mode, as a reader of its
  // own from the first byte: the two can be read at once from two threads.
  bool OpenSame(const InputFile& other);

  // The bytes from the current position on that can be taken in one go. In
  // text mode the span ends before the next CR or Ctrl-Z, or right after
  // the next LF, so that an LF can only be its last byte; CR bytes are
  // skipped by the next call, and at a Ctrl-Z the span is empty. Empty also
  // at the end of the file and after a read error (see Failed()).
  std::span<const std::uint8_t> Peek();

  // Like Peek(), but in text mode the span holds the CR bytes too, for a
  // caller that leaves them out itself. It ends before a Ctrl-Z that Peek()
  // has met, but may hold one that it has not: the caller takes no byte
  // from a Ctrl-Z on, and reads on from there with Peek().
  std::span<const std::uint8_t> PeekRaw() {
    if (cur_ == len_ && !Fill()) return {};
    if (cur_ >= ctrl_z_) return {};
    return {data_ + cur_, ctrl_z_ - cur_};
  }

  // Takes `n` bytes of the span that Peek() returned last.
  void Skip(std::size_t n) { cur_ += n; }

  // The next byte, or -1 at the end of the data.
  int Get();

  // File offset of the next byte.
  std::uint64_t Tell() const { return buf_offset_ + cur_; }

  // Moves to a file offset; the end of the data is found anew from there.
  bool Seek(std::uint64_t offset);

  // The size of the file in bytes, or -1 when the system cannot tell.
  std::int64_t Size() const;

  // Whether the file can be read again from an earlier position: a pipe
  // cannot.
  bool CanSeek();

  // True once a read or a move has failed; the reason is in Error().
  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }

  void Close();

 private:
  struct Mapping;

  bool Adopt(std::intptr_t handle, FileMode mode);
  bool Fill();
  bool MapWindow(std::uint64_t offset);
  void FindBreaks();
  void Fail();

  std::intptr_t handle_;
  FileMode mode_ = FileMode::kBinary;
  // The window: the bytes of the file from buf_offset_ on, either mapped
  // from the file or read into buf_.
  const std::uint8_t* data_ = nullptr;
  std::unique_ptr<Mapping> mapping_;  // set while the file is read mapped
  std::unique_ptr<std::uint8_t[]> buf_;
  std::uint64_t size_ = 0;        // size of a mapped file
  std::uint64_t buf_offset_ = 0;  // file offset of data_[0]
  std::size_t cur_ = 0;           // next byte in the window
  std::size_t len_ = 0;           // bytes in the window
  std::size_t ctrl_z_ = 0;        // the first Ctrl-Z in the window, once found, or len_
  std::uint64_t ctrl_z_at_ = 0;   // file offset of the first Ctrl-Z, once found
  std::size_t next_stop_ = 0;     // first CR, LF or Ctrl-Z at or after cur_, or ctrl_z_
  bool at_end_ = false;           // no bytes follow the window
  bool failed_ = false;
  std::string error_;
};

// Hands the next `n` bytes of `in`, as PeekRaw() gives them, to
// `take(std::span<const std::uint8_t>)`, span by span. False when the data
// end or reading fails first.
template <typename F>
bool TakeBytes(InputFile& in, std::uint64_t n, F take) {
  while (n > 0) {
    const std::span<const std::uint8_t> s = in.PeekRaw();
    if (s.empty()) return false;
    const auto part = s.first(static_cast<std::size_t>(n < s.size() ? n : s.size()));
    take(part);
    in.Skip(part.size());
    n -= part.size();
  }
  return true;
}

// Hands the text line at the position of `in` to
// `take(std::span<const std::uint8_t>)`, span by span, without its LF, and
// takes the LF too. True when an LF ended the line; false at the end of the
// data, after the bytes that follow the last LF.
template <typename F>
bool TakeLine(InputFile& in, F take) {
  for (auto s = in.Peek(); !s.empty(); s = in.Peek()) {
    in.Skip(s.size());
    const bool ends = s.back() == '\n';  // a span holds an LF only as its last byte
    take(s.first(s.size() - (ends ? 1 : 0)));
    if (ends) return true;
  }
  return false;
}

// A file written front to back.
class OutputFile final : public ByteSink {
 public:
  OutputFile();
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file, or empties it when it exists. False when that fails;
  // Error() says why.
  bool Create(const char* path, FileMode mode);

  using ByteSink::Write;
  // In text mode every '\n' is written as CR LF.
  void Write(const void* data, std::size_t size) override;

  // Writes bytes that the caller knows hold no line end, so that nothing
  // needs looking at in either mode.
  void WriteVerbatim(const void* data, std::size_t size);

  // Room for `size` bytes, at most kMaxReserve, at the end of what is
  // buffered: the caller writes bytes there that hold no line end and takes
  // them with Commit(). Valid until the next write.
  std::uint8_t* Reserve(std::size_t size) {
    if (len_ + size > kBufferSize) Flush();
    return buf_.get() + len_;
  }
  void Commit(std::size_t size) { len_ += size; }

  // One byte; in text mode a '\n' is written as CR LF.
  void Put(std::uint8_t byte) {
    if (byte == '\n' && mode_ == FileMode::kText) {
      Write(&byte, 1);
    } else if (len_ < kBufferSize) {
      buf_[len_++] = byte;
    } else {
      WriteVerbatim(&byte, 1);
    }
  }

  // Writes out what is buffered and closes the file. False when this or any
  // earlier write failed; Error() says why.
  bool Close();

  bool Failed() const { return failed_; }
  const std::string& Error() const { return error_; }

  static constexpr std::size_t kBufferSize = 1024 * 1024;
  static constexpr std::size_t kMaxReserve = kBufferSize;

 private:
  struct Writer;

  void Flush();
  void WriteNow(const std::uint8_t* data, std::size_t size);
  void WaitForWriter();
  void Fail();

  std::intptr_t handle_;
  FileMode mode_ = FileMode::kBinary;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::unique_ptr<std::uint8_t[]> spare_;  // the buffer being written out
  std::unique_ptr<Writer> writer_;         // started by the first full buffer
  std::size_t len_ = 0;
  bool failed_ = false;
  std::string error_;
};

// An offset past every file.
inline constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// The file offset where the first line that starts at or after `offset`
// starts (a line starts at 0 and after each LF), or kNoLimit when none
// does. Moves the position of `sp`.
std::uint64_t FirstLineFrom(InputFile& sp, std::uint64_t offset);

// True when a regular file stands under the name.
bool IsFile(const char* path);

// True when anything (a file, a directory) stands under the name.
bool Exists(const char* path);

// True when both names lead to one and the same file.
bool SameFile(const char* a, const char* b);

// Deletes a file; a missing file is no error.
bool RemoveFile(const char* path);

// Has the command interpreter run a batch script in the current directory
// and waits until it ends. Its outcome is not reported.
void RunScript(const char* script);

// Makes standard output untranslated on systems that would turn '\n' into
// CR LF, so that what is printed is the same everywhere.
void UseBinaryStandardOutput();

}  // namespace kivrat
