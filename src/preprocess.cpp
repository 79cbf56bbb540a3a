#include "preprocess.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes.h"
#include "platform/env.h"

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

// Where a plain line (PlainPrefix) lies in the read buffer, by index from
// its first byte: its LF and its first delimiter, or lf when it has none.
struct PlainLine {
  std::size_t lf;
  std::size_t delimiter;
};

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

// Reads one line up to and including its LF, span by span, for a line that
// does not lie whole in the read buffer. False at the end of the data, where
// bytes without a line end are passed over.
bool MeasureBySpans(InputFile& sp, int delimited, Line& line) {
  line = Line();
  for (;;) {
    const Bytes s = sp.Peek();
    if (s.empty()) return false;
    const std::size_t n = IndexOf(s, '\n');
    Inspect(s.first(n), delimited, line);
    line.length += n;
    if (n < s.size()) {
      sp.Skip(n + 1);
      return true;
    }
    sp.Skip(n);
  }
}

// How many bytes from the start of `s` hold neither a CR that is not
// followed by LF nor a 0x00. In such bytes a line's end is its LF, and its
// only CR is the one right before it.
std::size_t PlainPrefix(Bytes s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (; i + 17 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i + 1));
    const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
    const int bad = _mm_movemask_epi8(_mm_or_si128(lone_cr, _mm_cmpeq_epi8(v, nul)));
    if (bad != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bad)));
  }
#endif
  for (; i < s.size(); ++i) {
    if (s[i] == 0 || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) return i;
  }
  return i;
}

// The LF that ends the line `s` starts with, or s.size(); `delimiter` is
// set to the line's first delimiter, or to the LF when it has none.
std::size_t FindPlainLine(Bytes s, std::uint8_t delimited, std::size_t& delimiter) {
  std::size_t i = 0;
  delimiter = ~std::size_t{0};
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i delim = _mm_set1_epi8(static_cast<char>(delimited));
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    const auto at_lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (delimiter == ~std::size_t{0}) {
      const auto at_delim = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, delim)));
      if (at_delim != 0) delimiter = i + static_cast<std::size_t>(std::countr_zero(at_delim));
    }
    if (at_lf != 0) {
      const std::size_t end = i + static_cast<std::size_t>(std::countr_zero(at_lf));
      delimiter = std::min(delimiter, end);
      return end;
    }
  }
#endif
  for (; i < s.size(); ++i) {
    if (s[i] == delimited && delimiter == ~std::size_t{0}) delimiter = i;
    if (s[i] == '\n') {
      delimiter = std::min(delimiter, i);
      return i;
    }
  }
  return s.size();
}

// Reads one line up to and including its LF. False at the end of the data.
// `plain_until` is the file offset up to which the bytes are known to be
// plain (PlainPrefix), kept from line to line; `plain` is set when the line
// lay whole in them, and its lf is kNotPlain otherwise.
constexpr std::size_t kNotPlain = ~std::size_t{0};

bool MeasureLine(InputFile& sp, int delimited, std::uint64_t& plain_until, Line& line,
                 PlainLine& plain) {
  plain.lf = kNotPlain;
  const std::uint64_t at = sp.Tell();
  const Bytes s = sp.PeekRaw();
  // Most lines need only their LF and their first delimiter found. With
  // 0x00 or CR as the delimiter, every line is looked at span by span: a
  // 0x00 is then no stray byte, and a CR is dropped before it could count.
  if (delimited != 0 && delimited != '\r' && !s.empty()) {
    if (at >= plain_until) plain_until = at + PlainPrefix(s);
    const auto known = static_cast<std::size_t>(std::min<std::uint64_t>(plain_until - at, s.size()));
    std::size_t delimiter = 0;
    const std::size_t lf = FindPlainLine(s.first(known), static_cast<std::uint8_t>(delimited), delimiter);
    if (lf < known) {
      plain = PlainLine{lf, delimiter};
      line = Line();
      line.length = lf > 0 && s[lf - 1] == '\r' ? lf - 1 : lf;
      line.delimited = delimiter < lf;
      sp.Skip(lf + 1);
      return true;
    }
  }
  return MeasureBySpans(sp, delimited, line);
}

