// The lines of the word list, pulled from a LineReader: the counting pass
// and the converting pass read the word list only through one.
//
// A line ends with LF, the last may have none; CR bytes are dropped and a
// Ctrl-Z ends the data (see InputFile). A UTF-16 word list is read as the
// UTF-8 that its InputFile makes of it, and is a UTF-8 word list from there
// on but for the bytes that a fault names, which are the word list's. A
// UTF-8 byte order mark before the first line, CR bytes before or inside it
// dropped, is no part of a UTF-8 word list's lines; in a word list taken
// byte for byte it is kept. A line as the reader hands it over holds the
// bytes that its entry stores: with a UTF-8 word list, in TIS-620, each
// character that TIS-620 cannot hold replaced or left out as
// --unmappable= says.
//
// Promises: Next() hands over every line once, in order, either in a run of
// plain lines that lie whole in the read window, for the caller to take with
// a loop of its own, or as one line measured, with what is wrong with it.
// Which way a line comes changes nothing of what it is. A line is read once:
// one that lies across the end of the window moves the window on, and the
// bytes of one that it cannot hold whole are kept. Memory: the input's
// window, one buffer of a little more than the longest line and, for a UTF-8
// word list, one of kConvertPart bytes, whatever the size of the word list.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bytes.h"
#include "core/code_page.h"
#include "core/options.h"
#include "core/pdb_format.h"
#include "core/scan.h"
#include "core/text.h"
#include "core/tis620.h"
#include "core/utf16.h"
#include "core/utf8_scan.h"

namespace kivrat {

// Bytes of a line's start kept for the message of a fault, at most.
inline constexpr std::size_t kHeadBytes = 20;
// Bytes of a UTF-8 word list that a run turns into TIS-620 at a time, at most;
// after a run that ended early, fewer, at least kLeastPart, and twice as
// many at each part that the run takes whole.
inline constexpr std::size_t kConvertPart = 64 * 1024;
inline constexpr std::size_t kLeastPart = 256;

// What refuses a line of the word list, and the word list for it. The reader
// finds the faults of a line itself; a record past the last one that a
// database holds (kTooManyRecords) is found by grouping the lines.
enum class Fault { kNone, kTooLong, kStrayNul, kNotUtf8, kNotTis620, kTooManyRecords };

// One line of the word list, as its entry stores it. Valid until the next
// call of the reader that handed it over.
struct Line {
  const std::uint8_t* data = nullptr;  // its bytes, the first kMaxLineBytes of a longer line
  std::size_t length = 0;              // bytes before the line end, CR bytes left out
  std::size_t delimiter = 0;           // where its first delimiter stands, or `length`
  std::size_t room = 0;                // bytes that can be read from `data` on: its bytes and more
  // What is wrong with it: for a UTF-8 fault, the byte of the word list in
  // the line (CR bytes left out) where the character begins, from 1, and
  // the character that TIS-620 cannot hold; for a 0x00, the stored byte, or
  // with a UTF-16 word list the byte of the word list.
  Fault fault = Fault::kNone;
  std::size_t fault_at = 0;
  char32_t character = 0;
  // Its first bytes as the word list holds them, up to kHeadBytes, when it
  // is handed over on its own.
  Bytes head;
  // It shows a word list taken byte for byte to be UTF-8 with Thai (only
  // while the reader sniffs).
  bool looks_utf8 = false;
  // The characters that TIS-620 cannot hold that its bytes replaced or left
  // out (Unmappable::kReplace or kSkip). A line that holds one is handed
  // over on its own.
  std::uint64_t unmappable = 0;

