#include "utf8_scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "scan.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define KIVRAT_X86_SCAN 1
#include <immintrin.h>
#endif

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

#if KIVRAT_X86_SCAN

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

// Takes the last bytes of a span, p[i, n) with fewer than 64, as one block,
// of which the bytes past n are looked at but never taken: where they are
// when 64 can be read there, else in a copy that 0x00 bytes fill up.
// Writes their TIS-620 bytes at `out`, in place when it has room for 64.
// False when they hold anything but ASCII and Thai.
template <typename V, bool write>
inline bool TakeLast(const std::uint8_t* p, std::size_t i, std::size_t n, std::size_t readable, const Carry& carry,
                     std::uint8_t* out, std::size_t room, Taken& taken) {
  alignas(64) std::uint8_t copy[64];
  const std::uint8_t* block = p + i;
  if (readable - i < 64) {
    std::memset(copy, 0, sizeof copy);
    std::memcpy(copy, p + i, n - i);
    block = copy;
  }
  const std::uint64_t held = ~std::uint64_t{0} >> (64 - (n - i));  // the bytes to take from
  const Checked k = Check(V::Classify(block), carry);
  if ((k.wrong & held) != 0) return false;
  // A character begun at the end and cut short is not taken.
  const std::uint64_t ends = k.ends & held;
  taken.stored = static_cast<std::size_t>(std::popcount(ends));
  taken.bytes = ends != 0 ? i + 64 - static_cast<std::size_t>(std::countl_zero(ends)) : i - carry.begun();
  if constexpr (write) {
    const std::uint8_t* before = i > 0 ? p + i - 64 : nullptr;
    if (room >= 64) {
      V::Convert(block, before, ends, out);
    } else {
      std::uint8_t converted[64];
      V::Convert(block, before, ends, converted);
      std::memcpy(out, converted, taken.stored);
    }
  }
  return true;
}

// The kernels, for a policy V that classifies and converts blocks of 64
// bytes. Whole blocks are taken while they hold nothing but ASCII and Thai,
// then the bytes left as one more. Where a block holds anything else, the
// plain twin takes the rest from the start of the first character in it,
// and stops where it must.
template <typename V, bool write>
inline Taken VectorTake(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t* out,
                        std::size_t room) {
  Carry carry;
  std::size_t i = 0, stored = 0;
  for (; i + 64 <= n; i += 64) {
    const Classes c = V::Classify(p + i);
    const Checked k = Check(c, carry);
    if (k.wrong != 0) break;
    if constexpr (write) {
      // Blocks of ASCII, the most of an English word list, go as they are.
      if (c.high == 0) {
        V::Copy(p + i, out + stored);
      } else {
        V::Convert(p + i, i > 0 ? p + i - 64 : nullptr, k.ends, out + stored);
      }
    }
    stored += static_cast<std::size_t>(std::popcount(k.ends));
    carry = {c.lead, c.second8, c.second9};
  }
  if (i == n) return {n - carry.begun(), stored};
  if (Taken last; n - i < 64 && TakeLast<V, write>(p, i, n, readable, carry, out + stored, room - stored, last))
    return {last.bytes, stored + last.stored};
  const std::size_t from = i - carry.begun();
  const Taken rest = PlainTake<write>(p + from, n - from, out + stored);
  return {from + rest.bytes, stored + rest.stored};
}

// ---- SSE2: 16 bytes at a time ----

__m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

__m128i Set16(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }

std::uint64_t Bits16(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Bytes lo to hi, as a signed comparison of the bytes moved down to -128.
__m128i InRange16(__m128i v, std::uint8_t lo, std::uint8_t hi) {
  const __m128i moved = _mm_add_epi8(v, Set16(static_cast<std::uint8_t>(0x80 - lo)));
  return _mm_cmplt_epi8(moved, Set16(static_cast<std::uint8_t>(0x80 + (hi - lo) + 1)));
}

// The TIS-620 bytes of 16 bytes that hold ASCII and Thai in place, and the
// bytes before them: the last byte of a Thai character (two bytes after
// E0) goes up by 0x20 after B8 and by 0x60 after B9; ASCII stays.
__m128i Stored16(__m128i v, __m128i before) {
  const __m128i p1 = _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(before, 15));
  const __m128i p2 = _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(before, 14));
  const __m128i up = _mm_or_si128(Set16(0x20), _mm_and_si128(_mm_cmpeq_epi8(p1, Set16(kSecond9)), Set16(0x40)));
  return _mm_add_epi8(v, _mm_and_si128(_mm_cmpeq_epi8(p2, Set16(kLead)), up));
}

