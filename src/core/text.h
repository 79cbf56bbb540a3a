// Files read the DOS way, through a window of the file: the word list, the
// intermediate entry file and the databases that kivrat-dump reads.
//
// In text mode every CR byte is dropped and a Ctrl-Z (0x1A) ends the data;
// in binary mode bytes are taken as they stand. The position of a stream is
// the file offset of its next byte, dropped CR bytes included. In UTF-16
// text mode the file is UTF-16 and is read as the UTF-8 that a
// utf16::Transcoder makes of it, then as text: its positions count bytes of
// that UTF-8, and a move outside the window reads it from the start again. A file is
// read a window at a time, by offset, so that a move inside the window
// costs nothing and memory use does not depend on the size of the file.
// While the caller looks at one window, the next is read by a thread of its
// own. A failed read ends the data and is reported by Failed(), never taken
// for the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/env.h"
#include "core/code_page.h"
#include "core/csv.h"
#include "core/options.h"
#include "core/utf16.h"

namespace kivrat {

enum class FileMode {
  kText,
  kBinary,
  kUtf16Text,     // UTF-16 text, read as the UTF-8 that a utf16::Transcoder makes of it
  kCodePageText,  // text in a Windows code page, read as the UTF-8 that a code_page::Transcoder makes of it
};

class InputFile {
 public:
  static constexpr std::size_t kDefaultWindow = kDefaultReadSize;

  // Reads `window` bytes of the file at a time (at least 1).
  explicit InputFile(std::size_t window = kDefaultWindow);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when the file cannot be opened (a directory cannot); Error() says
  // why.
  bool Open(const char* path, FileMode mode);

  // Reads `source` instead of a file, which stays the caller's and must
  // live while it is read. FileMode::kCodePageText reads the code page
  // `code_page`. With `csv`, text is read as the lines that csv::Records
  // makes of its records with that layout (text mode and the transcoded
  // ones): its positions count bytes of those lines.
  void Open(ByteSource& source, FileMode mode, const code_page::Table* code_page = nullptr,
            const csv::Layout* csv = nullptr);

  // The bytes from the current position on that can be taken in one go. In
  // text mode the span ends before the next CR or Ctrl-Z, or right after
  // the next LF, so that an LF can only be its last byte; CR bytes are
  // skipped by the next call, and at a Ctrl-Z the span is empty. Empty also
  // at the end of the file and after a failed read (see Failed()).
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

  // Takes `n` bytes of the span that Peek() or PeekRaw() returned last.
  void Skip(std::size_t n) { cur_ += n; }

  // The next byte, or -1 at the end of the data.
  int Get();

  // File offset of the next byte (in UTF-16 text mode, of its UTF-8).
  std::uint64_t Tell() const { return window_at_ + cur_; }

  // Moves to a file offset; the end of the data is found anew from there.
  void Seek(std::uint64_t offset);

  // Moves the window on so that it starts at the current position and
  // holds the bytes after the ones it held: for a caller that needs a line
  // whole, which runs past the end of the window. False when no more bytes
  // could be added, or when the bytes kept would be more than a few
  // kilobytes (the window already starts at the position, say).
  bool Slide();

  // The size of the file in bytes, or -1 when the system cannot tell (in
  // UTF-16 text mode too, of the UTF-16).
  std::int64_t Size() const { return source_->Size(); }

  // What the file opened by name is.
  Kind kind() const { return file_.kind(); }

  // The identity of the file opened by name; false, with Error() saying
  // why, when the system cannot tell.
  bool Id(FileId& id) { return file_.Id(id); }

  // True once a read has failed; the reason is in Error().
  bool Failed() const { return failed_; }
  const std::string& Error() const { return source_ != nullptr ? source_->Error() : file_.Error(); }

 private:
  std::uint8_t* Buffer(int i);
  bool Fill();
  bool Load(std::size_t keep);
  std::int64_t ReadTranscoded(std::uint8_t* out);
  std::size_t TranscodeRaw(std::span<const std::uint8_t> in, std::uint8_t* text);
  std::int64_t EndTranscoded(std::uint8_t* text, std::uint8_t* out);
  bool Transcoded() const {
    return mode_ == FileMode::kUtf16Text || mode_ == FileMode::kCodePageText || csv_ != nullptr;
  }
  void FindBreaks();

  ReadableFile file_;
  ByteSource* source_ = nullptr;  // what is read: file_, or the caller's
  std::size_t window_;
  std::size_t headroom_ = 0;  // most bytes that a window keeps from the one before
  // Two buffers of headroom_ + window_ bytes, each made when first needed:
  // the window lies in one while the next bytes are read into the other
  // from headroom_ on.
  std::unique_ptr<AlignedBuffer> buf_[2];
  int front_ = 0;
  BackgroundRead ahead_;
  FileMode mode_ = FileMode::kBinary;
  // The window: the bytes of the file from window_at_ on, at data_.
  std::uint8_t* data_ = nullptr;
  std::uint64_t window_at_ = 0;
  std::size_t cur_ = 0;          // next byte in the window
  std::size_t len_ = 0;          // bytes in the window
  std::size_t ctrl_z_ = 0;       // the first Ctrl-Z in the window, once found, or len_
  std::uint64_t ctrl_z_at_ = 0;  // file offset of the first Ctrl-Z, once found
  std::size_t next_stop_ = 0;    // first CR, LF or Ctrl-Z at or after cur_, or ctrl_z_
  bool at_end_ = false;          // no bytes follow the window
  bool failed_ = false;
  // In UTF-16 text mode: the bytes of the file read at a time, and their
  // buffer, from which the transcoder writes into the window; the offset of
  // the next of them; and whether the transcoder has ended the file.
  std::size_t raw_size_ = 0;
  std::unique_ptr<std::uint8_t[]> raw_;
  FileMode raw_mode_ = FileMode::kBinary;  // the mode that raw_ and the buffers were made for
  utf16::Transcoder transcoder_;
  const code_page::Table* code_page_ = nullptr;
  // With CSV: its layout and transcoder, and the text that the bytes read
  // at a time make, before it makes lines of it.
  csv::Layout csv_layout_;
  std::unique_ptr<csv::Transcoder> csv_;
  std::unique_ptr<std::uint8_t[]> text_;
  bool raw_csv_ = false;  // the buffers were made for CSV
  std::uint64_t raw_at_ = 0;
  bool finished_ = false;
};

// Opens `in` on `source` as text in `encoding`: UTF-16 and the Windows
// code pages are read as the UTF-8 that their transcoders make, and with
// `csv` the text as the lines that its records make.
void OpenText(InputFile& in, ByteSource& source, Encoding encoding, const csv::Layout* csv = nullptr);

// The bytes of a word list in the transcoded `encoding` (UTF-16 or a code
// page) that `utf8`, bytes of its transcoder's UTF-8, stand for, each
// character counted at its first byte.
std::uint64_t SourceBytes(Encoding encoding, std::span<const std::uint8_t> utf8);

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

}  // namespace kivrat
