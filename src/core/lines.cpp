#include "core/lines.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "core/pdb_format.h"
#include "core/text.h"
#include "core/utf16.h"
#include "core/utf8_scan.h"

namespace kivrat {
namespace {

using tis620::Utf8Decoder;

// UTF-8 taken span by span is decoded this many bytes at a time.
constexpr std::size_t kPart = 4096;
// The bytes of a line that the reader holds: the longest line, and room to
// decode one part past it, with a replacement begun in the part before (of
// a longer line, which is too long, it only counts the rest).
constexpr std::size_t kHeld = kMaxLineBytes + kPart + tis620::kLongestReplacement - 1;
// A measured line's delimiter before one is found.
constexpr std::size_t kNotFound = ~std::size_t{0};

// The byte order mark at the start of the word list, read as text is, CR
// bytes dropped. Leaves `in` after a mark of UTF-8, or at the start.
LineReader::Mark ReadMark(InputFile& in) {
  in.Seek(0);
  const int a = in.Get(), b = in.Get(), c = in.Get();
  if (a == 0xEF && b == 0xBB && c == 0xBF) return LineReader::Mark::kUtf8;
  in.Seek(0);
  const std::uint8_t first[] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
  switch (b < 0 ? utf16::ByteOrder::kNone : utf16::MarkOf(first)) {
    case utf16::ByteOrder::kLittleEndian:
      return LineReader::Mark::kUtf16LittleEndian;
    case utf16::ByteOrder::kBigEndian:
      return LineReader::Mark::kUtf16BigEndian;
    case utf16::ByteOrder::kNone:
      break;
  }
  return LineReader::Mark::kNone;
}

}  // namespace

LineReader::LineReader(InputFile& in, int delimiter, Encoding encoding, Unmappable how, bool sniff,
                       bool skip_first, bool made)
    : in_(in),
      delimiter_(delimiter),
      encoding_(encoding),
      utf8_(encoding != Encoding::kTis620),
      remap_(IsTranscoded(encoding) && !made),
      how_(how),
      // With 0x00 as the delimiter every line is measured span by span: a
      // 0x00 is then no stray byte.
      fast_(delimiter != 0),
      buffer_(UninitializedBuffer<std::uint8_t>(kHeld)),
      // Room for the kernels to write their last bytes in place.
      converted_(utf8_ ? UninitializedBuffer<std::uint8_t>(kConvertPart + 64) : nullptr),
      lines_(std::make_unique<scan::LineList>()),
      marks_(std::make_unique<scan::LineMarks[]>(scan::kBlocksPerCall + 2)) {
  // The byte order mark matters to a UTF-8 word list, whose lines start
  // after it, and to sniffing, which it decides; a word list taken byte for
  // byte keeps it.
  in_.Seek(0);
  if (utf8_ || sniff) mark_ = ReadMark(in_);
  if (!utf8_) in_.Seek(0);
  sniffing_ = sniff && !utf8_ && mark_ == Mark::kNone;
  if (skip_first) TakeLine(in_, [](Bytes) {});
}

LineBatch LineReader::Pull() {
  listed_batch_ = false;
  if (!fast_) return BySpans();
  for (;;) {
    if (next_ < listed_) return FromList();
    if (cut_) return BySpansAt(at_);  // the line after those listed is not plain
    if (at_ < run_.size()) {
      List();
      if (listed_ == 0 && !cut_) return LongLine();
    } else if (!loaded_) {
      if (!Load()) return BySpans();  // at the end of the data, or a Ctrl-Z
    } else if (whole_) {
      PastPart();
      MakePart();
    } else if (std::optional<LineBatch> batch = AfterPart()) {
      return *batch;
    }
  }
}

// The lines listed from next_ on, up to one that holds bytes of 0x80 or
// more while the reader sniffs, which is sniffed on its own (the sniffing
// may have ended since they were listed).
LineBatch LineReader::FromList() {
  std::size_t end = listed_;
  if (list_high_ && sniffing_) {
    end = next_;
    while (end < listed_ && lines_->high[end] >= lines_->end[end]) ++end;
  }
  if (end > next_) {
    listed_batch_ = true;
    return Listed(next_, end);
  }
  MeasurePlain(ListedLine(next_++), true);
  return Alone();
}

LineBatch LineReader::Listed(std::size_t from, std::size_t end) {
  LineBatch batch;
  batch.reader_ = this;
  batch.lines_ = ListedLines();
  batch.first_ = from;
  batch.size_ = end - from;
  return batch;
}

LineBatch LineReader::Alone() {
  LineBatch batch;
  batch.reader_ = this;
  batch.alone_ = &line_;
  batch.size_ = 1;
  return batch;
}

LineBatch::Lines LineReader::ListedLines() const {
  return {run_.data() + chunk_, (utf8_ ? run_.size() : window_.size() - done_) - chunk_, lines_.get()};
}

Line LineReader::ListedLine(std::size_t i) {
  const LineBatch::Lines lines = ListedLines();
  Line line;
  lines.Place(i, lines.Start(i), line);
  line.head = HeadOf(line);
  return line;
}

Bytes LineReader::HeadOf(const Line& line) {
  if (!utf8_) return Bytes(line.data, std::min(kHeadBytes, line.length));
  const std::size_t at = WindowAt(static_cast<std::size_t>(line.data - run_.data()));
  return window_.subspan(at, std::min(kHeadBytes, Utf8Bytes(Bytes(line.data, std::min(kHeadBytes, line.length)))));
}

std::size_t LineReader::WindowAt(std::size_t at) {
  if (!utf8_) return done_ + at;
  // Counted on from the byte found last, when it is not past `at`.
  if (at < mapped_at_) mapped_at_ = 0, mapped_ = done_;
  mapped_ += Utf8Bytes(run_.subspan(mapped_at_, at - mapped_at_));
  mapped_at_ = at;
  return mapped_;
}

// Loads the window at the input's position, and makes its first part. False
// when it is empty.
bool LineReader::Load() {
  window_ = in_.PeekRaw();
  if (window_.empty()) return false;
  loaded_ = true;
  done_ = 0;
  MakePart();
  return true;
}

// Makes the run of the window's lines from done_ on.
void LineReader::MakePart() {
  const Bytes rest = window_.subspan(done_);
  if (utf8_) {
    const std::size_t n = WholeLines(rest.first(std::min(part_, rest.size())));
    const utf8::Taken t = n == 0 ? utf8::Taken{}
                                 : kernels::Chosen().utf8.convert(rest.data(), n, rest.size(), converted_.get(),
                                                                  kConvertPart + 64);
    run_ = Bytes(converted_.get(), WholeLines(Bytes(converted_.get(), t.stored)));
    // Where the kernels stop, in a line that holds anything but ASCII and
    // Thai, the lines before it are taken, and the line comes on its own.
    whole_ = n > 0 && t.bytes == n;
    took_ = whole_ ? n : WholeLines(rest.first(t.bytes));
  } else {
    run_ = rest.first(WholeLines(rest));
    took_ = run_.size();
    whole_ = false;
  }
  at_ = chunk_ = listed_ = next_ = 0;
  cut_ = false;
  mapped_at_ = 0;
  mapped_ = done_;
}

// Moves past the bytes of the part taken; the next part may be twice as
// long, up to kConvertPart.
void LineReader::PastPart() {
  done_ += took_;
  part_ = std::min(kConvertPart, 2 * part_);
}

// After the lines of a part that the next part does not follow: the line
// that the UTF-8 kernels stopped in, or one longer than a part, on its own,
// and the next part after it; or, at the end of the window, nothing, and
// the window is let go, moved on to hold a line that runs past its end.
std::optional<LineBatch> LineReader::AfterPart() {
  PastPart();
  const Bytes rest = window_.subspan(done_);
  const std::size_t lf = IndexOf(rest, '\n');
  if (lf == rest.size()) {
    Leave(done_);
    if (!rest.empty() && !in_.Slide()) return BySpans();
    return std::nullopt;
  }
  Line line;
  bool high = false;
  if (FirstLine(rest.first(lf + 1), rest.size(), true, line, high) == 0 || !MeasurePlain(line, high)) {
    Leave(done_);
    return BySpans();
  }
  done_ += lf + 1;
  MakePart();
  return Alone();
}

// Lists the lines of the chunk of the run at at_, and moves at_ past them.
void LineReader::List() {
  list_high_ = sniffing_;
  ListChunk(run_.subspan(at_), run_.size() - at_, list_high_);
  chunk_ = at_;
  next_ = 0;
  listed_ = lines_->count;
  cut_ = lines_->cut;
  if (listed_ > 0) at_ += lines_->end[listed_ - 1] + 1u;
}

// Lists the lines of the first chunk of `s` into lines_, looking for bytes
// of 0x80 or more with `high`. `readable` bytes from s.data() on can be
// read, at least s.size(): the block scan may look past the chunk.
void LineReader::ListChunk(Bytes s, std::size_t readable, bool high) {
  const std::size_t n = std::min(scan::kChunk, s.size());
  const std::size_t blocks = (n + 63) / 64;
  scan::MarkLines(s.data(), n, readable, static_cast<std::uint8_t>(delimiter_), high, marks_.get());
  marks_[blocks] = marks_[blocks + 1] = scan::LineMarks();
  scan::ListLines(marks_.get(), n, high, *lines_);
}

// Makes `line` the line at the start of `s`, which ends with an LF, chunk
// by chunk, and sets `has_high` when it holds bytes of 0x80 or more, which
// it looks for with `high`. Returns the bytes it takes, its LF included, or
// 0 when it is not plain.
std::size_t LineReader::FirstLine(Bytes s, std::size_t readable, bool high, Line& line, bool& has_high) {
  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t first = kNone;  // its first delimiter, once a chunk holds it
  has_high = false;
  for (std::size_t base = 0; base < s.size(); base += scan::kChunk) {
    ListChunk(s.subspan(base), readable - base, high);
    const scan::LineList& list = *lines_;
    if (list.count == 0 && list.cut) return 0;
    const std::size_t end = list.count > 0 ? list.end[0] : std::min(scan::kChunk, s.size() - base);
    if (list.delimiter[0] < end) first = std::min(first, base + list.delimiter[0]);
    has_high = has_high || (high && list.high[0] < end);
    if (list.count > 0) {
      const std::size_t lf = base + end;
      line = Line();
      line.data = s.data();
      line.length = lf - (lf > 0 && s[lf - 1] == '\r' ? 1 : 0);
      line.delimiter = first < lf ? first : line.length;
      line.room = s.size();
      return lf + 1;
    }
  }
  return 0;
}

// The line at at_ of the run, which no chunk holds whole, on its own.
LineBatch LineReader::LongLine() {
  Line line;
  bool high = false;
  const std::size_t n = FirstLine(run_.subspan(at_), run_.size() - at_, list_high_, line, high);
  if (n == 0) return BySpansAt(at_);
  if (utf8_) {
    // Of ASCII and Thai only, it can be wrong only in its length.
    line_ = line;
    stray_ = 0;
    Judge(Utf8Decoder());
    line_.head = HeadOf(line);
  } else {
    MeasurePlain(line, high);
  }
  at_ += n;
  return Alone();
}

// Moves the input to `from`, a byte of the window, and lets the window go.
void LineReader::Leave(std::size_t from) {
  in_.Skip(from);
  window_ = run_ = {};
  loaded_ = false;
  done_ = took_ = at_ = chunk_ = listed_ = next_ = 0;
  cut_ = false;
}

// The line at `at` of the run, read span by span. A part of UTF-8 lines
// that it cut short makes the next part at most twice what was taken of it,
// so that a word list with a byte that is not plain in many lines is not
// converted many times over.
LineBatch LineReader::BySpansAt(std::size_t at) {
  const std::size_t from = WindowAt(at);
  if (utf8_) part_ = std::clamp(2 * (from - done_), kLeastPart, kConvertPart);
  Leave(from);
  return BySpans();
}

// The line at the input's position, read span by span; none at the end of
// the data.
LineBatch LineReader::BySpans() { return MeasureBySpans() ? Alone() : LineBatch(); }

std::size_t LineReader::WholeLines(Bytes s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] != '\n') --n;
  return n;
}

