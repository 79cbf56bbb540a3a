#include "preprocess.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bytes.h"
#include "file_errors.h"
#include "names.h"
#include "pdb_format.h"
#include "platform/env.h"
#include "scan.h"
#include "text.h"
#include "tis620.h"

namespace kivrat {
namespace {

using tis620::Utf8Decoder;

// Bytes of a headword shown with a fault, at most.
constexpr std::size_t kShownHeadword = 20;
// Faults that a check lists before it only counts them.
constexpr std::uint64_t kListedFaults = 100;

// What a reading of one line of the word list tells about it. Its bytes are
// the ones stored: in TIS-620 when the word list is UTF-8.
struct Line {
  std::uint64_t length = 0;        // bytes before the LF, CR bytes left out
  bool delimited = false;          // the line holds the delimiter
  std::uint64_t delimiter_at = 0;  // where its first delimiter stands
  std::uint64_t stray_nul = 0;     // 1 + where a 0x00 that is not the first
                                   // delimiter stands, or 0 when none does
  bool ended = true;               // an LF ends it; the last line may have none
  // The first bytes of the line as the word list holds them, for a fault.
  std::uint8_t head[kShownHeadword];
  std::size_t head_size = 0;
  // What decoding UTF-8 found wrong, and where: bytes of the word list
  // before it in the line.
  Utf8Decoder::Fault fault = Utf8Decoder::Fault::kNone;
  char32_t character = 0;
  std::uint64_t fault_at = 0;

