#include "preprocess.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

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
  return TakeLine(sp, [&](Bytes s) {
    Inspect(s, delimited, line);
    line.length += s.size();
  });
}

// What 64 bytes, or the last fewer of a span, hold, one bit for each byte:
// line ends, delimiters, and bytes that make a line other than plain: a
// 0x00, a Ctrl-Z, or a CR that is not followed by LF. In a plain line the
// line end is its LF, and its only CR is the one right before it.
struct Marks {
  std::uint64_t lf = 0;
  std::uint64_t delimiter = 0;
  std::uint64_t unplain = 0;
};

// Marks the bytes from p on, of which `left` can be read.
Marks MarkBlock(const std::uint8_t* p, std::size_t left, std::uint8_t delimited) {
  Marks m;
#if defined(__SSE2__)
  if (left > 64) {  // the byte after the block tells about a CR at its end
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i nul = _mm_setzero_si128();
    const __m128i ctrl_z = _mm_set1_epi8('\x1A');
    const __m128i delim = _mm_set1_epi8(static_cast<char>(delimited));
    const auto bits = [](__m128i v) { return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(v))}; };
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
      m.lf |= bits(_mm_cmpeq_epi8(v, lf)) << (16 * k);
      m.delimiter |= bits(_mm_cmpeq_epi8(v, delim)) << (16 * k);
      const __m128i stray = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, ctrl_z));
      m.unplain |= bits(_mm_or_si128(lone_cr, stray)) << (16 * k);
    }
    return m;
  }
#endif
  const std::size_t n = std::min<std::size_t>(64, left);
  for (std::size_t i = 0; i < n; ++i) {
    m.lf |= std::uint64_t{p[i] == '\n'} << i;
    m.delimiter |= std::uint64_t{p[i] == delimited} << i;
    const bool lone_cr = p[i] == '\r' && (i + 1 == left || p[i + 1] != '\n');
    m.unplain |= std::uint64_t{p[i] == 0 || p[i] == 0x1A || lone_cr} << i;
  }
  return m;
}

// A complete plain line.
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

// Calls `f` with every complete line of `s` up to the first line that is
// not plain, in order, until it returns false. Returns how many bytes of `s`
// the lines passed to `f` take, their line ends included. The bytes are
// looked at 64 at a time: a line's end and first delimiter are found from
// the bits that mark them.
template <typename F>
std::size_t ForEachPlainLine(Bytes s, std::uint8_t delimited, F f) {
  constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t start = 0;     // first byte of the current line
  std::size_t first = kNone;  // its first delimiter, once found
  for (std::size_t i = 0; i < s.size(); i += 64) {
    Marks m = MarkBlock(s.data() + i, s.size() - i, delimited);
    // The lines that end before a byte that is not plain.
    if (m.unplain != 0) m.lf &= (m.unplain & (~m.unplain + 1)) - 1;
    while (m.lf != 0) {
      const std::uint64_t below = (m.lf & (~m.lf + 1)) - 1;  // bits before the LF
      if (first == kNone && (m.delimiter & below) != 0)
        first = i + static_cast<std::size_t>(std::countr_zero(m.delimiter));
      const std::size_t lf = i + static_cast<std::size_t>(std::countr_zero(m.lf));
      const std::size_t length = lf - start - (lf > start && s[lf - 1] == '\r' ? 1 : 0);
      const PlainLine line{s.data() + start, length, first == kNone ? length : first - start,
                           s.size() - start};
      start = lf + 1;
      first = kNone;
      if (!f(line)) return start;
      m.delimiter &= ~(below | (below + 1));  // the delimiters of this line
      m.lf &= m.lf - 1;
    }
    if (m.unplain != 0) return start;
    if (first == kNone && m.delimiter != 0)
      first = i + static_cast<std::size_t>(std::countr_zero(m.delimiter));
  }
  return start;
}