// Every byte of 0x80 or more that the kernels store is a Thai character,
// three bytes of UTF-8; every other byte is the one it stores.
std::size_t LineReader::Utf8Bytes(Bytes stored) {
  std::size_t n = stored.size();
  for (const std::uint8_t b : stored) n += b >= 0x80 ? 2 : 0;
  return n;
}

// Makes line_ the plain line `plain` of the window, measured: with bytes of
// 0x80 or more (`high`), its UTF-8 decoded, or sniffed. False when it is
// UTF-8 too long to decode here, to be measured span by span; never for a
// word list taken byte for byte.
bool LineReader::MeasurePlain(const Line& plain, bool high) {
  const Bytes raw(plain.data, plain.length);
  stray_ = 0;
  if (high && utf8_) {
    if (raw.size() > kHeld) return false;
    Decode(raw);
    // The byte of a fault is the word list's: of a transcoded one, counted anew.
    if (remap_ && (line_.fault == Fault::kNotUtf8 || line_.fault == Fault::kNotTis620))
      [[unlikely]]
      line_.fault_at = static_cast<std::size_t>(SourceBytes(raw.first(line_.fault_at - 1))) + 1;
  } else {
    line_ = plain;
    Judge(Utf8Decoder());
  }
  line_.head = raw.first(std::min(kHeadBytes, raw.size()));
  line_.looks_utf8 = false;
  if (high && sniffing_) {
    sniffer_.Feed(raw);
    EndSniff();
  }
  return true;
}

