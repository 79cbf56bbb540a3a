// Buffered streams with DOS file semantics over the raw handles of os.h.

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes.h"
#include "platform/env.h"
#include "platform/os.h"

namespace kivrat {
namespace {

// Read buffer of a file that is not mapped.
constexpr std::size_t kReadBufferSize = 256 * 1024;
// A mapped file is read through windows of this size, so that memory use
// stays the same however large the file.
constexpr std::size_t kWindowSize = 1024 * 1024;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kCtrlZ = 0x1A;
// next_stop_ when it must be looked for anew.
constexpr std::size_t kUnknown = ~std::size_t{0};

// The index of the first `byte` in data[from, len), or len.
std::size_t IndexOf(const std::uint8_t* data, std::size_t from, std::size_t len,
                    std::uint8_t byte) {
  return from >= len ? len : from + kivrat::IndexOf(Bytes(data + from, len - from), byte);
}

// The index of the first CR, LF or Ctrl-Z in data[from, len), or len: where
// a span of a text stream stops. One look at the bytes finds any of them.
std::size_t IndexOfStop(const std::uint8_t* data, std::size_t from, std::size_t len) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i ctrl_z = _mm_set1_epi8(static_cast<char>(kCtrlZ));
  const auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                        _mm_cmpeq_epi8(v, ctrl_z));
  };
  // 64 bytes are looked at for each test, and then the 16 that hold the hit.
  for (; i + 64 <= len; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(hits(i), hits(i + 16)),
                                     _mm_or_si128(hits(i + 32), hits(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= len; i += 16) {
    const int hit = _mm_movemask_epi8(hits(i));
    if (hit != 0) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hit)));
  }
#endif
  for (; i < len; ++i)
    if (data[i] == kCr || data[i] == kLf || data[i] == kCtrlZ) return i;
  return len;
}

}  // namespace

// ---- InputFile ----

struct InputFile::Mapping {
  os::View view;
};

InputFile::InputFile() : handle_(os::kNoHandle) {}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const char* path, FileMode mode) {
  Close();
  return Adopt(os::OpenForReading(path), mode);
}

bool InputFile::OpenSame(const InputFile& other) {
  Close();
  return other.handle_ != os::kNoHandle && Adopt(os::Duplicate(other.handle_), other.mode_);
}

bool InputFile::Adopt(std::intptr_t handle, FileMode mode) {
  handle_ = handle;
  if (handle_ == os::kNoHandle) {
    error_ = os::LastError();
    return false;
  }
  mode_ = mode;
  buf_offset_ = 0;
  cur_ = len_ = ctrl_z_ = next_stop_ = 0;
  ctrl_z_at_ = ~std::uint64_t{0};
  at_end_ = failed_ = false;
  error_.clear();
  data_ = nullptr;
  // A regular file is mapped; whatever cannot be mapped (a pipe, an empty
  // file) is read into the buffer instead.
  const std::int64_t size = os::FileSize(handle_);
  if (size > 0) {
    size_ = static_cast<std::uint64_t>(size);
    mapping_ = std::make_unique<Mapping>();
    if (MapWindow(0)) return true;
    mapping_.reset();
    failed_ = false;
    error_.clear();
  }
  if (!buf_) buf_ = std::make_unique<std::uint8_t[]>(kReadBufferSize);
  data_ = buf_.get();
  return true;
}

void InputFile::Close() {
  if (mapping_) os::UnmapView(mapping_->view);
  mapping_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::kNoHandle;
}

void InputFile::Fail() {
  if (!failed_) error_ = os::LastError();
  failed_ = true;
}

void InputFile::FindBreaks() {
  if (mode_ == FileMode::kBinary) {
    ctrl_z_ = next_stop_ = len_;
    return;
  }
  // The first Ctrl-Z is found by Peek(), as it looks for CR and LF, and
  // then known to every later window and pass; a reader of PeekRaw() stops
  // before it and reads on with Peek().
  const std::uint64_t end = buf_offset_ + len_;
  if (ctrl_z_at_ < end) {
    ctrl_z_ = ctrl_z_at_ > buf_offset_ ? static_cast<std::size_t>(ctrl_z_at_ - buf_offset_) : 0;
  } else {
    ctrl_z_ = len_;
  }
  next_stop_ = kUnknown;
}