// Reads the word list from its current position to the end of the data, or
// to the file offset `until`, where a line starts, and hands over each
// complete line: `plain(const PlainLine&)` for a line that lies whole in
// plain bytes of the read window, `other(const Line&, start)` for any
// other, measured and taken by spans, with the file offset of its first
// byte. Either stops the reading by returning false; ForEachLine then
// returns false, and true at the end.
template <typename Plain, typename Other>
bool ForEachLine(InputFile& sp, int delimited, std::uint64_t until, Plain plain, Other other) {
  // With 0x00 or CR as the delimiter every line is taken by spans: a 0x00
  // is then no stray byte, and a CR is dropped before it could count.
  const bool fast = delimited != 0 && delimited != '\r';
  for (;;) {
    const std::uint64_t at = sp.Tell();
    if (at >= until) return true;
    if (fast) {
      Bytes s = sp.PeekRaw();
      if (until - at < s.size()) s = s.first(static_cast<std::size_t>(until - at));
      bool stopped = false;
      const std::size_t taken =
          ForEachPlainLine(s, static_cast<std::uint8_t>(delimited), [&](const PlainLine& line) {
            stopped = !plain(line);
            return !stopped;
          });
      sp.Skip(taken);
      if (stopped) return false;
      if (taken > 0) continue;
    }
    Line line;
    if (!MeasureBySpans(sp, delimited, line)) return true;
    if (!other(line, at)) return false;
  }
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

// Writes the entry of a plain line.
void CopyPlainEntry(OutputFile& dp, const PlainLine& line) {
  // Lines up to this long are copied with one move of fixed size, which
  // costs less than a move of their exact size.
  constexpr std::size_t kShort = 128;
  std::uint8_t* out = dp.Reserve(line.length + kShort);
  if (line.length <= kShort && line.room >= kShort) {
    std::memcpy(out, line.data, kShort);
  } else {
    std::memcpy(out, line.data, line.length);
  }
  // The first delimiter, or the line end when there is none, becomes the
  // first 0x00; a line without the delimiter gets a second one.
  out[line.delimiter] = 0;
  out[line.length] = 0;
  out[line.length + 1] = 0;
  dp.Commit(line.length + (line.delimiter < line.length ? 1 : 2));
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

// Hands every complete line from the current position to `until` to
// `take(const Line&)`, which may stop the reading by returning false.
template <typename F>
bool TakeLines(InputFile& sp, int delimited, std::uint64_t until, F take) {
  return ForEachLine(
      sp, delimited, until, [&](const PlainLine& plain) { return take(Measured(plain)); },
      [&](const Line& line, std::uint64_t) { return take(line); });
}

// A large word list is counted in stretches of this many bytes, every other
// one by a second thread.
constexpr std::uint64_t kStretchBytes = 8 << 20;
// Most lines of a stretch that the second thread counts; one with more is
// counted again by the first.
constexpr std::size_t kStretchLines = 512 * 1024;

// The entry sizes of the lines of one stretch, as the second thread counted
// them.
struct Stretch {
  std::unique_ptr<std::uint16_t[]> sizes = std::make_unique_for_overwrite<std::uint16_t[]>(kStretchLines);
  std::size_t lines = 0;
  bool whole = false;  // sizes holds every line: none refused, all could be read
  bool ended = false;  // the data end in the stretch
  std::uint64_t from = 0, to = 0;  // its file offsets, as FirstLineFrom finds them
};

// The second thread of the counting pass: counts the odd stretches, 1, 3,
// 5 and on, into two slots taken in turn, while the first thread counts the
// even ones and takes the sizes.
class SecondCounter {
 public:
  SecondCounter(InputFile& sp, int delimited) : sp_(sp), delimited_(delimited), thread_([this] { Run(); }) {}

  ~SecondCounter() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Waits for stretch k, an odd one, to be counted.
  const Stretch& Get(std::uint64_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return counted_[Slot(k)] == k; });
    return slots_[Slot(k)];
  }

  // Frees the slot of stretch k for stretch k + 4.
  void Done(std::uint64_t k) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      counted_[Slot(k)] = 0;
    }
    changed_.notify_all();
  }

 private:
  static std::size_t Slot(std::uint64_t k) { return static_cast<std::size_t>(k / 2 % 2); }

  void Run() {
    for (std::uint64_t k = 1;; k += 2) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || counted_[Slot(k)] == 0; });
        if (stop_) return;
      }
      Stretch& st = slots_[Slot(k)];
      Count(k, st);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        counted_[Slot(k)] = k;
      }
      changed_.notify_all();
      if (st.ended) return;
    }
  }

  void Count(std::uint64_t k, Stretch& st) {
    st.from = FirstLineFrom(sp_, k * kStretchBytes);
    st.to = st.from == kNoLimit ? kNoLimit : FirstLineFrom(sp_, (k + 1) * kStretchBytes);
    st.lines = 0;
    st.whole = st.from == kNoLimit || sp_.Seek(st.from);
    if (st.from != kNoLimit && st.whole) {
      st.whole = TakeLines(sp_, delimited_, st.to, [&](const Line& line) {
        if (line.length > kMaxLineBytes || line.stray_nul != 0 || st.lines == kStretchLines) return false;
        st.sizes[st.lines++] = static_cast<std::uint16_t>(EntrySize(line));
        return true;
      });
    }
    st.whole = st.whole && !sp_.Failed();
    st.ended = st.to == kNoLimit || (st.whole && sp_.Tell() < st.to);
  }

  InputFile& sp_;
  const int delimited_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Stretch slots_[2];
  std::uint64_t counted_[2] = {0, 0};  // the stretch each slot holds, or 0
  bool stop_ = false;
  std::thread thread_;  // the last member: it starts once the others are set
};

