// The block scan's kernels, written once for every instruction set. This
// file is included by scan.cpp inside the namespace of each instruction
// set, after that set's vector policy `V` (vector_policy.h, of which these
// use Load, Splat, Zero, Eq, Or, AndNot, Bits and BlockBits where it has it,
// through vector_block.h), and (for AVX2 and AVX-512) inside the
// region that the compiler builds for it, in the manner of simdjson's
// generic kernels. The kernels give the same results as the plain twin,
// which they leave the bytes after the last whole vector or block to.
//
// No include guard: each inclusion defines the kernels anew.

#include "core/vector_block.h"

// The CR, LF and Ctrl-Z bytes of `v`.
inline V::Mask TextStops(V::Vec v, V::Vec cr, V::Vec lf, V::Vec ctrl_z) {
  return V::Or(V::Or(V::Eq(v, cr), V::Eq(v, lf)), V::Eq(v, ctrl_z));
}

std::size_t FindTextStop(const std::uint8_t* p, std::size_t n) {
  const V::Vec cr = V::Splat(kCr), lf = V::Splat(kLf), ctrl_z = V::Splat(kCtrlZ);
  std::size_t i = 0;
  // 64 bytes are looked at for each test, and then a vector at a time.
  for (; i + 64 <= n; i += 64) {
    V::Mask any = TextStops(V::Load(p + i), cr, lf, ctrl_z);
    for (std::size_t k = 1; k < kVectors; ++k) any = V::Or(any, TextStops(V::Load(p + i + V::kWidth * k), cr, lf, ctrl_z));
    if (V::Bits(any) != 0) break;
  }
  for (; i + V::kWidth <= n; i += V::kWidth) {
    const std::uint64_t hit = V::Bits(TextStops(V::Load(p + i), cr, lf, ctrl_z));
    if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit));
  }
  return i + PlainFindTextStop(p + i, n - i);
}

// The marks of the 64 bytes at `p`, of which p[64] can be read too: a CR
// at p[63] is lone unless it is an LF.
inline LineMarks MarkBlock(const std::uint8_t* p, std::uint8_t delimiter, bool high) {
  const V::Vec lf = V::Splat(kLf), cr = V::Splat(kCr), nul = V::Zero(), ctrl_z = V::Splat(kCtrlZ);
  const V::Vec delim = V::Splat(delimiter);
  V::Vec v[kVectors];
  for (std::size_t k = 0; k < kVectors; ++k) v[k] = V::Load(p + V::kWidth * k);
  LineMarks m;
  m.lf = BlockBits<V>([&v, lf](std::size_t k) { return V::Eq(v[k], lf); });
  m.delimiter = BlockBits<V>([&v, delim](std::size_t k) { return V::Eq(v[k], delim); });
  m.unplain = BlockBits<V>([&](std::size_t k) {
    const V::Vec next = V::Load(p + V::kWidth * k + 1);
    const V::Mask lone_cr = V::AndNot(V::Eq(next, lf), V::Eq(v[k], cr));
    return V::Or(lone_cr, V::Or(V::Eq(v[k], nul), V::Eq(v[k], ctrl_z)));
  });
  if (high) m.high = BlockBits<V>([&v](std::size_t k) { return v[k]; });
  return m;
}

void MarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter, bool high,
               LineMarks* out) {
  std::size_t at = 0;
  // A block is looked at a vector at a time, with the byte after each
  // vector for a CR at its end: so only while a byte follows the block.
  for (; at + 64 <= n && at + 64 < readable; at += 64) *out++ = MarkBlock(p + at, delimiter, high);
  // A last block of fewer than 64 bytes, when the bytes after it can be
  // read, as a whole one, the bits past n cleared.
  if (at < n && at + 64 < readable) {
    const std::uint64_t kept = ~std::uint64_t{0} >> (64 - (n - at));
    LineMarks m = MarkBlock(p + at, delimiter, high);
    m.lf &= kept;
    m.delimiter &= kept;
    m.unplain &= kept;
    m.high &= kept;
    *out = m;
    return;
  }
  PlainMarkLines(p + at, n - at, readable - at, delimiter, high, out);
}

