// The versions of the kernels: for each instruction set that a build holds
// kernels for, one version under one name, with the block scan's functions
// (scan.h) and the UTF-8 kernels (utf8_scan.h) built for it, and the one
// choice of the version in use, which every scan and every UTF-8 kernel
// calls through.
//
// Every version has a plain twin, the version "plain", which the tests
// compare with each faster one. The version in use is the fastest that the
// processor has, unless UseNamed() names another (plain, sse2, avx2 or
// avx512; on 64-bit ARM plain or neon; in a WebAssembly build plain or
// simd128): the programs' startup (UseSetting()) and the tests give it
// what the environment variable KIVRAT_SCAN says, so that the tests can be
// run with each, and a name that this processor cannot run is refused,
// never taken for another; Use() puts another in its place, so that the
// fuzzer can run each input with every version in one process. Every
// version gives the same results for the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kivrat::scan {
struct LineMarks;
struct LineList;
}  // namespace kivrat::scan

namespace kivrat::utf8 {
struct Taken;
}  // namespace kivrat::utf8

namespace kivrat::kernels {

// The instruction sets that kernels are built for, in any build; those of
// one build stand in the order of their speed, the plain twin first.
enum class Set { kPlain, kSse2, kAvx2, kAvx512, kNeon, kSimd128 };

// The block scan's functions of one version (scan.h).
struct Scan {
  // The index of the first CR, LF or Ctrl-Z in p[0, n), or n.
  std::size_t (*find_text_stop)(const std::uint8_t* p, std::size_t n);
  // Marks the bytes p[0, n), n at most 64 * scan::kBlocksPerCall, into
  // out[0, (n + 63) / 64); the bits past n are 0, and so are those of high
  // bytes unless `high`. p[0, readable) can be read, readable >= n: a CR at
  // p[n - 1] is lone unless p[n] is an LF.
  void (*mark_lines)(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter,
                     bool high, scan::LineMarks* out);
  // Lists the lines of a chunk of n bytes, n at most scan::kChunk, from
  // their marks: marks[0, (n + 63) / 64), and two blocks of marks after
  // them that are 0. With `high`, the bytes of 0x80 or more are looked for
  // too.
  void (*list_lines)(const scan::LineMarks* marks, std::size_t n, bool high, scan::LineList& out);
  // Lists where the 0x00 bytes of p[0, n), n at most 64 *
  // scan::kBlocksPerCall, stand, in order, at out[0, count), and returns
  // the count. out[count, count + scan::kListSlack) may be written too.
  std::size_t (*list_nuls)(const std::uint8_t* p, std::size_t n, std::uint16_t* out);
};

// The UTF-8 kernels of one version (utf8_scan.h).
struct Utf8 {
  // Takes what it can of p[0, n). p[0, readable) can be read, readable >=
  // n: bytes past n may be looked at, and are never taken.
  utf8::Taken (*measure)(const std::uint8_t* p, std::size_t n, std::size_t readable);
  // Takes what it can of p[0, n), as measure() does, and writes the TIS-620
  // bytes of what it took at out[0, stored). `out` has room for `room`
  // bytes, room >= n, which may all be written; with 64 more than n the
  // last bytes are written in place.
  utf8::Taken (*convert)(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t* out,
                         std::size_t room);
};

struct Version {
  const char* name;
  Scan scan;
  Utf8 utf8;
};

// The plain twin.
const Version& Plain();

// Every version that this processor can run, the plain twin first and the
// fastest last.
std::span<const Version* const> Available();

// The version in use: the fastest, or the one that Use() or UseNamed()
// gave last.
const Version& Chosen();

// Makes `v`, one of Available(), the version in use from now on. Not while
// a kernel runs on another thread.
void Use(const Version& v);

// Makes the version called `name` the version in use, when this processor
// can run it; false, changing nothing, for no name (nullptr), an empty one
// or another. Not while a kernel runs on another thread.
bool UseNamed(const char* name);

// The names of Available(), the plain twin first: "plain, sse2, avx2".
std::string AvailableNames();

// Puts in use the version that `setting`, the value of KIVRAT_SCAN (null
// where it is not set), names, as UseNamed() does, and returns ""; an
// unset or empty one leaves the fastest in use. Otherwise changes nothing
// and returns why, in one line without its end: the name is of a version
// that this processor cannot run, or of none.
std::string UseSetting(const char* setting);

}  // namespace kivrat::kernels