  bool SameAs(const Line& o) const {
    return length == o.length && delimited == o.delimited && delimiter_at == o.delimiter_at &&
           stray_nul == o.stray_nul && ended == o.ended && fault == o.fault;
  }
};

// The size of a line's entry: its bytes and two 0x00, the first of which
// replaces the first delimiter when there is one.
std::uint64_t EntrySize(const Line& line) { return line.length + (line.delimited ? 1 : 2); }

// Looks for the first delimiter and for a stray 0x00 in `chunk`, the bytes
// of the line that follow its first `line.length` bytes.
void Inspect(Bytes chunk, int delimited, Line& line) {
  if (!line.delimited) {
    const std::size_t d = IndexOf(chunk, delimited);
    if (d < chunk.size()) {
      line.delimited = true;
      line.delimiter_at = line.length + d;
    }
  }
  for (std::size_t i = IndexOf(chunk, 0); line.stray_nul == 0 && i < chunk.size();
       i = i + 1 + IndexOf(chunk.subspan(i + 1), 0)) {
    const std::uint64_t at = line.length + i;
    if (!(delimited == 0 && line.delimited && at == line.delimiter_at)) line.stray_nul = at + 1;
  }
}

// Reads the line at the position of `sp` span by span, up to and including
// its LF, and hands the bytes to store of each span to `take(Bytes)`: the
// span itself, or in TIS-620 what its UTF-8 gives. Fills in `line` but for
// the delimiter and 0x00 bytes, which `take` looks for. False at the end of
// the data, when no byte of a line was left.
template <typename F>
bool ReadLine(InputFile& sp, Encoding encoding, tis620::Utf8Sniffer* sniffer, Line& line, F take) {
  line = Line();
  Utf8Decoder decoder;
  std::uint64_t raw = 0;
  line.ended = TakeLine(sp, [&](Bytes s) {
    const std::size_t head = std::min(s.size(), kShownHeadword - line.head_size);
    std::memcpy(line.head + line.head_size, s.data(), head);
    line.head_size += head;
    raw += s.size();
    if (sniffer != nullptr) sniffer->Feed(s);
    if (encoding == Encoding::kTis620) {
      take(s);
      return;
    }
    std::uint8_t stored[4096];
    for (std::size_t at = 0; at < s.size() && decoder.fault() == Utf8Decoder::Fault::kNone; at += sizeof stored) {
      const Bytes part = s.subspan(at, std::min(sizeof stored, s.size() - at));
      take(Bytes(stored, decoder.Decode(part, stored)));
    }
  });
  if (encoding == Encoding::kUtf8 && !decoder.Finish()) {
    line.fault = decoder.fault();
    line.character = decoder.character();
    line.fault_at = decoder.fault_at();
  }
  return line.ended || raw > 0;
}

// Measures the line at the position of `sp` and takes it, feeding its bytes
// to `sniffer` when there is one. False at the end of the data.
bool MeasureBySpans(InputFile& sp, int delimited, Encoding encoding, tis620::Utf8Sniffer* sniffer, Line& line) {
  return ReadLine(sp, encoding, sniffer, line, [&](Bytes s) {
    Inspect(s, delimited, line);
    line.length += s.size();
  });
}

// A complete plain line (see scan::LineMarks): its bytes are stored as they
// are.
struct PlainLine {
  const std::uint8_t* data;  // its first byte
  std::size_t length;        // bytes before its line end
  std::size_t delimiter;     // index of its first delimiter, or length
  std::size_t room;          // bytes that can be read from data on
  // With a UTF-8 word list: it holds bytes of 0x80 or more, which are
  // stored as TIS-620, and `delimiter` says nothing.
  bool utf8 = false;
};

// The size of a plain line's entry, as EntrySize() gives it for a Line.
std::uint64_t EntrySize(const PlainLine& line) { return line.length + (line.delimiter < line.length ? 1 : 2); }

// What a plain line tells about itself as a Line.
Line Measured(const PlainLine& plain) {
  Line line;
  line.length = plain.length;
  line.delimited = plain.delimiter < plain.length;
  return line;
}

// `line` with the first bytes of the plain line it tells about, for the
// fault it is refused for.
Line WithHead(Line line, const PlainLine& plain) {
  line.head_size = std::min(kShownHeadword, plain.length);
  std::memcpy(line.head, plain.data, line.head_size);
  return line;
}

// The lowest set bit of `m` and every bit below it.
constexpr std::uint64_t UpToLowest(std::uint64_t m) { return m ^ (m - 1); }

// Calls `f` with every complete line of `s` up to the first line that is
// not plain, in order, until it returns false; with a UTF-8 word list
// (`utf8`) each line tells whether it holds bytes of 0x80 or more. Returns
// how many bytes of
// `s` the lines passed to `f` take, their line ends included; `runs_off`
// tells whether the bytes after them are plain and hold no line end. A
// line's end and first delimiter are found from the bits of the block scan
// that mark them.
template <bool utf8, typename F>
std::size_t ForEachPlainLine(Bytes s, std::uint8_t delimited, bool& runs_off, F f) {
  runs_off = false;
  constexpr std::size_t kNone = ~std::size_t{0};
  constexpr std::size_t kChunk = 64 * scan::kBlocksPerCall;
  std::size_t start = 0;      // first byte of the current line
  std::size_t first = kNone;  // its first delimiter, once found
  bool high = false;          // it holds bytes of 0x80 or more
  scan::LineMarks marks[scan::kBlocksPerCall];
  for (std::size_t base = 0; base < s.size(); base += kChunk) {
    const std::size_t n = std::min(kChunk, s.size() - base);
    scan::MarkLines(s.data() + base, n, s.size() - base, delimited, utf8, marks);
    for (std::size_t b = 0; 64 * b < n; ++b) {
      const std::size_t i = base + 64 * b;
      scan::LineMarks m = marks[b];
      // The lines that end before a byte that is not plain.
      if (m.unplain != 0) m.lf &= UpToLowest(m.unplain) >> 1;
      while (m.lf != 0) {
        const std::uint64_t upto = UpToLowest(m.lf);  // bits up to the LF
        if (first == kNone && (m.delimiter & upto >> 1) != 0)
          first = i + static_cast<std::size_t>(std::countr_zero(m.delimiter));
        const std::size_t lf = i + static_cast<std::size_t>(std::countr_zero(m.lf));
        const std::size_t length = lf - start - (lf > start && s[lf - 1] == '\r' ? 1 : 0);
        PlainLine line{s.data() + start, length, first == kNone ? length : first - start, s.size() - start};
        if constexpr (utf8) {
          line.utf8 = high || (m.high & upto) != 0;
          high = false;
          m.high &= ~upto;
        }
        start = lf + 1;
        first = kNone;
        if (!f(line)) return start;
        m.delimiter &= ~upto;  // the delimiters of this line
        m.lf &= m.lf - 1;
      }
      if (m.unplain != 0) return start;
      if (first == kNone && m.delimiter != 0) first = i + static_cast<std::size_t>(std::countr_zero(m.delimiter));
      if constexpr (utf8) high = high || m.high != 0;
    }
  }
  runs_off = true;
  return start;
}

// Hands the lines of `s` that ForEachPlainLine() would to `f`, until it
// returns false or, when `only_low`, a line holds a byte of 0x80 or more;
// returns how many bytes of `s` the lines it took take, without the one it
// stopped at. For the quick ways of the passes, which keep their state in
// registers meanwhile.
template <typename F>
std::size_t TakePlainLines(Bytes s, std::uint8_t delimited, bool only_low, F f) {
  std::size_t refused = s.size();
  bool runs_off = false;
  const auto take = [&](const PlainLine& line) {
    if (!line.utf8 && f(line)) return true;
    refused = static_cast<std::size_t>(line.data - s.data());
    return false;
  };
  const std::size_t taken = only_low ? ForEachPlainLine<true>(s, delimited, runs_off, take)
                                     : ForEachPlainLine<false>(s, delimited, runs_off, take);
  return std::min(taken, refused);
}

// Reads the word list from its current position to the end of the data and
// hands over each line: `plain(const PlainLine&)` for a line that lies whole
// in plain bytes of the read window, `other(const Line&, start)` for any
// other, measured and taken by spans, with the file offset of its first
// byte. Either stops the reading by returning false; ForEachLine then
// returns false, and true at the end. The bytes of a line taken by spans
// are fed to `sniffer` when there is one. `quick(Bytes)` is offered the
// bytes of the window first and returns how many of them it has taken,
// whole lines that `plain` would have been handed, for a pass that has a
// faster way with them.
template <typename Plain, typename Other, typename Quick>
bool ForEachLine(InputFile& sp, int delimited, Encoding encoding, tis620::Utf8Sniffer* sniffer, Plain plain,
                 Other other, Quick quick) {
  // With 0x00 or CR as the delimiter every line is taken by spans: a 0x00
  // is then no stray byte, and a CR is dropped before it could count.
  const bool fast = delimited != 0 && delimited != '\r';
  // Where `quick` takes nothing, `plain` takes one line and `quick` is
  // offered the rest again (taking that line may have made it able to take
  // them); where it takes nothing again, `plain` takes the rest.
  bool one_line = true;
  for (;;) {
    const std::uint64_t at = sp.Tell();
    if (fast) {
      const Bytes s = sp.PeekRaw();
      if (const std::size_t quickly = quick(s); quickly > 0) {
        sp.Skip(quickly);
        one_line = true;
        continue;
      }
      bool stopped = false, paused = false, runs_off = false;
      const auto take = [&](const PlainLine& line) {
        stopped = !plain(line);
        paused = !stopped && one_line;
        return !stopped && !paused;
      };
      const auto d = static_cast<std::uint8_t>(delimited);
      const std::size_t taken = encoding == Encoding::kUtf8 ? ForEachPlainLine<true>(s, d, runs_off, take)
                                                            : ForEachPlainLine<false>(s, d, runs_off, take);
      sp.Skip(taken);
      if (stopped) return false;
      one_line = !paused;
      if (taken > 0) continue;
      // A line that runs past the end of the window: the window moves on to
      // hold it whole, unless it starts there already.
      if (runs_off && sp.Slide()) continue;
    }
    Line line;
    if (!MeasureBySpans(sp, delimited, encoding, sniffer, line)) return true;
    if (!other(line, at)) return false;
  }
}

// Writes bytes of a line into its entry: the first delimiter, when it is
// at `delimiter`, becomes 0x00.
void WriteLineBytes(OutputFile& dp, Bytes bytes, std::size_t delimiter) {
  if (delimiter >= bytes.size()) {
    dp.Write(bytes.data(), bytes.size());
    return;
  }
  dp.Write(bytes.data(), delimiter);
  dp.Put(0);
  dp.Write(bytes.data() + delimiter + 1, bytes.size() - delimiter - 1);
}

// Ends an entry: its line end becomes 0x00, and a line without the
// delimiter gets a second 0x00, an empty translation.
void EndEntry(OutputFile& dp, bool delimited) {
  dp.Put(0);
  if (!delimited) dp.Put(0);
}

// Writes the entry of the line that `sp` stands at, measured as `line`, and
// takes it: span by span. False when the line is not as measured (the file
// changed meanwhile).
bool CopyEntry(InputFile& sp, OutputFile& dp, int delimited, Encoding encoding, const Line& line) {
  Line copied;
  ReadLine(sp, encoding, nullptr, copied, [&](Bytes s) {
    const bool before = copied.delimited;
    Inspect(s, delimited, copied);
    WriteLineBytes(dp, s,
                   !before && copied.delimited ? static_cast<std::size_t>(copied.delimiter_at - copied.length)
                                               : s.size());
    copied.length += s.size();
  });
  EndEntry(dp, copied.delimited);
  return copied.SameAs(line);
}

// Lines shorter than this are copied with one move of this fixed size,
// which costs less than a move of their exact size.
constexpr std::size_t kShortLine = 64;

// Writes the entry of a plain line at `out`, which has room for the line and
// kShortLine bytes more, and returns its size: the same bytes as
// WriteLineBytes() and EndEntry() write.
[[gnu::always_inline]] inline std::size_t PutPlainEntry(std::uint8_t* out, const PlainLine& line) {
  if (line.length < kShortLine && line.room >= kShortLine) {
    std::memcpy(out, line.data, kShortLine);
  } else {
    std::memcpy(out, line.data, line.length);
  }
  out[line.delimiter] = 0;
  out[line.length] = 0;
  out[line.length + 1] = 0;
  return EntrySize(line);
}

// Writes the entry of a plain line.
void CopyPlainEntry(OutputFile& dp, const PlainLine& line) {
  if (line.length + kShortLine > dp.capacity()) {  // a buffer too small for one move
    WriteLineBytes(dp, Bytes(line.data, line.length), line.delimiter);
    EndEntry(dp, line.delimiter < line.length);
    return;
  }
  dp.Commit(PutPlainEntry(dp.Reserve(line.length + kShortLine), line));
}

// A plain line of a UTF-8 word list with bytes of 0x80 or more, decoded to
// TIS-620 into `scratch`, which grows to hold it, as a Line.
Line DecodePlainLine(const PlainLine& plain, int delimited, std::vector<std::uint8_t>& scratch) {
  if (scratch.size() < plain.length) scratch.resize(plain.length);
  std::uint8_t* const stored = scratch.data();
  Utf8Decoder decoder;
  Line line;
  line.length = tis620::DecodeLine(Bytes(plain.data, plain.length), stored, decoder);
  const std::size_t d = IndexOf(Bytes(stored, line.length), delimited);
  line.delimited = d < line.length;
  line.delimiter_at = d;
  line.fault = decoder.fault();
  line.character = decoder.character();
  line.fault_at = decoder.fault_at();
  return line;
}

// What the counting pass found, for the converting pass to find again: the
// number of lines and a fingerprint of their entry sizes, in order.
struct Count {
  std::uint64_t lines = 0;
  std::uint64_t fingerprint = 0xcbf29ce484222325u;

