// Word lists as spreadsheets save CSV (RFC 4180): cells between separators
// (the delimiter argument: `,`, `;`, a TAB for "Unicode Text"), a cell in
// double quotes holding separators, line breaks and doubled quotes. A CSV
// word list is read as the lines that Records makes of its records, so that
// the line reader and both passes read it as any word list:
//
//   the headword cell, 0x00, the translation, LF
//
// The headword is the first cell (or the one --columns names); the
// translation is every later cell that is not empty, joined by "; " (or
// the one cell --columns names); a record with no translation has no 0x00.
// A line break inside a cell becomes "; ". CR bytes are dropped, as text
// mode drops them; a Ctrl-Z and a 0x00 are passed on, for the reader to end
// the data at and to refuse (a 0x00 of the headword twice, see Content): a
// Ctrl-Z in any cell, one left out too, first ends the record begun, as the
// end of the text does. A quote inside a cell that does not begin with
// one is a character of it, and so is what follows a closing quote before
// the next separator.
//
// Each byte made is handed over with a token of the byte that made it (a
// separator or line break, for the bytes put in their place), so that a
// fault of a made line can be placed in the file (see Locator). Memory is
// fixed: a translation cell that comes before the headword's is kept, its
// first kMaxLineBytes + 1 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/bytes.h"
#include "core/pdb_format.h"

namespace kivrat::csv {

// Where the cells of a record are.
struct Layout {
  std::uint8_t separator = ',';
  unsigned headword = 1;     // the headword's column, from 1
  unsigned translation = 0;  // the translation's, from 1; 0 for every cell after the headword's
};

// Makes lines of the records of CSV text given a byte at a time. `Token`
// tells where a byte stands; `Out` is called as out(byte, token) for each
// byte made.
template <typename Token>
class Records {
 public:
  explicit Records(const Layout& layout)
      : layout_(layout), kept_(layout.translation != 0 && layout.translation < layout.headword
                                   ? std::make_unique<Kept[]>(kKept)
                                   : nullptr) {}

  template <typename Out>
  void Take(std::uint8_t b, const Token& at, Out& out) {
    if (b == '\r') return;
    if (b == kCtrlZ) {  // the end of the data, in any cell, the record begun ended there
      Finish(at, out);
      out(b, at);
      return;
    }
    switch (state_) {
      case State::kQuoted:
        if (b == '"') {
          state_ = State::kQuoteInQuoted;
        } else if (b == '\n') {
          Content(';', at, out);
          Content(' ', at, out);
        } else {
          Content(b, at, out);
        }
        return;
      case State::kQuoteInQuoted:
        if (b == '"') {  // a doubled quote
          state_ = State::kQuoted;
          Content('"', at, out);
          return;
        }
        state_ = State::kUnquoted;
        break;
      case State::kCellStart:
        if (b == '"') {
          state_ = State::kQuoted;
          return;
        }
        state_ = State::kUnquoted;
        break;
      case State::kUnquoted:
        break;
    }
    if (b == layout_.separator) {
      NextCell();
    } else if (b == '\n') {
      EndRecord(at, out);
      out(static_cast<std::uint8_t>('\n'), at);
    } else {
      Content(b, at, out);
    }
  }

  // Ends the text: a record begun without a line end ends there.
  template <typename Out>
  void Finish(const Token& at, Out& out) {
    if (column_ > 1 || made_ || state_ != State::kCellStart) EndRecord(at, out);
  }

 private:
  enum class State { kCellStart, kUnquoted, kQuoted, kQuoteInQuoted };
  static constexpr std::size_t kKept = kMaxLineBytes + 1;
  struct Kept {
    std::uint8_t byte;
    Token at;
  };

  // A byte of the current cell. A 0x00 of the headword is made twice:
  // the first 0x00 of a line is taken as the end of its headword, so that
  // the second is the one refused, at this byte of the file, even in a
  // record with no translation.
  template <typename Out>
  void Content(std::uint8_t b, const Token& at, Out& out) {
    if (column_ == layout_.headword) {
      if (b == 0) out(b, at);
      out(b, at);
      made_ = true;
      return;
    }
    if (layout_.translation == 0 ? column_ < layout_.headword : column_ != layout_.translation) return;
    if (kept_) {
      if (kept_size_ < kKept) kept_[kept_size_++] = {b, at};
      return;
    }
    Translated(b, at, out);
  }

  // A byte of the translation, after what comes between its cells.
  template <typename Out>
  void Translated(std::uint8_t b, const Token& at, Out& out) {
    if (!cell_begun_) {
      if (translated_) {
        out(static_cast<std::uint8_t>(';'), at);
        out(static_cast<std::uint8_t>(' '), at);
      } else {
        out(static_cast<std::uint8_t>(0), at);
      }
      cell_begun_ = translated_ = made_ = true;
    }
    out(b, at);
  }

  void NextCell() {
    ++column_;
    cell_begun_ = false;
    state_ = State::kCellStart;
  }

  template <typename Out>
  void EndRecord(const Token& at, Out& out) {
    (void)at;
    cell_begun_ = false;
    for (std::size_t i = 0; i < kept_size_; ++i) Translated(kept_[i].byte, kept_[i].at, out);
    kept_size_ = 0;
    column_ = 1;
    cell_begun_ = translated_ = made_ = false;
    state_ = State::kCellStart;
  }

  Layout layout_;
  State state_ = State::kCellStart;
  unsigned column_ = 1;
  bool cell_begun_ = false;  // the translation holds a byte of the current cell
  bool translated_ = false;  // the translation holds a byte
  bool made_ = false;        // the record has made a byte
  std::unique_ptr<Kept[]> kept_;  // the translation cell, when it comes before the headword's
  std::size_t kept_size_ = 0;
};

// A token that tells nothing, for making lines to read.
struct Nowhere {};

// The UTF-8 byte order mark, which stands before the records, not in a
// cell: the bytes of the text that begin it, from the first on.
class MarkAtStart {
 public:
  // Takes the next byte of the text: true while it may be of the mark.
  // Once the text shows no mark, the bytes taken so far but this one are
  // `pending()`.
  bool Take(std::uint8_t b) {
    if (done_) return false;
    static constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
    if (b == kMark[taken_]) {
      done_ = ++taken_ == 3;
      return true;
    }
    done_ = true;
    pending_ = taken_;
    return false;
  }
  bool done() const { return done_; }
  // Bytes of a mark begun that turned out none: the first `pending()` of EF BB BF.
  std::size_t pending() const { return pending_; }
  std::size_t taken() const { return taken_; }

 private:
  std::size_t taken_ = 0;
  std::size_t pending_ = 0;
  bool done_ = false;
};

// Turns CSV text into lines to read, a few bytes at a time. A byte order
// mark at its start is passed on as it is, before the lines.
class Transcoder {
 public:
  // The most bytes that Transcode() writes for `n` bytes given, or Finish():
  // a byte makes at most two of a cell and two put before the cell it
  // begins, and the translation kept before the headword comes at once.
  static constexpr std::size_t Room(std::size_t n) { return 4 * n + kMaxLineBytes + 64; }

  explicit Transcoder(const Layout& layout) : records_(layout) {}

  std::size_t Transcode(const std::uint8_t* in, std::size_t n, std::uint8_t* out);
  std::size_t Finish(std::uint8_t* out);

 private:
  MarkAtStart mark_;
  Records<Nowhere> records_;
};

}  // namespace kivrat::csv
