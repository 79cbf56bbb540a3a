// Files read by offset and written through buffers, over the raw handles of
// os.h, and the test seams of test_helper.h that os.h meets.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/env.h"
#include "platform/os.h"
#include "platform/test_helper.h"

namespace kivrat {

PlatformHooks& PlatformTestHelper::Hooks() {
  static PlatformHooks hooks;
  return hooks;
}

const char* CallName(Call call) {
  switch (call) {
    case Call::kCreate: return "create";
    case Call::kOpen: return "open";
    case Call::kRead: return "read";
    case Call::kWrite: return "write";
    case Call::kClose: return "close";
    case Call::kDuplicate: return "duplicate";
    case Call::kAllocate: return "allocate";
    case Call::kSync: return "sync";
    case Call::kRemove: return "remove";
    case Call::kDeletable: return "deletable";
    case Call::kRename: return "rename";
    case Call::kExchange: return "exchange";
    case Call::kLock: return "lock";
    case Call::kThreadStart: return "thread start";
    case Call::kInterpreter: return "interpreter";
  }
  return "?";
}

// The name is copied only for a hook: a real run allocates nothing here.
bool os::Injected(Call call, const char* path, std::uint64_t offset, std::size_t size) {
  const PlatformHooks& hooks = PlatformTestHelper::Hooks();
  const auto* bytes = call == Call::kRead ? &hooks.read : call == Call::kWrite ? &hooks.write : nullptr;
  if (!hooks.fail && (bytes == nullptr || !*bytes)) return false;
  const std::string name(path);
  CallError error = hooks.fail ? hooks.fail(call, name) : CallError::kNone;
  if (error == CallError::kNone && bytes != nullptr && *bytes) error = (*bytes)(name, offset, size);
  if (error == CallError::kNone) return false;
  os::SetError(error);
  return true;
}

namespace {

constexpr std::size_t kAlignment = 4096;

// Threads of the platform's own pay only beside a second CPU.
bool HelperThreadsPay() { return UsableCpus() > 1; }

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

bool ReadableFile::Open(const char* path, bool hold) {
  Close();
  path_ = path;
  error_.clear();
  handle_ = hold ? os::OpenHeld(path) : os::OpenForReading(path);
  if (handle_ != os::kNoHandle) return true;
  error_ = os::LastError();
  return false;
}

std::int64_t ReadableFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  const std::int64_t n = handle_ != os::kNoHandle ? os::ReadAt(handle_, offset, data, size, path_.c_str()) : -1;
  if (n < 0) error_ = os::LastError();
  return n;
}

std::int64_t ReadableFile::ReadPiecesAt(std::uint64_t offset, const Piece* pieces, std::size_t count) {
  const std::int64_t n =
      handle_ != os::kNoHandle ? os::ReadPiecesAt(handle_, offset, pieces, count, path_.c_str()) : -1;
  if (n < 0) error_ = os::LastError();
  return n;
}

std::int64_t ReadableFile::Size() const {
  return handle_ == os::kNoHandle ? -1 : os::FileSize(handle_);
}

Kind ReadableFile::kind() const {
  return handle_ == os::kNoHandle ? Kind::kMissing : os::KindOf(handle_);
}

bool ReadableFile::Id(FileId& id) {
  if (handle_ != os::kNoHandle && os::IdOf(handle_, id)) return true;
  error_ = os::LastError();
  return false;
}

void ReadableFile::Close() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::kNoHandle;
}

// ---- StandardInput ----

std::int64_t StandardInput::Read(void* data, std::size_t size) {
  const std::int64_t n = os::ReadStandardInput(data, size, read_);
  if (n < 0) {
    error_ = os::LastError();
  } else {
    read_ += static_cast<std::uint64_t>(n);
  }
  return n;
}

// ---- JobThread ----