// Makes line_ the line whose UTF-8 is `raw`, decoded to TIS-620.
void LineReader::Decode(Bytes raw) {
  Utf8Decoder decoder(how_);
  line_.data = buffer_.get();
  line_.room = kHeld;
  line_.length = utf8::DecodeLine(raw, buffer_.get(), decoder);
  line_.delimiter = IndexOf(Bytes(line_.data, line_.length), delimiter_);
  Judge(decoder);
}

// Reads the line at the position span by span, up to and including its LF,
// into line_. False at the end of the data, when no byte of a line was left.
bool LineReader::MeasureBySpans() {
  line_ = Line();
  line_.data = buffer_.get();
  line_.room = kHeld;
  line_.delimiter = kNotFound;
  stray_ = 0;
  source_ = Source();
  std::size_t head = 0;
  std::uint64_t raw = 0;
  Utf8Decoder decoder(how_);
  const bool ended = TakeLine(in_, [&](Bytes s) {
    const std::size_t kept = std::min(s.size(), kHeadBytes - head);
    std::memcpy(head_ + head, s.data(), kept);
    head += kept;
    raw += s.size();
    if (sniffing_) sniffer_.Feed(s);
    TakeSpan(s, decoder);
  });
  if (!ended && raw == 0) return false;
  if (utf8_) decoder.Finish();
  if (line_.delimiter == kNotFound) line_.delimiter = line_.length;
  line_.head = Bytes(head_, head);
  Judge(decoder);
  if (remap_ && line_.fault != Fault::kNone && line_.fault != Fault::kTooLong)
    line_.fault_at = static_cast<std::size_t>(line_.fault == Fault::kStrayNul ? source_.stray : source_.fault);
  if (sniffing_) EndSniff();
  return true;
}

