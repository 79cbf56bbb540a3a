// Files read by offset and written through buffers, over the raw handles of
// os.h, with the test seams of test_helper.h.

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/env.h"
#include "platform/os.h"
#include "platform/test_helper.h"

namespace kivrat {

PlatformHooks& PlatformTestHelper::Hooks() {
  static PlatformHooks hooks;
  return hooks;
}

namespace {

constexpr std::size_t kAlignment = 4096;

bool Injected(const std::function<bool(const std::string&, std::uint64_t, std::size_t)>& hook,
              const std::string& path, std::uint64_t offset, std::size_t size) {
  if (!hook || !hook(path, offset, size)) return false;
  os::SetInjectedError();
  return true;
}

}  // namespace

// ---- AlignedBuffer ----

namespace {

// The blocks of buffers that went, for the buffers made after them.
struct KeptBlocks {
  static constexpr int kMost = 4;
  std::mutex mutex;
  std::uint8_t* data[kMost] = {};
  std::size_t size[kMost] = {};
  int oldest = 0;  // the place to take when none is free

  static KeptBlocks& Get() {
    static KeptBlocks* kept = new KeptBlocks;  // lives as long as the process
    return *kept;
  }
};

}  // namespace

AlignedBuffer::AlignedBuffer(std::size_t size) {
  if (size == 0) return;
  KeptBlocks& kept = KeptBlocks::Get();
  {
    // The smallest block kept that holds `size` bytes.
    const std::lock_guard<std::mutex> lock(kept.mutex);
    int best = -1;
    for (int i = 0; i < KeptBlocks::kMost; ++i) {
      if (kept.data[i] != nullptr && kept.size[i] >= size && (best < 0 || kept.size[i] < kept.size[best])) best = i;
    }
    if (best >= 0) {
      data_ = kept.data[best];
      size_ = kept.size[best];
      kept.data[best] = nullptr;
      return;
    }
  }
  data_ = static_cast<std::uint8_t*>(::operator new[](size, std::align_val_t{kAlignment}));
  size_ = size;
}

AlignedBuffer::~AlignedBuffer() {
  if (data_ == nullptr) return;
  KeptBlocks& kept = KeptBlocks::Get();
  std::uint8_t* dropped = data_;
  {
    // The block goes in a free place, or else in place of the kept ones in
    // turn.
    const std::lock_guard<std::mutex> lock(kept.mutex);
    int place = kept.oldest;
    for (int i = 0; i < KeptBlocks::kMost; ++i) {
      if (kept.data[i] == nullptr) place = i;
    }
    if (place == kept.oldest) kept.oldest = (kept.oldest + 1) % KeptBlocks::kMost;
    std::swap(dropped, kept.data[place]);
    kept.size[place] = size_;
  }
  if (dropped != nullptr) ::operator delete[](dropped, std::align_val_t{kAlignment});
}

// ---- ReadableFile ----

bool ReadableFile::Open(const char* path) {
  Close();
  path_ = path;
  error_.clear();
  handle_ = os::OpenForReading(path);
  if (handle_ != os::kNoHandle) return true;
  error_ = os::LastError();
  return false;
}

std::int64_t ReadableFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  std::int64_t n = -1;
  if (handle_ != os::kNoHandle && !Injected(PlatformTestHelper::Hooks().read, path_, offset, size))
    n = os::ReadAt(handle_, offset, data, size);
  if (n < 0) error_ = os::LastError();
  return n;
}

std::int64_t ReadableFile::Size() const {
  return handle_ == os::kNoHandle ? -1 : os::FileSize(handle_);
}

Kind ReadableFile::kind() const {
  return handle_ == os::kNoHandle ? Kind::kMissing : os::KindOf(handle_);
}

void ReadableFile::Close() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::kNoHandle;
}

// ---- BackgroundRead ----