// Lists the places of the bits of `m`, counted from `at`, at `out`, and
// returns how many there are. The first kSlots places are written whether
// `m` has them or not, so that the usual block takes no branch.
template <std::size_t kSlots>
inline std::size_t ListBits(std::uint64_t m, std::size_t at, std::uint16_t* out) {
  static_assert(kSlots <= kListSlack);
  const auto count = static_cast<std::size_t>(std::popcount(m));
  for (std::size_t j = 0; j < kSlots; ++j) {
    out[j] = static_cast<std::uint16_t>(at + static_cast<std::size_t>(std::countr_zero(m)));
    m &= m - 1;
    // Hides from the compiler what `m` is now, which would let it branch
    // to a path of its own for a block of fewer bits.
    __asm__("" : "+r"(m));
  }
  for (std::size_t j = kSlots; j < count; ++j, m &= m - 1)
    out[j] = static_cast<std::uint16_t>(at + static_cast<std::size_t>(std::countr_zero(m)));
  return count;
}

// The place of the first bit of `field` in `marks` at or after place `at`,
// or a place at or past `until` when none comes before it. The two blocks
// after `at`'s are read. Without a branch but for a line that holds no such
// byte in the two blocks that it starts in.
inline std::size_t FirstFrom(const LineMarks* marks, std::uint64_t LineMarks::*field, std::size_t at,
                             std::size_t until) {
  std::size_t b = at / 64;
  const auto in_here = static_cast<std::size_t>(std::countr_zero(marks[b].*field & ~std::uint64_t{0} << at % 64));
  const auto in_next = static_cast<std::size_t>(std::countr_zero(marks[b + 1].*field));
  // in_here / 64 is 1 only when the rest of the block has none.
  std::size_t first = 64 * b + in_here + in_here / 64 * in_next;
  for (b += 2; first == 64 * b && first < until; ++b)
    first = 64 * b + static_cast<std::size_t>(std::countr_zero(marks[b].*field));
  return first;
}

// The line ends are listed first, at most four of a block taking no branch
// (a block of short lines holds more); then each line's first delimiter,
// and first high byte, is found from its start.
void ListLines(const LineMarks* marks, std::size_t n, bool high, LineList& out) {
  const std::size_t blocks = (n + 63) / 64;
  std::size_t count = 0;
  out.cut = false;
  for (std::size_t b = 0; b < blocks && !out.cut; ++b) {
    std::uint64_t lf = marks[b].lf;
    if (marks[b].unplain != 0) {
      lf &= BelowLowest(marks[b].unplain);
      out.cut = true;
    }
    count += ListBits<4>(lf, 64 * b, out.end + count);
  }
  out.count = count;
  out.end[count] = static_cast<std::uint16_t>(n);
  const std::size_t lines = count + (out.cut ? 0 : 1);
  for (std::size_t k = 0, start = 0; k < lines; start = out.end[k] + 1u, ++k)
    out.delimiter[k] = static_cast<std::uint16_t>(std::min<std::size_t>(FirstFrom(marks, &LineMarks::delimiter, start, out.end[k]), out.end[k]));
  if (high) {
    for (std::size_t k = 0, start = 0; k < lines; start = out.end[k] + 1u, ++k)
      out.high[k] = static_cast<std::uint16_t>(std::min<std::size_t>(FirstFrom(marks, &LineMarks::high, start, out.end[k]), out.end[k]));
  }
}

std::size_t ListNuls(const std::uint8_t* p, std::size_t n, std::uint16_t* out) {
  const V::Vec zero = V::Zero();
  std::size_t at = 0, count = 0;
  for (; at + 64 <= n; at += 64) {
    const std::uint64_t nuls = BlockBits<V>([&](std::size_t k) { return V::Eq(V::Load(p + at + V::kWidth * k), zero); });
    count += ListBits<kListSlack>(nuls, at, out + count);
  }
  return count + PlainListNuls(p + at, n - at, at, out + count);
}
