#include "core/scan.h"

#include <algorithm>
#include <bit>

#include "core/bytes.h"
#include "core/vector_policy.h"

namespace kivrat::scan {
namespace {

// ---- the plain twin ----

std::size_t PlainFindTextStop(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == kCr || p[i] == kLf || p[i] == kCtrlZ) return i;
  return n;
}

// Marks the bytes p[0, n) of one block, n at most 64, of which p[0,
// readable) can be read.
LineMarks PlainBlock(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter,
                     bool high) {
  LineMarks m;
  for (std::size_t i = 0; i < n; ++i) {
    const bool lone_cr = p[i] == kCr && (i + 1 == readable || p[i + 1] != kLf);
    m.lf |= std::uint64_t{p[i] == kLf} << i;
    m.delimiter |= std::uint64_t{p[i] == delimiter} << i;
    m.unplain |= std::uint64_t{p[i] == 0 || p[i] == kCtrlZ || lone_cr} << i;
    m.high |= std::uint64_t{high && p[i] >= 0x80} << i;
  }
  return m;
}

void PlainMarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter, bool high,
                    LineMarks* out) {
  for (std::size_t at = 0; at < n; at += 64)
    *out++ = PlainBlock(p + at, n - at < 64 ? n - at : 64, readable - at, delimiter, high);
}

// The first place from `at` to `until` where bit i of marks[i / 64].*field
// is set, or `until`.
std::size_t PlainFirst(const LineMarks* marks, std::uint64_t LineMarks::*field, std::size_t at, std::size_t until) {
  while (at < until && (marks[at / 64].*field >> at % 64 & 1) == 0) ++at;
  return at;
}

void PlainListLines(const LineMarks* marks, std::size_t n, bool high, LineList& out) {
  out.count = 0;
  out.cut = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    const bool unplain = i < n && (marks[i / 64].unplain >> i % 64 & 1) != 0;
    out.cut = unplain;
    if (i < n && !unplain && (marks[i / 64].lf >> i % 64 & 1) == 0) continue;
    if (unplain) break;
    const std::size_t k = out.count;
    out.end[k] = static_cast<std::uint16_t>(i);
    out.delimiter[k] = static_cast<std::uint16_t>(PlainFirst(marks, &LineMarks::delimiter, start, i));
    if (high) out.high[k] = static_cast<std::uint16_t>(PlainFirst(marks, &LineMarks::high, start, i));
    if (i == n) break;  // the bytes after the last line end
    ++out.count;
    start = i + 1;
  }
}

// Lists the 0x00 bytes of p[0, n) at `out`, counted from `at`; returns how
// many there are.
std::size_t PlainListNuls(const std::uint8_t* p, std::size_t n, std::size_t at, std::uint16_t* out) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] == 0) out[count++] = static_cast<std::uint16_t>(at + i);
  return count;
}

std::size_t PlainListNuls(const std::uint8_t* p, std::size_t n, std::uint16_t* out) {
  return PlainListNuls(p, n, 0, out);
}

constexpr kernels::Scan kPlain = {PlainFindTextStop, PlainMarkLines, PlainListLines, PlainListNuls};

#if KIVRAT_VECTOR_SCAN

// ---- what the vector versions share ----

// The bits below the lowest set bit of `m`, which is not 0.
constexpr std::uint64_t BelowLowest(std::uint64_t m) { return (m ^ (m - 1)) >> 1; }

#endif  // KIVRAT_VECTOR_SCAN

#if KIVRAT_X86_SCAN

// ---- SSE2: 16 bytes at a time ----

namespace sse2 {

using V = vec::Sse2;

#include "core/scan_kernels.h"

}  // namespace sse2

constexpr kernels::Scan kSse2 = {sse2::FindTextStop, sse2::MarkLines, sse2::ListLines, sse2::ListNuls};

// ---- AVX2: 32 bytes at a time ----

// Everything up to the end of the region is built for processors with AVX2,
// and the bit counts and finds that come with it (every processor with
// AVX2 has them), and is run only on them.
KIVRAT_BUILD_FOR(KIVRAT_AVX2_SETS)

namespace avx2 {

using V = vec::Avx2;

#include "core/scan_kernels.h"

}  // namespace avx2

KIVRAT_BUILD_END

constexpr kernels::Scan kAvx2 = {avx2::FindTextStop, avx2::MarkLines, avx2::ListLines, avx2::ListNuls};

// ---- AVX-512: 64 bytes at a time ----

KIVRAT_BUILD_FOR(KIVRAT_AVX512_SETS)

namespace avx512 {

using V = vec::Avx512;

#include "core/scan_kernels.h"

}  // namespace avx512

KIVRAT_BUILD_END

constexpr kernels::Scan kAvx512 = {avx512::FindTextStop, avx512::MarkLines, avx512::ListLines, avx512::ListNuls};

#endif  // KIVRAT_X86_SCAN

#if KIVRAT_NEON_SCAN

// ---- AArch64's NEON: 16 bytes at a time ----

namespace neon {

using V = vec::Neon;

#include "core/scan_kernels.h"

}  // namespace neon

constexpr kernels::Scan kNeon = {neon::FindTextStop, neon::MarkLines, neon::ListLines, neon::ListNuls};

#endif  // KIVRAT_NEON_SCAN

#if KIVRAT_WASM_SCAN

// ---- WebAssembly's SIMD128: 16 bytes at a time ----

namespace simd128 {

using V = vec::Wasm128;

#include "core/scan_kernels.h"

}  // namespace simd128

constexpr kernels::Scan kSimd128 = {simd128::FindTextStop, simd128::MarkLines, simd128::ListLines, simd128::ListNuls};

#endif  // KIVRAT_WASM_SCAN

}  // namespace

const kernels::Scan* BuiltFor(kernels::Set set) {
#if KIVRAT_X86_SCAN
  return vec::BuiltFor(set, kPlain, kSse2, kAvx2, kAvx512);
#elif KIVRAT_NEON_SCAN
  return vec::BuiltFor(set, kPlain, kNeon);
#elif KIVRAT_WASM_SCAN
  return vec::BuiltFor(set, kPlain, kSimd128);
#else
  return set == kernels::Set::kPlain ? &kPlain : nullptr;
#endif
}

}  // namespace kivrat::scan
