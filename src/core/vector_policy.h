// The vector policies that the block scan's kernels (scan_kernels.h) and
// the UTF-8 kernels (utf8_kernels.h) are written over once: for each
// instruction set, its operations on one vector of bytes. KIVRAT_X86_SCAN
// is 1 where the program is built for x86, which always has SSE2; what is
// built between KIVRAT_BUILD_FOR(KIVRAT_AVX2_SETS) and KIVRAT_BUILD_END,
// the AVX2 policy among it, is run only where Has(Sets::kAvx2) finds that
// the processor has those instruction sets; likewise what is built for
// KIVRAT_AVX512_SETS, with Has(Sets::kAvx512). KIVRAT_WASM_SCAN is 1 where
// the program is built for WebAssembly with its 128-bit vectors (SIMD128,
// clang's -msimd128), which a WebAssembly machine that loads such a program
// always runs. KIVRAT_VECTOR_SCAN is 1 where either is.
//
// A policy V gives:
//   V::Vec                      kWidth bytes; 64 is a multiple of kWidth
//   V::Load(p), V::Store(p, v)  the kWidth bytes at p, at any alignment
//   V::Splat(b), V::Zero()      every byte b, every byte 0x00
//   V::Eq(a, b), V::Less(a, b)  a V::Mask of the bytes where a == b, where
//                               a < b as signed bytes: a vector of 0xFF
//                               there and 0x00 elsewhere (V::Mask is
//                               V::Vec), or with AVX-512 a bit for each byte
//   V::Or, AndNot(a, b)         a | b and ~a & b, of masks or of vectors
//   V::And(m, v)                the bytes of v that the mask m marks, else 0
//   V::Add(a, b)                a + b in each byte
//   V::Before<k>(v, prev)       in each byte of v, the byte k before it; the
//                               first k from the end of prev, k at most 15
//   V::Bits(v)                  of a vector, the top bit of each byte; of a
//                               mask, its bytes marked; bit i for byte i
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define KIVRAT_X86_SCAN 1
#include <immintrin.h>
#endif

#if defined(__wasm_simd128__)
#define KIVRAT_WASM_SCAN 1
#include <wasm_simd128.h>
#endif

#if KIVRAT_X86_SCAN || KIVRAT_WASM_SCAN
#define KIVRAT_VECTOR_SCAN 1
#endif

#if KIVRAT_X86_SCAN

// The functions between KIVRAT_BUILD_FOR("avx2,bmi") and KIVRAT_BUILD_END
// are built for processors with the instruction sets named: for the AVX2
// versions, those of KIVRAT_AVX2_SETS, and for the AVX-512 versions, those
// of KIVRAT_AVX512_SETS, which Has() tells whether this processor has.
#define KIVRAT_PRAGMA(...) _Pragma(#__VA_ARGS__)
#if defined(__clang__)
#define KIVRAT_BUILD_FOR(sets) KIVRAT_PRAGMA(clang attribute push(__attribute__((target(sets))), apply_to = function))
#define KIVRAT_BUILD_END KIVRAT_PRAGMA(clang attribute pop)
#else
#define KIVRAT_BUILD_FOR(sets) KIVRAT_PRAGMA(GCC push_options) KIVRAT_PRAGMA(GCC target(sets))
#define KIVRAT_BUILD_END KIVRAT_PRAGMA(GCC pop_options)
#endif

#define KIVRAT_AVX2_SETS "avx2,popcnt,bmi"
#define KIVRAT_AVX512_SETS KIVRAT_AVX2_SETS ",avx512f,avx512bw,avx512vbmi2"

