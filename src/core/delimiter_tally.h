// Whether the delimiter given is the word list's: a look at the first
// kSampled lines that are not empty, how many of them hold it and which of
// the delimiters that word lists use (TAB, comma, semicolon, | and /) they
// hold; and the one line on standard error that warns when fewer than half
// of them hold the delimiter, naming a better one that most of them hold.
// Also how many begin with a cell in double quotes that holds the
// delimiter: a spreadsheet's CSV, which --format=csv reads.
//
// Promises: once the sample is full, Add() does nothing, and a caller that
// asks full() first need not call it; memory use is fixed. The lines after
// the sample are not looked at: counting every line of a run would cost the
// counting pass about 1 % more instructions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "core/options.h"

namespace kivrat {

class DelimiterTally {
 public:
  // The lines that are not empty that are looked at, at most.
  static constexpr std::uint64_t kSampled = 1000;

  // `delimiter`: the delimiter byte, 1 to 255.
  explicit DelimiterTally(int delimiter) : delimiter_(delimiter) {}

  // Takes a line of the word list, `bytes` as its entry stores them (in
  // TIS-620 with a UTF-8 or UTF-16 word list), which `delimited` says hold
  // the delimiter. Lines are taken in order, each once.
  void Add(Bytes bytes, bool delimited) {
    if (!bytes.empty() && !full()) Sample(bytes, delimited);
  }

  // True once kSampled lines that are not empty were taken.
  bool full() const { return lines_ >= kSampled; }

  std::uint64_t lines() const { return lines_; }
  std::uint64_t delimited() const { return delimited_; }

  // The warning, as one line without its end (the command line puts
  // "kivrat: " before it), when fewer than half of the lines looked at hold
  // the delimiter, else "". The delimiter is named as the command line
  // gives it with the options' encoding:
  //   warning: 2 of the 120 lines that are not empty hold the delimiter "/"; 118 hold a TAB: give \t as the delimiter
  //   warning: 2 of the first 1000 lines that are not empty hold the delimiter "/"; 998 hold a TAB: give \t as the delimiter
  //   warning: 2 of the 120 lines that are not empty hold the delimiter "/"; a line without it is a headword with an empty translation
  // The lines of a CSV word list are its records, and those that hold the
  // delimiter the records that have a translation (in the column that
  // --columns names):
  //   warning: 0 of the 120 records that are not empty have a translation in column 3; a record without one is a headword with an empty translation
  //   warning: 0 of the 120 records that are not empty have a translation; 120 hold a semicolon: give ; as the delimiter
  std::string Message(const Options& options) const;

  // The warning, as one line without its end, when lines looked at begin
  // with a cell in double quotes that holds the delimiter, as a
  // spreadsheet's CSV does, else "":
  //   warning: 58 of the 120 lines that are not empty begin with a quoted cell that holds the delimiter, as CSV does: give --format=csv
  std::string QuotedMessage() const;

 private:
  void Sample(Bytes bytes, bool delimited);
  std::string HowMany(bool csv) const;

  int delimiter_;
  std::uint64_t lines_ = 0;      // lines that are not empty, looked at
  std::uint64_t delimited_ = 0;  // ... that hold the delimiter
  std::array<std::uint64_t, 5> holding_{};  // ... that hold each of the usual delimiters
  std::uint64_t quoted_ = 0;     // ... that begin with a quoted cell that holds the delimiter
};

}  // namespace kivrat
