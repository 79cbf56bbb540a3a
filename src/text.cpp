#include "text.h"

#include <algorithm>
#include <cstring>

#include "scan.h"

namespace kivrat {
namespace {

constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;
constexpr std::uint64_t kNotFound = ~std::uint64_t{0};
// next_stop_ when it must be looked for anew.
constexpr std::size_t kUnknown = ~std::size_t{0};
// Reads go to addresses that are a multiple of this: the system copies to
// them fastest.
constexpr std::size_t kReadAlignment = 64;

}  // namespace

InputFile::InputFile(std::size_t window)
    : window_(std::max<std::size_t>(window, 1)), buf_(window_ + kReadAlignment), data_(buf_.data()) {}

bool InputFile::Open(const char* path, FileMode mode) {
  mode_ = mode;
  window_at_ = 0;
  cur_ = len_ = ctrl_z_ = next_stop_ = 0;
  ctrl_z_at_ = kNotFound;
  at_end_ = failed_ = false;
  return file_.Open(path);
}

void InputFile::FindBreaks() {
  if (mode_ == FileMode::kBinary) {
    ctrl_z_ = next_stop_ = len_;
    return;
  }
  // The first Ctrl-Z is found by Peek(), as it looks for CR and LF, and
  // then known to every later window and pass; a reader of PeekRaw() stops
  // before it and reads on with Peek().
  const std::uint64_t end = window_at_ + len_;
  if (ctrl_z_at_ < end) {
    ctrl_z_ = ctrl_z_at_ > window_at_ ? static_cast<std::size_t>(ctrl_z_at_ - window_at_) : 0;
  } else {
    ctrl_z_ = len_;
  }
  next_stop_ = kUnknown;
}

// Reads the bytes of the file that follow the window's into the rest of
// it; true when it read any.
bool InputFile::Read() {
  const std::int64_t n = file_.ReadAt(window_at_ + len_, data_ + len_, window_ - len_);
  if (n < 0) failed_ = true;
  if (n <= 0) at_end_ = true;
  if (n > 0) len_ += static_cast<std::size_t>(n);
  FindBreaks();
  return n > 0;
}

bool InputFile::Fill() {
  if (at_end_ || failed_) return false;
  window_at_ += len_;
  cur_ = len_ = 0;
  data_ = buf_.data();
  return Read();
}

bool InputFile::Slide() {
  if (at_end_ || failed_ || cur_ == 0) return false;
  // The bytes kept end where the next read starts, on an aligned address.
  const std::size_t keep = len_ - cur_;
  const std::size_t pad = (kReadAlignment - keep % kReadAlignment) % kReadAlignment;
  std::memmove(buf_.data() + pad, data_ + cur_, keep);
  window_at_ += cur_;
  data_ = buf_.data() + pad;
  cur_ = 0;
  len_ = keep;
  return Read();
}

std::span<const std::uint8_t> InputFile::Peek() {
  for (;;) {
    if (cur_ == len_ && !Fill()) return {};
    if (cur_ >= ctrl_z_) return {};  // at the end of the data, or moved past it
    if (next_stop_ < cur_ || next_stop_ == kUnknown) {
      next_stop_ = cur_ + scan::FindTextStop(data_ + cur_, ctrl_z_ - cur_);
      if (next_stop_ < ctrl_z_ && data_[next_stop_] == kCtrlZ) {  // the end of the data
        ctrl_z_ = next_stop_;
        ctrl_z_at_ = std::min(ctrl_z_at_, window_at_ + next_stop_);
        continue;
      }
    }
    if (next_stop_ < ctrl_z_ && data_[next_stop_] == kLf) return {data_ + cur_, next_stop_ + 1 - cur_};
    if (cur_ < next_stop_) return {data_ + cur_, next_stop_ - cur_};
    ++cur_;  // a CR, which text reading leaves out
  }
}

int InputFile::Get() {
  const std::span<const std::uint8_t> s = Peek();
  if (s.empty()) return -1;
  ++cur_;
  return s[0];
}

void InputFile::Seek(std::uint64_t offset) {
  if (offset >= window_at_ && offset - window_at_ <= len_) {
    const auto to = static_cast<std::size_t>(offset - window_at_);
    // Back before the CR or LF found last, another may stand: Peek()
    // looks for it anew.
    if (mode_ == FileMode::kText && to < cur_) next_stop_ = kUnknown;
    cur_ = to;
    return;
  }
  window_at_ = offset;
  cur_ = len_ = 0;
  data_ = buf_.data();
  at_end_ = failed_;
  FindBreaks();
}

}  // namespace kivrat
