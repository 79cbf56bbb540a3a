// Whether the delimiter given is the word list's: a count, over every line
// that is not empty, of those that hold it, and a look at which of the
// delimiters that word lists use (TAB, comma, semicolon, | and /) the first
// lines hold; and the one line on standard error that warns when fewer than
// half of the lines hold the delimiter, naming a better one that most of
// them hold.
//
// Promises: Add() costs a few instructions a line but for the first
// kSampled lines that are not empty, whose bytes it looks at; memory use is
// fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.h"
#include "options.h"

namespace kivrat {

class DelimiterTally {
 public:
  // The lines that are not empty whose bytes are looked at for the other
  // delimiters, at most.
  static constexpr std::uint64_t kSampled = 1000;

  // `delimiter`: the delimiter byte, 1 to 255.
  explicit DelimiterTally(int delimiter) : delimiter_(delimiter) {}

  // Takes a line of the word list, `bytes` as its entry stores them (in
  // TIS-620 with a UTF-8 word list), which `delimited` says hold the
  // delimiter. Lines are taken in order, each once.
  void Add(Bytes bytes, bool delimited) {
    if (bytes.empty()) return;
    ++lines_;
    delimited_ += delimited ? 1 : 0;
    if (sampled_ < kSampled) [[unlikely]]
      Sample(bytes);
  }

  std::uint64_t lines() const { return lines_; }
  std::uint64_t delimited() const { return delimited_; }

  // The line for standard error, with its line end, when fewer than half of
  // the lines that are not empty hold the delimiter, else "". The delimiter
  // is named as `encoding` gives it on the command line:
  //   kivrat: warning: 2 of the 120 lines that are not empty hold the delimiter "/"; 118 hold a TAB: give \t as the delimiter
  //   kivrat: warning: 2 of the 5000 lines that are not empty hold the delimiter "/"; 990 of the first 1000 hold a TAB: give \t as the delimiter
  //   kivrat: warning: 2 of the 120 lines that are not empty hold the delimiter "/"; a line without it is a headword with an empty translation
  std::string Message(Encoding encoding) const;

 private:
  void Sample(Bytes bytes);

  int delimiter_;
  std::uint64_t lines_ = 0;      // lines that are not empty
  std::uint64_t delimited_ = 0;  // ... that hold the delimiter
  std::uint64_t sampled_ = 0;    // ... whose bytes were looked at
  std::array<std::uint64_t, 5> holding_{};  // of those, the lines that hold each other delimiter
};

}  // namespace kivrat
