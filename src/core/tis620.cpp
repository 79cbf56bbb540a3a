/*
 * Converts between code points, TIS-620 bytes and UTF-8, and tells UTF-8 with Thai from other
 * text. Utf8Reader takes one byte at a time and says when a code point is whole; Utf8Decoder and
 * Utf8Sniffer both run on it. DecodeLine handles ASCII and Thai in a quick loop and gives the line
 * to a Utf8Decoder at the first thing else. A decoder keeps its first fault, and Finish() must
 * follow the last Decode() to find a character cut short.
 */
#include "core/tis620.h"

#include <cstdio>
#include <cstring>

namespace kivrat::tis620 {

// U+0E3B to U+0E3E lie between the two Thai runs and give -1. U+0E40 gives 0x0E40 - 0x0E3F + 0xDF
// = 0xE0.
int FromCodePoint(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0E01 && c <= 0x0E3A) return static_cast<int>(c - 0x0E01 + 0xA1);
  if (c >= 0x0E3F && c <= 0x0E5B) return static_cast<int>(c - 0x0E3F + 0xDF);
  return -1;
}

long ToCodePoint(std::uint8_t b) {
  if (b < 0x80) return b;
  if (b >= 0xA1 && b <= 0xDA) return 0x0E01 + (b - 0xA1);
  if (b >= 0xDF && b <= 0xFB) return 0x0E3F + (b - 0xDF);
  return -1;
}

std::string CodePointName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04lX", static_cast<unsigned long>(c));
  return buf;
}

void AppendUtf8(char32_t c, std::string& out) {
  std::uint8_t bytes[4];
  out.append(reinterpret_cast<const char*>(bytes), PutUtf8(c, bytes));
}