// Takes a span of the line measured: its bytes, or what its UTF-8 gives,
// are held while they fit.
void LineReader::TakeSpan(Bytes s, Utf8Decoder& decoder) {
  if (encoding_ == Encoding::kTis620) {
    const std::size_t at = std::min<std::size_t>(line_.length, kMaxLineBytes);
    std::memcpy(buffer_.get() + at, s.data(), std::min(s.size(), kHeld - at));
    Store(s);
    return;
  }
  for (std::size_t i = 0; i < s.size() && decoder.fault() == Utf8Decoder::Fault::kNone; i += kPart) {
    std::uint8_t* const to = buffer_.get() + std::min<std::size_t>(line_.length, kMaxLineBytes);
    const Bytes part = s.subspan(i, std::min(kPart, s.size() - i));
    Store(Bytes(to, decoder.Decode(part, to)));
    if (remap_) CountSource(part, decoder);
  }
}

// With a transcoded word list (UTF-16, a code page): counts the bytes of the word list that `utf8`,
// the next bytes of the line that `decoder` was given, stand for, and finds
// those before its fault and before a stray 0x00. The character of the
// fault may begin in the bytes given before, split from its last bytes by
// the edge of a piece: it is then the last character begun there. A 0x00
// of the UTF-8 is one of the word list and one stored, in the same order.
std::uint64_t LineReader::SourceBytes(Bytes utf8) const { return kivrat::SourceBytes(encoding_, utf8); }