  // The size of its entry: its bytes and two 0x00, the first of which
  // replaces the first delimiter when there is one.
  std::uint64_t entry_size() const { return length + (delimiter < length ? 1 : 2); }
};

namespace lines_detail {

inline constexpr std::size_t kNone = ~std::size_t{0};

// Hands the plain lines at the front of `s` to `f(line, high)` in order,
// each put into one Line; with `kHigh`, `high` tells whether it holds bytes
// of 0x80 or more. A chunk at a time, the block scan marks the bytes and
// lists the lines with their first delimiters (see scan::ListLines()), so
// that a line is measured without a branch of its own; until `f` returns
// false or a byte that is not plain ends them. `list` holds the lines of
// the chunk. Returns where the lines handed over end; `ran_off` tells
// whether they ended with `s`, so that the bytes after them are plain and
// hold no line end.
template <bool kHigh, typename F>
[[gnu::always_inline]] inline std::size_t RunLines(Bytes s, std::uint8_t delimiter, scan::LineList& list,
                                                   bool& ran_off, F f) {
  scan::LineMarks marks[scan::kBlocksPerCall + 2];
  std::size_t start = 0;      // the first byte of the line begun
  std::size_t first = kNone;  // its first delimiter, when a chunk before holds it
  bool high = false;          // a chunk before holds a byte of 0x80 or more of it
  Line line;
  ran_off = false;
  for (std::size_t base = 0; base < s.size(); base += scan::kChunk) {
    const std::size_t n = std::min(scan::kChunk, s.size() - base);
    const std::size_t blocks = (n + 63) / 64;
    scan::MarkLines(s.data() + base, n, s.size() - base, delimiter, kHigh, marks);
    marks[blocks] = marks[blocks + 1] = scan::LineMarks();
    scan::ListLines(marks, n, kHigh, list);
    for (std::size_t k = 0; k < list.count; ++k) {
      const std::size_t lf = base + list.end[k];
      first = std::min(first, base + list.delimiter[k]);
      line.data = s.data() + start;
      line.length = lf - start - (lf > start && s[lf - 1] == '\r' ? 1 : 0);
      line.delimiter = first < lf ? first - start : line.length;
      line.room = s.size() - start;
      if constexpr (kHigh) high = high || list.high[k] < list.end[k];
      start = lf + 1;
      first = kNone;
      if (!f(line, high)) return start;
      high = false;
    }
    if (list.cut) return start;
    // The line begun, which the chunk's last bytes are of.
    const std::size_t k = list.count;
    if (list.delimiter[k] < n) first = std::min(first, base + list.delimiter[k]);
    if constexpr (kHigh) high = high || list.high[k] < n;
  }
  ran_off = true;
  return start;
}

}  // namespace lines_detail

// Reads the lines of a word list from its first to its last, once.
class LineReader {
 public:
  enum class Kind { kEnd, kRun, kLine };
  // A byte order mark before the first line: of UTF-8 (which a UTF-16 word
  // list's InputFile gives for its own), or with a word list taken as UTF-8
  // or byte for byte, of UTF-16, which refuses it.
  enum class Mark { kNone, kUtf8, kUtf16LittleEndian, kUtf16BigEndian };

  // Reads the lines of `in` from its start. `delimiter` is the byte of the
  // delimiter, 0 to 255. `how` says what becomes of a character of a UTF-8
  // or UTF-16 word list that TIS-620 cannot hold. With `sniff`, a word list
  // taken byte for byte is sniffed for UTF-8 (see Line::looks_utf8) until a
  // line decides; a byte order mark decides at once.
  // With `skip_first`, the first line (after a byte order mark) is no line
  // of the word list (--header). With `made`, `in` reads the lines that a
  // CSV word list makes (see csv::Records), whose faults are placed in the
  // file by the caller: their bytes count those of the lines made.
  LineReader(InputFile& in, int delimiter, Encoding encoding, Unmappable how = Unmappable::kRefuse,
             bool sniff = false, bool skip_first = false, bool made = false);

  // What stands before the first line.
  Mark mark() const { return mark_; }

  // Moves on: kRun, a run of plain lines at the position, which the caller
  // takes with TakeRun() before it calls Next() again; kLine, one line,
  // which line() gives; kEnd at the end of the data, or after a failed read
  // (InputFile::Failed() tells).
  Kind Next();

  const Line& line() const { return line_; }

