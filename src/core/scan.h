// The block scan that every pass over a word list, an entry file or a
// record uses: bytes looked at 64 at a time, with one bit for each byte
// that matters.
//
// Every scan has a plain byte-by-byte twin, which the tests compare with
// each faster version; the faster versions are one set of kernels
// (scan_kernels.h) built for each instruction set. The version in use is
// the fastest that the processor has, unless UseNamed() names another
// (plain, sse2, avx2 or avx512; on 64-bit ARM plain or neon; in a
// WebAssembly build plain or simd128): the programs' startup
// (UseSetting()) and the tests give it what the environment variable
// KIVRAT_SCAN says, so that the tests can be run with each, and a name
// that this processor cannot run is refused, never taken for another; Use()
// puts another in its place, so that the fuzzer can run each input with
// every version in one process. Every version gives the same results for
// the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

struct Scanner {
  const char* name;
  // The index of the first CR, LF or Ctrl-Z in p[0, n), or n.
  std::size_t (*find_text_stop)(const std::uint8_t* p, std::size_t n);
  // Marks the bytes p[0, n), n at most 64 * kBlocksPerCall, into
  // out[0, (n + 63) / 64); the bits past n are 0, and so are those of high
  // bytes unless `high`. p[0, readable) can be read, readable >= n: a CR at
  // p[n - 1] is lone unless p[n] is an LF.
  void (*mark_lines)(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter,
                     bool high, LineMarks* out);
  // Lists the lines of a chunk of n bytes, n at most kChunk, from their
  // marks: marks[0, (n + 63) / 64), and two blocks of marks after them that
  // are 0. With `high`, the bytes of 0x80 or more are looked for too.
  void (*list_lines)(const LineMarks* marks, std::size_t n, bool high, LineList& out);
  // Lists where the 0x00 bytes of p[0, n), n at most 64 * kBlocksPerCall,
  // stand, in order, at out[0, count), and returns the count. out[count,
  // count + kListSlack) may be written too.
  std::size_t (*list_nuls)(const std::uint8_t* p, std::size_t n, std::uint16_t* out);
};

// The plain twin.
const Scanner& Plain();

// Every version that this processor can run, the plain twin first.
std::span<const Scanner* const> Available();

// The version in use: the fastest, or the one that Use() or UseNamed()
// gave last.
const Scanner& Chosen();

// Makes `s`, one of Available(), the version in use from now on. Not while
// a scan runs on another thread.
void Use(const Scanner& s);

// Makes the version called `name` the version in use, of the block scan
// and of the UTF-8 kernels (utf8_scan.h), when this processor can run it;
// false, changing nothing, for no name (nullptr), an empty one or another.
// Not while a scan runs on another thread.
bool UseNamed(const char* name);

// The names of Available(), the plain twin first: "plain, sse2, avx2".
std::string AvailableNames();

// Puts in use the version that `setting`, the value of KIVRAT_SCAN (null
// where it is not set), names, as UseNamed() does, and returns ""; an
// unset or empty one leaves the fastest in use. Otherwise changes nothing
// and returns why, in one line without its end: the name is of a version
// that this processor cannot run, or of none.
std::string UseSetting(const char* setting);

inline std::size_t FindTextStop(const std::uint8_t* p, std::size_t n) {
  return Chosen().find_text_stop(p, n);
}
inline void MarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter,
                      bool high, LineMarks* out) {
  Chosen().mark_lines(p, n, readable, delimiter, high, out);
}
inline void ListLines(const LineMarks* marks, std::size_t n, bool high, LineList& out) {
  Chosen().list_lines(marks, n, high, out);
}
inline std::size_t ListNuls(const std::uint8_t* p, std::size_t n, std::uint16_t* out) {
  return Chosen().list_nuls(p, n, out);
}

}  // namespace kivrat::scan
