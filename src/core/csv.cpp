#include "core/csv.h"

namespace kivrat::csv {
namespace {

// Puts the bytes made at `out`.
struct Put {
  std::uint8_t* out;
  void operator()(std::uint8_t b, const Nowhere&) { *out++ = b; }
};

}  // namespace

std::size_t Transcoder::Transcode(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  Put put{out};
  for (std::size_t i = 0; i < n; ++i) records_.Take(in[i], Nowhere{}, put);
  return static_cast<std::size_t>(put.out - out);
}

std::size_t Transcoder::Finish(std::uint8_t* out) {
  Put put{out};
  records_.Finish(Nowhere{}, put);
  return static_cast<std::size_t>(put.out - out);
}

}  // namespace kivrat::csv
