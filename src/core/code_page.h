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

}  // namespace kivrat::code_page
