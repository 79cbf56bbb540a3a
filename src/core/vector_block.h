// What the block scan's kernels (scan_kernels.h) and the UTF-8 kernels
// (utf8_kernels.h) share of a block of 64 bytes, written once over the
// vector policy `V` (vector_policy.h): included at the top of each, inside
// the namespace of each instruction set (and for AVX2 and AVX-512 inside
// the region that the compiler builds for it).
//
// No include guard: each inclusion defines these anew.

// Vectors in a block of 64 bytes.
constexpr std::size_t kVectors = 64 / V::kWidth;

// Of the masks (or the vectors) m[0, kVectors) of a block, what P::Bits()
// gives of each, as one mask: bit i for byte i. A policy that folds a whole
// block at once (P::BlockBits) does so; P is V.
template <typename P, typename M>
inline std::uint64_t BlockBits(const M* m) {
  if constexpr (requires { P::BlockBits(m); }) {
    return P::BlockBits(m);
  } else {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kVectors; ++k) bits |= P::Bits(m[k]) << (P::kWidth * k);
    return bits;
  }
}