namespace kivrat::vec {

// The versions built for more than SSE2.
enum class Sets { kAvx2, kAvx512 };

// Whether this processor has every instruction set that the version built
// for `sets` is built for.
inline bool Has(Sets sets) {
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  if (sets == Sets::kAvx2) return avx2;
  return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2");
}

// Of kernels built for SSE2, AVX2 and AVX-512, with their plain twin, those
// that this processor runs: the plain twin first, the fastest last.
template <typename Kernels>
std::vector<const Kernels*> Runnable(const Kernels& plain, const Kernels& sse2, const Kernels& avx2,
                                     const Kernels& avx512) {
  std::vector<const Kernels*> all{&plain, &sse2};
  if (Has(Sets::kAvx2)) all.push_back(&avx2);
  if (Has(Sets::kAvx512)) all.push_back(&avx512);
  return all;
}

// 16 bytes at a time.
struct Sse2 {
  using Vec = __m128i;
  using Mask = Vec;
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
KIVRAT_BUILD_FOR(KIVRAT_AVX2_SETS)

struct Avx2 {
  using Vec = __m256i;
  using Mask = Vec;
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

// 64 bytes at a time, the bytes that a comparison marks in a bit mask.
KIVRAT_BUILD_FOR(KIVRAT_AVX512_SETS)

struct Avx512 {
  using Vec = __m512i;
  using Mask = __mmask64;
  static constexpr std::size_t kWidth = 64;
  static Vec Load(const std::uint8_t* p) { return _mm512_loadu_si512(p); }
  static void Store(std::uint8_t* p, Vec v) { _mm512_storeu_si512(p, v); }
  static Vec Splat(std::uint8_t b) { return _mm512_set1_epi8(static_cast<char>(b)); }
  static Vec Zero() { return _mm512_setzero_si512(); }
  static Mask Eq(Vec a, Vec b) { return _mm512_cmpeq_epi8_mask(a, b); }
  static Mask Less(Vec a, Vec b) { return _mm512_cmplt_epi8_mask(a, b); }
  static Mask Or(Mask a, Mask b) { return a | b; }
  static Vec Or(Vec a, Vec b) { return _mm512_or_si512(a, b); }
  static Mask AndNot(Mask a, Mask b) { return ~a & b; }
  static Vec And(Mask m, Vec v) { return _mm512_maskz_mov_epi8(m, v); }
  static Vec Add(Vec a, Vec b) { return _mm512_add_epi8(a, b); }
  // Bytes move only within a quarter of 16: each quarter is put beside the
  // one before it.
  template <int k>
  static Vec Before(Vec v, Vec prev) {
    const Vec quarters_before = _mm512_permutex2var_epi64(v, _mm512_set_epi64(5, 4, 3, 2, 1, 0, 15, 14), prev);
    return _mm512_alignr_epi8(v, quarters_before, 16 - k);
  }
  static std::uint64_t Bits(Mask m) { return m; }
  static std::uint64_t Bits(Vec v) { return _mm512_movepi8_mask(v); }
};

KIVRAT_BUILD_END

}  // namespace kivrat::vec

#endif  // KIVRAT_X86_SCAN

#if KIVRAT_WASM_SCAN

namespace kivrat::vec {

// Of kernels built for SIMD128, with their plain twin, those that this
// machine runs: both, the plain twin first.
template <typename Kernels>
std::vector<const Kernels*> Runnable(const Kernels& plain, const Kernels& simd128) {
  return {&plain, &simd128};
}

// WebAssembly's SIMD128: 16 bytes at a time.
struct Wasm128 {
  using Vec = v128_t;
  using Mask = Vec;
  static constexpr std::size_t kWidth = 16;
  static Vec Load(const std::uint8_t* p) { return wasm_v128_load(p); }
  static void Store(std::uint8_t* p, Vec v) { wasm_v128_store(p, v); }
  static Vec Splat(std::uint8_t b) { return wasm_u8x16_splat(b); }
  static Vec Zero() { return wasm_i64x2_const(0, 0); }
  static Vec Eq(Vec a, Vec b) { return wasm_i8x16_eq(a, b); }
  static Vec Less(Vec a, Vec b) { return wasm_i8x16_lt(a, b); }
  static Vec Or(Vec a, Vec b) { return wasm_v128_or(a, b); }
  static Vec And(Vec a, Vec b) { return wasm_v128_and(a, b); }
  static Vec AndNot(Vec a, Vec b) { return wasm_v128_andnot(b, a); }  // b & ~a
  static Vec Add(Vec a, Vec b) { return wasm_i8x16_add(a, b); }
  // Byte i of the result is byte 16 - k + i of prev, then v, as one run
  // of 32.
  template <int k>
  static Vec Before(Vec v, Vec prev) {
    return wasm_i8x16_shuffle(prev, v, 16 - k, 17 - k, 18 - k, 19 - k, 20 - k, 21 - k, 22 - k, 23 - k, 24 - k,
                              25 - k, 26 - k, 27 - k, 28 - k, 29 - k, 30 - k, 31 - k);
  }
  static std::uint64_t Bits(Vec v) { return wasm_i8x16_bitmask(v); }
};

}  // namespace kivrat::vec

#endif  // KIVRAT_WASM_SCAN