// Does the jobs handed to it, one at a time, in order, on a thread of its
// own that holds the signals that would end the process.
class JobThread {
 public:
  // A thread for the jobs on the file `path`, or none when none can be
  // started, for want of memory or of a process slot (or when the test seam
  // says so): the caller then does its jobs itself.
  static std::unique_ptr<JobThread> Start(const std::string& path) {
    try {
      auto job_thread = std::make_unique<JobThread>();
      if (os::Injected(Call::kThreadStart, path.c_str()))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      job_thread->thread_ = std::thread([t = job_thread.get()] { t->Run(); });
      return job_thread;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
  }

  // Ends the thread once its job is done.
  ~JobThread() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the job handed over before, then hands over `job`.
  void Hand(std::function<void()> job) {
    Wait();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      job_ = std::move(job);
    }
    changed_.notify_all();
  }

  // Waits until the job handed over last is done; what it wrote can then
  // be read. What the job threw (memory it could not have) is thrown here,
  // on the caller's thread.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !job_; });
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }

 private:
  void Run() {
    os::HoldSignalsInThisThread();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ || stop_; });
      if (!job_) return;
      lock.unlock();
      std::exception_ptr thrown;
      try {
        job_();
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      thrown_ = std::move(thrown);
      job_ = nullptr;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;  // waiting or being done, or empty
  std::exception_ptr thrown_;  // by the job done last, for Wait()
  bool stop_ = false;
  std::thread thread_;
};

// ---- BackgroundRead ----

BackgroundRead::BackgroundRead() = default;

// The worker ends a read under way before it goes, and before the result
// it writes; what the read threw goes with it.
BackgroundRead::~BackgroundRead() { worker_.reset(); }

bool BackgroundRead::Start(ByteSource& file, std::uint64_t offset, void* data, std::size_t size) {
  if (pending_) Wait();
  if (!worker_ && !no_thread_) {
    worker_ = HelperThreadsPay() ? JobThread::Start(file.Name()) : nullptr;
    no_thread_ = !worker_;
  }
  if (!worker_) return false;
  worker_->Hand([this, &file, offset, data, size] { result_ = file.ReadAt(offset, data, size); });
  pending_ = true;
  offset_ = offset;
  return true;
}

std::int64_t BackgroundRead::Wait() {
  pending_ = false;
  worker_->Wait();
  return result_;
}

// ---- OutputFile ----

OutputFile::OutputFile(std::size_t buffer_size) : block_(buffer_size > 0 ? buffer_size : 1) {
  capacity_ = buffer_size > 0 ? buffer_size : 1;
  buf_ = block_.data();
  stopped_ = true;  // until a file is created
}

OutputFile::~OutputFile() {
  writer_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
}

bool OutputFile::Create(const char* path, bool owner_only) {
  writer_.reset();
  if (handle_ != os::kNoHandle) os::Close(handle_);
  path_ = path;
  handle_ = os::CreateFresh(path, owner_only);
  failed_ = writer_failed_ = no_writer_ = false;
  error_.clear();
  len_ = 0;
  handed_ = 0;
  stopped_ = handle_ == os::kNoHandle;
  if (handle_ != os::kNoHandle) return true;
  failed_ = true;
  error_ = os::LastError();
  return false;
}

void OutputFile::WaitForWriter() {
  if (!writer_) return;
  writer_->Wait();
  if (!writer_failed_ || failed_) return;
  failed_ = true;
  error_ = writer_error_;
}

// Writes `size` bytes that go at offset `at` of the file; false, with the
// reason in `error`, when that fails.
bool OutputFile::WriteBlock(const std::uint8_t* data, std::size_t size, std::uint64_t at, std::string& error) {
  if (os::Write(handle_, data, size, path_.c_str(), at)) return true;
  error = os::LastError();
  return false;
}

