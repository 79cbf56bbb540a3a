/*
 * Runs the file through the record maker again, each byte carrying its place as its token, until
 * the byte sought is made. Of() sets sought_ and reads on from where the last call stopped, so
 * only a place already passed costs a restart. Bytes made come back through Sink to Made(), which
 * counts lines and notes the place.
 */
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
  sought_ = Sought{n, byte, std::nullopt};
  while (Seeking()) {
    const std::span<const std::uint8_t> s = in_.PeekRaw();
    if (s.empty()) {
      EndOfFile();
      break;
    }
    in_.Skip(TakeBytes(s));
  }
  if (sought_.found) return *sought_.found;
  return Place{made_ >= n ? ended_begins_ : begins_, 0};
}

bool Places::Seeking() const {
  const std::uint64_t n = sought_.n;
  return !sought_.found && !ended_ && made_ < n && !(sought_.byte == 0 && made_ + 1 == n);
}

void Places::Made(std::uint8_t b, const Place& at) {
  if (b == '\n') {
    ++made_;
    in_line_ = 0;
    ended_begins_ = begins_;
    begins_ = at.line + 1;
    return;
  }
  // The count goes up before `found` is tested: one byte read may make several, and those after
  // the byte found must count for the next call.
  if (made_ + 1 == sought_.n && ++in_line_ == sought_.byte && !sought_.found) sought_.found = at;
}

std::size_t Places::TakeBytes(std::span<const std::uint8_t> s) {
  Sink out{this};
  const bool transcoded = IsTranscoded(encoding_);
  std::size_t i = 0;
  for (; i < s.size() && Seeking(); ++i) {
    const std::uint8_t b = s[i];
    if (b == kCtrlZ) {  // the end of the data
      records_->Finish(here_, out);
      ended_ = true;
      break;
    }
    if (!mark_.done() && TakeMark(b)) continue;
    records_->Take(b, here_, out);
    if (b == '\n') {
      here_ = Place{here_.line + 1, 1};
    } else if (b != '\r') {
      here_.byte += transcoded ? SourceBytes(encoding_, s.subspan(i, 1)) : 1;
    }
  }
  return i;
}

// A byte order mark of UTF-8 stands before the records: a word list taken
// byte for byte keeps it in its first line.
bool Places::TakeMark(std::uint8_t b) {
  Sink out{this};
  const bool of_mark = mark_.Take(b);
  // The mark goes straight to Made(): in records_ it would begin a cell and keep a quote after it
  // from opening one.
  if (of_mark && mark_.done() && encoding_ == Encoding::kTis620) {
    for (std::uint64_t k = 0; k < 3; ++k) out(kMark[k], Place{1, k + 1});
    here_.byte += 3;
  }
  if (of_mark) return true;
  for (std::size_t k = 0; k < mark_.pending(); ++k) {
    records_->Take(kMark[k], here_, out);
    ++here_.byte;
  }
  return false;
}

void Places::EndOfFile() {
  Sink out{this};
  if (!mark_.done())
    for (std::size_t k = 0; k < mark_.taken(); ++k) records_->Take(kMark[k], here_, out);
  // This makes no LF, so a last line without one leaves made_ as it was, and Of() falls back on
  // begins_.
  records_->Finish(here_, out);
  ended_ = true;
}

}  // namespace kivrat::csv