  // Hands the lines of the run in order to `take(const Line&)`, until it
  // returns false, which leaves that line to Next(), or until the run ends.
  // A line of a run lies whole in the window, is plain, has no fault and no
  // more than `longest` bytes (at most kMaxLineBytes); its bytes are the
  // window's, or those that its UTF-8 gives, in the reader's buffer. Every
  // other line is left to Next(), and so is the line that shows a word list
  // to be UTF-8 while the reader sniffs. For a loop that keeps its state in
  // registers: it runs once for a window.
  template <typename F>
  void TakeRun(F take, std::size_t longest = kMaxLineBytes) {
    bool ran_off = false;
    if (encoding_ == Encoding::kUtf8) {
      Utf8Run(take, longest);
    } else if (marks_high_) {
      EndRun(Run<true>(window_, take, longest, ran_off), ran_off);
    } else {
      EndRun(Run<false>(window_, take, longest, ran_off), ran_off);
    }
  }

 private:
  // What the reader does at the next call of Next().
  enum class After { kWindow, kHeld, kSlide, kSpans };

  // Hands the plain lines of `s`, bytes of the window, to `take`, and keeps
  // the first that it leaves. Returns where in the window the lines handed
  // over end; `ran_off` as RunLines() tells it.
  template <bool kHigh, typename F>
  [[gnu::always_inline]] std::size_t Run(Bytes s, F& take, std::size_t longest, bool& ran_off) {
    const std::size_t end = lines_detail::RunLines<kHigh>(
        s, static_cast<std::uint8_t>(delimiter_), *lines_, ran_off, [&](const Line& plain, bool high) {
          if (!high || !marks_high_) [[likely]] {  // (the sniffing may have ended in this run)
            if (plain.length <= longest && take(plain)) [[likely]]
              return true;
            Hold(plain, false, false);
            return false;
          }
          // Bytes of 0x80 or more: the line is decoded or sniffed first.
          const bool measured = MeasurePlain(plain, true);
          if (measured && line_.fault == Fault::kNone && !line_.looks_utf8 && line_.unmappable == 0 &&
              line_.length <= longest && take(line_))
            return true;
          Hold(plain, true, measured);
          return false;
        });
    return static_cast<std::size_t>(s.data() - window_.data()) + end;
  }

  // A run of a UTF-8 word list: the whole lines of the window turned into
  // TIS-620 by the UTF-8 kernels, up to part_ bytes at a time, into
  // converted_, and taken from there as lines of TIS-620 are. A line that the
  // kernels stop in (it holds anything but ASCII and Thai), or that is
  // longer than part_ bytes, comes through Run() on its own, and the
  // kernels go on after it. A run that ends early makes the next part at
  // most twice what it took, so that a word list with a byte that is not
  // plain in many lines is not converted many times over.
  template <typename F>
  [[gnu::always_inline]] void Utf8Run(F& take, std::size_t longest) {
    std::size_t done = 0;  // bytes of the window whose lines are taken
    bool ran_off = false;
    for (;;) {
      const Bytes rest = window_.subspan(done);
      const std::size_t n = WholeLines(rest.first(std::min(part_, rest.size())));
      const utf8::Taken t = n == 0 ? utf8::Taken{}
                                   : utf8::Chosen().convert(rest.data(), n, rest.size(), converted_.get(),
                                                            kConvertPart + 64);
      const Bytes converted(converted_.get(), WholeLines(Bytes(converted_.get(), t.stored)));
      const std::size_t end = lines_detail::RunLines<false>(
          converted, static_cast<std::uint8_t>(delimiter_), *lines_, ran_off, [&](const Line& line, bool) {
            if (line.length <= longest && take(line)) [[likely]]
              return true;
            HoldConverted(line, done);
            return false;
          });
      if (!ran_off) {  // at a line held, or a byte that is not plain
        const std::size_t taken = Utf8Bytes(converted.first(end));
        part_ = std::clamp(2 * taken, kLeastPart, kConvertPart);
        EndRun(done + taken, false);
        return;
      }
      part_ = std::min(kConvertPart, 2 * part_);
      done += t.bytes == n ? n : WholeLines(rest.first(t.bytes));
      if (n > 0 && t.bytes == n) continue;
      // The line at `done`, unless it runs past the end of the window.
      const std::size_t lf = IndexOf(window_.subspan(done), '\n');
      if (done + lf == window_.size()) {
        EndRun(done, true);
        return;
      }
      done = Run<true>(window_.subspan(done, lf + 1), take, longest, ran_off);
      if (!ran_off) {
        EndRun(done, false);
        return;
      }
    }
  }