// A full buffer goes to the writer, and the one it wrote before takes its
// place. Without a writer thread the buffer is written at once.
void OutputFile::Drain() {
  if (len_ > 0 && !failed_) {
    if (!writer_ && !no_writer_) {
      writer_ = HelperThreadsPay() ? JobThread::Start(path_) : nullptr;
      no_writer_ = !writer_;
      if (writer_) spare_ = AlignedBuffer(capacity_);
    }
    if (!writer_) {
      WriteNow(buf_, len_);
    } else {
      WaitForWriter();
      if (!failed_) {
        writer_->Hand([this, block = buf_, size = len_, at = handed_] {
          writer_failed_ = !WriteBlock(block, size, at, writer_error_);
        });
        handed_ += len_;
        std::swap(block_, spare_);
        buf_ = block_.data();
      }
    }
  }
  len_ = 0;
  stopped_ = failed_;
}

// Writes at once, after whatever the writer still holds.
void OutputFile::WriteNow(const std::uint8_t* data, std::size_t size) {
  WaitForWriter();
  if (failed_) return;
  if (!WriteBlock(data, size, handed_, error_)) {
    failed_ = true;
    return;
  }
  handed_ += size;
}

void OutputFile::Expect(std::uint64_t bytes) {
  if (handle_ == os::kNoHandle || failed_) return;
  if (os::Allocate(handle_, path_.c_str(), bytes) != os::Allocated::kFailed) return;
  failed_ = stopped_ = true;
  error_ = os::LastError();
}

bool OutputFile::Close() { return Close(nullptr, nullptr); }

bool OutputFile::Close(FileId* id, KeptFile* kept) {
  if (handle_ == os::kNoHandle) return false;
  if (len_ > 0) WriteNow(buf_, len_);
  len_ = 0;
  stopped_ = true;
  WaitForWriter();
  writer_.reset();
  // The identity is taken once every byte is written: on the FAT file
  // systems it stands on the size.
  if (!failed_ && id != nullptr && !os::IdOf(handle_, *id)) {
    failed_ = true;
    error_ = os::LastError();
  }
  if (!failed_ && kept != nullptr) {
    // A descriptor that cannot be kept fails only a flush that needs it.
    kept->Release();
    kept->handle_ = os::Duplicate(handle_, path_.c_str());
    kept->path_ = path_;
    kept->error_ = kept->handle_ == os::kNoHandle ? os::LastError() : std::string();
  }
  const bool closed = os::Close(handle_, path_.c_str());
  if (!closed && !failed_) {
    failed_ = true;
    error_ = os::LastError();
  }
  handle_ = os::kNoHandle;
  return !failed_;
}

// ---- KeptFile ----

bool KeptFile::Sync(std::string& error) {
  if (handle_ == os::kNoHandle) {
    error = error_.empty() ? "the file is no longer open" : error_;
    return false;
  }
  if (os::SyncHandle(handle_, path_.c_str())) return true;
  error = os::LastError();
  return false;
}

void KeptFile::Release() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
  handle_ = os::kNoHandle;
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

namespace {

// Puts the reason of the failure just met in `error`, and returns false.
bool Failed(std::string& error) {
  error = os::LastError();
  return false;
}

}  // namespace

std::string OwnerIfAnotherUser(const char* path) {
  std::string owner = os::OwnerIfAnotherUser(path);
  // Where the folder itself denies this user, the owner could not clear
  // the way by deleting the file.
  if (!owner.empty() && os::CanDelete(path) == os::DeleteBar::kFolderDenies) owner.clear();
  return owner;
}

bool RemoveFile(const char* path, std::string& error) {
  return os::Remove(path) || Failed(error);
}

bool CanDelete(const char* path, std::string& why) {
  switch (os::CanDelete(path)) {
    case os::DeleteBar::kNone: return true;
    case os::DeleteBar::kFolder: why = "a folder"; break;
    case os::DeleteBar::kReadOnly: why = "read-only"; break;
    case os::DeleteBar::kFolderDenies: why = "its folder: " + os::LastError(); break;
    case os::DeleteBar::kSticky: why = "another user's file in a folder with the sticky bit"; break;
    case os::DeleteBar::kSystem: why = os::LastError(); break;
  }
  return false;
}

