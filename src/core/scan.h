// The block scan that every pass over a word list, an entry file or a
// record uses: bytes looked at 64 at a time, with one bit for each byte
// that matters.
//
// Every scan has a plain byte-by-byte twin, which the tests compare with
// each faster version; the faster versions are one set of kernels
// (scan_kernels.h) built for each instruction set. Each is part of a
// version of the kernels (kernels.h), and the scans here run the version
// in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernels.h"

namespace kivrat::scan {

// What one block of up to 64 bytes of a word list holds, bit i for byte i.
struct LineMarks {
  std::uint64_t lf = 0;         // line ends
  std::uint64_t delimiter = 0;  // the delimiter
  // Bytes that make a line other than plain: a 0x00, a Ctrl-Z, or a CR
  // that is not followed by LF (a CR at the last byte that can be read
  // counts as such). In a plain line the line end is its LF, and its only
  // CR is the one right before it.
  std::uint64_t unplain = 0;
  std::uint64_t high = 0;  // bytes 0x80 to 0xFF, when asked for
};

// Blocks that MarkLines() marks, that ListLines() takes and that
// ListNuls() lists, in one call, at most: a chunk. The line reader hands
// over the lines of a chunk at a time: with 8 KiB a conversion took 10 %
// less time than with 2 KiB, and larger ones 2 % at most more.
inline constexpr std::size_t kBlocksPerCall = 128;
inline constexpr std::size_t kChunk = 64 * kBlocksPerCall;
// Places that ListNuls() may write past those it lists, at most.
inline constexpr std::size_t kListSlack = 8;

// The lines of a chunk, found from its marks by ListLines(). Places are
// those of the chunk's bytes, from 0.
struct LineList {
  static constexpr std::size_t kRoom = kChunk + kListSlack + 1;
  // The lines that end in the chunk before its first byte that is not
  // plain, and whether such a byte stands in it.
  std::size_t count = 0;
  bool cut = false;
  // For each of those lines, and at [count], when the chunk has no such
  // byte, for the bytes after the last line end: where it ends (its LF, or
  // the end of the chunk), and where its first delimiter and its first byte
  // of 0x80 or more (when asked for) stand in the chunk, each its end when
  // there is none. A line's bytes in the chunk start after the line end
  // before it, or at the chunk's first byte.
  std::uint16_t end[kRoom];
  std::uint16_t delimiter[kRoom];
  std::uint16_t high[kRoom];
};

// The block scan's functions built for `set`, or null where this build
// holds none; for the versions of the kernels (kernels.cpp).
const kernels::Scan* BuiltFor(kernels::Set set);

// The scans of the version in use (kernels::Chosen()).
inline std::size_t FindTextStop(const std::uint8_t* p, std::size_t n) {
  return kernels::Chosen().scan.find_text_stop(p, n);
}
inline void MarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter,
                      bool high, LineMarks* out) {
  kernels::Chosen().scan.mark_lines(p, n, readable, delimiter, high, out);
}
inline void ListLines(const LineMarks* marks, std::size_t n, bool high, LineList& out) {
  kernels::Chosen().scan.list_lines(marks, n, high, out);
}
inline std::size_t ListNuls(const std::uint8_t* p, std::size_t n, std::uint16_t* out) {
  return kernels::Chosen().scan.list_nuls(p, n, out);
}

}  // namespace kivrat::scan
