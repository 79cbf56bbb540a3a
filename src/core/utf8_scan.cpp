#include "core/utf8_scan.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/vector_policy.h"

namespace kivrat::utf8 {
namespace {

constexpr std::uint8_t kLead = 0xE0;    // the first byte of every Thai character
constexpr std::uint8_t kSecond8 = 0xB8;  // its second byte: U+0E00 to U+0E3F ...
constexpr std::uint8_t kSecond9 = 0xB9;  // ... and U+0E40 to U+0E7F

// ---- the plain twin ----

// Takes whole characters of ASCII and Thai from the start of p[0, n), and
// writes their TIS-620 bytes at `out` when `write`.
template <bool write>
Taken PlainTake(const std::uint8_t* p, std::size_t n, std::uint8_t* out) {
  Taken t;
  std::size_t& i = t.bytes;
  while (i < n) {
    int stored = p[i];
    std::size_t size = 1;
    if (p[i] >= 0x80) {
      if (p[i] != kLead || n - i < 3 || (p[i + 1] != kSecond8 && p[i + 1] != kSecond9) || (p[i + 2] & 0xC0) != 0x80)
        break;
      stored = tis620::FromCodePoint(0x0E00 | static_cast<char32_t>(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F));
      if (stored < 0) break;
      size = 3;
    }
    if constexpr (write) out[t.stored] = static_cast<std::uint8_t>(stored);
    ++t.stored;
    i += size;
  }
  return t;
}

Taken PlainMeasure(const std::uint8_t* p, std::size_t n, std::size_t) { return PlainTake<false>(p, n, nullptr); }

Taken PlainConvert(const std::uint8_t* p, std::size_t n, std::size_t, std::uint8_t* out, std::size_t) {
  return PlainTake<true>(p, n, out);
}

constexpr kernels::Utf8 kPlain = {PlainMeasure, PlainConvert};

#if KIVRAT_VECTOR_SCAN

// ---- what the vector versions share: one block of 64 bytes as bit masks ----

// The classes of the bytes of a block, bit i for byte i.
struct Classes {
  std::uint64_t high = 0;      // 0x80 to 0xFF
  std::uint64_t lead = 0;      // E0
  std::uint64_t second8 = 0;   // B8
  std::uint64_t second9 = 0;   // B9
  std::uint64_t after8 = 0;    // a last byte that B8 may have before it: 81 to BA, BF
  std::uint64_t after9 = 0;    // ... that B9 may: 80 to 9B
};

// What a block leaves to the next: its classes, for a Thai character that
// begins in its last two bytes.
struct Carry {
  std::uint64_t lead = 0, second8 = 0, second9 = 0;
  // Bytes of the block that a character begun and not ended takes: 0, 1
  // (E0 as its last byte) or 2.
  std::size_t begun() const { return lead >> 63 ? 1 : lead >> 62 & 1 ? 2 : 0; }
};

// A block checked, bit i for byte i: the bytes that do not fit ASCII and
// Thai (a character begun in the last two bytes is checked with the next
// block), and the bytes that end a character of ASCII or Thai, which give
// one TIS-620 byte each: ASCII, and the last byte of a Thai character.
struct Checked {
  std::uint64_t wrong;
  std::uint64_t ends;
};

inline Checked Check(const Classes& c, const Carry& before) {
  const std::uint64_t second = c.lead << 1 | before.lead >> 63;
  const std::uint64_t last = c.lead << 2 | before.lead >> 62;
  const std::uint64_t after8 = c.second8 << 1 | before.second8 >> 63;
  const std::uint64_t after9 = c.second9 << 1 | before.second9 >> 63;
  // Every high byte is the first, second or last of a Thai character and
  // every such byte is high; each second is B8 or B9, and each last byte
  // one that its second may have before it. A byte cannot be two of them:
  // neither E0 nor a last byte is a second, and E0 is no last byte.
  const std::uint64_t wrong = (c.high ^ (c.lead | second | last)) | (second & ~(c.second8 | c.second9)) |
                              (last & ~((after8 & c.after8) | (after9 & c.after9)));
  return {wrong, ~(c.lead | second)};
}

// For every mask of 8 bytes, the shuffle that moves the bytes it marks to
// the front, in order; the bytes behind them become 0.
constexpr std::array<std::uint64_t, 256> MakeShuffles() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned m = 0; m < 256; ++m) {
    std::uint64_t shuffle = ~std::uint64_t{0};  // 0xFF: a byte of 0
    int at = 0;
    for (unsigned b = 0; b < 8; ++b) {
      if ((m >> b & 1) == 0) continue;
      shuffle &= ~(std::uint64_t{0xFF} << (8 * at));
      shuffle |= std::uint64_t{b} << (8 * at);
      ++at;
    }
    table[m] = shuffle;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> kShuffles = MakeShuffles();

// How the bytes that `keep` marks of 16 are packed, 8 at a time through
// the table of shuffles: the shuffle of the first 8 bytes, into the first
// half of a vector, and of the last 8, into the second; the bytes that the
// first half keeps, which the second is written after, and all the bytes
// kept.
struct Packing {
  std::uint64_t first, second;
  std::size_t first_kept, kept;
};

inline Packing PackingOf(unsigned keep) {
  const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
  const auto first_kept = static_cast<std::size_t>(std::popcount(lo));
  return {kShuffles[lo], kShuffles[hi] + 0x0808080808080808u, first_kept,
          first_kept + static_cast<std::size_t>(std::popcount(hi))};
}

#endif  // KIVRAT_VECTOR_SCAN

#if KIVRAT_X86_SCAN

// ---- SSE2: 16 bytes at a time ----

namespace sse2 {

using V = vec::Sse2;

// Writes the bytes marked in `keep` of the 64 bytes in block[0, 4) at `out`,
// in order. SSE2 has no shuffle of bytes: they are picked one by one.
inline void Compact(const V::Vec* block, std::uint64_t keep, std::uint8_t* out) {
  alignas(16) std::uint8_t bytes[64];
  for (std::size_t k = 0; k < 4; ++k) V::Store(bytes + 16 * k, block[k]);
  for (std::size_t n = 0; keep != 0; keep &= keep - 1) out[n++] = bytes[std::countr_zero(keep)];
}

#include "core/utf8_kernels.h"

}  // namespace sse2

constexpr kernels::Utf8 kSse2 = {sse2::Measure, sse2::Convert};

// ---- AVX2: 32 bytes at a time ----

// Everything up to the end of the region is built for processors with AVX2,
// POPCNT and BMI, and is run only on them.
KIVRAT_BUILD_FOR(KIVRAT_AVX2_SETS)

namespace avx2 {

using V = vec::Avx2;

// Writes the bytes of `v` marked in `keep` at `out` (see PackingOf());
// returns how many. Writes 16 bytes at most.
inline std::size_t Compact16(__m128i v, unsigned keep, std::uint8_t* out) {
  const Packing packing = PackingOf(keep);
  const __m128i packed = _mm_shuffle_epi8(
      v, _mm_set_epi64x(static_cast<long long>(packing.second), static_cast<long long>(packing.first)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + packing.first_kept), _mm_srli_si128(packed, 8));
  return packing.kept;
}

// As sse2::Compact(), for the 64 bytes in block[0, 2), 16 at a time.
inline void Compact(const V::Vec* block, std::uint64_t keep, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    const auto half = static_cast<unsigned>(keep >> 32 * k);
    n += Compact16(_mm256_castsi256_si128(block[k]), half & 0xFFFF, out + n);
    n += Compact16(_mm256_extracti128_si256(block[k], 1), half >> 16, out + n);
  }
}

#include "core/utf8_kernels.h"

}  // namespace avx2

KIVRAT_BUILD_END

constexpr kernels::Utf8 kAvx2 = {avx2::Measure, avx2::Convert};

// ---- AVX-512: 64 bytes at a time ----

KIVRAT_BUILD_FOR(KIVRAT_AVX512_SETS)

namespace avx512 {

using V = vec::Avx512;

// As sse2::Compact(), for the 64 bytes in block[0], with one compression.
inline void Compact(const V::Vec* block, std::uint64_t keep, std::uint8_t* out) {
  V::Store(out, _mm512_maskz_compress_epi8(keep, block[0]));
}

#include "core/utf8_kernels.h"

}  // namespace avx512

KIVRAT_BUILD_END

constexpr kernels::Utf8 kAvx512 = {avx512::Measure, avx512::Convert};

#endif  // KIVRAT_X86_SCAN

#if KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN

// ---- NEON or WebAssembly's SIMD128: 16 bytes at a time, each packed with
// one table lookup (a build has one of them) ----

namespace lookup16 {

#if KIVRAT_NEON_SCAN
using V = vec::Neon;
#else
using V = vec::Wasm128;
#endif

// As sse2::Compact(), for the 64 bytes in block[0, 4), 16 at a time, each
// packed with one lookup (V::Pick, see PackingOf()).
inline void Compact(const V::Vec* block, std::uint64_t keep, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const Packing packing = PackingOf(static_cast<unsigned>(keep >> 16 * k & 0xFFFF));
    V::StoreHalves(out + n, out + n + packing.first_kept, V::Pick(block[k], packing.first, packing.second));
    n += packing.kept;
  }
}

#include "core/utf8_kernels.h"

}  // namespace lookup16