  // Keeps `plain`, a line of the window that the run did not take, for
  // Next() to hand over; line_ holds it already when it is `measured`.
  void Hold(const Line& plain, bool high, bool measured) {
    if (!measured) line_ = plain;
    held_at_ = static_cast<std::size_t>(plain.data - window_.data());
    held_high_ = high;
    held_measured_ = measured;
    after_ = After::kHeld;
  }

  // Keeps `line`, a line of converted_ that the run did not take, for Next()
  // to hand over measured (it may be too long), with the bytes of the word
  // list that gave it after `done` bytes of the window.
  void HoldConverted(const Line& line, std::size_t done);
  // The bytes up to and including the last LF of `s`.
  static std::size_t WholeLines(Bytes s);
  // The bytes of UTF-8 that give `stored`, a part of converted_.
  static std::size_t Utf8Bytes(Bytes stored);

  void EndRun(std::size_t end, bool ran_off);
  Kind Window();
  bool TakeHeld();
  bool MeasurePlain(const Line& plain, bool high);
  void Decode(Bytes raw);
  bool MeasureBySpans();
  void TakeSpan(Bytes s, tis620::Utf8Decoder& decoder);
  void Store(Bytes stored);
  void CountSource(Bytes utf8, const tis620::Utf8Decoder& decoder);
  // The bytes of a transcoded word list that `utf8`, bytes of its
  // transcoder's UTF-8, stand for.
  std::uint64_t SourceBytes(Bytes utf8) const {
    return encoding_ == Encoding::kUtf16 ? utf16::SourceBytes(utf8) : code_page::SourceBytes(utf8);
  }
  void Judge(const tis620::Utf8Decoder& decoder);
  void EndSniff();

  InputFile& in_;
  int delimiter_;
  Encoding encoding_;
  bool utf8_;                  // the lines are UTF-8: of a UTF-8 or a UTF-16 word list
  bool remap_;                 // a fault's byte is counted anew in the bytes of a transcoded word list
  Unmappable how_;
  bool fast_;                  // runs are looked for
  bool sniffing_ = false;
  bool marks_high_;            // a run marks bytes of 0x80 or more, to decode or sniff their lines
  tis620::Utf8Sniffer sniffer_;
  Mark mark_ = Mark::kNone;
  Bytes window_;               // the bytes of the window that the run takes from
  After after_ = After::kWindow;
  std::size_t held_at_ = 0;     // where the line held starts in the window
  std::size_t held_bytes_ = 0;  // bytes of the window that it takes
  bool held_high_ = false;      // it holds bytes of 0x80 or more
  bool held_measured_ = false;  // line_ is the line held, measured
  Line line_;
  std::size_t stray_ = 0;       // while measuring: 1 + where a stray 0x00 stands, or 0
  // While measuring a line of a UTF-16 word list: its bytes of UTF-8 and of
  // the word list so far, the 0x00 bytes among them, the bytes of the word
  // list before the last character begun in them (which the next bytes may
  // end), and 1 + the byte of the word list where the decoder's fault and a
  // stray 0x00 stand, or 0.
  struct Source {
    std::uint64_t utf8 = 0, bytes = 0, nuls = 0, begun = 0, fault = 0, stray = 0;
  } source_;
  std::unique_ptr<std::uint8_t[]> buffer_;  // a line's bytes, when they are not the window's
  std::unique_ptr<std::uint8_t[]> converted_;  // a UTF-8 word list's lines of a run, in TIS-620
  std::size_t part_ = kConvertPart;            // bytes of UTF-8 that a run turns into them at a time
  std::unique_ptr<scan::LineList> lines_;      // the lines of a chunk of a run
  std::uint8_t head_[kHeadBytes];
};

}  // namespace kivrat
