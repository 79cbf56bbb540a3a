#include "preprocess.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "platform/env.h"
#include "scan.h"
#include "text.h"

namespace kivrat {
namespace {

// What a reading of one line of the word list tells about it.
struct Line {
  std::uint64_t length = 0;        // bytes before the LF, CR bytes left out
  bool delimited = false;          // the line holds the delimiter
  std::uint64_t delimiter_at = 0;  // where its first delimiter stands
  std::uint64_t stray_nul = 0;     // 1 + where a 0x00 that is not the first
                                   // delimiter stands, or 0 when none does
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

// Reads one line up to and including its LF, span by span. False at the
// end of the data, where bytes without a line end are passed over.
bool MeasureBySpans(InputFile& sp, int delimited, Line& line) {
  line = Line();
  return TakeLine(sp, [&](Bytes s) {
    Inspect(s, delimited, line);
    line.length += s.size();
  });
}

// A complete plain line (see scan::LineMarks).
struct PlainLine {
  const std::uint8_t* data;  // its first byte
  std::size_t length;        // bytes before its line end
  std::size_t delimiter;     // index of its first delimiter, or length
  std::size_t room;          // bytes that can be read from data on
};

// What a plain line tells about itself as a Line.
Line Measured(const PlainLine& plain) {
  Line line;
  line.length = plain.length;
  line.delimited = plain.delimiter < plain.length;
  return line;
}

// The lowest set bit of `m` and every bit below it.
constexpr std::uint64_t UpToLowest(std::uint64_t m) { return m ^ (m - 1); }

// Calls `f` with every complete line of `s` up to the first line that is
// not plain, in order, until it returns false. Returns how many bytes of `s`
// the lines passed to `f` take, their line ends included; `runs_off` tells
// whether the bytes after them are plain and hold no line end. A line's end
// and first delimiter are found from the bits of the block scan that mark
// them.
template <typename F>
std::size_t ForEachPlainLine(Bytes s, std::uint8_t delimited, bool& runs_off, F f) {
  runs_off = false;
  constexpr std::size_t kNone = ~std::size_t{0};
  constexpr std::size_t kChunk = 64 * scan::kBlocksPerCall;
  std::size_t start = 0;      // first byte of the current line
  std::size_t first = kNone;  // its first delimiter, once found
  scan::LineMarks marks[scan::kBlocksPerCall];
  for (std::size_t base = 0; base < s.size(); base += kChunk) {
    const std::size_t n = std::min(kChunk, s.size() - base);
    scan::MarkLines(s.data() + base, n, s.size() - base, delimited, marks);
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
        const PlainLine line{s.data() + start, length, first == kNone ? length : first - start, s.size() - start};
        start = lf + 1;
        first = kNone;
        if (!f(line)) return start;
        m.delimiter &= ~upto;  // the delimiters of this line
        m.lf &= m.lf - 1;
      }
      if (m.unplain != 0) return start;
      if (first == kNone && m.delimiter != 0) first = i + static_cast<std::size_t>(std::countr_zero(m.delimiter));
    }
  }
  runs_off = true;
  return start;
}

// Reads the word list from its current position to the end of the data and
// hands over each complete line: `plain(const PlainLine&)` for a line that
// lies whole in plain bytes of the read window, `other(const Line&, start)`
// for any other, measured and taken by spans, with the file offset of its
// first byte. Either stops the reading by returning false; ForEachLine then
// returns false, and true at the end.
template <typename Plain, typename Other>
bool ForEachLine(InputFile& sp, int delimited, Plain plain, Other other) {
  // With 0x00 or CR as the delimiter every line is taken by spans: a 0x00
  // is then no stray byte, and a CR is dropped before it could count.
  const bool fast = delimited != 0 && delimited != '\r';
  for (;;) {
    const std::uint64_t at = sp.Tell();
    if (fast) {
      bool stopped = false, runs_off = false;
      const std::size_t taken = ForEachPlainLine(sp.PeekRaw(), static_cast<std::uint8_t>(delimited), runs_off,
                                                 [&](const PlainLine& line) {
                                                   stopped = !plain(line);
                                                   return !stopped;
                                                 });
      sp.Skip(taken);
      if (stopped) return false;
      if (taken > 0) continue;
      // A line that runs past the end of the window: the window moves on to
      // hold it whole, unless it starts there already.
      if (runs_off && sp.Slide()) continue;
    }
    Line line;
    if (!MeasureBySpans(sp, delimited, line)) return true;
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
// takes its LF: byte span by byte span. False when the line is not as
// measured (the file changed meanwhile) or cannot be read.
bool CopyEntry(InputFile& sp, OutputFile& dp, int delimited, const Line& line) {
  Line copied;
  std::uint64_t left = line.length;
  while (left > 0) {
    const Bytes s = sp.Peek();
    if (s.empty() || (s.back() == '\n' && s.size() <= left)) return false;  // the line ends early
    const Bytes chunk = s.first(static_cast<std::size_t>(std::min<std::uint64_t>(s.size(), left)));
    const bool before = copied.delimited;
    Inspect(chunk, delimited, copied);
    WriteLineBytes(dp, chunk,
                   !before && copied.delimited ? static_cast<std::size_t>(copied.delimiter_at - copied.length)
                                               : chunk.size());
    copied.length += chunk.size();
    sp.Skip(chunk.size());
    left -= chunk.size();
  }
  EndEntry(dp, line.delimited);
  return sp.Get() == '\n' && copied.delimited == line.delimited && copied.delimiter_at == line.delimiter_at &&
         copied.stray_nul == line.stray_nul;
}

// Writes the entry of a plain line.
void CopyPlainEntry(OutputFile& dp, const PlainLine& line) {
  // Lines up to this long are copied with one move of fixed size, which
  // costs less than a move of their exact size.
  constexpr std::size_t kShort = 128;
  const bool delimited = line.delimiter < line.length;
  if (line.length + kShort > dp.capacity()) {  // a buffer too small for one move
    WriteLineBytes(dp, Bytes(line.data, line.length), line.delimiter);
    EndEntry(dp, delimited);
    return;
  }
  std::uint8_t* out = dp.Reserve(line.length + kShort);
  if (line.length <= kShort && line.room >= kShort) {
    std::memcpy(out, line.data, kShort);
  } else {
    std::memcpy(out, line.data, line.length);
  }
  // The same bytes as WriteLineBytes() and EndEntry() write, in place.
  out[line.delimiter] = 0;
  out[line.length] = 0;
  out[line.length + 1] = 0;
  dp.Commit(line.length + (delimited ? 1 : 2));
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

// Groups entries into record lines in input order.
class RecordLines {
 public:
  // Takes the next entry; true when it starts a new record line.
  bool Add(std::uint64_t size) {
    if (sum_ + size < kRecordBound) {
      sum_ += size;
      return false;
    }
    sum_ = size;
    ++count_;
    return true;
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t sum_ = 0;
  std::uint64_t count_ = 1;
};

// The counting pass: counts the lines and checks that the data database can
// hold their entries, grouping them exactly as the converting pass will.
bool CountLines(InputFile& sp, const char* Src, int delimited, Count& count) {
  RecordLines records;
  const auto take = [&](const Line& line) {
    count.Add(EntrySize(line));
    const std::uint64_t n = count.lines;
    if (line.length > kMaxLineBytes) {
      std::printf("Line %" PRIu64 " has %" PRIu64 " bytes, more than the %u a line may hold\n", n, line.length,
                  static_cast<unsigned>(kMaxLineBytes));
      return false;
    }
    if (line.stray_nul != 0) {
      std::printf("Line %" PRIu64 " holds a 0x00 byte at byte %" PRIu64
                  " (a word list full of them is probably UTF-16: save it in an 8-bit code page)\n",
                  n, line.stray_nul);
      return false;
    }
    records.Add(EntrySize(line));
    if (records.count() <= kMaxRecords) return true;
    std::printf("Line %" PRIu64 " would start record %" PRIu64 ", but a database holds at most %u records\n", n,
                records.count(), static_cast<unsigned>(kMaxRecords));
    return false;
  };
  if (!ForEachLine(
          sp, delimited, [&](const PlainLine& plain) { return take(Measured(plain)); },
          [&](const Line& line, std::uint64_t) { return take(line); }))
    return false;
  if (sp.Failed()) {
    ReportReadError(Src, sp);
    return false;
  }
  // An empty dictionary would replace a good older one for nothing.
  if (count.lines == 0) {
    std::fputs("The word list holds no complete line (lines end with CR LF): nothing to convert\n", stdout);
    return false;
  }
  return true;
}

// The converting pass: writes the entry of every line, and checks each line
// against the limits as it goes and all of them against what the counting
// pass found. False when they differ.
bool ConvertLines(InputFile& sp, OutputFile& dp, int delimited, const Count& counted) {
  RecordLines records;
  Count count;
  // Checks a line before its entry is written, and starts a record line
  // when the entry would not fit the current one.
  const auto start_entry = [&](const Line& line) {
    if (line.length > kMaxLineBytes || line.stray_nul != 0) return false;
    const std::uint64_t size = EntrySize(line);
    count.Add(size);
    if (records.Add(size)) dp.Write("\r\n", 2);
    return true;
  };
  const bool whole = ForEachLine(
      sp, delimited,
      [&](const PlainLine& line) {
        if (!start_entry(Measured(line))) return false;
        CopyPlainEntry(dp, line);
        return true;
      },
      [&](const Line& line, std::uint64_t start) {
        if (!start_entry(line)) return false;
        sp.Seek(start);
        return CopyEntry(sp, dp, delimited, line);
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

}  // namespace

void ReportReadError(const char* name, const InputFile& sp) {
  std::printf("Read %s file error (%s)\n", name, sp.Error().c_str());
}

bool CloseOutput(OutputFile& dp, const char* name) {
  if (dp.Close()) return true;
  std::printf("Write %s file error (%s)\n", name, dp.Error().c_str());
  return false;
}

bool CreateQelTemp(const char* Src, int delimited, const Options& options) {
  InputFile sp(options.read_window);
  if (!sp.Open(Src, FileMode::kText)) {
    std::fputs("Open input file error\n", stdout);
    return false;
  }
  // The word list is read twice, and a device or a pipe may not end.
  if (const Kind kind = sp.kind(); kind != Kind::kFile) {
    std::fprintf(stderr, "kivrat: the word list %s is %s a regular file\n", Src, KindName(kind));
    return false;
  }
  Count counted;
  if (!CountLines(sp, Src, delimited, counted)) return false;
  std::printf("Total:  %lu words\n", static_cast<unsigned long>(counted.lines));

  sp.Seek(0);
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kEntryFile)) {
    std::fputs("Create QelTemp file error\n", stdout);
    return false;
  }
  const bool same = ConvertLines(sp, dp, delimited, counted);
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

}  // namespace kivrat
