// UTF-16 word lists, as spreadsheets save "Unicode Text": the byte order
// mark that tells one, and their transcoding into UTF-8, so that a UTF-16
// word list is read line by line as a UTF-8 one is, with the same rules and
// messages.
//
// A UTF-16 word list starts with a byte order mark, FF FE (little-endian)
// or FE FF (big-endian); without one it is little-endian. Its line ends,
// CR and Ctrl-Z are the units 000A, 000D and 001A, which become the bytes
// 0A, 0D and 1A of UTF-8: the DOS rules of a word list (CR dropped, Ctrl-Z
// ends the data) apply to them as they are, and no other unit gives those
// bytes. What is not UTF-16 becomes a byte that is not UTF-8, which the
// UTF-8 decoder then finds where it stands. Positions in the UTF-8 are
// turned back into bytes of the word list by SourceBytes(). Memory use is
// fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kivrat::utf16 {

enum class ByteOrder { kNone, kLittleEndian, kBigEndian };

// The byte order mark that the first bytes of a file begin with, if any.
ByteOrder MarkOf(std::span<const std::uint8_t> first);

// What refuses a word list which begins with the byte order mark `order`
// when it is read as UTF-8 or as bytes, as one line without its end
// (the command line puts "kivrat: " before it), or "" for no mark:
//   the word list begins with FF FE, the byte order mark of UTF-16: give --encoding=utf-16
std::string MarkMessage(ByteOrder order);

// The bytes that stand for what is not UTF-16 in the UTF-8 of a Transcoder.
// Neither is a byte of UTF-8.
inline constexpr std::uint8_t kUnpaired = 0xFF;  // a surrogate without its pair, two bytes of the word list
inline constexpr std::uint8_t kCutShort = 0xFE;  // a last byte without the other of its unit, one byte

// Turns the bytes of a UTF-16 word list into UTF-8, a few bytes at a time,
// from the first byte of the file on: a unit or a surrogate pair may be
// split between calls. A byte order mark sets the byte order and becomes
// the UTF-8 byte order mark EF BB BF, which a UTF-8 word list drops at its
// start; without one the word list is little-endian.
class Transcoder {
 public:
  // The most bytes that Transcode() writes for `n` bytes given.
  static constexpr std::size_t Room(std::size_t n) { return 3 * ((n + 1) / 2) + 1; }
  // The most bytes that Finish() writes.
  static constexpr std::size_t kFinishRoom = 2;

  // Transcodes `in`, the bytes that follow those given so far, writing at
  // most Room(in.size()) bytes to `out`; returns how many it wrote.
  std::size_t Transcode(std::span<const std::uint8_t> in, std::uint8_t* out);

  // Ends the word list, writing to `out` what stands for a surrogate that
  // waits for its pair (kUnpaired) and a byte left over (kCutShort);
  // returns how many bytes it wrote, at most kFinishRoom.
  std::size_t Finish(std::uint8_t* out);

 private:
  std::size_t Unit(char32_t unit, std::uint8_t* out);

  ByteOrder order_ = ByteOrder::kNone;  // known from the first unit on
  std::uint8_t first_ = 0;              // the first byte of a unit begun ...
  bool begun_ = false;                  // ... if one is
  char32_t high_ = 0;                   // a high surrogate that waits for its pair, or 0
};

// The bytes of the word list that `utf8`, bytes of a Transcoder's UTF-8,
// stand for: 2 for each character of one to three bytes (the byte order
// mark included), 4 for each of four, 2 for kUnpaired and 1 for kCutShort.
// Each character counts at its first byte, so that a span may begin or end
// inside one: the bytes of a line before a fault that the UTF-8 decoder
// found, counted so, are the bytes of the word list before it.
std::uint64_t SourceBytes(std::span<const std::uint8_t> utf8);

}  // namespace kivrat::utf16