  void Add(std::uint64_t size) {
    ++lines;
    fingerprint = (fingerprint ^ size) * 0x100000001b3u;
  }
  bool operator==(const Count&) const = default;
};

// Where the record lines break: entries go into the current record line in
// input order while its entries add up to less than the bound.
class RecordBreaks {
 public:
  // Takes the next entry; true when it starts a new record line.
  bool Add(std::uint64_t size) {
    if (sum_ + size < kRecordBound) {
      sum_ += size;
      return false;
    }
    sum_ = size;
    return true;
  }
  std::uint64_t sum() const { return sum_; }  // of the current record line

 private:
  std::uint64_t sum_ = 0;
};

// Groups entries into record lines in input order, and measures them.
class RecordLines {
 public:
  // Takes the next entry; true when it starts a new record line.
  bool Add(std::uint64_t size) {
    bytes_ += size;
    const std::uint64_t sum = breaks_.sum();
    if (!breaks_.Add(size)) return false;
    largest_ = std::max(largest_, sum);
    ++count_;
    return true;
  }
  std::uint64_t count() const { return count_; }
  std::uint64_t largest() const { return std::max(largest_, breaks_.sum()); }
  std::uint64_t bytes() const { return bytes_; }  // of all entries

 private:
  RecordBreaks breaks_;
  std::uint64_t count_ = 1;
  std::uint64_t largest_ = 0;
  std::uint64_t bytes_ = 0;
};

// Writes the entries of the lines of `s` that TakePlainLines() takes, up to
// one longer than a line may be or than the output room, each after the
// record break that it starts, if any; counts them into `count` and
// `breaks`, and returns how many bytes of `s` they take. Meanwhile the
// count, the grouping and the output position are kept in locals, and the
// output room is taken for many entries at once.
[[gnu::noinline, gnu::flatten]] std::size_t ConvertPlainLines(Bytes s, std::uint8_t delimited, bool only_low,
                                                              OutputFile& dp, Count& count, RecordBreaks& breaks) {
  const std::size_t room = std::min<std::size_t>(dp.capacity(), 16 * 1024);
  constexpr std::size_t kMore = 2 + kShortLine;  // room for a record break and a move of fixed size
  if (room < kMore) return 0;
  const std::size_t longest = std::min<std::size_t>(kMaxLineBytes, room - kMore);
  Count c = count;
  RecordBreaks b = breaks;
  // The room is taken at the first line, so that a call that takes none
  // sends nothing buffered to the file.
  std::uint8_t* base = nullptr;
  std::uint8_t* out = nullptr;
  std::uint8_t* limit = nullptr;
  const std::size_t taken = TakePlainLines(s, delimited, only_low, [&](const PlainLine& line) {
    if (line.length > longest) return false;
    if (static_cast<std::size_t>(limit - out) < line.length + kMore) {
      dp.Commit(static_cast<std::size_t>(out - base));
      base = out = dp.Reserve(room);
      limit = base + room;
    }
    const std::uint64_t size = EntrySize(line);
    c.Add(size);
    if (b.Add(size)) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    out += PutPlainEntry(out, line);
    return true;
  });
  dp.Commit(static_cast<std::size_t>(out - base));
  count = c;
  breaks = b;
  return taken;
}

// What makes a line refuse the word list.
enum class Fault { kNone, kTooLong, kStrayNul, kNotUtf8, kNotTis620, kTooManyRecords };

Fault FaultOf(const Line& line) {
  if (line.fault == Utf8Decoder::Fault::kNotUtf8) return Fault::kNotUtf8;
  if (line.fault == Utf8Decoder::Fault::kNotTis620) return Fault::kNotTis620;
  if (line.length > kMaxLineBytes) return Fault::kTooLong;
  if (line.stray_nul != 0) return Fault::kStrayNul;
  return Fault::kNone;
}

// Reports the fault of line `n`, which would start record `record`, the
// way a conversion refuses the word list: one line.
void ReportFault(Fault fault, std::uint64_t n, const Line& line, std::uint64_t record, Encoding encoding) {
  switch (fault) {
    case Fault::kTooLong:
      std::printf("Line %" PRIu64 " has %" PRIu64 " bytes, more than the %u a line may hold\n", n, line.length,
                  static_cast<unsigned>(kMaxLineBytes));
      break;
    case Fault::kStrayNul:
      std::printf("Line %" PRIu64 " holds a 0x00 byte at byte %" PRIu64
                  " (a word list full of them is probably UTF-16: save it %s)\n",
                  n, line.stray_nul, encoding == Encoding::kUtf8 ? "as UTF-8" : "in an 8-bit code page");
      break;
    case Fault::kTooManyRecords:
      std::printf("Line %" PRIu64 " would start record %" PRIu64 ", but a database holds at most %u records\n", n,
                  record, static_cast<unsigned>(kMaxRecords));
      break;
    case Fault::kNotUtf8:
      std::fprintf(stderr, "kivrat: line %" PRIu64 ", byte %" PRIu64 ": not UTF-8\n", n, line.fault_at + 1);
      break;
    case Fault::kNotTis620:
      std::fprintf(stderr, "kivrat: line %" PRIu64 ", byte %" PRIu64 ": %s, which TIS-620 cannot hold\n", n,
                   line.fault_at + 1, tis620::CodePointName(line.character).c_str());
      break;
    case Fault::kNone:
      break;
  }
}

// How many of the bytes kept of a line's start show its headword: up to the
// delimiter, a 0x00 or 20 bytes, and with a UTF-8 word list only whole
// characters, up to one that is not UTF-8.
std::size_t ShownHeadword(const Line& line, int delimited, Encoding encoding) {
  std::size_t head = 0;
  if (encoding == Encoding::kTis620) {
    const std::size_t kept = std::min(line.head_size, kShownHeadword);
    while (head < kept && line.head[head] != delimited && line.head[head] != 0) ++head;
    return head;
  }
  tis620::Utf8Reader reader;
  for (std::size_t i = 0; i < line.head_size && i < kShownHeadword; ++i) {
    const tis620::Utf8Reader::Result r = reader.Take(line.head[i]);
    if (r == tis620::Utf8Reader::Result::kMore) continue;
    if (r == tis620::Utf8Reader::Result::kInvalid || reader.code() == 0 ||
        tis620::FromCodePoint(reader.code()) == delimited)
      break;
    head = i + 1;
  }
  return head;
}

// The fault of line `n` as a check lists it: its number, the start of its
// headword, and what is wrong.
void ListFault(Fault fault, std::uint64_t n, const Line& line, std::uint64_t record, int delimited,
               Encoding encoding) {
  std::printf("Line %" PRIu64 " (\"%s\"): ", n, Escaped(Bytes(line.head, ShownHeadword(line, delimited, encoding))).c_str());
  switch (fault) {
    case Fault::kTooLong:
      std::printf("%" PRIu64 " bytes, more than the %u a line may hold\n", line.length,
                  static_cast<unsigned>(kMaxLineBytes));
      break;
    case Fault::kStrayNul:
      std::printf("a 0x00 byte at byte %" PRIu64 "\n", line.stray_nul);
      break;
    case Fault::kTooManyRecords:
      std::printf("would start record %" PRIu64 ", but a database holds at most %u records\n", record,
                  static_cast<unsigned>(kMaxRecords));
      break;
    case Fault::kNotUtf8:
      std::printf("byte %" PRIu64 " is not UTF-8\n", line.fault_at + 1);
      break;
    case Fault::kNotTis620:
      std::printf("byte %" PRIu64 " begins %s, which TIS-620 cannot hold\n", line.fault_at + 1,
                  tis620::CodePointName(line.character).c_str());
      break;
    case Fault::kNone:
      break;
  }
}

// Where the lines of the word list start: after a UTF-8 byte order mark,
// which is no part of a line, and after the CR bytes before it and in it,
// which reading drops as it drops every CR; 0 without a mark. Moves `sp`
// there.
std::uint64_t FirstLine(InputFile& sp) {
  sp.Seek(0);
  const int a = sp.Get(), b = sp.Get(), c = sp.Get();
  const std::uint64_t at = a == 0xEF && b == 0xBB && c == 0xBF ? sp.Tell() : 0;
  sp.Seek(at);
  return at;
}

// What the counting pass found.
struct Counted {
  Count count;
  RecordLines records;
  std::uint64_t faults = 0;
};

// The counting pass: counts the lines and checks that the data database can
// hold their entries, grouping them exactly as the converting pass will.
// Stops at the first fault and reports it; a check (`list`) lists every
// fault instead and goes on. Warns once when a word list taken as it is
// looks like UTF-8.
bool CountLines(InputFile& sp, const char* Src, int delimited, const Options& options, bool list,
                Counted& counted) {
  const auto warn = [](std::uint64_t n) {
    std::fprintf(stderr,
                 "kivrat: warning: the word list looks like UTF-8 (line %" PRIu64
                 "); its bytes are kept; give --encoding=utf-8 to store Thai as TIS-620\n",
                 n);
  };
  // Only a word list taken as it is is sniffed, and only until a line
  // decides; a byte order mark decides at once.
  tis620::Utf8Sniffer sniffer;
  tis620::Utf8Sniffer* sniffing = options.encoding == Encoding::kTis620 ? &sniffer : nullptr;
  if (FirstLine(sp) > 0) {
    if (sniffing != nullptr) warn(1);
    sniffing = nullptr;
  }
  if (options.encoding == Encoding::kTis620) sp.Seek(0);
  bool too_many = false;
  // Says what is wrong with line `n`, or for a check lists it; false when
  // the count stops there.
  const auto refuse = [&](Fault fault, std::uint64_t n, const Line& line) {
    ++counted.faults;
    if (!list) {
      ReportFault(fault, n, line, counted.records.count(), options.encoding);
      return false;
    }
    if (counted.faults <= kListedFaults)
      ListFault(fault, n, line, counted.records.count(), delimited, options.encoding);
    return true;
  };
  // Counts a line of entry size `size`, or refuses it for `fault`; `line()`
  // gives the Line that tells about it, made only for a fault.
  const auto take = [&](std::uint64_t size, Fault fault, const auto& line) {
    counted.count.Add(size);
    const std::uint64_t n = counted.count.lines;
    if (fault == Fault::kNone) {
      counted.records.Add(size);
      if (counted.records.count() <= kMaxRecords || too_many) [[likely]]
        return true;
      too_many = true;
      fault = Fault::kTooManyRecords;
    }
    return refuse(fault, n, line());
  };
  std::vector<std::uint8_t> scratch;  // a UTF-8 line decoded, as long as the longest yet
  const auto sniff = [&](Bytes bytes) {
    if (sniffing == nullptr) return;
    if (!bytes.empty()) sniffer.Feed(bytes);
    if (sniffer.EndLine()) warn(counted.count.lines + 1);
    if (sniffer.decided()) sniffing = nullptr;
  };
  if (!ForEachLine(
          sp, delimited, options.encoding, sniffing,
          [&](const PlainLine& plain) {
            if (plain.utf8) {
              Line line = DecodePlainLine(plain, delimited, scratch);
              return take(EntrySize(line), FaultOf(line), [&] { return WithHead(line, plain); });
            }
            if (sniffing != nullptr) sniff(Bytes(plain.data, plain.length));
            return take(EntrySize(plain), plain.length > kMaxLineBytes ? Fault::kTooLong : Fault::kNone,
                        [&] { return WithHead(Measured(plain), plain); });
          },
          [&](const Line& line, std::uint64_t) {
            sniff(Bytes());
            return take(EntrySize(line), FaultOf(line), [&] { return line; });
          },
          [&](Bytes s) {
            // Each line as `take` counts it, up to one that it would refuse,
            // with the count in locals. A line with bytes of 0x80 or more is
            // left to the way above when it is to be decoded or sniffed; one
            // without them is stored as it is and tells the sniffer nothing.
            const bool only_low = sniffing != nullptr || options.encoding == Encoding::kUtf8;
            Count count = counted.count;
            RecordLines records = counted.records;
            const std::size_t taken = TakePlainLines(s, static_cast<std::uint8_t>(delimited), only_low, [&](const PlainLine& line) {
              const std::uint64_t size = EntrySize(line);
              RecordLines next = records;
              if (line.length > kMaxLineBytes || (next.Add(size) && next.count() > kMaxRecords)) return false;
              records = next;
              count.Add(size);
              return true;
            });
            counted.count = count;
            counted.records = records;
            return taken;
          }))
    return false;
  if (sp.Failed()) {
    ReportReadError(Src, sp);
    return false;
  }
  if (list && counted.faults > kListedFaults)
    std::printf("... and %" PRIu64 " more faults\n", counted.faults - kListedFaults);
  // An empty dictionary would replace a good older one for nothing.
  if (counted.count.lines == 0) {
    std::fputs("The word list holds no line: nothing to convert\n", stdout);
    return false;
  }
  return counted.faults == 0;
}

// The converting pass: writes the entry of every line, and checks each line
// against the limits as it goes and all of them against what the counting
// pass found. False when they differ.
bool ConvertLines(InputFile& sp, OutputFile& dp, int delimited, Encoding encoding, const Count& counted) {
  RecordBreaks breaks;
  Count count;
  // Counts an entry and starts a record line when it would not fit the
  // current one.
  const auto start_entry = [&](std::uint64_t size) {
    count.Add(size);
    if (breaks.Add(size)) dp.Write("\r\n", 2);
  };
  std::vector<std::uint8_t> scratch;  // a UTF-8 line decoded, as long as the longest yet
  const bool whole = ForEachLine(
      sp, delimited, encoding, nullptr,
      [&](const PlainLine& line) {
        if (line.utf8) {
          const Line stored = DecodePlainLine(line, delimited, scratch);
          if (FaultOf(stored) != Fault::kNone) return false;
          start_entry(EntrySize(stored));
          WriteLineBytes(dp, Bytes(scratch.data(), stored.length),
                         stored.delimited ? static_cast<std::size_t>(stored.delimiter_at) : stored.length);
          EndEntry(dp, stored.delimited);
          return true;
        }
        if (line.length > kMaxLineBytes) return false;
        start_entry(EntrySize(line));
        CopyPlainEntry(dp, line);
        return true;
      },
      [&](const Line& line, std::uint64_t start) {
        if (FaultOf(line) != Fault::kNone) return false;
        start_entry(EntrySize(line));
        sp.Seek(start);
        return CopyEntry(sp, dp, delimited, encoding, line);
      },
      [&](Bytes s) {
        return ConvertPlainLines(s, static_cast<std::uint8_t>(delimited), encoding == Encoding::kUtf8, dp, count,
                                 breaks);
      });
  dp.Write("\r\n", 2);
  return whole && count == counted;
}

// What the word list is instead of a regular file: "a FIFO, not a regular
// file".
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo:
      return "a FIFO, not";
    case Kind::kCharacterDevice:
      return "a character device, not";
    case Kind::kBlockDevice:
      return "a block device, not";
    case Kind::kSocket:
      return "a socket, not";
    default:
      return "not";
  }
}

