// The vector policies that the block scan's kernels (scan_kernels.h) and
// the UTF-8 kernels (utf8_kernels.h) are written over once: for each
// instruction set, its operations on one vector of bytes. KIVRAT_X86_SCAN
// is 1 where the program is built for x86, which always has SSE2; what is
// built between KIVRAT_BUILD_FOR(KIVRAT_AVX2_SETS) and KIVRAT_BUILD_END,
// the AVX2 policy among it, is run only where Has(Sets::kAvx2) finds that
// the processor has those instruction sets; likewise what is built for
// KIVRAT_AVX512_SETS, with Has(Sets::kAvx512). KIVRAT_NEON_SCAN is 1 where
// the program is built for 64-bit ARM (AArch64), whose Advanced SIMD, NEON,
// every such processor has. KIVRAT_WASM_SCAN is 1 where the program is
// built for WebAssembly with its 128-bit vectors (SIMD128, clang's
// -msimd128), which a WebAssembly machine that loads such a program always
// runs. KIVRAT_VECTOR_SCAN is 1 where any of them is.
//
// A policy V gives:
//   V::Vec                      kWidth bytes; 64 is a multiple of kWidth
//   V::Load(p), V::Store(p, v)  the kWidth bytes at p, at any alignment
//   V::Splat(b), V::Zero()      every byte b, every byte 0x00
//   V::Eq(a, b), V::Less(a, b)  a V::Mask of the bytes where a == b, where
//                               a < b as signed bytes: a vector of 0xFF
//                               there and 0x00 elsewhere (V::Mask is
//                               V::Vec, or with NEON such a vector in a
//                               type of its own), or with AVX-512 a bit
//                               for each byte
//   V::Or, AndNot(a, b)         a | b and ~a & b, of masks or of vectors
//   V::And(m, v)                the bytes of v that the mask m marks, else 0
//   V::Add(a, b)                a + b in each byte
//   V::Before<k>(v, prev)       in each byte of v, the byte k before it; the
//                               first k from the end of prev, k at most 15
//   V::Bits(v)                  of a vector, the top bit of each byte; of a
//                               mask, its bytes marked; bit i for byte i
// and may give:
//   V::BlockBits(m)             of the 64 / kWidth masks (or vectors) m of a
//                               block of 64 bytes, what Bits() gives of
//                               each, as one mask of 64 bits, where that
//                               is faster than each on its own (NEON)
// and, with a table lookup of 16 bytes (NEON, SIMD128):
//   V::Pick(v, first, second)   byte i of v's bytes picked by byte i of
//                               first (i < 8) and of second (from 8): each
//                               index below 16 picks that byte of v
//   V::StoreHalves(lo, hi, v)   v's first 8 bytes at lo, its last 8 at hi
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define KIVRAT_X86_SCAN 1
#include <immintrin.h>
#endif

#if defined(__wasm_simd128__)
#define KIVRAT_WASM_SCAN 1
#include <wasm_simd128.h>
#endif

#if defined(__aarch64__) && defined(__ARM_NEON)
#define KIVRAT_NEON_SCAN 1
#include <arm_neon.h>
#endif

#if KIVRAT_X86_SCAN || KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN
#define KIVRAT_VECTOR_SCAN 1
#endif

#if KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN

namespace kivrat::vec {

// Of the functions built for the one vector instruction set of this
// machine's kind (NEON, SIMD128) and of their plain twin, those for `set`,
// or null for any other.
template <typename Functions>
const Functions* BuiltFor(kernels::Set set, const Functions& plain, const Functions& vector) {
#if KIVRAT_NEON_SCAN
  constexpr kernels::Set kVector = kernels::Set::kNeon;
#else
  constexpr kernels::Set kVector = kernels::Set::kSimd128;
#endif
  return set == kernels::Set::kPlain ? &plain : set == kVector ? &vector : nullptr;
}

}  // namespace kivrat::vec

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

// Of the functions built for SSE2, AVX2 and AVX-512 and of their plain
// twin, those for `set`, or null for any other.
template <typename Functions>
const Functions* BuiltFor(kernels::Set set, const Functions& plain, const Functions& sse2, const Functions& avx2,
                          const Functions& avx512) {
  switch (set) {
    case kernels::Set::kPlain:
      return &plain;
    case kernels::Set::kSse2:
      return &sse2;
    case kernels::Set::kAvx2:
      return &avx2;
    case kernels::Set::kAvx512:
      return &avx512;
    default:
      return nullptr;
  }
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
  static Vec Pick(Vec v, std::uint64_t first, std::uint64_t second) {
    return wasm_i8x16_swizzle(v, wasm_u64x2_make(first, second));
  }
  static void StoreHalves(std::uint8_t* lo, std::uint8_t* hi, Vec v) {
    wasm_v128_store64_lane(lo, v, 0);
    wasm_v128_store64_lane(hi, v, 1);
  }
};

}  // namespace kivrat::vec