struct BackgroundRead::Worker {
  ~Worker() {
    if (!thread.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    thread.join();
  }

  void Run() {
    os::HoldSignalsInThisThread();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return asked || stop; });
      if (!asked) return;
      lock.unlock();
      const std::int64_t n = file->ReadAt(offset, data, size);
      lock.lock();
      result = n;
      asked = false;
      done = true;
      changed.notify_all();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  ReadableFile* file = nullptr;
  std::uint64_t offset = 0;
  void* data = nullptr;
  std::size_t size = 0;
  bool asked = false;  // a read waits for the thread
  bool done = false;   // a read's result waits for the caller
  std::int64_t result = 0;
  bool stop = false;
  std::thread thread;
};

BackgroundRead::BackgroundRead() = default;

BackgroundRead::~BackgroundRead() {
  if (pending_) Wait();
}

bool BackgroundRead::Start(ReadableFile& file, std::uint64_t offset, void* data, std::size_t size) {
  if (pending_) Wait();
  if (!worker_ && !no_thread_) {
    auto worker = std::make_unique<Worker>();
    const auto& hook = PlatformTestHelper::Hooks().start_thread;
    try {
      if (!hook || !hook()) {
        worker->thread = std::thread([w = worker.get()] { w->Run(); });
        worker_ = std::move(worker);
      }
    } catch (const std::system_error&) {
    }
    no_thread_ = !worker_;
  }
  if (!worker_) return false;
  {
    const std::lock_guard<std::mutex> lock(worker_->mutex);
    worker_->file = &file;
    worker_->offset = offset;
    worker_->data = data;
    worker_->size = size;
    worker_->asked = true;
    worker_->done = false;
  }
  worker_->changed.notify_all();
  pending_ = true;
  offset_ = offset;
  return true;
}

std::int64_t BackgroundRead::Wait() {
  std::unique_lock<std::mutex> lock(worker_->mutex);
  worker_->changed.wait(lock, [this] { return worker_->done; });
  worker_->done = false;
  pending_ = false;
  return worker_->result;
}

// ---- OutputFile ----

// Writes the blocks handed to it, one at a time, in order, on a thread of
// its own.
struct OutputFile::Writer {
  Writer(os::Handle h, const std::string& p) : handle(h), path(p) {}

  ~Writer() {
    if (!thread.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    thread.join();
  }

  // Starts the thread; false when it cannot be started, and the writes are
  // then done by the caller.
  bool Start() {
    if (PlatformTestHelper::Hooks().start_thread && PlatformTestHelper::Hooks().start_thread()) return false;
    try {
      thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Waits until the block handed over last is written. False once a write
  // has failed; `error` then says why.
  bool Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return block == nullptr; });
    return !failed;
  }

  // Hands over a block, which must stay as it is until Wait() returns.
  bool Hand(const std::uint8_t* data, std::size_t n, std::uint64_t at) {
    if (!Wait()) return false;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      block = data;
      size = n;
      offset = at;
    }
    changed.notify_all();
    return true;
  }

  void Run() {
    os::HoldSignalsInThisThread();
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return block != nullptr || stop; });
      if (block == nullptr) return;
      lock.unlock();
      const bool ok = !Injected(PlatformTestHelper::Hooks().write, path, offset, size) &&
                      os::Write(handle, block, size);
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
  const std::string path;
  std::mutex mutex;
  std::condition_variable changed;
  const std::uint8_t* block = nullptr;  // being written, or none
  std::size_t size = 0;
  std::uint64_t offset = 0;
  bool stop = false;
  bool failed = false;
  std::string error;
  std::thread thread;
};

OutputFile::OutputFile(std::size_t buffer_size)
    : capacity_(buffer_size > 0 ? buffer_size : 1),
      buf_(capacity_) {}

OutputFile::~OutputFile() {
  writer_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
}

bool OutputFile::Create(const char* path) {
  writer_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
  path_ = path;
  handle_ = os::CreateFresh(path);
  failed_ = false;
  error_.clear();
  len_ = 0;
  handed_ = 0;
  if (handle_ != os::kNoHandle) return true;
  failed_ = true;
  error_ = os::LastError();
  return false;
}

void OutputFile::WaitForWriter() {
  if (!writer_ || writer_->Wait() || failed_) return;
  failed_ = true;
  error_ = writer_->error;
}

