// Characters of a UTF-8 or UTF-16 word list that TIS-620 cannot hold, and
// what --unmappable= makes of them: the word list refused (the default),
// each such character stored as ASCII that stands for it (replacement.h),
// or each line that holds one left out; the option's value read, and the
// one line on standard error that says what was done. Memory use is fixed:
// a tally keeps counts and the first few line numbers only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/replacement.h"

namespace kivrat {

// The value of --unmappable=: "refuse", "replace" or "skip", in any mix of
// capitals. False for anything else, `how` then unchanged.
bool ParseUnmappable(std::string_view name, Unmappable& how);

// What --unmappable=replace or skip did to a word list: how many characters
// were replaced or made their lines be left out, on how many lines, and the
// first of those lines, for the one line on standard error that says so.
class UnmappableTally {
 public:
  // Line numbers that the message of skipped lines shows at most.
  static constexpr std::size_t kShownLines = 10;

  // Takes line `line` of the word list, which held `characters` characters
  // that TIS-620 cannot hold (at least one). Lines are taken in order, each
  // once.
  void Add(std::uint64_t line, std::uint64_t characters);

  std::uint64_t characters() const { return characters_; }
  std::uint64_t lines() const { return lines_; }
  // The first line taken, or 0 when none was.
  std::uint64_t first_line() const { return lines_ == 0 ? 0 : shown_[0]; }

  // What became of the lines, as one line without its end (the command
  // line puts "kivrat: " before it), or "" when no line was taken (and
  // always for kRefuse, which refuses at the first):
  //   608 characters that TIS-620 cannot hold were replaced, on 412 lines; the first on line 17
  //   412 lines that hold a character TIS-620 cannot hold were left out: lines 17, 20, 31, ...
  std::string Message(Unmappable how) const;

 private:
  std::uint64_t characters_ = 0;
  std::uint64_t lines_ = 0;
  std::array<std::uint64_t, kShownLines> shown_{};  // the first lines taken
};

}  // namespace kivrat
