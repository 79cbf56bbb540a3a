#include "core/csv_places.h"


namespace kivrat::csv {
namespace {

constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

Places::Places(ByteSource& list, Encoding encoding, const Layout& layout, std::size_t window)
    : list_(list), encoding_(encoding), layout_(layout), in_(window) {
  Restart();
}

void Places::Restart() {
  OpenText(in_, list_, encoding_);
  records_.emplace(layout_);
  mark_ = MarkAtStart();
  here_ = Place{1, 1};
  made_ = in_line_ = 0;
  begins_ = ended_begins_ = 1;
  ended_ = false;
}

Place Places::Of(std::uint64_t n, std::uint64_t byte) {
  // Asked for a place already passed: from the start again.
  if (n <= made_ || (n == made_ + 1 && byte != 0 && byte <= in_line_)) Restart();
  std::optional<Place> found;
  const auto out = [&](std::uint8_t b, const Place& at) {
    if (b == '\n') {
      ++made_;
      in_line_ = 0;
      ended_begins_ = begins_;
      begins_ = at.line + 1;
      return;
    }
    if (made_ + 1 == n && ++in_line_ == byte && !found) found = at;
  };
  // Made lines are read up to the byte asked for, or to the end of the line
  // before when its start is asked for.
  const auto more = [&] { return !found && !ended_ && made_ < n && !(byte == 0 && made_ + 1 == n); };
  const bool transcoded = IsTranscoded(encoding_);
  while (more()) {
    const std::span<const std::uint8_t> s = in_.PeekRaw();
    if (s.empty()) {
      if (!mark_.done())
        for (std::size_t k = 0; k < mark_.taken(); ++k) records_->Take(kMark[k], here_, out);
      records_->Finish(here_, out);
      ended_ = true;
      break;
    }
    std::size_t i = 0;
    for (; i < s.size() && more(); ++i) {
      const std::uint8_t b = s[i];
      if (b == 0x1A) {  // the end of the data
        records_->Finish(here_, out);
        ended_ = true;
        break;
      }
      // A byte order mark of UTF-8 stands before the records: a word list
      // taken byte for byte keeps it in its first line.
      if (!mark_.done()) {
        const bool of_mark = mark_.Take(b);
        if (of_mark && mark_.done() && encoding_ == Encoding::kTis620) {
          for (std::uint64_t k = 0; k < 3; ++k) out(kMark[k], Place{1, k + 1});
          here_.byte += 3;
        }
        if (of_mark) continue;
        for (std::size_t k = 0; k < mark_.pending(); ++k) {
          records_->Take(kMark[k], here_, out);
          ++here_.byte;
        }
      }
      records_->Take(b, here_, out);
      if (b == '\n') {
        here_ = Place{here_.line + 1, 1};
      } else if (b != '\r') {
        const std::span<const std::uint8_t> one(&s[i], 1);
        here_.byte += transcoded ? SourceBytes(encoding_, one) : 1;
      }
    }
    in_.Skip(i);
  }
  if (found) return *found;
  return Place{made_ >= n ? ended_begins_ : begins_, 0};
}

}  // namespace kivrat::csv
