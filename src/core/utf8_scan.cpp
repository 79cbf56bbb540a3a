#include "core/utf8_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "core/scan.h"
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

constexpr Kernels kPlain = {"plain", PlainMeasure, PlainConvert};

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

constexpr Kernels kSse2 = {"sse2", sse2::Measure, sse2::Convert};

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

constexpr Kernels kAvx2 = {"avx2", avx2::Measure, avx2::Convert};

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

constexpr Kernels kAvx512 = {"avx512", avx512::Measure, avx512::Convert};

#endif  // KIVRAT_X86_SCAN

#if KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN

// ---- NEON or WebAssembly's SIMD128: 16 bytes at a time, each packed with
// one table lookup (a build has one of them) ----

namespace lookup16 {

#if KIVRAT_NEON_SCAN
using V = vec::Neon;
constexpr const char* kName = "neon";
#else
using V = vec::Wasm128;
constexpr const char* kName = "simd128";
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

constexpr Kernels kLookup16 = {lookup16::kName, lookup16::Measure, lookup16::Convert};

#endif  // KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN

std::vector<const Kernels*> FindAvailable() {
#if KIVRAT_X86_SCAN
  return vec::Runnable(kPlain, kSse2, kAvx2, kAvx512);
#elif KIVRAT_NEON_SCAN || KIVRAT_WASM_SCAN
  return vec::Runnable(kPlain, kLookup16);
#else
  return {&kPlain};
#endif
}

}  // namespace

const Kernels& Plain() { return kPlain; }

std::span<const Kernels* const> Available() {
  static const std::vector<const Kernels*> all = FindAvailable();
  return all;
}

namespace {

// The version of the block scan in use chooses these too, at the first
// call.
const Kernels& Choose(std::span<const Kernels* const> all) {
  for (const Kernels* k : all) {
    if (std::strcmp(k->name, scan::Chosen().name) == 0) return *k;
  }
  return *all.back();
}

// The version in use.
const Kernels*& InUse() {
  static const Kernels* in_use = &Choose(Available());
  return in_use;
}

}  // namespace

const Kernels& Chosen() { return *InUse(); }

void Use(const Kernels& k) { InUse() = &k; }

std::size_t DecodeLine(std::span<const std::uint8_t> in, std::uint8_t* out, tis620::Utf8Decoder& fault) {
  const Taken t = Chosen().convert(in.data(), in.size(), in.size(), out, in.size());
  if (t.bytes == in.size()) return t.stored;
  // Anything else is a fault, which the plain decoder finds and tells.
  const std::size_t n = fault.Decode(in, out);
  fault.Finish();
  return n;
}

// ---- Decoder ----

std::size_t Decoder::Decode(std::span<const std::uint8_t> in, std::uint8_t* out) {
  if (deferred_) return plain_.Decode(in, out);
  std::size_t at = 0, n = 0;
  if (begun_size_ > 0) {
    // The Thai character begun in the bytes before, ended with these.
    std::uint8_t character[3] = {begun_[0], begun_[1], 0};
    const std::size_t more = std::min<std::size_t>(3 - begun_size_, in.size());
    for (std::size_t i = 0; i < more; ++i) character[begun_size_ + i] = in[i];
    const std::size_t size = begun_size_ + more;
    const Taken t = PlainTake<true>(character, size, out);
    if (size == 3 && t.bytes == 3) {
      taken_ += 3;
      begun_size_ = 0;
      at = more;
      n = 1;
    } else if (size < 3 && (character[0] == kLead && (size < 2 || character[1] == kSecond8 ||
                                                      character[1] == kSecond9))) {
      begun_[size - 1] = character[size - 1];
      begun_size_ = size;
      return 0;
    } else {
      return Defer(in, out);
    }
  }
  const std::size_t left = in.size() - at;
  const Taken t = Chosen().convert(in.data() + at, left, left, out + n, left);
  taken_ += t.bytes;
  n += t.stored;
  at += t.bytes;
  const std::size_t rest = in.size() - at;
  if (rest == 0) return n;
  // A Thai character begun at the end waits for the bytes that end it.
  if (rest <= 2 && in[at] == kLead && (rest == 1 || in[at + 1] == kSecond8 || in[at + 1] == kSecond9)) {
    begun_[0] = in[at];
    begun_[1] = rest == 2 ? in[at + 1] : 0;
    begun_size_ = rest;
    return n;
  }
  return n + Defer(in.subspan(at), out + n);
}

std::size_t Decoder::Defer(std::span<const std::uint8_t> in, std::uint8_t* out) {
  deferred_ = true;
  // The bytes begun give no character yet, whatever they become.
  plain_.Decode(std::span<const std::uint8_t>(begun_, begun_size_), out);
  begun_size_ = 0;
  return plain_.Decode(in, out);
}

bool Decoder::Finish() {
  if (!deferred_ && begun_size_ > 0) Defer({}, nullptr);
  return plain_.Finish();
}

}  // namespace kivrat::utf8
