// The Windows code pages that word lists come in when a spreadsheet or an
// editor saves "ANSI" text: 874 (Thai Windows: TIS-620 and the typographic
// quotes, dashes, ellipsis and euro sign at 0x80-0x9F) and 1252 (Western
// Windows). A word list in one of them is read as the UTF-8 that a
// Transcoder makes of it, and from there as a UTF-8 word list is, with the
// same rules and messages: what TIS-620 cannot hold is refused, replaced or
// left out as --unmappable says.
//
// A byte that the code page leaves undefined becomes kUndefined, a byte
// that is not UTF-8, which the UTF-8 decoder then finds where it stands.
// Positions in the UTF-8 are turned back into bytes of the word list by
// SourceBytes(). Memory use is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kivrat::code_page {

// The characters of the bytes 0x80 to 0xFF of a code page, 0 for a byte it
// leaves undefined; the bytes below 0x80 are ASCII.
struct Table {
  char16_t high[128];
};

const Table& Windows874();
const Table& Windows1252();

// The byte that stands for a byte the code page leaves undefined; no byte
// of UTF-8.
inline constexpr std::uint8_t kUndefined = 0xFF;

// Turns the bytes of a word list in a code page into UTF-8.
class Transcoder {
 public:
  // The most bytes that Transcode() writes for `n` bytes given.
  static constexpr std::size_t Room(std::size_t n) { return 3 * n; }

  explicit Transcoder(const Table& table) : table_(&table) {}

  // Transcodes `in`, writing at most Room(in.size()) bytes to `out`;
  // returns how many it wrote.
  std::size_t Transcode(std::span<const std::uint8_t> in, std::uint8_t* out) const;

 private:
  const Table* table_;
};

// The bytes of the word list that `utf8`, bytes of a Transcoder's UTF-8,
// stand for: one for each character, counted at its first byte, and one
// for each kUndefined.
std::uint64_t SourceBytes(std::span<const std::uint8_t> utf8);

// What the first bytes of a word list tell of the code page it is in: a
// list that Windows saved as "ANSI" text holds bytes that TIS-620 lacks
// (its quotes, dashes and ellipsis at 0x80-0x9F), and its bytes are all
// characters of code page 874 or 1252.
struct Sample {
  // There are bytes of 0x80 or more and they are UTF-8 (a character cut
  // short at the end aside), which a word list taken byte for byte is
  // warned of apart.
  bool utf8 = true;
  // The first line that holds a byte that is no character of TIS-620, from
  // 1, and that byte; 0 for none.
  std::uint64_t line = 0;
  std::uint8_t byte = 0;
  // Every byte is a character of that code page.
  bool windows874 = true;
  bool windows1252 = true;
  std::uint64_t high = 0;  // bytes of 0x80 or more
  std::uint64_t thai = 0;  // ... of them where TIS-620 and code page 874 have Thai
  // Characters of UTF-8 beyond ASCII, and places that are not UTF-8.
  std::uint64_t utf8_characters = 0;
  std::uint64_t not_utf8 = 0;
  std::uint64_t nuls = 0;  // 0x00 bytes, which UTF-16 with ASCII is full of
};

// The bytes of a word list read at its start for a Sample, at most.
inline constexpr std::size_t kSampleBytes = 64 * 1024;

// Looks at `bytes`, the first bytes of a word list: lines end with LF, and
// a Ctrl-Z ends the data.
Sample Look(std::span<const std::uint8_t> bytes);

// A code page as messages name it: its --encoding and its words.
struct Named {
  const char* option;  // "cp874"
  const char* words;   // "874 (Thai)"
  bool western;
};

// The code page that the bytes of `sample` read as: 874 where most of its
// bytes of 0x80 or more are Thai, else 1252, each only when every byte is a
// character of it; nullptr for none.
const Named* Suggestion(const Sample& sample);

}  // namespace kivrat::code_page
