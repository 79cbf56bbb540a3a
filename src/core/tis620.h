// TIS-620, the Thai character set that the dictionary viewer reads, and its
// meeting with UTF-8, in which most word lists come today.
//
// TIS-620 holds ASCII as it is, the Thai letters and signs U+0E01 to U+0E3A
// at 0xA1 to 0xDA, and U+0E3F to U+0E5B at 0xDF to 0xFB; no other byte is a
// character of it. The table is this program's own, the same on every
// system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/replacement.h"

namespace kivrat::tis620 {

// The TIS-620 byte of a code point, or -1 when TIS-620 has none.
int FromCodePoint(char32_t c);

// The code point of a TIS-620 byte, or -1 when the byte is no character.
long ToCodePoint(std::uint8_t b);

// "U+00E7".
std::string CodePointName(char32_t c);

// Appends the UTF-8 form of a code point.
void AppendUtf8(char32_t c, std::string& out);

// Writes the UTF-8 form of a code point, one to four bytes, at `out`;
// returns how many bytes it wrote.
std::size_t PutUtf8(char32_t c, std::uint8_t* out);

// Code points from UTF-8 bytes, given one at a time. Overlong forms,
// surrogates and code points past U+10FFFF are not UTF-8.
class Utf8Reader {
 public:
  enum class Result { kMore, kCodePoint, kInvalid };

  Result Take(std::uint8_t b);
  // The code point that Take() gave last.
  char32_t code() const { return code_; }
  // True while a character is begun and not ended.
  bool midway() const { return needed_ > 0; }

 private:
  char32_t code_ = 0;
  char32_t least_ = 0;  // the least code point of the length begun
  int needed_ = 0;      // continuation bytes still needed
};

// Turns the UTF-8 of one line into TIS-620, a few bytes at a time: a
// character may be split between two calls. Every byte it gives is one
// character of TIS-620. A character that TIS-620 cannot hold is what `how`
// says: a fault (kRefuse), its Replacement() (kReplace), or nothing, the
// line being left out (kSkip); unmappable() counts those replaced or
// skipped.
class Utf8Decoder {
 public:
  enum class Fault { kNone, kNotUtf8, kNotTis620 };

  explicit Utf8Decoder(Unmappable how = Unmappable::kRefuse) : how_(how) {}

  // Decodes `in`, writing to `out` at most in.size() bytes, and with
  // kReplace at most kLongestReplacement - 1 more, for a character begun
  // in an earlier call; returns how many it wrote. Stops at the first
  // fault, which fault() then tells, with the character (kNotTis620) and
  // how many bytes of all it was given came before the fault's first byte.
  std::size_t Decode(std::span<const std::uint8_t> in, std::uint8_t* out);

  // Ends the text: a character cut short at the end is a fault. False then.
  bool Finish();

  // Counts `bytes` of whole characters that another decoder took since the
  // last call, so that a fault's place counts them too. Not midway.
  void Skip(std::uint64_t bytes) { taken_ += bytes; }
  // Whether a character begun is still to end.
  bool midway() const { return reader_.midway(); }

  Fault fault() const { return fault_; }
  char32_t character() const { return character_; }
  std::uint64_t fault_at() const { return fault_at_; }
  // Characters that TIS-620 cannot hold, replaced or skipped so far.
  std::uint64_t unmappable() const { return unmappable_; }

 private:
  Unmappable how_;
  Utf8Reader reader_;
  std::uint64_t taken_ = 0;    // bytes given so far
  std::uint64_t started_ = 0;  // where the character begun last started
  Fault fault_ = Fault::kNone;
  char32_t character_ = 0;
  std::uint64_t fault_at_ = 0;
  std::uint64_t unmappable_ = 0;
};

// Decodes the UTF-8 of a whole line into TIS-620 at `out` (room for
// in.size() bytes, a replacement being no longer than its character) and
// returns how many bytes it wrote: the same bytes, the same fault and the
// same count of unmappable characters as `fault`, a Utf8Decoder not used
// before, gives for `in` and Finish(), which is its plain twin, but a byte
// at a time only where a line holds ASCII or Thai.
std::size_t DecodeLine(std::span<const std::uint8_t> in, std::uint8_t* out, Utf8Decoder& fault);

// Tells UTF-8 text with Thai in it from text in an 8-bit code page, line by
// line: a line decides once it holds a byte of 0x80 or more, and the first
// line that decides decides for the whole word list.
class Utf8Sniffer {
 public:
  // Takes bytes of the current line.
  void Feed(std::span<const std::uint8_t> bytes);
  // Ends the line; true when it shows the word list to be UTF-8 with Thai.
  bool EndLine();
  // True once a line has decided either way: no more need be fed.
  bool decided() const { return decided_; }

 private:
  Utf8Reader reader_;
  bool high_ = false;     // the line holds a byte of 0x80 or more
  bool invalid_ = false;  // ... that is not UTF-8
  bool thai_ = false;     // ... that is UTF-8 of a Thai character
  bool decided_ = false;
};

}  // namespace kivrat::tis620