struct Sse2 {
  static Classes Classify(const std::uint8_t* p) {
    Classes c;
    for (int k = 0; k < 4; ++k) {
      const __m128i v = Load16(p + 16 * k);
      const int shift = 16 * k;
      c.high |= Bits16(v) << shift;
      c.lead |= Bits16(_mm_cmpeq_epi8(v, Set16(kLead))) << shift;
      c.second8 |= Bits16(_mm_cmpeq_epi8(v, Set16(kSecond8))) << shift;
      c.second9 |= Bits16(_mm_cmpeq_epi8(v, Set16(kSecond9))) << shift;
      c.after8 |= Bits16(_mm_or_si128(InRange16(v, 0x81, 0xBA), _mm_cmpeq_epi8(v, Set16(0xBF)))) << shift;
      c.after9 |= Bits16(InRange16(v, 0x80, 0x9B)) << shift;
    }
    return c;
  }

  static void Copy(const std::uint8_t* p, std::uint8_t* out) {
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), Load16(p + 16 * k));
  }

  // Writes the bytes marked in `keep` of the block at `p`, in TIS-620, at
  // `out`, which has room for 64 bytes. `before` is the block before it,
  // or null at the start.
  static void Convert(const std::uint8_t* p, const std::uint8_t* before_block, std::uint64_t keep,
                      std::uint8_t* out) {
    alignas(16) std::uint8_t stored[64];
    __m128i before = before_block != nullptr ? Load16(before_block + 48) : _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i v = Load16(p + 16 * k);
      _mm_store_si128(reinterpret_cast<__m128i*>(stored + 16 * k), Stored16(v, before));
      before = v;
    }
    for (std::size_t n = 0; keep != 0; keep &= keep - 1) out[n++] = stored[std::countr_zero(keep)];
  }
};

Taken Sse2Measure(const std::uint8_t* p, std::size_t n, std::size_t readable) {
  return VectorTake<Sse2, false>(p, n, readable, nullptr, 0);
}

Taken Sse2Convert(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t* out, std::size_t room) {
  return VectorTake<Sse2, true>(p, n, readable, out, room);
}

constexpr Kernels kSse2 = {"sse2", Sse2Measure, Sse2Convert};

// ---- AVX2: 32 bytes at a time ----

#define KIVRAT_AVX2 __attribute__((target("avx2,popcnt,bmi")))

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

KIVRAT_AVX2 inline __m256i Load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KIVRAT_AVX2 inline __m256i Set32(std::uint8_t b) { return _mm256_set1_epi8(static_cast<char>(b)); }