bool RenameFile(const char* from, const char* to, std::string& error) {
  return os::RenameNew(from, to) || Failed(error);
}

bool ReplaceFile(const char* from, const char* to, std::string& error) {
  return os::RenameOver(from, to) || Failed(error);
}

ExchangeResult ExchangeFiles(const char* a, const char* b, std::string& error) {
  const ExchangeResult r = os::ExchangeNames(a, b);
  if (r == ExchangeResult::kFailed) Failed(error);
  return r;
}

int UsableCpus() {
  const auto& hook = PlatformTestHelper::Hooks().usable_cpus;
  return hook ? hook() : os::UsableCpus();
}

bool HasCommandInterpreter() { return os::HasCommandInterpreter(); }

bool RunScript(const char* script, std::string_view bytes, std::string& error) {
  ReadableFile held;
  if (!held.Open(script, true)) {
    error = held.Error();
    return false;
  }
  // One byte more than written, so that a longer file is seen.
  std::string now(bytes.size() + 1, '\0');
  std::size_t got = 0;
  while (got < now.size()) {
    const std::int64_t n = held.ReadAt(got, now.data() + got, now.size() - got);
    if (n < 0) {
      error = held.Error();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (std::string_view(now.data(), got) != bytes) {
    error = "it is no longer the script written";
    return false;
  }
  // The interpreter's start is not reported: the seam can only keep it
  // from starting.
  if (!os::Injected(Call::kInterpreter, script)) os::RunScript(script);
  return true;
}

bool IsTerminal(int fd) { return os::IsTerminal(fd); }

bool TerminalShowsUtf8() { return os::TerminalShowsUtf8(); }

void PrepareProcess() {
  os::OpenStandardDescriptors();
  os::IgnoreWriteSignals();
  os::UseBinaryStandardOutput();
}

bool SyncToDisk(const char* path, std::string& error) {
  if (os::SyncPath(path)) return true;
  error = os::LastError();
  return false;
}

// ---- the folder lock and held signals ----

FolderLock::~FolderLock() {
  if (handle_ != os::kNoHandle) os::UnlockFolder(handle_);
}

bool FolderLock::TryLock(const char* folder, std::int64_t wait_ms) {
  const os::LockResult r = os::LockFolder(folder, wait_ms, handle_);
  busy_ = r == os::LockResult::kBusy;
  if (r == os::LockResult::kFailed) error_ = os::LastError();
  return r == os::LockResult::kLocked;
}

LockHolder FolderLock::Holder(const char* folder) { return os::LockHolderOf(folder); }

namespace {

// The longest try of a limited wait for a folder's lock: where the system
// has no lock with a time limit, a lock freed meanwhile is seen at its end.
constexpr std::int64_t kLockTryMs = 100;

// Milliseconds on the steady clock, or on the test's clock.
std::int64_t Milliseconds() {
  const auto& clock = PlatformTestHelper::Hooks().clock;
  if (clock) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool FolderLock::Wait(const char* folder, std::int64_t seconds) {
  if (seconds < 0) return TryLock(folder, -1);
  // On the test's clock time passes only as the test says: each try is
  // made at once.
  const bool test_clock = static_cast<bool>(PlatformTestHelper::Hooks().clock);
  const std::int64_t end = Milliseconds() + seconds * 1000;
  for (std::int64_t now = Milliseconds(); now < end; now = Milliseconds()) {
    if (TryLock(folder, test_clock ? 0 : std::min(end - now, kLockTryMs))) return true;
    if (!busy_) return false;
  }
  return false;
}

HeldSignals::HeldSignals() { os::HoldSignals(); }

HeldSignals::~HeldSignals() { os::ReleaseSignals(); }

}  // namespace kivrat