// The counting pass: counts the lines and checks that the data database can
// hold their entries, grouping them exactly as the converting pass will.
//
// A word list of more than one stretch is counted on two threads: the
// second counts every other stretch into a table of entry sizes, which the
// first groups in turn with its own. A stretch with a line that cannot be
// taken, or with too many lines, is counted again by the first thread, which
// says what is wrong exactly as a count from the start would.
bool CountLines(InputFile& sp, const char* Src, int delimited, word& total) {
  RecordLines records;
  std::uint64_t n = 0;
  const auto group = [&](std::uint64_t size) {
    records.Add(size);
    if (records.count() <= kMaxRecords) return true;
    std::printf("Line %" PRIu64 " would start record %" PRIu64
                ", but a database holds at most %u records\n",
                n, records.count(), static_cast<unsigned>(kMaxRecords));
    return false;
  };
  const auto take = [&](const Line& line) {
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
    return group(EntrySize(line));
  };

  InputFile second;
  std::unique_ptr<SecondCounter> counter;
  if (sp.Size() > static_cast<std::int64_t>(kStretchBytes) && second.OpenSame(sp))
    counter = std::make_unique<SecondCounter>(second, delimited);
  for (std::uint64_t k = 0;; ++k) {
    if (!counter) {
      if (!TakeLines(sp, delimited, kNoLimit, take)) return false;
      break;
    }
    if (k % 2 == 0) {
      const std::uint64_t from = sp.Tell();
      const std::uint64_t to = FirstLineFrom(sp, (k + 1) * kStretchBytes);
      if (!sp.Seek(from)) break;  // reported below
      if (!TakeLines(sp, delimited, to, take)) return false;
      if (to == kNoLimit || sp.Tell() < to) break;  // the data end here
      continue;
    }
    const Stretch& st = counter->Get(k);
    if (st.whole) {
      for (std::size_t i = 0; i < st.lines; ++i) {
        ++n;
        if (!group(st.sizes[i])) return false;
      }
    } else if (st.from != kNoLimit) {
      if (!sp.Seek(st.from)) break;  // reported below
      if (!TakeLines(sp, delimited, st.to, take)) return false;
    }
    const bool ended = st.whole ? st.ended : st.to == kNoLimit || sp.Tell() < st.to;
    const std::uint64_t next = st.to;
    counter->Done(k);
    if (ended || !sp.Seek(next)) break;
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
  ForEachLine(
      sp, delimited, kNoLimit,
      [&](const PlainLine& line) {
        if (records.Add(EntrySize(Measured(line)))) dp.Put('\n');
        CopyPlainEntry(dp, line);
        return true;
      },
      [&](const Line& line, std::uint64_t start) {
        if (records.Add(EntrySize(line))) dp.Put('\n');
        if (!sp.Seek(start)) return false;
        CopyEntry(sp, dp, delimited, line);
        return true;
      });
  dp.Put('\n');
  if (sp.Failed()) {
    ReportReadError(Src, sp);
    return false;
  }
  return CloseOutput(dp, kEntryFile);
}

}  // namespace kivrat