// Expects a code point of at most U+10FFFF. U+0E01 is written as E0 B8 81.
std::size_t PutUtf8(char32_t c, std::uint8_t* out) {
  const auto byte = [](char32_t b) { return static_cast<std::uint8_t>(b); };
  if (c < 0x80) {
    out[0] = byte(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = byte(0xC0 | c >> 6);
    out[1] = byte(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = byte(0xE0 | c >> 12);
    out[1] = byte(0x80 | (c >> 6 & 0x3F));
    out[2] = byte(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | c >> 18);
  out[1] = byte(0x80 | (c >> 12 & 0x3F));
  out[2] = byte(0x80 | (c >> 6 & 0x3F));
  out[3] = byte(0x80 | (c & 0x3F));
  return 4;
}

Utf8Reader::Result Utf8Reader::Take(std::uint8_t b) {
  if (needed_ > 0) {
    // The byte that breaks a character off is used up, not tried as the start of the next one; the
    // decoder and the sniffer both stop here.
    if ((b & 0xC0) != 0x80) {
      needed_ = 0;
      return Result::kInvalid;
    }
    code_ = code_ << 6 | (b & 0x3F);
    if (--needed_ > 0) return Result::kMore;
    // least_ catches overlong forms: E0 80 80 makes 0, below 0x800.
    if (code_ < least_ || (code_ >= 0xD800 && code_ <= 0xDFFF) || code_ > 0x10FFFF) return Result::kInvalid;
    return Result::kCodePoint;
  }
  if (b < 0x80) {
    code_ = b;
    return Result::kCodePoint;
  }
  // C0 and C1 could begin only overlong forms, so they are refused along with stray continuation
  // bytes.
  if (b >= 0xC2 && b <= 0xDF) {
    code_ = b & 0x1F;
    needed_ = 1;
    least_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    code_ = b & 0x0F;
    needed_ = 2;
    least_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    code_ = b & 0x07;
    needed_ = 3;
    least_ = 0x10000;
  } else {
    return Result::kInvalid;
  }
  return Result::kMore;
}

std::size_t Utf8Decoder::Decode(std::span<const std::uint8_t> in, std::uint8_t* out) {
  std::size_t n = 0;
  if (fault_ != Fault::kNone) return 0;
  for (const std::uint8_t b : in) {
    // A character begun in an earlier call keeps its start, so a fault is placed at its first
    // byte: 61 E0 41 faults at 1, not 2.
    if (!reader_.midway()) started_ = taken_;
    ++taken_;
    switch (reader_.Take(b)) {
      case Utf8Reader::Result::kMore:
        break;
      case Utf8Reader::Result::kInvalid:
        fault_ = Fault::kNotUtf8;
        fault_at_ = started_;
        return n;
      case Utf8Reader::Result::kCodePoint: {
        const int t = FromCodePoint(reader_.code());
        if (t >= 0) {
          out[n++] = static_cast<std::uint8_t>(t);
          break;
        }
        if (how_ == Unmappable::kRefuse) {
          fault_ = Fault::kNotTis620;
          character_ = reader_.code();
          fault_at_ = started_;
          return n;
        }
        ++unmappable_;
        // With kSkip nothing is written, but decoding goes on, so a later byte that is not UTF-8
        // is still found.
        if (how_ == Unmappable::kReplace) {
          const std::string_view r = Replacement(reader_.code());
          std::memcpy(out + n, r.data(), r.size());
          n += r.size();
        }
        break;
      }
    }
  }
  return n;
}

bool Utf8Decoder::Finish() {
  if (fault_ == Fault::kNone && reader_.midway()) {
    fault_ = Fault::kNotUtf8;
    fault_at_ = started_;
  }
  return fault_ == Fault::kNone;
}

std::size_t DecodeLine(std::span<const std::uint8_t> in, std::uint8_t* out, Utf8Decoder& fault) {
  const std::uint8_t* p = in.data();
  const std::size_t n = in.size();
  std::size_t i = 0, k = 0;
  while (i < n) {
    const std::uint8_t b = p[i];
    if (b < 0x80) {
      out[k++] = b;
      ++i;
      continue;
    }
    // Every Thai character of TIS-620 is E0 B8 xx or E0 B9 xx in UTF-8.
    if (b == 0xE0 && i + 2 < n && (p[i + 1] == 0xB8 || p[i + 1] == 0xB9) && (p[i + 2] & 0xC0) == 0x80) {
      // E0 B9 80 gives 0x0E00 | 0x39 << 6 | 0 = 0x0E40. A code point without a TIS-620 byte, such
      // as U+0E3B, goes on to the decoder.
      const int t = FromCodePoint(0x0E00 | static_cast<char32_t>(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
      if (t >= 0) {
        out[k++] = static_cast<std::uint8_t>(t);
        i += 3;
        continue;
      }
    }
    // Anything else is a fault, which the plain decoder finds and tells.
    k = fault.Decode(in, out);
    // Decode() took the line from its first byte and wrote over the loop's output, so fault places
    // count from the line's start.
    fault.Finish();
    return k;
  }
  return k;
}

void Utf8Sniffer::Feed(std::span<const std::uint8_t> bytes) {
  if (decided_ || invalid_) return;
  for (const std::uint8_t b : bytes) {
    high_ = high_ || b >= 0x80;
    const Utf8Reader::Result r = reader_.Take(b);
    if (r == Utf8Reader::Result::kInvalid) {
      invalid_ = true;
      return;
    }
    if (r == Utf8Reader::Result::kCodePoint && reader_.code() >= 0x0E00 && reader_.code() <= 0x0E7F) thai_ = true;
  }
}

bool Utf8Sniffer::EndLine() {
  const bool utf8_thai = !invalid_ && !reader_.midway() && thai_;
  // ASCII alone, or valid UTF-8 without Thai, leaves the question open for the next line.
  decided_ = decided_ || (high_ && (invalid_ || reader_.midway() || thai_));
  // A character cut off by the line's end must not run into the next line.
  reader_ = Utf8Reader();
  high_ = invalid_ = thai_ = false;
  return utf8_thai;
}

}  // namespace kivrat::tis620
