// The lines of the word list, pulled from a LineReader: the counting pass,
// the converting pass and a check read the word list only through one.
//
// A line ends with LF, the last may have none; CR bytes are dropped and a
// Ctrl-Z ends the data (see InputFile). A UTF-16 word list, or one in a
// code page, is read as the UTF-8 that its InputFile makes of it, and is a
// UTF-8 word list from there on but for the bytes that a fault names, which
// are the word list's. A
// UTF-8 byte order mark before the first line, CR bytes before or inside it
// dropped, is no part of a UTF-8 word list's lines; in a word list taken
// byte for byte it is kept. A line as the reader hands it over holds the
// bytes that its entry stores: with a UTF-8 word list, in TIS-620, each
// character that TIS-620 cannot hold replaced or left out as
// --unmappable= says.
//
// Promises: Pull() hands over every line once, in order, in batches: a
// batch is either lines of a run, plain lines that lie whole in the read
// window, or one line on its own, measured, with what is wrong with it.
// Which way a line comes changes nothing of what it is. Consume(k) tells
// how many lines of the batch the caller took; the others lead the next
// batch, and the reader keeps no line for the caller. A line is read once:
// one that lies across the end of the window moves the window on, and the
// bytes of one that it cannot hold whole are kept. Memory: the input's
// window, one buffer of a little more than the longest line and, for a UTF-8
// word list, one of kConvertPart bytes, whatever the size of the word list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/bytes.h"
#include "core/options.h"
#include "core/scan.h"
#include "core/tis620.h"

namespace kivrat {

class InputFile;  // text.h

// Bytes of a line's start kept for the message of a fault, at most.
inline constexpr std::size_t kHeadBytes = 20;
// Bytes of UTF-8 lines that the reader turns into TIS-620 at a time, a
// part, at most; after a part that a line not plain cut short, fewer, at
// least kLeastPart, and twice as many at each part after it.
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
  // Its first bytes as the word list holds them, up to kHeadBytes (but
  // for a line that LineBatch::Take() hands over).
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


class LineReader;

// The lines that one LineReader::Pull() hands over, valid until the next
// call of the reader. Empty at the end of the data.
class LineBatch {
 public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Line `k` of the batch, k < size(), with its head.
  Line operator[](std::size_t k) const;

  // Hands the lines of a run in order to `take(const Line&)` until it
  // returns false, and returns how many it took. A line of a run lies whole
  // in the window, is plain, has no fault and fewer than scan::kChunk bytes;
  // its bytes are the window's, or those that its UTF-8 gives, in the
  // reader's buffer; its head is left empty. A line on its own is for
  // operator[]: Take() takes none. For a loop that keeps its state in
  // registers.
  template <typename F>
  [[gnu::always_inline]] std::size_t Take(F take) const {
    if (alone_ != nullptr) return 0;
    // In locals, which the caller's stores of bytes cannot change.
    const Lines lines = lines_;
    const std::size_t first = first_, size = size_;
    Line line;
    std::size_t start = lines.Start(first);
    for (std::size_t k = 0; k < size; ++k) {
      start = lines.Place(first + k, start, line);
      if (!take(line)) [[unlikely]]
        return k;
    }
    return size;
  }

 private:
  friend class LineReader;

  // The lines of a chunk that a list places in the bytes at `data`, of
  // which `readable` can be read.
  struct Lines {
    const std::uint8_t* data;
    std::size_t readable;
    const scan::LineList* list;

    // Where line `i` starts.
    std::size_t Start(std::size_t i) const { return i == 0 ? 0 : list->end[i - 1] + 1u; }

    // Makes `line` line `i`, which starts at `start`, and returns where the
    // line after it starts.
    [[gnu::always_inline]] std::size_t Place(std::size_t i, std::size_t start, Line& line) const {
      const std::size_t lf = list->end[i];
      const std::size_t delimiter = list->delimiter[i];
      line.data = data + start;
      line.length = lf - start - (lf > start && data[lf - 1] == '\r' ? 1 : 0);
      line.delimiter = delimiter < lf ? delimiter - start : line.length;
      line.room = readable - start;
      return lf + 1;
    }
  };

  LineReader* reader_ = nullptr;
  const Line* alone_ = nullptr;  // the line on its own, or none for lines of a run
  Lines lines_{};                // those of a run
  std::size_t first_ = 0;        // the first line of the batch in their list
  std::size_t size_ = 0;
};

// Reads the lines of a word list from its first to its last, once.
class LineReader {
 public:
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
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // What stands before the first line.
  Mark mark() const { return mark_; }

  // The next lines: the lines of a run at the position, or the line there on
  // its own, which is then a run's line that is not plain, holds bytes that
  // must be decoded or sniffed first, or has a fault. Empty at the end of
  // the data, or after a failed read (InputFile::Failed() tells).
  LineBatch Pull();

