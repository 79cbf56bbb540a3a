#include "scan.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vector_policy.h"

namespace kivrat::scan {
namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kCtrlZ = 0x1A;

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

void PlainMarkNuls(const std::uint8_t* p, std::size_t n, std::uint64_t* out) {
  for (std::size_t at = 0; at < n; at += 64) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; at + i < n && i < 64; ++i) m |= std::uint64_t{p[at + i] == 0} << i;
    *out++ = m;
  }
}

constexpr Scanner kPlain = {"plain", PlainFindTextStop, PlainMarkLines, PlainMarkNuls};

#if KIVRAT_X86_SCAN

// ---- SSE2: 16 bytes at a time ----

namespace sse2 {

using V = vec::Sse2;

#include "scan_kernels.h"

}  // namespace sse2

constexpr Scanner kSse2 = {"sse2", sse2::FindTextStop, sse2::MarkLines, sse2::MarkNuls};

// ---- AVX2: 32 bytes at a time ----

// Everything up to the end of the region is built for processors with AVX2,
// and is run only on them.
KIVRAT_BUILD_FOR("avx2")

namespace avx2 {

using V = vec::Avx2;

#include "scan_kernels.h"

}  // namespace avx2

KIVRAT_BUILD_END

constexpr Scanner kAvx2 = {"avx2", avx2::FindTextStop, avx2::MarkLines, avx2::MarkNuls};

#endif  // KIVRAT_X86_SCAN

std::vector<const Scanner*> FindAvailable() {
  std::vector<const Scanner*> all{&kPlain};
#if KIVRAT_X86_SCAN
  all.push_back(&kSse2);
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) all.push_back(&kAvx2);
#endif
  return all;
}

// The version of `all` that KIVRAT_SCAN names, or else the fastest, the
// last.
const Scanner& Choose(std::span<const Scanner* const> all) {
  if (const char* name = std::getenv("KIVRAT_SCAN"); name != nullptr) {
    for (const Scanner* s : all) {
      if (std::strcmp(s->name, name) == 0) return *s;
    }
  }
  return *all.back();
}

}  // namespace

const Scanner& Plain() { return kPlain; }

std::span<const Scanner* const> Available() {
  static const std::vector<const Scanner*> all = FindAvailable();
  return all;
}

const Scanner& Chosen() {
  static const Scanner& chosen = Choose(Available());
  return chosen;
}

}  // namespace kivrat::scan