// Maps the window that holds `offset` and moves there.
bool InputFile::MapWindow(std::uint64_t offset) {
  os::UnmapView(mapping_->view);
  const std::uint64_t start = offset - offset % os::ViewAlignment();
  buf_offset_ = start;
  cur_ = static_cast<std::size_t>(offset - start);
  len_ = 0;
  data_ = nullptr;
  at_end_ = start >= size_;
  if (!at_end_) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowSize, size_ - start));
    if (!os::MapView(handle_, start, n, mapping_->view)) {
      Fail();
      return false;
    }
    data_ = mapping_->view.data;
    len_ = n;
  }
  cur_ = std::min(cur_, len_);
  FindBreaks();
  return true;
}

bool InputFile::Fill() {
  if (at_end_ || failed_ || handle_ == os::kNoHandle) return false;
  if (mapping_) return MapWindow(buf_offset_ + len_) && len_ > 0;
  buf_offset_ += len_;
  cur_ = len_ = 0;
  const std::int64_t n = os::Read(handle_, buf_.get(), kReadBufferSize);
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
    if (cur_ >= ctrl_z_) return {};  // at the end of the data, or moved past it
    if (next_stop_ < cur_ || next_stop_ == kUnknown) {
      next_stop_ = IndexOfStop(data_, cur_, ctrl_z_);
      if (next_stop_ < ctrl_z_ && data_[next_stop_] == kCtrlZ) {  // the end of the data
        ctrl_z_ = next_stop_;
        ctrl_z_at_ = std::min(ctrl_z_at_, buf_offset_ + next_stop_);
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

bool InputFile::Seek(std::uint64_t offset) {
  if (handle_ == os::kNoHandle) return false;
  if (offset >= buf_offset_ && offset - buf_offset_ <= len_) {
    const auto to = static_cast<std::size_t>(offset - buf_offset_);
    // Back before the CR or LF found last, another may stand: Peek()
    // looks for it anew.
    if (mode_ == FileMode::kText && to < cur_) next_stop_ = kUnknown;
    cur_ = to;
    return true;
  }
  if (mapping_) return MapWindow(offset);
  if (!os::SeekTo(handle_, offset)) {
    Fail();
    return false;
  }
  buf_offset_ = offset;
  cur_ = len_ = ctrl_z_ = next_stop_ = 0;
  at_end_ = false;
  return true;
}

std::int64_t InputFile::Size() const {
  return handle_ == os::kNoHandle ? -1 : os::FileSize(handle_);
}

bool InputFile::CanSeek() {
  if (handle_ == os::kNoHandle) return false;
  if (mapping_ || os::SeekTo(handle_, buf_offset_ + len_)) return true;
  Fail();
  return false;
}

// ---- OutputFile ----

// Writes the blocks handed to it, one at a time, in order, on a thread of
// its own.
struct OutputFile::Writer {
  explicit Writer(os::Handle h) : handle(h), thread([this] { Run(); }) {}

  ~Writer() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    thread.join();
  }

  // Waits until the block handed over last is written. False once a write
  // has failed; `error` then says why.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return block == nullptr; });
    return !failed;
  }

  // Hands over a block, which must stay as it is until Wait() returns.
  bool Hand(const std::uint8_t* data, std::size_t n) {
    if (!Wait()) return false;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      block = data;
      size = n;
    }
    changed.notify_all();
    return true;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return block != nullptr || stop; });
      if (block == nullptr) return;
      lock.unlock();
      const bool ok = os::Write(handle, block, size);
      const std::string why = ok ? std::string() : os::LastError();
      lock.lock();
      if (!ok && !failed) {
        failed = true;
        error = why;
      }
      block = nullptr;
      changed.notify_all();
    }
  }

  const os::Handle handle;
  std::mutex mutex;
  std::condition_variable changed;
  const std::uint8_t* block = nullptr;  // being written, or none
  std::size_t size = 0;
  bool stop = false;
  bool failed = false;
  std::string error;
  std::thread thread;  // the last member: it starts once the others are set
};

