// UTF-8 word lists of ASCII and Thai at block speed: measured for the
// counting pass and turned into TIS-620 for the converting pass, 64 bytes
// at a time.
//
// Every Thai character that TIS-620 holds is three bytes in UTF-8: E0 B8 81
// to E0 B8 BA and E0 B8 BF (U+0E01 to U+0E3A, U+0E3F), and E0 B9 80 to
// E0 B9 9B (U+0E40 to U+0E5B); its TIS-620 byte is the last byte plus 0x20
// after B8 and plus 0x60 after B9. A kernel takes whole characters of ASCII
// and Thai from the start of the bytes it is given, and stops before
// anything else: any other character, a byte that is not UTF-8, or a Thai
// character cut short at the end. What it stopped at is left to the plain
// decoder, tis620::Utf8Decoder, which finds the fault and tells it, so that
// every refusal keeps its message and byte.
//
// Every kernel has a plain twin, which the tests compare with each faster
// version; the version in use is, from the first call, the block scan's
// (plain, sse2, avx2 or avx512, or plain or simd128 in a WebAssembly build,
// which scan::UseNamed() chooses for both), Use() puts another in its place
// as scan::Use() does, and every version gives the same results for the
// same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/tis620.h"

namespace kivrat::utf8 {

// What a kernel took of the bytes it was given.
struct Taken {
  std::size_t bytes = 0;   // whole characters of ASCII and Thai from the start
  std::size_t stored = 0;  // their TIS-620 bytes, one a character
  bool operator==(const Taken&) const = default;
};

struct Kernels {
  const char* name;
  // Takes what it can of p[0, n). p[0, readable) can be read, readable >=
  // n: bytes past n may be looked at, and are never taken.
  Taken (*measure)(const std::uint8_t* p, std::size_t n, std::size_t readable);
  // Takes what it can of p[0, n), as measure() does, and writes the TIS-620
  // bytes of what it took at out[0, stored). `out` has room for `room`
  // bytes, room >= n, which may all be written; with 64 more than n the
  // last bytes are written in place.
  Taken (*convert)(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t* out,
                   std::size_t room);
};

// The plain twin.
const Kernels& Plain();

// Every version that this processor can run, the plain twin first.
std::span<const Kernels* const> Available();

// The version in use: that of the block scan chosen at the first call (see
// scan::Chosen()), or the one that Use() gave last.
const Kernels& Chosen();

// Makes `k`, one of Available(), the version in use from now on. Not while
// a kernel runs on another thread.
void Use(const Kernels& k);

// For a whole line: how many TIS-620 bytes its UTF-8 gives, or kOther when
// it holds anything but ASCII and Thai (the plain decoder then tells the
// fault).
inline constexpr std::size_t kOther = ~std::size_t{0};

inline std::size_t StoredLength(std::span<const std::uint8_t> line) {
  const Taken t = Chosen().measure(line.data(), line.size(), line.size());
  return t.bytes == line.size() ? t.stored : kOther;
}

// Decodes the UTF-8 of a whole line into TIS-620 at `out` (room for
// in.size() bytes) and returns how many bytes it wrote: the same bytes and
// the same fault as tis620::DecodeLine() gives, its plain twin.
std::size_t DecodeLine(std::span<const std::uint8_t> in, std::uint8_t* out, tis620::Utf8Decoder& fault);

// tis620::Utf8Decoder, its plain twin, at block speed where a line holds
// ASCII and Thai: the UTF-8 of one line turned into TIS-620, a few bytes at
// a time, a character split between two calls or not. Gives the same bytes
// and the same fault, with the same character and place.
class Decoder {
 public:
  // Decodes `in`, writing at most in.size() bytes to `out`; returns how many
  // it wrote. Stops at the first fault.
  std::size_t Decode(std::span<const std::uint8_t> in, std::uint8_t* out);

  // Ends the text: a character cut short at the end is a fault. False then.
  bool Finish();

  tis620::Utf8Decoder::Fault fault() const { return plain_.fault(); }
  char32_t character() const { return plain_.character(); }
  std::uint64_t fault_at() const {
    return plain_.fault() == tis620::Utf8Decoder::Fault::kNone ? 0 : taken_ + plain_.fault_at();
  }

 private:
  // Hands everything from the character begun on to the plain decoder.
  std::size_t Defer(std::span<const std::uint8_t> in, std::uint8_t* out);

  tis620::Utf8Decoder plain_;  // takes over at the first byte the kernels leave
  bool deferred_ = false;
  std::uint64_t taken_ = 0;     // bytes of whole characters before begun_ or the fault
  std::uint8_t begun_[2] = {};  // a Thai character begun: E0, or E0 B8 or E0 B9
  std::size_t begun_size_ = 0;
};

}  // namespace kivrat::utf8
