#include "core/lines.h"

#include <cstring>
#include <utility>

#include "core/utf16.h"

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
      // With 0x00 or CR as the delimiter every line is measured span by
      // span: a 0x00 is then no stray byte, and a CR is dropped before it
      // could count.
      fast_(delimiter != 0 && delimiter != '\r'),
      buffer_(UninitializedBuffer<std::uint8_t>(kHeld)),
      // Room for the kernels to write their last bytes in place.
      converted_(encoding == Encoding::kUtf8 ? UninitializedBuffer<std::uint8_t>(kConvertPart + 64) : nullptr),
      lines_(std::make_unique<scan::LineList>()) {
  // The byte order mark matters to a UTF-8 word list, whose lines start
  // after it, and to sniffing, which it decides; a word list taken byte for
  // byte keeps it.
  in_.Seek(0);
  if (utf8_ || sniff) mark_ = ReadMark(in_);
  if (!utf8_) in_.Seek(0);
  sniffing_ = sniff && !utf8_ && mark_ == Mark::kNone;
  marks_high_ = utf8_ || sniffing_;
  if (skip_first) TakeLine(in_, [](Bytes) {});
}

LineReader::Kind LineReader::Next() {
  switch (std::exchange(after_, After::kWindow)) {
    case After::kWindow:
      return Window();
    case After::kHeld:
      if (TakeHeld()) return Kind::kLine;
      break;
    case After::kSlide:
      // A line that runs past the end of the window: the window moves on
      // to hold it whole, unless it starts there already.
      if (in_.Slide()) return Window();
      break;
    case After::kSpans:
      break;
  }
  return MeasureBySpans() ? Kind::kLine : Kind::kEnd;
}

// A run in the bytes of the window from the position on, or else one line.
LineReader::Kind LineReader::Window() {
  if (fast_) {
    window_ = in_.PeekRaw();
    if (!window_.empty()) return Kind::kRun;
  }
  return MeasureBySpans() ? Kind::kLine : Kind::kEnd;
}

// Takes the bytes of the run up to `end`, where the plain lines ended: up to
// the line held, when there is one.
void LineReader::EndRun(std::size_t end, bool ran_off) {
  if (after_ == After::kHeld) {
    in_.Skip(held_at_);
    held_bytes_ = end - held_at_;
  } else if (!ran_off) {
    in_.Skip(end);
    after_ = After::kSpans;  // a byte that is not plain
  } else {
    in_.Skip(end);
    after_ = end < window_.size() ? After::kSlide : After::kWindow;
  }
}

void LineReader::HoldConverted(const Line& line, std::size_t done) {
  // Of ASCII and Thai only, it can be wrong only in its length.
  line_ = line;
  stray_ = 0;
  Judge(Utf8Decoder());
  held_at_ = done + Utf8Bytes(Bytes(converted_.get(), static_cast<std::size_t>(line.data - converted_.get())));
  line_.head = window_.subspan(held_at_, std::min(kHeadBytes, Utf8Bytes(Bytes(line.data, line.length))));
  held_measured_ = true;
  after_ = After::kHeld;
}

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

// Hands over the line held. False when it is to be measured span by span
// instead.
bool LineReader::TakeHeld() {
  if (!held_measured_ && !MeasurePlain(line_, held_high_)) return false;
  in_.Skip(held_bytes_);
  return true;
}

// Makes line_ the plain line `plain` of the window, measured: with bytes of
// 0x80 or more (`high`), its UTF-8 decoded, or sniffed. False when it is
// UTF-8 too long to decode here, to be measured span by span.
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
    marks_high_ = utf8_;
  }
}

}  // namespace kivrat