// A full buffer goes to the writer, and the one it wrote before takes its
// place. Without a writer thread the buffer is written at once.
void OutputFile::Flush() {
  if (len_ > 0 && !failed_) {
    if (!writer_) {
      writer_ = std::make_unique<Writer>(handle_, path_);
      if (writer_->Start()) {
        spare_ = AlignedBuffer(capacity_);
      } else {
        writer_.reset();
      }
    }
    if (!writer_) {
      WriteNow(buf_.data(), len_);
    } else if (writer_->Hand(buf_.data(), len_, handed_)) {
      handed_ += len_;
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
  if (failed_) return;
  if (Injected(PlatformTestHelper::Hooks().write, path_, handed_, size) || !os::Write(handle_, data, size)) {
    failed_ = true;
    error_ = os::LastError();
    return;
  }
  handed_ += size;
}

void OutputFile::Write(const void* bytes, std::size_t size) {
  const auto* data = static_cast<const std::uint8_t*>(bytes);
  if (failed_ || handle_ == os::kNoHandle) return;
  while (len_ + size > capacity_) {
    const std::size_t part = capacity_ - len_;
    std::memcpy(buf_.data() + len_, data, part);
    len_ += part;
    data += part;
    size -= part;
    Flush();
    if (failed_) return;
  }
  std::memcpy(buf_.data() + len_, data, size);
  len_ += size;
}

bool OutputFile::Close() {
  if (handle_ == os::kNoHandle) return false;
  if (len_ > 0) WriteNow(buf_.data(), len_);
  len_ = 0;
  WaitForWriter();
  writer_.reset();
  if (!os::Close(handle_) && !failed_) {
    failed_ = true;
    error_ = os::LastError();
  }
  handle_ = os::kNoHandle;
  return !failed_;
}

// ---- names and the command interpreter ----

std::string FullPath(const char* path) { return os::FullPath(path); }

bool ChangeFolder(const char* folder, std::string& error) {
  if (os::ChangeFolder(folder)) return true;
  error = os::LastError();
  return false;
}

bool IsFile(const char* path) { return os::KindOf(path) == Kind::kFile; }

bool Exists(const char* path) { return os::KindOf(path) != Kind::kMissing; }

bool IdOf(const char* path, FileId& id) { return os::IdOf(path, id); }

bool SameFile(const char* a, const char* b) {
  FileId ia, ib;
  return os::IdOf(a, ia) && os::IdOf(b, ib) && ia == ib;
}

bool InEightBitCodePage(const char* text, std::string& bytes) { return os::InEightBitCodePage(text, bytes); }

bool InScriptCodePage(const char* text, std::string& bytes, unsigned& code_page) {
  return os::InScriptCodePage(text, bytes, code_page);
}

bool RemoveFile(const char* path) {
  if (PlatformTestHelper::Hooks().remove) PlatformTestHelper::Hooks().remove(path);
  return os::Remove(path);
}

bool RenameFile(const char* from, const char* to) { return os::RenameNew(from, to); }

bool HasCommandInterpreter() { return os::HasCommandInterpreter(); }

void RunScript(const char* script) { os::RunScript(script); }

void PrepareProcess() {
  os::OpenStandardDescriptors();
  os::IgnoreBrokenPipe();
  os::UseBinaryStandardOutput();
}

bool SyncToDisk(const char* path, std::string& error) {
  const auto& hook = PlatformTestHelper::Hooks().sync;
  if (hook && hook(path)) {
    os::SetInjectedError();
  } else if (os::SyncPath(path)) {
    return true;
  }
  error = os::LastError();
  return false;
}

// ---- the folder lock and held signals ----

FolderLock::~FolderLock() {
  if (handle_ != os::kNoHandle) os::UnlockFolder(handle_);
}

bool FolderLock::TryLock(const char* folder, bool wait) {
  const os::LockResult r = os::LockFolder(folder, wait, handle_);
  busy_ = r == os::LockResult::kBusy;
  if (r == os::LockResult::kFailed) error_ = os::LastError();
  return r == os::LockResult::kLocked;
}

HeldSignals::HeldSignals() { os::HoldSignals(); }

HeldSignals::~HeldSignals() { os::ReleaseSignals(); }

}  // namespace kivrat