OutputFile::OutputFile()
    : handle_(os::kNoHandle), buf_(std::make_unique<std::uint8_t[]>(kBufferSize)) {}

OutputFile::~OutputFile() {
  writer_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
}

bool OutputFile::Create(const char* path, FileMode mode) {
  writer_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::CreateForWriting(path);
  failed_ = false;
  error_.clear();
  len_ = 0;
  if (handle_ == os::kNoHandle) {
    error_ = os::LastError();
    return false;
  }
  mode_ = mode;
  return true;
}

void OutputFile::Fail() {
  if (!failed_) error_ = os::LastError();
  failed_ = true;
}

void OutputFile::WaitForWriter() {
  if (!writer_ || writer_->Wait() || failed_) return;
  failed_ = true;
  error_ = writer_->error;
}

// A full buffer goes to the writer, and the one it wrote before takes its
// place.
void OutputFile::Flush() {
  if (len_ > 0 && !failed_ && handle_ != os::kNoHandle) {
    if (!writer_) writer_ = std::make_unique<Writer>(handle_);
    if (!spare_) spare_ = std::make_unique<std::uint8_t[]>(kBufferSize);
    if (writer_->Hand(buf_.get(), len_)) {
      std::swap(buf_, spare_);
    } else {
      WaitForWriter();
    }
  }
  len_ = 0;
}

// Writes at once, after whatever the writer still holds.
void OutputFile::WriteNow(const std::uint8_t* data, std::size_t size) {
  WaitForWriter();
  if (!failed_ && !os::Write(handle_, data, size)) Fail();
}

void OutputFile::WriteVerbatim(const void* bytes, std::size_t size) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  if (failed_ || handle_ == os::kNoHandle) return;
  if (len_ + size > kBufferSize) {
    Flush();
    if (size >= kBufferSize) {
      WriteNow(data, size);
      return;
    }
  }
  std::memcpy(buf_.get() + len_, data, size);
  len_ += size;
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  if (mode_ == FileMode::kBinary) {
    WriteVerbatim(p, size);
    return;
  }
  static constexpr std::uint8_t kLineEnd[2] = {kCr, kLf};
  for (;;) {
    const std::size_t lf = IndexOf(p, 0, size, kLf);
    WriteVerbatim(p, lf);
    if (lf == size) return;
    WriteVerbatim(kLineEnd, 2);
    p += lf + 1;
    size -= lf + 1;
  }
}

bool OutputFile::Close() {
  if (handle_ == os::kNoHandle) return false;
  if (len_ > 0) WriteNow(buf_.get(), len_);
  len_ = 0;
  WaitForWriter();
  writer_.reset();
  if (!os::Close(handle_)) Fail();
  handle_ = os::kNoHandle;
  return !failed_;
}

std::uint64_t FirstLineFrom(InputFile& sp, std::uint64_t offset) {
  if (offset == 0) return 0;
  if (!sp.Seek(offset - 1)) return kNoLimit;
  for (auto s = sp.PeekRaw(); !s.empty(); s = sp.PeekRaw()) {
    const std::size_t lf = kivrat::IndexOf(s, kLf);
    if (lf < s.size()) return sp.Tell() + lf + 1;
    sp.Skip(s.size());
  }
  return kNoLimit;
}

// ---- names and the command interpreter ----

bool IsFile(const char* path) { return os::KindOf(path) == os::Kind::kFile; }

bool Exists(const char* path) { return os::KindOf(path) != os::Kind::kMissing; }

bool SameFile(const char* a, const char* b) { return os::SameFile(a, b); }

bool RemoveFile(const char* path) { return os::Remove(path); }

void RunScript(const char* script) { os::RunScript(script); }

void UseBinaryStandardOutput() { os::UseBinaryStandardOutput(); }

}  // namespace kivrat
