#include "scan.h"

#include <bit>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && !defined(KIVRAT_PLAIN_SCAN)
#define KIVRAT_X86_SCAN 1
#include <immintrin.h>
#endif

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

std::uint64_t Bits16(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

__m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

std::size_t Sse2FindTextStop(const std::uint8_t* p, std::size_t n) {
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const auto hits = [&](std::size_t at) {
    const __m128i v = Load16(p + at);
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, ctrl_z));
  };
  std::size_t i = 0;
  // 64 bytes are looked at for each test, and then the 16 that hold the hit.
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)), _mm_or_si128(hits(i + 32), hits(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= n; i += 16) {
    const unsigned hit = static_cast<unsigned>(_mm_movemask_epi8(hits(i)));
    if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit));
  }
  return i + PlainFindTextStop(p + i, n - i);
}

void Sse2MarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter, bool high,
                   LineMarks* out) {
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const __m128i delim = _mm_set1_epi8(static_cast<char>(delimiter));
  std::size_t at = 0;
  // A block is looked at 16 bytes at a time, with the byte after each 16
  // for a CR at its end: so only while a byte follows the block.
  for (; at + 64 <= n && at + 64 < readable; at += 64) {
    LineMarks m;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = Load16(p + at + 16 * k);
      const __m128i next = Load16(p + at + 16 * k + 1);
      const __m128i lone_cr = _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
      const __m128i stray = _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, ctrl_z));
      m.lf |= Bits16(_mm_cmpeq_epi8(v, lf)) << (16 * k);
      m.delimiter |= Bits16(_mm_cmpeq_epi8(v, delim)) << (16 * k);
      m.unplain |= Bits16(_mm_or_si128(lone_cr, stray)) << (16 * k);
      if (high) m.high |= Bits16(v) << (16 * k);
    }
    *out++ = m;
  }
  PlainMarkLines(p + at, n - at, readable - at, delimiter, high, out);
}

void Sse2MarkNuls(const std::uint8_t* p, std::size_t n, std::uint64_t* out) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64) {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k) m |= Bits16(_mm_cmpeq_epi8(Load16(p + at + 16 * k), zero)) << (16 * k);
    *out++ = m;
  }
  PlainMarkNuls(p + at, n - at, out);
}

constexpr Scanner kSse2 = {"sse2", Sse2FindTextStop, Sse2MarkLines, Sse2MarkNuls};

// ---- AVX2: 32 bytes at a time ----

#define KIVRAT_AVX2 __attribute__((target("avx2")))

KIVRAT_AVX2 std::uint64_t Bits32(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

KIVRAT_AVX2 __m256i Load32(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

KIVRAT_AVX2 std::size_t Avx2FindTextStop(const std::uint8_t* p, std::size_t n) {
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i ctrl_z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m256i a = Load32(p + i), b = Load32(p + i + 32);
    const __m256i ha = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(a, lf)),
                                       _mm256_cmpeq_epi8(a, ctrl_z));
    const __m256i hb = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, cr), _mm256_cmpeq_epi8(b, lf)),
                                       _mm256_cmpeq_epi8(b, ctrl_z));
    const std::uint64_t hit = Bits32(ha) | Bits32(hb) << 32;
    if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit));
  }
  return i + Sse2FindTextStop(p + i, n - i);
}

KIVRAT_AVX2 void Avx2MarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable,
                               std::uint8_t delimiter, bool high, LineMarks* out) {
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i nul = _mm256_setzero_si256();
  const __m256i ctrl_z = _mm256_set1_epi8(static_cast<char>(kCtrlZ));
  const __m256i delim = _mm256_set1_epi8(static_cast<char>(delimiter));
  std::size_t at = 0;
  for (; at + 64 <= n && at + 64 < readable; at += 64) {
    LineMarks m;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = Load32(p + at + 32 * k);
      const __m256i next = Load32(p + at + 32 * k + 1);
      const __m256i lone_cr = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, lf), _mm256_cmpeq_epi8(v, cr));
      const __m256i stray = _mm256_or_si256(_mm256_cmpeq_epi8(v, nul), _mm256_cmpeq_epi8(v, ctrl_z));
      m.lf |= Bits32(_mm256_cmpeq_epi8(v, lf)) << (32 * k);
      m.delimiter |= Bits32(_mm256_cmpeq_epi8(v, delim)) << (32 * k);
      m.unplain |= Bits32(_mm256_or_si256(lone_cr, stray)) << (32 * k);
      if (high) m.high |= Bits32(v) << (32 * k);
    }
    *out++ = m;
  }
  PlainMarkLines(p + at, n - at, readable - at, delimiter, high, out);
}

KIVRAT_AVX2 void Avx2MarkNuls(const std::uint8_t* p, std::size_t n, std::uint64_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64)
    *out++ = Bits32(_mm256_cmpeq_epi8(Load32(p + at), zero)) |
             Bits32(_mm256_cmpeq_epi8(Load32(p + at + 32), zero)) << 32;
  PlainMarkNuls(p + at, n - at, out);
}

constexpr Scanner kAvx2 = {"avx2", Avx2FindTextStop, Avx2MarkLines, Avx2MarkNuls};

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

}  // namespace

const Scanner& Plain() { return kPlain; }

std::span<const Scanner* const> Available() {
  static const std::vector<const Scanner*> all = FindAvailable();
  return all;
}

const Scanner& Chosen() {
  static const Scanner& chosen = *Available().back();
  return chosen;
}

}  // namespace kivrat::scan
