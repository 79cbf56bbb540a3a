// The block scan's kernels, written once for every instruction set. This
// file is included by scan.cpp inside the namespace of each instruction
// set, after that set's vector policy `V` (vector_policy.h, of which these
// use Load, Splat, Zero, Eq, Or, AndNot and Bits), and (for AVX2) inside the
// region that the compiler builds for it, in the manner of simdjson's
// generic kernels. The kernels give the same results as the plain twin,
// which they leave the bytes after the last whole vector or block to.
//
// No include guard: each inclusion defines the kernels anew.

// Vectors in a block of 64 bytes.
constexpr std::size_t kVectors = 64 / V::kWidth;

// The CR, LF and Ctrl-Z bytes of `v`.
inline V::Vec TextStops(V::Vec v, V::Vec cr, V::Vec lf, V::Vec ctrl_z) {
  return V::Or(V::Or(V::Eq(v, cr), V::Eq(v, lf)), V::Eq(v, ctrl_z));
}

std::size_t FindTextStop(const std::uint8_t* p, std::size_t n) {
  const V::Vec cr = V::Splat(kCr), lf = V::Splat(kLf), ctrl_z = V::Splat(kCtrlZ);
  std::size_t i = 0;
  // 64 bytes are looked at for each test, and then a vector at a time.
  for (; i + 64 <= n; i += 64) {
    V::Vec any = TextStops(V::Load(p + i), cr, lf, ctrl_z);
    for (std::size_t k = 1; k < kVectors; ++k) any = V::Or(any, TextStops(V::Load(p + i + V::kWidth * k), cr, lf, ctrl_z));
    if (V::Bits(any) != 0) break;
  }
  for (; i + V::kWidth <= n; i += V::kWidth) {
    const std::uint64_t hit = V::Bits(TextStops(V::Load(p + i), cr, lf, ctrl_z));
    if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(hit));
  }
  return i + PlainFindTextStop(p + i, n - i);
}

void MarkLines(const std::uint8_t* p, std::size_t n, std::size_t readable, std::uint8_t delimiter, bool high,
               LineMarks* out) {
  const V::Vec lf = V::Splat(kLf), cr = V::Splat(kCr), nul = V::Zero(), ctrl_z = V::Splat(kCtrlZ);
  const V::Vec delim = V::Splat(delimiter);
  std::size_t at = 0;
  // A block is looked at a vector at a time, with the byte after each
  // vector for a CR at its end: so only while a byte follows the block.
  for (; at + 64 <= n && at + 64 < readable; at += 64) {
    LineMarks m;
    for (std::size_t k = 0; k < kVectors; ++k) {
      const std::size_t shift = V::kWidth * k;
      const V::Vec v = V::Load(p + at + shift);
      const V::Vec next = V::Load(p + at + shift + 1);
      const V::Vec lone_cr = V::AndNot(V::Eq(next, lf), V::Eq(v, cr));
      const V::Vec stray = V::Or(V::Eq(v, nul), V::Eq(v, ctrl_z));
      m.lf |= V::Bits(V::Eq(v, lf)) << shift;
      m.delimiter |= V::Bits(V::Eq(v, delim)) << shift;
      m.unplain |= V::Bits(V::Or(lone_cr, stray)) << shift;
      if (high) m.high |= V::Bits(v) << shift;
    }
    *out++ = m;
  }
  PlainMarkLines(p + at, n - at, readable - at, delimiter, high, out);
}

void MarkNuls(const std::uint8_t* p, std::size_t n, std::uint64_t* out) {
  const V::Vec zero = V::Zero();
  std::size_t at = 0;
  for (; at + 64 <= n; at += 64) {
    std::uint64_t m = 0;
    for (std::size_t k = 0; k < kVectors; ++k) m |= V::Bits(V::Eq(V::Load(p + at + V::kWidth * k), zero)) << (V::kWidth * k);
    *out++ = m;
  }
  PlainMarkNuls(p + at, n - at, out);
}