constexpr kernels::Utf8 kLookup16 = {lookup16::Measure, lookup16::Convert};

#endif  // KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN

}  // namespace

const kernels::Utf8* BuiltFor(kernels::Set set) {
#if KIVRAT_X86_SCAN
  return vec::BuiltFor(set, kPlain, kSse2, kAvx2, kAvx512);
#elif KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN
  return vec::BuiltFor(set, kPlain, kLookup16);
#else
  return set == kernels::Set::kPlain ? &kPlain : nullptr;
#endif
}

std::size_t DecodeLine(std::span<const std::uint8_t> in, std::uint8_t* out, tis620::Utf8Decoder& fault) {
  const std::size_t n = in.size();
  std::size_t i = 0, k = 0;  // bytes taken, and stored
  for (;;) {
    // No character stores more bytes than it has: out + k has room for n - i.
    const Taken t = kernels::Chosen().utf8.convert(in.data() + i, n - i, n - i, out + k, n - k);
    fault.Skip(t.bytes);
    i += t.bytes;
    k += t.stored;
    if (i == n) break;
    // The plain decoder takes what the kernels leave, up to the next byte
    // that they may take again (ASCII, or E0 that begins a Thai character),
    // and tells a fault; a character that it has begun there, cut short, is
    // a fault too, which it finds in the rest.
    std::size_t j = i + 1;
    while (j < n && in[j] >= 0x80 && in[j] != 0xE0) ++j;
    k += fault.Decode(in.subspan(i, j - i), out + k);
    i = j;
    if (fault.fault() != tis620::Utf8Decoder::Fault::kNone) break;
    if (fault.midway()) {
      k += fault.Decode(in.subspan(i), out + k);
      break;
    }
  }
  fault.Finish();
  return k;
}

}  // namespace kivrat::utf8
