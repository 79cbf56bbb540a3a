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
// version; the kernels of each instruction set are part of a version of
// the kernels (kernels.h), with the block scan's, and DecodeLine() runs
// the version in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/kernels.h"
#include "core/tis620.h"

namespace kivrat::utf8 {

// What a kernel took of the bytes it was given.
struct Taken {
  std::size_t bytes = 0;   // whole characters of ASCII and Thai from the start
  std::size_t stored = 0;  // their TIS-620 bytes, one a character
  bool operator==(const Taken&) const = default;
};

// The UTF-8 kernels built for `set`, or null where this build holds none;
// for the versions of the kernels (kernels.cpp).
const kernels::Utf8* BuiltFor(kernels::Set set);

// Decodes the UTF-8 of a whole line into TIS-620 at `out` (room for
// in.size() bytes) and returns how many bytes it wrote: the same bytes and
// the same fault as tis620::DecodeLine() gives, its plain twin.
std::size_t DecodeLine(std::span<const std::uint8_t> in, std::uint8_t* out, tis620::Utf8Decoder& fault);

}  // namespace kivrat::utf8
