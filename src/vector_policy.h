// The vector policies that the block scan's kernels (scan_kernels.h) and
// the UTF-8 kernels (utf8_kernels.h) are written over once: for each
// instruction set, its operations on one vector of bytes. KIVRAT_X86_SCAN
// is 1 where the program is built for x86, which always has SSE2; what is
// built between KIVRAT_BUILD_FOR("avx2") and KIVRAT_BUILD_END, the AVX2
// policy among it, is run only where the processor has AVX2.
//
// A policy V gives:
//   V::Vec                      kWidth bytes; 64 is a multiple of kWidth
//   V::Load(p), V::Store(p, v)  the kWidth bytes at p, at any alignment
//   V::Splat(b), V::Zero()      every byte b, every byte 0x00
//   V::Eq(a, b), V::Less(a, b)  0xFF in each byte where a == b, where a < b
//                               as signed bytes; else 0x00
//   V::Or, And, AndNot, Add(a, b)   a | b, a & b, ~a & b, a + b in each byte
//   V::Before<k>(v, prev)       in each byte of v, the byte k before it; the
//                               first k from the end of prev, k at most 15
//   V::Bits(v)                  the top bit of each byte, bit i for byte i
#pragma once

#include <cstddef>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define KIVRAT_X86_SCAN 1
#include <immintrin.h>
#endif

#if KIVRAT_X86_SCAN

// The functions between KIVRAT_BUILD_FOR("avx2,bmi") and KIVRAT_BUILD_END
// are built for processors with the instruction sets named.
#define KIVRAT_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define KIVRAT_BUILD_FOR(sets) KIVRAT_PRAGMA(clang attribute push(__attribute__((target(sets))), apply_to = function))
#define KIVRAT_BUILD_END KIVRAT_PRAGMA(clang attribute pop)
#else
#define KIVRAT_BUILD_FOR(sets) KIVRAT_PRAGMA(GCC push_options) KIVRAT_PRAGMA(GCC target(sets))
#define KIVRAT_BUILD_END KIVRAT_PRAGMA(GCC pop_options)
#endif

namespace kivrat::vec {

// 16 bytes at a time.
struct Sse2 {
  using Vec = __m128i;
  static constexpr std::size_t kWidth = 16;
  static Vec Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(std::uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Eq(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  static Vec Less(Vec a, Vec b) { return _mm_cmplt_epi8(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec AndNot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm_add_epi8(a, b); }
  template <int k>
  static Vec Before(Vec v, Vec prev) {
    return _mm_or_si128(_mm_slli_si128(v, k), _mm_srli_si128(prev, 16 - k));
  }
  static std::uint64_t Bits(Vec v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
};

// 32 bytes at a time.
KIVRAT_BUILD_FOR("avx2")

struct Avx2 {
  using Vec = __m256i;
  static constexpr std::size_t kWidth = 32;
  static Vec Load(const std::uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(std::uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static Vec Splat(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }
  static Vec Zero() { return _mm256_setzero_si256(); }
  static Vec Eq(Vec a, Vec b) { return _mm256_cmpeq_epi8(a, b); }
  static Vec Less(Vec a, Vec b) { return _mm256_cmpgt_epi8(b, a); }
  static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static Vec AndNot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
  static Vec Add(Vec a, Vec b) { return _mm256_add_epi8(a, b); }
  // Bytes move only within a half of 16: each half is put beside the one
  // before it.
  template <int k>
  static Vec Before(Vec v, Vec prev) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 16 - k);
  }
  static std::uint64_t Bits(Vec v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }
};

KIVRAT_BUILD_END

}  // namespace kivrat::vec

#endif  // KIVRAT_X86_SCAN
