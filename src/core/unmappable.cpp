/*
 * Reads the option's value and keeps the tally of affected lines, which Add() fills line by line
 * and Message() words at the end.
 */
#include "core/unmappable.h"

#include "core/bytes.h"

namespace kivrat {

bool ParseUnmappable(std::string_view name, Unmappable& how) {
  constexpr struct {
    std::string_view name;
    Unmappable how;
  } kNames[] = {{"refuse", Unmappable::kRefuse}, {"replace", Unmappable::kReplace}, {"skip", Unmappable::kSkip}};
  // `how` is written only on a match, so a caller's default survives a bad value.
  for (const auto& n : kNames) {
    if (SameWordNoCase(name, n.name)) {
      how = n.how;
      return true;
    }
  }
  return false;
}

void UnmappableTally::Add(std::uint64_t line, std::uint64_t characters) {
  // lines_ is the next free slot until the array is full; later lines are only counted.
  if (lines_ < kShownLines) shown_[static_cast<std::size_t>(lines_)] = line;
  ++lines_;
  characters_ += characters;
}

std::string UnmappableTally::Message(Unmappable how) const {
  // Past this check at least one line was taken, so shown_[0] below holds a real line number.
  if (lines_ == 0 || how == Unmappable::kRefuse) return "";
  const auto number = [](std::uint64_t n) { return std::to_string(n); };
  std::string m;
  if (how == Unmappable::kReplace) {
    m += number(characters_) + (characters_ == 1 ? " character that TIS-620 cannot hold was replaced, on "
                                                 : " characters that TIS-620 cannot hold were replaced, on ");
    m += lines_ == 1 ? "line " + number(shown_[0]) : number(lines_) + " lines; the first on line " + number(shown_[0]);
    return m;
  }
  m += number(lines_) + (lines_ == 1 ? " line that holds a character TIS-620 cannot hold was left out: line "
                                     : " lines that hold a character TIS-620 cannot hold were left out: lines ");
  const std::size_t shown = lines_ < kShownLines ? static_cast<std::size_t>(lines_) : kShownLines;
  for (std::size_t i = 0; i < shown; ++i) m += (i > 0 ? ", " : "") + number(shown_[i]);
  // Ten lines are listed in full; with eleven, the first ten are followed by the dots.
  if (lines_ > kShownLines) m += ", ...";
  return m;
}

}  // namespace kivrat