#endif  // KIVRAT_WASM_SCAN

#if KIVRAT_NEON_SCAN

namespace kivrat::vec {

// AArch64's Advanced SIMD, NEON: 16 bytes at a time. NEON has no move of
// the top bits of a vector's bytes into a mask of bits, as x86's movemask
// is: each byte of a mask keeps its own bit of a pattern (1, 2, 4 ... 128
// in each 8 bytes), and pairwise adds fold the bytes together, a block of
// 64 at once where it can, in the manner of simdjson's ARM64 kernels.
struct Neon {
  using Vec = uint8x16_t;
  // A mask is a vector of 0xFF and 0x00 bytes in a type of its own, so
  // that Bits() of a mask takes its bytes as they are, and Bits() of a
  // vector makes a mask of its top bits first.
  struct Mask {
    uint8x16_t bytes;
  };
  static constexpr std::size_t kWidth = 16;
  static Vec Load(const std::uint8_t* p) { return vld1q_u8(p); }
  static void Store(std::uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static Vec Splat(std::uint8_t b) { return vdupq_n_u8(b); }
  static Vec Zero() { return vdupq_n_u8(0); }
  static Mask Eq(Vec a, Vec b) { return {vceqq_u8(a, b)}; }
  static Mask Less(Vec a, Vec b) { return {vcltq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b))}; }
  static Mask Or(Mask a, Mask b) { return {vorrq_u8(a.bytes, b.bytes)}; }
  static Vec Or(Vec a, Vec b) { return vorrq_u8(a, b); }
  static Mask AndNot(Mask a, Mask b) { return {vbicq_u8(b.bytes, a.bytes)}; }  // b & ~a
  static Vec And(Mask m, Vec v) { return vandq_u8(m.bytes, v); }
  static Vec Add(Vec a, Vec b) { return vaddq_u8(a, b); }
  // Byte i of the result is byte 16 - k + i of prev, then v, as one run
  // of 32.
  template <int k>
  static Vec Before(Vec v, Vec prev) {
    return vextq_u8(prev, v, 16 - k);
  }
  static std::uint64_t Bits(Mask m) {
    Vec folded = Marked(m);
    folded = vpaddq_u8(folded, folded);
    folded = vpaddq_u8(folded, folded);
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u16(vreinterpretq_u16_u8(folded), 0);
  }
  static std::uint64_t Bits(Vec v) { return Bits(TopBits(v)); }
  // Four masks, then four sums of them, are folded into 8 bytes: byte j
  // of the result holds the bits of the bytes 8j to 8j + 7 of the block.
  static std::uint64_t BlockBits(const Mask* m) {
    const Vec front = vpaddq_u8(Marked(m[0]), Marked(m[1]));
    const Vec back = vpaddq_u8(Marked(m[2]), Marked(m[3]));
    Vec folded = vpaddq_u8(front, back);
    folded = vpaddq_u8(folded, folded);
    return vgetq_lane_u64(vreinterpretq_u64_u8(folded), 0);
  }
  static std::uint64_t BlockBits(const Vec* v) {
    const Mask top[4] = {TopBits(v[0]), TopBits(v[1]), TopBits(v[2]), TopBits(v[3])};
    return BlockBits(top);
  }
  // An index of 16 or more picks 0.
  static Vec Pick(Vec v, std::uint64_t first, std::uint64_t second) {
    return vqtbl1q_u8(v, vcombine_u8(vcreate_u8(first), vcreate_u8(second)));
  }
  static void StoreHalves(std::uint8_t* lo, std::uint8_t* hi, Vec v) {
    vst1_u8(lo, vget_low_u8(v));
    vst1_u8(hi, vget_high_u8(v));
  }

 private:
  // The bytes of v whose top bit is set.
  static Mask TopBits(Vec v) { return {vcltzq_s8(vreinterpretq_s8_u8(v))}; }
  // Byte i of a mask as its own bit of the pattern: 1 << (i % 8).
  static Vec Marked(Mask m) { return vandq_u8(m.bytes, vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201u))); }
};

}  // namespace kivrat::vec

#endif  // KIVRAT_NEON_SCAN
