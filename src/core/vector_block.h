// What the block scan's kernels (scan_kernels.h) and the UTF-8 kernels
// (utf8_kernels.h) share of a block of 64 bytes, written once over the
// vector policy `V` (vector_policy.h): included at the top of each, inside
// the namespace of each instruction set (and for AVX2 and AVX-512 inside
// the region that the compiler builds for it).
//
// No include guard: each inclusion defines these anew.

// Vectors in a block of 64 bytes.
constexpr std::size_t kVectors = 64 / V::kWidth;

// Of the masks (or the vectors) of a block, of_vector(k) for k from 0 to
// kVectors - 1, what P::Bits() gives of each, as one mask: bit i for byte
// i. A policy that folds a whole block at once (P::BlockBits) is given
// them all; any other takes each mask's bits as soon as it is made, which
// keeps few of them in registers at a time. P is V.
template <typename P, typename F>
inline std::uint64_t BlockBits(F of_vector) {
  using M = decltype(of_vector(std::size_t{0}));
  if constexpr (requires(const M* m) { P::BlockBits(m); }) {
    M m[kVectors];
    for (std::size_t k = 0; k < kVectors; ++k) m[k] = of_vector(k);
    return P::BlockBits(m);
  } else {
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < kVectors; ++k) bits |= P::Bits(of_vector(k)) << (P::kWidth * k);
    return bits;
  }
}
