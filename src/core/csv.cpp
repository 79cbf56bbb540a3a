/*
 * Passes the bytes of a text through the mark check, then the record maker, into the caller's
 * buffer. mark_ and records_ keep their state between calls, so the text may be cut anywhere;
 * Finish() comes once, after the last piece.
 */
#include "core/csv.h"

#include <algorithm>

namespace kivrat::csv {
namespace {

// Puts the bytes made at `out`.
struct Put {
  std::uint8_t* out;
  void operator()(std::uint8_t b, const Nowhere&) { *out++ = b; }
};


constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

std::size_t Transcoder::Transcode(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  Put put{out};
  std::size_t i = 0;
  for (; i < n && !mark_.done(); ++i) {
    if (mark_.Take(in[i])) {
      if (mark_.done()) put.out = std::copy_n(kMark, 3, put.out);
      continue;
    }
    // For EF BB 41, the EF and BB held back go to the records before the 41.
    for (std::size_t k = 0; k < mark_.pending(); ++k) records_.Take(kMark[k], Nowhere{}, put);
    records_.Take(in[i], Nowhere{}, put);
  }
  for (; i < n; ++i) records_.Take(in[i], Nowhere{}, put);
  return static_cast<std::size_t>(put.out - out);
}

std::size_t Transcoder::Finish(std::uint8_t* out) {
  Put put{out};
  if (!mark_.done())
    for (std::size_t k = 0; k < mark_.taken(); ++k) records_.Take(kMark[k], Nowhere{}, put);
  records_.Finish(Nowhere{}, put);
  return static_cast<std::size_t>(put.out - out);
}

}  // namespace kivrat::csv