// Opens the word list for both passes; a failure is reported in one line.
bool OpenWordList(InputFile& sp, const char* Src) {
  if (!sp.Open(Src, FileMode::kText)) {
    ReportOpenError(Src, sp.Error());
    return false;
  }
  // The word list is read twice, and a device or a pipe may not end.
  if (const Kind kind = sp.kind(); kind != Kind::kFile) {
    std::fprintf(stderr, "kivrat: the word list %s is %s a regular file\n", Src, KindName(kind));
    return false;
  }
  return true;
}

}  // namespace

bool CreateQelTemp(const char* Src, int delimited, const Options& options) {
  InputFile sp(options.read_window);
  if (!OpenWordList(sp, Src)) return false;
  Counted counted;
  if (!CountLines(sp, Src, delimited, options, false, counted)) return false;
  std::printf("Total:  %lu words\n", static_cast<unsigned long>(counted.count.lines));

  sp.Seek(options.encoding == Encoding::kUtf8 ? FirstLine(sp) : 0);
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kEntryFile)) {
    ReportCreateError("QelTemp", kEntryFile, dp.Error());
    return false;
  }
  const bool same = ConvertLines(sp, dp, delimited, options.encoding, counted.count);
  if (sp.Failed()) {
    ReportReadError(Src, sp);
    return false;
  }
  if (!same) {
    std::fputs("Input error: the word list changed while it was converted\n", stdout);
    return false;
  }
  return CloseOutput(dp, kEntryFile);
}

bool CheckQelTemp(const char* Src, int delimited, const Options& options) {
  InputFile sp(options.read_window);
  if (!OpenWordList(sp, Src)) return false;
  Counted counted;
  const bool ok = CountLines(sp, Src, delimited, options, true, counted);
  if (counted.count.lines == 0 || sp.Failed()) return false;
  const std::uint64_t records = counted.records.count();
  std::printf("Lines: %" PRIu64 "\n", counted.count.lines);
  std::printf("Records: %" PRIu64 "\n", records);
  std::printf("Largest record: %" PRIu64 " bytes\n", counted.records.largest());
  std::printf("Data database: %" PRIu64 " bytes\n", pdb::DatabaseSize(records, counted.records.bytes()));
  return ok;
}

}  // namespace kivrat
