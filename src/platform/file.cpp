// Buffered streams with DOS file semantics over the raw handles of os.h.

#include <algorithm>
#include <cstring>

#include "platform/env.h"
#include "platform/os.h"

namespace kivrat {
namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;

std::size_t IndexOf(const std::uint8_t* data, std::size_t from, std::size_t len,
                    std::uint8_t byte) {
  if (from >= len) return len;
  const void* hit = std::memchr(data + from, byte, len - from);
  return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) : len;
}

}  // namespace

// ---- InputFile ----

InputFile::InputFile() : handle_(os::kNoHandle) {}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const char* path, FileMode mode) {
  Close();
  handle_ = os::OpenForReading(path);
  if (handle_ == os::kNoHandle) {
    error_ = os::LastError();
    return false;
  }
  if (!buf_) buf_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  mode_ = mode;
  buf_offset_ = 0;
  cur_ = len_ = ctrl_z_ = next_cr_ = 0;
  at_end_ = failed_ = false;
  error_.clear();
  return true;
}

void InputFile::Close() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::kNoHandle;
}

void InputFile::Fail() {
  if (!failed_) error_ = os::LastError();
  failed_ = true;
}

void InputFile::FindBreaks() {
  if (mode_ == FileMode::kBinary) {
    ctrl_z_ = next_cr_ = len_;
    return;
  }
  ctrl_z_ = IndexOf(buf_.get(), 0, len_, kCtrlZ);
  next_cr_ = IndexOf(buf_.get(), cur_, ctrl_z_, kCr);
}

bool InputFile::Fill() {
  if (at_end_ || failed_ || handle_ == os::kNoHandle) return false;
  buf_offset_ += len_;
  cur_ = len_ = 0;
  const std::int64_t n = os::Read(handle_, buf_.get(), kBufferSize);
  if (n < 0) {
    Fail();
    FindBreaks();
    return false;
  }
  if (n == 0) at_end_ = true;
  len_ = static_cast<std::size_t>(n);
  FindBreaks();
  return n > 0;
}

std::span<const std::uint8_t> InputFile::Peek() {
  for (;;) {
    if (cur_ == len_ && !Fill()) return {};
    if (cur_ == ctrl_z_) return {};
    if (cur_ < next_cr_) return {buf_.get() + cur_, std::min(next_cr_, ctrl_z_) - cur_};
    // A CR at the current position: text reading leaves it out.
    ++cur_;
    next_cr_ = IndexOf(buf_.get(), cur_, ctrl_z_, kCr);
  }
}

int InputFile::Get() {
  const std::span<const std::uint8_t> s = Peek();
  if (s.empty()) return -1;
  ++cur_;
  return s[0];
}

bool InputFile::Seek(std::uint64_t offset) {
  if (handle_ == os::kNoHandle) return false;
  if (offset >= buf_offset_ && offset - buf_offset_ <= len_) {
    cur_ = static_cast<std::size_t>(offset - buf_offset_);
    if (mode_ == FileMode::kText) next_cr_ = IndexOf(buf_.get(), cur_, ctrl_z_, kCr);
    return true;
  }
  if (!os::SeekTo(handle_, offset)) {
    Fail();
    return false;
  }
  buf_offset_ = offset;
  cur_ = len_ = ctrl_z_ = next_cr_ = 0;
  at_end_ = false;
  return true;
}

std::int64_t InputFile::Size() const {
  return handle_ == os::kNoHandle ? -1 : os::FileSize(handle_);
}

bool InputFile::CanSeek() {
  if (handle_ == os::kNoHandle) return false;
  if (os::SeekTo(handle_, buf_offset_ + len_)) return true;
  Fail();
  return false;
}

// ---- OutputFile ----

OutputFile::OutputFile() : handle_(os::kNoHandle) {}

OutputFile::~OutputFile() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
}

bool OutputFile::Create(const char* path, FileMode mode) {
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::CreateForWriting(path);
  failed_ = false;
  error_.clear();
  len_ = 0;
  if (handle_ == os::kNoHandle) {
    error_ = os::LastError();
    return false;
  }
  if (!buf_) buf_ = std::make_unique<std::uint8_t[]>(kBufferSize);
  mode_ = mode;
  return true;
}

void OutputFile::Fail() {
  if (!failed_) error_ = os::LastError();
  failed_ = true;
}

void OutputFile::Flush() {
  if (len_ > 0 && !failed_ && !os::Write(handle_, buf_.get(), len_)) Fail();
  len_ = 0;
}

void OutputFile::WriteRaw(const std::uint8_t* data, std::size_t size) {
  if (failed_ || handle_ == os::kNoHandle) return;
  if (len_ + size > kBufferSize) {
    Flush();
    if (size >= kBufferSize) {
      if (!failed_ && !os::Write(handle_, data, size)) Fail();
      return;
    }
  }
  std::memcpy(buf_.get() + len_, data, size);
  len_ += size;
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (mode_ == FileMode::kBinary) {
    WriteRaw(p, size);
    return;
  }
  static constexpr std::uint8_t kLineEnd[2] = {kCr, kLf};
  for (;;) {
    const std::size_t lf = IndexOf(p, 0, size, kLf);
    WriteRaw(p, lf);
    if (lf == size) return;
    WriteRaw(kLineEnd, 2);
    p += lf + 1;
    size -= lf + 1;
  }
}

bool OutputFile::Close() {
  if (handle_ == os::kNoHandle) return false;
  Flush();
  if (!os::Close(handle_)) Fail();
  handle_ = os::kNoHandle;
  return !failed_;
}

// ---- names and the command interpreter ----

bool IsFile(const char* path) { return os::KindOf(path) == os::Kind::kFile; }

bool Exists(const char* path) { return os::KindOf(path) != os::Kind::kMissing; }

bool RemoveFile(const char* path) { return os::Remove(path); }

void RunScript(const char* script) { os::RunScript(script); }

void UseBinaryStandardOutput() { os::UseBinaryStandardOutput(); }

}  // namespace kivrat