KIVRAT_AVX2 inline std::uint64_t Bits32(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

KIVRAT_AVX2 inline __m256i InRange32(__m256i v, std::uint8_t lo, std::uint8_t hi) {
  const __m256i moved = _mm256_add_epi8(v, Set32(static_cast<std::uint8_t>(0x80 - lo)));
  return _mm256_cmpgt_epi8(Set32(static_cast<std::uint8_t>(0x80 + (hi - lo) + 1)), moved);
}

// As Stored16(), for 32 bytes.
KIVRAT_AVX2 inline __m256i Stored32(__m256i v, __m256i before) {
  const __m256i shifted = _mm256_permute2x128_si256(before, v, 0x21);  // the 16 bytes before each half
  const __m256i p1 = _mm256_alignr_epi8(v, shifted, 15);
  const __m256i p2 = _mm256_alignr_epi8(v, shifted, 14);
  const __m256i up =
      _mm256_or_si256(Set32(0x20), _mm256_and_si256(_mm256_cmpeq_epi8(p1, Set32(kSecond9)), Set32(0x40)));
  return _mm256_add_epi8(v, _mm256_and_si256(_mm256_cmpeq_epi8(p2, Set32(kLead)), up));
}

// Writes the bytes of `v` marked in `keep` at `out`; returns how many.
// Writes 16 bytes at most.
KIVRAT_AVX2 inline std::size_t Compact16(__m128i v, unsigned keep, std::uint8_t* out) {
  const unsigned lo = keep & 0xFF, hi = keep >> 8 & 0xFF;
  const __m128i shuffle = _mm_set_epi64x(static_cast<long long>(kShuffles[hi] + 0x0808080808080808u),
                                         static_cast<long long>(kShuffles[lo]));
  const __m128i packed = _mm_shuffle_epi8(v, shuffle);
  const auto low = static_cast<std::size_t>(std::popcount(lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + low), _mm_srli_si128(packed, 8));
  return low + static_cast<std::size_t>(std::popcount(hi));
}

struct Avx2 {
  KIVRAT_AVX2 static Classes Classify(const std::uint8_t* p) {
    Classes c;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = Load32(p + 32 * k);
      const int shift = 32 * k;
      c.high |= Bits32(v) << shift;
      c.lead |= Bits32(_mm256_cmpeq_epi8(v, Set32(kLead))) << shift;
      c.second8 |= Bits32(_mm256_cmpeq_epi8(v, Set32(kSecond8))) << shift;
      c.second9 |= Bits32(_mm256_cmpeq_epi8(v, Set32(kSecond9))) << shift;
      c.after8 |= Bits32(_mm256_or_si256(InRange32(v, 0x81, 0xBA), _mm256_cmpeq_epi8(v, Set32(0xBF)))) << shift;
      c.after9 |= Bits32(InRange32(v, 0x80, 0x9B)) << shift;
    }
    return c;
  }

  KIVRAT_AVX2 static void Copy(const std::uint8_t* p, std::uint8_t* out) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Load32(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), Load32(p + 32));
  }

  KIVRAT_AVX2 static void Convert(const std::uint8_t* p, const std::uint8_t* before_block, std::uint64_t keep,
                                  std::uint8_t* out) {
    __m256i before = before_block != nullptr ? Load32(before_block + 32) : _mm256_setzero_si256();
    std::size_t n = 0;
    for (int k = 0; k < 2; ++k) {
      const __m256i v = Load32(p + 32 * k);
      const __m256i stored = Stored32(v, before);
      before = v;
      const auto half = static_cast<unsigned>(keep >> 32 * k);
      n += Compact16(_mm256_castsi256_si128(stored), half & 0xFFFF, out + n);
      n += Compact16(_mm256_extracti128_si256(stored, 1), half >> 16, out + n);
    }
  }
};

[[gnu::flatten]] KIVRAT_AVX2 Taken Avx2Measure(const std::uint8_t* p, std::size_t n, std::size_t readable) {
  return VectorTake<Avx2, false>(p, n, readable, nullptr, 0);
}

[[gnu::flatten]] KIVRAT_AVX2 Taken Avx2Convert(const std::uint8_t* p, std::size_t n, std::size_t readable,
                                               std::uint8_t* out, std::size_t room) {
  return VectorTake<Avx2, true>(p, n, readable, out, room);
}

constexpr Kernels kAvx2 = {"avx2", Avx2Measure, Avx2Convert};

#endif  // KIVRAT_X86_SCAN

std::vector<const Kernels*> FindAvailable() {
  std::vector<const Kernels*> all{&kPlain};
#if KIVRAT_X86_SCAN
  all.push_back(&kSse2);
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi"))
    all.push_back(&kAvx2);
#endif
  return all;
}

}  // namespace

const Kernels& Plain() { return kPlain; }

std::span<const Kernels* const> Available() {
  static const std::vector<const Kernels*> all = FindAvailable();
  return all;
}

namespace {

// The version of the block scan in use chooses these too: KIVRAT_SCAN
// names both.
const Kernels& Choose(std::span<const Kernels* const> all) {
  for (const Kernels* k : all) {
    if (std::strcmp(k->name, scan::Chosen().name) == 0) return *k;
  }
  return *all.back();
}

}  // namespace

const Kernels& Chosen() {
  static const Kernels& chosen = Choose(Available());
  return chosen;
}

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
