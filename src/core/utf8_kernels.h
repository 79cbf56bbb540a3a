// The UTF-8 kernels, written once for every instruction set as the block
// scan's are (scan_kernels.h): included by utf8_scan.cpp inside each set's
// namespace (for AVX2 and AVX-512, inside the region built for it), after the block
// classes and Check() that the sets share, the plain twin, the set's vector
// policy `V` (vector_policy.h) and its Compact(block, keep, out), which
// writes the bytes marked in keep (bit i for byte i) of the 64 bytes in
// block[0, 64 / V::kWidth) at out, in order, and may write all 64. The
// kernels give the same results as the plain twin, which takes over at the
// first character of the first block that holds anything but ASCII and Thai.
//
// No include guard: each inclusion defines the kernels anew.

#include "core/vector_block.h"

// The bytes lo to hi of `v`, as a signed comparison of the bytes moved
// down to -128.
inline V::Mask InRange(V::Vec v, std::uint8_t lo, std::uint8_t hi) {
  const V::Vec moved = V::Add(v, V::Splat(static_cast<std::uint8_t>(0x80 - lo)));
  return V::Less(moved, V::Splat(static_cast<std::uint8_t>(0x80 + (hi - lo) + 1)));
}

inline Classes Classify(const std::uint8_t* p) {
  V::Vec v[kVectors];
  for (std::size_t k = 0; k < kVectors; ++k) v[k] = V::Load(p + V::kWidth * k);
  Classes c;
  c.high = BlockBits<V>([&v](std::size_t k) { return v[k]; });
  c.lead = BlockBits<V>([&v](std::size_t k) { return V::Eq(v[k], V::Splat(kLead)); });
  c.second8 = BlockBits<V>([&v](std::size_t k) { return V::Eq(v[k], V::Splat(kSecond8)); });
  c.second9 = BlockBits<V>([&v](std::size_t k) { return V::Eq(v[k], V::Splat(kSecond9)); });
  c.after8 = BlockBits<V>([&v](std::size_t k) { return V::Or(InRange(v[k], 0x81, 0xBA), V::Eq(v[k], V::Splat(0xBF))); });
  c.after9 = BlockBits<V>([&v](std::size_t k) { return InRange(v[k], 0x80, 0x9B); });
  return c;
}

// The TIS-620 bytes of a vector that holds ASCII and Thai, in place, and
// the vector before it: the last byte of a Thai character (two bytes after
// E0) goes up by 0x20 after B8 and by 0x60 after B9; ASCII stays.
inline V::Vec Stored(V::Vec v, V::Vec before) {
  const V::Vec second = V::Before<1>(v, before), first = V::Before<2>(v, before);
  const V::Vec up = V::Or(V::Splat(0x20), V::And(V::Eq(second, V::Splat(kSecond9)), V::Splat(0x40)));
  return V::Add(v, V::And(V::Eq(first, V::Splat(kLead)), up));
}

// Copies the block at `p` to `out`.
inline void CopyBlock(const std::uint8_t* p, std::uint8_t* out) {
  for (std::size_t k = 0; k < kVectors; ++k) V::Store(out + V::kWidth * k, V::Load(p + V::kWidth * k));
}

// Writes the bytes marked in `keep` of the block at `p`, in TIS-620, at
// `out`, which has room for 64 bytes. `before_block` is the block before
// it, or null at the start.
inline void ConvertBlock(const std::uint8_t* p, const std::uint8_t* before_block, std::uint64_t keep,
                         std::uint8_t* out) {
  V::Vec stored[kVectors];
  V::Vec before = before_block != nullptr ? V::Load(before_block + 64 - V::kWidth) : V::Zero();
  for (std::size_t k = 0; k < kVectors; ++k) {
    const V::Vec v = V::Load(p + V::kWidth * k);
    stored[k] = Stored(v, before);
    before = v;
  }
  Compact(stored, keep, out);
}

// Takes the last bytes of a span, p[i, n) with fewer than 64, as one block,
// of which the bytes past n are looked at but never taken: where they are
// when 64 can be read there, else in a copy that 0x00 bytes fill up.
// Writes their TIS-620 bytes at `out`, in place when it has room for 64.
// False when they hold anything but ASCII and Thai.
template <bool write>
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
  const Checked k = Check(Classify(block), carry);
  if ((k.wrong & held) != 0) return false;
  // A character begun at the end and cut short is not taken.
  const std::uint64_t ends = k.ends & held;
  taken.stored = static_cast<std::size_t>(std::popcount(ends));
  taken.bytes = ends != 0 ? i + 64 - static_cast<std::size_t>(std::countl_zero(ends)) : i - carry.begun();
  if constexpr (write) {
    const std::uint8_t* before = i > 0 ? p + i - 64 : nullptr;
    if (room >= 64) {
      ConvertBlock(block, before, ends, out);
    } else {
      std::uint8_t converted[64];
      ConvertBlock(block, before, ends, converted);
      std::memcpy(out, converted, taken.stored);
    }
  }
  return true;
}

// Whole blocks are taken while they hold nothing but ASCII and Thai, then
// the bytes left as one more. Where a block holds anything else, the plain
// twin takes the rest from the start of the first character in it, and
// stops where it must.
template <bool write>
inline Taken Take(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t* out, std::size_t room) {
  Carry carry;
  std::size_t i = 0, stored = 0;
  for (; i + 64 <= n; i += 64) {
    const Classes c = Classify(p + i);
    const Checked k = Check(c, carry);
    if (k.wrong != 0) break;
    if constexpr (write) {
      // Blocks of ASCII, the most of an English word list, go as they are.
      if (c.high == 0) {
        CopyBlock(p + i, out + stored);
      } else {
        ConvertBlock(p + i, i > 0 ? p + i - 64 : nullptr, k.ends, out + stored);
      }
    }
    stored += static_cast<std::size_t>(std::popcount(k.ends));
    carry = {c.lead, c.second8, c.second9};
  }
  if (i == n) return {n - carry.begun(), stored};
  if (Taken last; n - i < 64 && TakeLast<write>(p, i, n, readable, carry, out + stored, room - stored, last))
    return {last.bytes, stored + last.stored};
  const std::size_t from = i - carry.begun();
  const Taken rest = PlainTake<write>(p + from, n - from, out + stored);
  return {from + rest.bytes, stored + rest.stored};
}

Taken Measure(const std::uint8_t* p, std::size_t n, std::size_t readable) {
  return Take<false>(p, n, readable, nullptr, 0);
}

Taken Convert(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t* out, std::size_t room) {
  return Take<true>(p, n, readable, out, room);
}