  // Takes the first `k` lines of the batch that Pull() handed over last, 1
  // <= k <= its size: the next Pull() hands over the lines after them. A
  // caller that stops reading need not call it.
  void Consume(std::size_t k) { next_ += listed_batch_ ? k : 0; }

 private:
  friend class LineBatch;

  // The next lines of the list, as a batch, or the next line on its own.
  LineBatch FromList();
  // The lines of the list from `from` up to `end`, as a batch.
  LineBatch Listed(std::size_t from, std::size_t end);
  // The lines of the list, where they stand.
  LineBatch::Lines ListedLines() const;
  // line_ on its own.
  LineBatch Alone();
  // Line `i` of the list, with its head.
  Line ListedLine(std::size_t i);
  // The first bytes of `line`, a line of the run, as the word list holds them.
  Bytes HeadOf(const Line& line);
  // Where the byte `at` of the run stands in the window.
  std::size_t WindowAt(std::size_t at);

  bool Load();
  void MakePart();
  void PastPart();
  std::optional<LineBatch> AfterPart();
  void List();
  void ListChunk(Bytes s, std::size_t readable, bool high);
  std::size_t FirstLine(Bytes s, std::size_t readable, bool high, Line& line, bool& has_high);
  LineBatch LongLine();
  void Leave(std::size_t from);
  LineBatch BySpansAt(std::size_t at);
  LineBatch BySpans();

  // The bytes up to and including the last LF of `s`.
  static std::size_t WholeLines(Bytes s);
  // The bytes of UTF-8 that give `stored`, a part of converted_.
  static std::size_t Utf8Bytes(Bytes stored);

  bool MeasurePlain(const Line& plain, bool high);
  void Decode(Bytes raw);
  bool MeasureBySpans();
  void TakeSpan(Bytes s, tis620::Utf8Decoder& decoder);
  void Store(Bytes stored);
  void CountSource(Bytes utf8, const tis620::Utf8Decoder& decoder);
  // The bytes of a transcoded word list that `utf8`, bytes of its
  // transcoder's UTF-8, stand for.
  std::uint64_t SourceBytes(Bytes utf8) const;
  void Judge(const tis620::Utf8Decoder& decoder);
  void EndSniff();

  InputFile& in_;
  int delimiter_;
  Encoding encoding_;
  bool utf8_;                  // the lines are UTF-8: of a UTF-8, UTF-16 or code page word list
  bool remap_;                 // a fault's byte is counted anew in the bytes of a transcoded word list
  Unmappable how_;
  bool fast_;                  // runs are looked for
  bool sniffing_ = false;
  tis620::Utf8Sniffer sniffer_;
  Mark mark_ = Mark::kNone;

  // The window, which the input's position is at the start of while it is
  // loaded. Its lines are handed over a part at a time: the run, whole lines
  // that stand for the window's bytes from done_ on, took_ of them. Of a
  // UTF-8 word list a part is what the UTF-8 kernels make of up to part_
  // bytes, in converted_; else it is the window's whole lines themselves.
  // With `whole_`, the next part follows the run's bytes; else the line
  // after them comes on its own.
  Bytes window_;
  bool loaded_ = false;
  std::size_t done_ = 0;
  std::size_t took_ = 0;
  bool whole_ = false;
  Bytes run_;
  std::size_t at_ = 0;          // where the lines of the run not listed yet start
  // The chunk of the run listed, at chunk_: its lines, of which next_ is the
  // first not taken yet, and whether a byte that is not plain follows them.
  std::size_t chunk_ = 0;
  std::size_t listed_ = 0;
  std::size_t next_ = 0;
  bool cut_ = false;
  bool list_high_ = false;      // the list marks the lines that hold bytes of 0x80 or more, to sniff them
  bool listed_batch_ = false;   // the batch handed over last holds lines of the list
  // A byte of the run and where it stands in the window, the last that
  // WindowAt() found.
  std::size_t mapped_at_ = 0;
  std::size_t mapped_ = 0;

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
  std::unique_ptr<std::uint8_t[]> buffer_;     // a line's bytes, when they are not the window's
  std::unique_ptr<std::uint8_t[]> converted_;  // a UTF-8 word list's lines of a part, in TIS-620
  std::size_t part_ = kConvertPart;            // bytes of UTF-8 that a part is made of at most
  std::unique_ptr<scan::LineList> lines_;      // the lines of a chunk of the run
  // The marks of a chunk's bytes, and two blocks of none after them: on
  // the heap, as lines_ is, so that a reader takes little of a thread's stack.
  std::unique_ptr<scan::LineMarks[]> marks_;
  std::uint8_t head_[kHeadBytes];
};

inline Line LineBatch::operator[](std::size_t k) const {
  return alone_ != nullptr ? *alone_ : reader_->ListedLine(first_ + k);
}

}  // namespace kivrat
