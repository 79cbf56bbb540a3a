/*
 * Turns UTF-16 bytes into UTF-8 through state kept between calls: a lone byte waits for its
 * partner, and a high surrogate for its low one. Transcode() pairs bytes into units and hands each
 * to Unit(), which writes or holds it. Finish() must come after the last bytes, or whatever still
 * waits is lost. SourceBytes() maps the output back to input lengths.
 */
#include "core/utf16.h"

#include "core/tis620.h"

namespace kivrat::utf16 {

ByteOrder MarkOf(std::span<const std::uint8_t> first) {
  if (first.size() < 2) return ByteOrder::kNone;
  if (first[0] == 0xFF && first[1] == 0xFE) return ByteOrder::kLittleEndian;
  if (first[0] == 0xFE && first[1] == 0xFF) return ByteOrder::kBigEndian;
  return ByteOrder::kNone;
}

std::string MarkMessage(ByteOrder order) {
  if (order == ByteOrder::kNone) return "";
  return std::string("the word list begins with ") + (order == ByteOrder::kLittleEndian ? "FF FE" : "FE FF") +
         ", the byte order mark of UTF-16: give --encoding=utf-16";
}

std::size_t Transcoder::Transcode(std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::size_t n = 0;
  for (const std::uint8_t b : in) {
    if (!begun_) {
      first_ = b;
      begun_ = true;
      continue;
    }
    begun_ = false;
    if (order_ == ByteOrder::kNone) {
      // The first unit: a byte order mark, which then reads as U+FEFF, or
      // the first character of a little-endian word list.
      const std::uint8_t unit[2] = {first_, b};
      order_ = MarkOf(unit);
      // Settled once, so that a later FE FF pair is read as a character and cannot switch the
      // order.
      if (order_ == ByteOrder::kNone) order_ = ByteOrder::kLittleEndian;
    }
    const char32_t unit = order_ == ByteOrder::kBigEndian ? char32_t{first_} << 8 | b : char32_t{b} << 8 | first_;
    n += Unit(unit, out + n);
  }
  return n;
}

std::size_t Transcoder::Unit(char32_t unit, std::uint8_t* out) {
  const bool high = unit >= 0xD800 && unit <= 0xDBFF;
  const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
  std::size_t n = 0;
  if (high_ != 0) {
    const char32_t waiting = high_;
    high_ = 0;
    // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (low) return tis620::PutUtf8(0x10000 + ((waiting - 0xD800) << 10) + (unit - 0xDC00), out);
    // The unit at hand is still handled below, so one call may write this byte and a whole
    // character.
    out[n++] = kUnpaired;
  }
  if (high) {
    high_ = unit;
    return n;
  }
  if (low) {
    out[n++] = kUnpaired;
    return n;
  }
  return n + tis620::PutUtf8(unit, out + n);
}

std::size_t Transcoder::Finish(std::uint8_t* out) {
  std::size_t n = 0;
  // The surrogate came before the odd byte, so its marker goes first.
  if (high_ != 0) out[n++] = kUnpaired;
  if (begun_) out[n++] = kCutShort;
  high_ = 0;
  begun_ = false;
  return n;
}

std::uint64_t SourceBytes(std::span<const std::uint8_t> utf8) {
  std::uint64_t n = 0;
  for (const std::uint8_t b : utf8) {
    if (b < 0x80) {
      n += 2;
    } else if (b >= 0xC0) {  // not a continuation byte
      // Both markers are above 0xF0, so they are told apart before the 4 of a four-byte character:
      // 41 E0 B8 81 FF FE counts 2 + 2 + 2 + 1 = 7.
      n += b < 0xF0 ? 2 : b == kCutShort ? 1 : b == kUnpaired ? 2 : 4;
    }
  }
  return n;
}

}  // namespace kivrat::utf16