// Writes the entry of the line that `sp` stands at, measured as `line`, and
// takes its LF: byte span by byte span.
void CopyEntry(InputFile& sp, OutputFile& dp, int delimited, const Line& line) {
  std::uint64_t left = line.length;
  bool sep = false;
  while (left > 0) {
    const Bytes s = sp.Peek();
    if (s.empty()) return;  // a failed read; the caller reports it
    const Bytes chunk = s.first(static_cast<std::size_t>(std::min<std::uint64_t>(s.size(), left)));
    std::size_t from = 0;
    if (!sep) {
      const std::size_t d = IndexOf(chunk, delimited);
      if (d < chunk.size()) {
        dp.WriteVerbatim(chunk.data(), d);
        dp.Put(0);
        from = d + 1;
        sep = true;
      }
    }
    dp.WriteVerbatim(chunk.data() + from, chunk.size() - from);
    sp.Skip(chunk.size());
    left -= chunk.size();
  }
  sp.Get();
  dp.Put(0);
  if (!line.delimited) dp.Put(0);
}

// Writes the entry of a plain line, as MeasureLine found it, and takes its
// LF.
void CopyPlainEntry(InputFile& sp, OutputFile& dp, const Line& line, const PlainLine& plain) {
  const Bytes s = sp.PeekRaw();
  const auto length = static_cast<std::size_t>(line.length);
  if (line.delimited) {
    dp.WriteVerbatim(s.data(), plain.delimiter);
    dp.Put(0);
    dp.WriteVerbatim(s.data() + plain.delimiter + 1, length - plain.delimiter - 1);
  } else {
    dp.WriteVerbatim(s.data(), length);
    dp.Put(0);
  }
  dp.Put(0);
  sp.Skip(plain.lf + 1);
}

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
bool CountLines(InputFile& sp, const char* Src, int delimited, word& total) {
  RecordLines records;
  Line line;
  PlainLine plain;
  std::uint64_t plain_until = 0;
  std::uint64_t n = 0;
  while (MeasureLine(sp, delimited, plain_until, line, plain)) {
    ++n;
    if (line.length > kMaxLineBytes) {
      std::printf("Line %" PRIu64 " has %" PRIu64 " bytes, more than the %u a line may hold\n", n,
                  line.length, static_cast<unsigned>(kMaxLineBytes));
      return false;
    }
    if (line.stray_nul != 0) {
      std::printf(
          "Line %" PRIu64 " holds a 0x00 byte at byte %" PRIu64
          " (a word list full of them is probably UTF-16: save it in an 8-bit code page)\n",
          n, line.stray_nul);
      return false;
    }
    records.Add(EntrySize(line));
    if (records.count() > kMaxRecords) {
      std::printf("Line %" PRIu64 " would start record %" PRIu64
                  ", but a database holds at most %u records\n",
                  n, records.count(), static_cast<unsigned>(kMaxRecords));
      return false;
    }
  }
  if (sp.Failed()) {
    ReportReadError(Src, sp);
    return false;
  }
  // An empty dictionary would replace a good older one for nothing.
  if (n == 0) {
    std::fputs("The word list holds no complete line (lines end with CR LF): nothing to convert\n",
               stdout);
    return false;
  }
  total = static_cast<word>(n);
  return true;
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

bool CreateQelTemp(const char* Src, int delimited) {
  InputFile sp;
  if (!sp.Open(Src, FileMode::kText)) {
    std::fputs("Open input file error\n", stdout);
    return false;
  }
  if (!sp.CanSeek()) {
    std::printf("Input file cannot be read twice (%s): give a regular file\n", sp.Error().c_str());
    return false;
  }
  word total = 0;
  if (!CountLines(sp, Src, delimited, total)) return false;
  std::printf("Total:  %lu words\n", static_cast<unsigned long>(total));

  if (!sp.Seek(0)) {
    ReportReadError(Src, sp);
    return false;
  }
  OutputFile dp;
  if (!dp.Create(kEntryFile, FileMode::kText)) {
    std::fputs("Create QelTemp file error\n", stdout);
    return false;
  }
  RecordLines records;
  Line line;
  PlainLine plain;
  std::uint64_t plain_until = 0;
  for (;;) {
    const std::uint64_t start = sp.Tell();
    if (!MeasureLine(sp, delimited, plain_until, line, plain)) break;
    if (records.Add(EntrySize(line))) dp.Put('\n');
    if (!sp.Seek(start)) break;
    if (plain.lf != kNotPlain) {
      CopyPlainEntry(sp, dp, line, plain);
    } else {
      CopyEntry(sp, dp, delimited, line);
    }
  }
  dp.Put('\n');
  if (sp.Failed()) {
    ReportReadError(Src, sp);
    return false;
  }
  return CloseOutput(dp, kEntryFile);
}

}  // namespace kivrat
