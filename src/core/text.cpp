#include "core/text.h"

#include "core/options.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/bytes.h"
#include "core/scan.h"

namespace kivrat {

static_assert(kDefaultBufferBytes == kDefaultReadSize && kDefaultBufferBytes == OutputFile::kDefaultBufferSize);
namespace {

constexpr std::uint64_t kNotFound = ~std::uint64_t{0};
// next_stop_ when it must be looked for anew.
constexpr std::size_t kUnknown = ~std::size_t{0};
// Most bytes that a window keeps from the one before: more than the longest
// line that a word list may hold. A multiple of 64, so that the reads after
// them go to aligned addresses, which the system copies to fastest.
constexpr std::size_t kMaxKept = 32 * 1024 + 64;

std::size_t Headroom(std::size_t window) { return std::min(kMaxKept, (window + 63) / 64 * 64); }

}  // namespace

InputFile::InputFile(std::size_t window) : window_(std::max<std::size_t>(window, 1)) {}

std::uint8_t* InputFile::Buffer(int i) {
  if (!buf_[i]) buf_[i] = std::make_unique<AlignedBuffer>(headroom_ + window_);
  return buf_[i]->data() + headroom_;
}

bool InputFile::Open(const char* path, FileMode mode) {
  if (ahead_.pending()) ahead_.Wait();
  source_ = nullptr;
  if (!file_.Open(path)) return false;
  Open(file_, mode);
  return true;
}

void InputFile::Open(ByteSource& source, FileMode mode, const code_page::Table* code_page,
                     const csv::Layout* csv) {
  if (ahead_.pending()) ahead_.Wait();
  source_ = &source;
  mode_ = mode;
  code_page_ = code_page;
  if (csv != nullptr) {
    csv_layout_ = *csv;
    csv_ = std::make_unique<csv::Transcoder>(csv_layout_);
  } else {
    csv_.reset();
  }
  window_at_ = raw_at_ = 0;
  cur_ = len_ = ctrl_z_ = next_stop_ = 0;
  ctrl_z_at_ = kNotFound;
  at_end_ = failed_ = finished_ = false;
  transcoder_ = utf16::Transcoder();
  // The window of UTF-16 text, a code page's or CSV holds what the
  // transcoders make of the bytes read at a time, and its end.
  if (Transcoded() && (raw_mode_ != mode || raw_csv_ != (csv_ != nullptr))) buf_[0].reset(), buf_[1].reset();
  // The buffers are made at the first read, no larger than the file needs.
  if (!buf_[0]) {
    const std::int64_t size = source.Size();
    if (size >= 0 && static_cast<std::uint64_t>(size) < window_)
      window_ = std::max<std::size_t>(static_cast<std::size_t>(size), 1);
    // The text that the bytes read at a time make, at most, before CSV
    // makes lines of it.
    std::size_t text = 0;
    if (mode == FileMode::kUtf16Text) {
      raw_size_ = std::max<std::size_t>(2, window_ / 3 * 2);
      text = utf16::Transcoder::Room(raw_size_) + utf16::Transcoder::kFinishRoom;
    } else if (mode == FileMode::kCodePageText) {
      raw_size_ = std::max<std::size_t>(1, window_ / 3);
      text = code_page::Transcoder::Room(raw_size_);
    } else if (csv_) {
      raw_size_ = std::max<std::size_t>(1, window_ / 3);
      text = raw_size_;
    }
    if (Transcoded()) raw_ = UninitializedBuffer<std::uint8_t>(raw_size_);
    if (csv_) {
      text_ = UninitializedBuffer<std::uint8_t>(text);
      text = csv::Transcoder::Room(text);
    }
    window_ = std::max(window_, text);
    raw_mode_ = mode;
    raw_csv_ = csv_ != nullptr;
    headroom_ = Headroom(window_);
  }
}

void InputFile::FindBreaks() {
  if (mode_ == FileMode::kBinary) {
    ctrl_z_ = next_stop_ = len_;
    return;
  }
  // The first Ctrl-Z is found by Peek(), as it looks for CR and LF, and
  // then known to every later window and pass; a reader of PeekRaw() stops
  // before it and reads on with Peek().
  const std::uint64_t end = window_at_ + len_;
  if (ctrl_z_at_ < end) {
    ctrl_z_ = ctrl_z_at_ > window_at_ ? static_cast<std::size_t>(ctrl_z_at_ - window_at_) : 0;
  } else {
    ctrl_z_ = len_;
  }
  next_stop_ = kUnknown;
}

// Makes the window the last `keep` bytes of the current one and the bytes of
// the file that follow it; true when any could be read. Once windows follow
// one another, the next is read ahead into the other buffer, and the window
// moves there.
bool InputFile::Load(std::size_t keep) {
  const std::uint64_t end = window_at_ + len_;
  const bool follows = len_ > 0;  // not the first window after a move
  std::int64_t n = 0;
  if (Transcoded()) {
    std::uint8_t* const here = Buffer(front_);
    if (keep > 0) std::memmove(here - keep, data_ + len_ - keep, keep);
    data_ = here - keep;
    n = ReadTranscoded(here);
  } else if (ahead_.pending() && ahead_.offset() == end) {
    n = ahead_.Wait();
    std::uint8_t* const next = Buffer(1 - front_);
    std::memcpy(next - keep, data_ + len_ - keep, keep);
    front_ = 1 - front_;
    data_ = next - keep;
  } else {
    if (ahead_.pending()) ahead_.Wait();
    std::uint8_t* const here = Buffer(front_);
    if (keep > 0) std::memmove(here - keep, data_ + len_ - keep, keep);
    data_ = here - keep;
    n = source_->ReadAt(end, here, window_);
  }
  window_at_ = end - keep;
  cur_ = 0;
  len_ = keep + (n > 0 ? static_cast<std::size_t>(n) : 0);
  if (n < 0) failed_ = true;
  if (n <= 0) at_end_ = true;
  if (n > 0 && follows && !Transcoded())
    ahead_.Start(*source_, end + static_cast<std::uint64_t>(n), Buffer(1 - front_), window_);
  FindBreaks();
  return n > 0;
}

// Reads the next bytes of a UTF-16 file, or of one in a code page, and
// writes the UTF-8 that they give at `out`, at most window_ bytes; of a CSV
// file, the lines that its text makes. Returns how many, 0 at the end of
// the file, once the transcoders have ended it, or -1 when the read failed.
std::int64_t InputFile::ReadTranscoded(std::uint8_t* out) {
  std::uint8_t* const text = csv_ ? text_.get() : out;
  for (;;) {
    const std::int64_t raw = source_->ReadAt(raw_at_, raw_.get(), raw_size_);
    if (raw < 0) return -1;
    if (raw == 0) return EndTranscoded(text, out);
    raw_at_ += static_cast<std::uint64_t>(raw);
    std::size_t n = TranscodeRaw(std::span<const std::uint8_t>(raw_.get(), static_cast<std::size_t>(raw)), text);
    if (csv_) n = csv_->Transcode(text, n, out);
    if (n > 0) return static_cast<std::int64_t>(n);
  }
}

// Writes the text that the bytes `in` of the file give at `text`: UTF-8,
// or the bytes themselves; returns how many. A byte alone, the first of a
// UTF-16 unit, gives nothing yet.
std::size_t InputFile::TranscodeRaw(std::span<const std::uint8_t> in, std::uint8_t* text) {
  if (mode_ == FileMode::kUtf16Text) return transcoder_.Transcode(in, text);
  if (mode_ == FileMode::kCodePageText) return code_page::Transcoder(*code_page_).Transcode(in, text);
  std::memcpy(text, in.data(), in.size());
  return in.size();
}

// At the end of the file: what the transcoders still hold, written at `out`
// (through `text` of a CSV file) as ReadTranscoded() writes, the first time;
// 0 after.
std::int64_t InputFile::EndTranscoded(std::uint8_t* text, std::uint8_t* out) {
  if (std::exchange(finished_, true)) return 0;
  const std::size_t n = mode_ == FileMode::kUtf16Text ? transcoder_.Finish(text) : 0;
  if (!csv_) return static_cast<std::int64_t>(n);
  const std::size_t made = csv_->Transcode(text, n, out);
  return static_cast<std::int64_t>(made + csv_->Finish(out + made));
}

bool InputFile::Fill() {
  if (at_end_ || failed_) return false;
  return Load(0);
}

bool InputFile::Slide() {
  const std::size_t keep = len_ - cur_;
  if (at_end_ || failed_ || cur_ == 0 || keep > headroom_) return false;
  return Load(keep);
}

std::span<const std::uint8_t> InputFile::Peek() {
  for (;;) {
    if (cur_ == len_ && !Fill()) return {};
    if (cur_ >= ctrl_z_) return {};  // at the end of the data, or moved past it
    if (next_stop_ < cur_ || next_stop_ == kUnknown) {
      next_stop_ = cur_ + scan::FindTextStop(data_ + cur_, ctrl_z_ - cur_);
      if (next_stop_ < ctrl_z_ && data_[next_stop_] == kCtrlZ) {  // the end of the data
        ctrl_z_ = next_stop_;
        ctrl_z_at_ = std::min(ctrl_z_at_, window_at_ + next_stop_);
        continue;
      }
    }
    if (next_stop_ < ctrl_z_ && data_[next_stop_] == kLf) return {data_ + cur_, next_stop_ + 1 - cur_};
    if (cur_ < next_stop_) return {data_ + cur_, next_stop_ - cur_};
    ++cur_;  // a CR, which text reading leaves out
  }
}

int InputFile::Get() {
  const std::span<const std::uint8_t> s = Peek();
  if (s.empty()) return -1;
  ++cur_;
  return s[0];
}

void InputFile::Seek(std::uint64_t offset) {
  if (offset >= window_at_ && offset - window_at_ <= len_) {
    const auto to = static_cast<std::size_t>(offset - window_at_);
    // Back before the CR or LF found last, another may stand: Peek()
    // looks for it anew.
    if (mode_ != FileMode::kBinary && to < cur_) next_stop_ = kUnknown;
    cur_ = to;
    return;
  }
  if (Transcoded()) {
    // The UTF-8 is made from the file's first byte on.
    window_at_ = raw_at_ = 0;
    cur_ = len_ = 0;
    at_end_ = failed_;
    finished_ = false;
    transcoder_ = utf16::Transcoder();
    if (csv_) csv_ = std::make_unique<csv::Transcoder>(csv_layout_);
    FindBreaks();
    while (window_at_ + len_ < offset && Fill()) {
    }
    cur_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset - window_at_, len_));
    return;
  }
  window_at_ = offset;
  cur_ = len_ = 0;
  at_end_ = failed_;
  FindBreaks();
}

void OpenText(InputFile& in, ByteSource& source, Encoding encoding, const csv::Layout* csv) {
  switch (encoding) {
    case Encoding::kUtf16:
      return in.Open(source, FileMode::kUtf16Text, nullptr, csv);
    case Encoding::kWindows874:
      return in.Open(source, FileMode::kCodePageText, &code_page::Windows874(), csv);
    case Encoding::kWindows1252:
      return in.Open(source, FileMode::kCodePageText, &code_page::Windows1252(), csv);
    case Encoding::kTis620:
    case Encoding::kUtf8:
      break;
  }
  in.Open(source, FileMode::kText, nullptr, csv);
}

std::uint64_t SourceBytes(Encoding encoding, std::span<const std::uint8_t> utf8) {
  return encoding == Encoding::kUtf16 ? utf16::SourceBytes(utf8) : code_page::SourceBytes(utf8);
}

}  // namespace kivrat