void LineReader::CountSource(Bytes utf8, const Utf8Decoder& decoder) {
  Source& s = source_;
  if (s.fault == 0 && decoder.fault() != Utf8Decoder::Fault::kNone) {
    const std::uint64_t at = decoder.fault_at();
    s.fault = 1 + (at < s.utf8 ? s.begun
                               : s.bytes + SourceBytes(utf8.first(static_cast<std::size_t>(at - s.utf8))));
  }
  for (std::size_t i = IndexOf(utf8, 0); s.stray == 0 && i < utf8.size(); i = i + 1 + IndexOf(utf8.subspan(i + 1), 0))
    if (++s.nuls > (delimiter_ == 0 ? 1u : 0u)) s.stray = s.bytes + SourceBytes(utf8.first(i)) + 1;
  const std::uint64_t bytes = SourceBytes(utf8);
  // The last byte that begins a character: a character counts at its first
  // byte, and its other bytes count nothing.
  std::size_t first = utf8.size();
  while (first > 0 && (utf8[first - 1] & 0xC0) == 0x80) --first;
  if (first > 0) s.begun = s.bytes + bytes - SourceBytes(utf8.subspan(first - 1, 1));
  s.utf8 += utf8.size();
  s.bytes += bytes;
}

// Counts bytes that the line measured stores, looking for its first
// delimiter and for a 0x00 that is not that delimiter.
void LineReader::Store(Bytes stored) {
  if (line_.delimiter == kNotFound) {
    const std::size_t d = IndexOf(stored, delimiter_);
    if (d < stored.size()) line_.delimiter = line_.length + d;
  }
  for (std::size_t i = IndexOf(stored, 0); stray_ == 0 && i < stored.size();
       i = i + 1 + IndexOf(stored.subspan(i + 1), 0)) {
    const std::size_t at = line_.length + i;
    if (!(delimiter_ == 0 && at == line_.delimiter)) stray_ = at + 1;
  }
  line_.length += stored.size();
}

// Sets what is wrong with line_: what `decoder` found first, then its
// length, then a stray 0x00; the byte of the fault counted in the bytes that
// the decoder was given, or stored. The count of what TIS-620 cannot hold.
void LineReader::Judge(const Utf8Decoder& decoder) {
  line_.fault = Fault::kNone;
  line_.fault_at = 0;
  line_.character = 0;
  line_.unmappable = decoder.unmappable();
  if (decoder.fault() != Utf8Decoder::Fault::kNone) {
    line_.fault = decoder.fault() == Utf8Decoder::Fault::kNotUtf8 ? Fault::kNotUtf8 : Fault::kNotTis620;
    line_.fault_at = static_cast<std::size_t>(decoder.fault_at()) + 1;
    line_.character = decoder.character();
  } else if (line_.length > kMaxLineBytes) {
    line_.fault = Fault::kTooLong;
  } else if (stray_ != 0) {
    line_.fault = Fault::kStrayNul;
    line_.fault_at = stray_;
  }
}

// Ends the sniffing of line_, and the sniffing once a line has decided.
void LineReader::EndSniff() {
  line_.looks_utf8 = sniffer_.EndLine();
  if (sniffer_.decided()) {
    sniffing_ = false;
  }
}

}  // namespace kivrat
