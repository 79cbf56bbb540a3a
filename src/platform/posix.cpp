// The raw services of os.h on POSIX systems (Linux, macOS, FreeBSD). Each
// system call that a test seam can make fail asks Injected() right before
// it. What one system alone has stands behind a guard of that system, with
// what the others do in its place.

#include <fcntl.h>
#include <langinfo.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/uio.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#elif defined(__FreeBSD__)
#include <sys/param.h>
#include <sys/cpuset.h>
#endif

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os.h"

namespace kivrat::os {
namespace {

int Fd(Handle h) { return static_cast<int>(h); }

Kind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kFile;
  if (S_ISDIR(mode)) return Kind::kDirectory;
  if (S_ISCHR(mode)) return Kind::kCharacterDevice;
  if (S_ISBLK(mode)) return Kind::kBlockDevice;
  if (S_ISFIFO(mode)) return Kind::kFifo;
  if (S_ISSOCK(mode)) return Kind::kSocket;
  return Kind::kOther;
}

}  // namespace

Handle OpenForReading(const char* path) {
  // O_NONBLOCK keeps a FIFO without a writer from holding the open; it is
  // cleared again once the descriptor is ours.
  const int fd = Injected(Call::kOpen, path) ? -1 : ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kNoHandle;
  struct stat st;
  const int err = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return kNoHandle;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Handle OpenHeld(const char* path) { return OpenForReading(path); }

// The seam meets a create at its first call, the removal of what stands
// under the name, which is what fails for another user's file in a folder
// with the sticky bit.
Handle CreateFresh(const char* path, bool owner_only) {
  if ((Injected(Call::kCreate, path) || ::unlink(path) != 0) && errno != ENOENT) return kNoHandle;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0666);
  return fd < 0 ? kNoHandle : fd;
}

std::int64_t ReadAt(Handle h, std::uint64_t offset, void* data, std::size_t size, const char* path) {
  for (;;) {
    const ssize_t n =
        Injected(Call::kRead, path, offset, size) ? -1 : ::pread(Fd(h), data, size, static_cast<off_t>(offset));
    if (n >= 0 || errno != EINTR) return n;
  }
}

#if !defined(__EMSCRIPTEN__)
namespace {

// Pieces given to one call of preadv() at most.
constexpr std::size_t kPiecesPerCall = 64;

// The pieces of pieces[0, count) that one call fills, the first from its
// byte `skip` on, at io[0, return value); their bytes in `want`.
std::size_t Gather(const Piece* pieces, std::size_t count, std::size_t skip, iovec* io, std::size_t& want) {
  std::size_t n = 0;
  want = 0;
  for (; n < count && n < kPiecesPerCall; ++n) {
    const std::size_t from = n == 0 ? skip : 0;
    io[n] = {static_cast<std::uint8_t*>(pieces[n].data) + from, pieces[n].size - from};
    want += io[n].iov_len;
  }
  return n;
}

}  // namespace
#endif

std::int64_t ReadPiecesAt(Handle h, std::uint64_t offset, const Piece* pieces, std::size_t count, const char* path) {
#if defined(__EMSCRIPTEN__)
  // Emscripten's file layer has no preadv().
  const auto read = [h, path](std::uint64_t at, void* data, std::size_t size) { return ReadAt(h, at, data, size, path); };
  return ReadPiecesInTurn(read, offset, pieces, count);
#else
  iovec io[kPiecesPerCall];
  std::uint64_t done = 0;
  std::size_t i = 0, skip = 0;  // the first piece not yet full, and its bytes read
  while (i < count) {
    std::size_t want = 0;
    const std::size_t n = Gather(pieces + i, count - i, skip, io, want);
    ssize_t got = 0;
    if (want > 0) {
      got = Injected(Call::kRead, path, offset + done, want)
                ? -1
                : ::preadv(Fd(h), io, static_cast<int>(n), static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return got < 0 ? -1 : static_cast<std::int64_t>(done);
    }
    done += static_cast<std::uint64_t>(got);
    // Past the pieces that are full now, to the bytes read of the next.
    auto left = static_cast<std::size_t>(got);
    for (; i < count && pieces[i].size - skip <= left; ++i, skip = 0) left -= pieces[i].size - skip;
    skip += left;
  }
  return static_cast<std::int64_t>(done);
#endif
}

std::int64_t ReadStandardInput(void* data, std::size_t size, std::uint64_t at) {
  for (;;) {
    const ssize_t n = Injected(Call::kRead, "-", at, size) ? -1 : ::read(STDIN_FILENO, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool Write(Handle h, const void* data, std::size_t size, const char* path, std::uint64_t at) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = Injected(Call::kWrite, path, at, size) ? -1 : ::write(Fd(h), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A close that fails has closed the descriptor all the same.
bool Close(Handle h, const char* path) {
  const bool injected = path != nullptr && Injected(Call::kClose, path);
  const int err = errno;
  const bool closed = ::close(Fd(h)) == 0;
  if (!injected) return closed;
  errno = err;
  return false;
}

// dup() and then close-on-exec: not every system's file layer takes
// F_DUPFD_CLOEXEC (emscripten's over node does not). No other program is
// ever started here, so the flag set after cannot leak the descriptor.
Handle Duplicate(Handle h, const char* path) {
  const int fd = Injected(Call::kDuplicate, path) ? -1 : ::dup(Fd(h));
  if (fd < 0) return kNoHandle;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

namespace {

// Whether a call with a flag or a request failed for want of the call, the
// flag or the request, with nothing changed: a kernel without the call says
// ENOSYS, a file system without the flag EINVAL, or ENOTSUP on some, as
// macOS does (Linux's EOPNOTSUPP is the same code; macOS's is another).
bool CallRefused() {
#if EOPNOTSUPP != ENOTSUP
  if (errno == EOPNOTSUPP) return true;
#endif
  return errno == EINVAL || errno == ENOSYS || errno == ENOTSUP;
}

// Flushes the open file or folder `fd` to stable storage. On macOS fsync()
// only hands the data to the drive, which may keep it in its own cache;
// F_FULLFSYNC has the drive write it out. A file system or device that
// refuses that request (some network and external ones; ENOTTY from a
// device) gets fsync(), all that it has, which the seam meets a second
// time; any other failure is the flush's.
bool Flush(int fd, const char* path) {
#if defined(__APPLE__)
  if (!Injected(Call::kSync, path) && ::fcntl(fd, F_FULLFSYNC) != -1) return true;
  if (errno != ENOTTY && !CallRefused()) return false;
#endif
  return !Injected(Call::kSync, path) && ::fsync(fd) == 0;
}

}  // namespace

bool SyncPath(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = Flush(fd, path);
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

bool SyncHandle(Handle h, const char* path) { return Flush(Fd(h), path); }

Allocated Allocate(Handle h, const char* path, std::uint64_t bytes) {
  if (Injected(Call::kAllocate, path, 0, static_cast<std::size_t>(bytes))) return Allocated::kFailed;
#if defined(__linux__)
  if (bytes == 0) return Allocated::kDone;
  if (::fallocate(Fd(h), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0) return Allocated::kDone;
  return CallRefused() ? Allocated::kUnsupported : Allocated::kFailed;
#else
  (void)h;
  return Allocated::kUnsupported;
#endif
}

bool IdOf(Handle h, FileId& id) {
  struct stat st;
  if (::fstat(Fd(h), &st) != 0) return false;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

std::int64_t FileSize(Handle h) {
  struct stat st;
  return ::fstat(Fd(h), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

Kind KindOf(Handle h) {
  struct stat st;
  return ::fstat(Fd(h), &st) == 0 ? KindOfMode(st.st_mode) : Kind::kOther;
}

void UseBinaryStandardOutput() {}

#if defined(__EMSCRIPTEN__)
// Emscripten's isatty() takes every standard stream for a terminal; node's
// own test tells.
EM_JS(int, NodeIsTerminal, (int fd), { return require('tty').isatty(fd) ? 1 : 0; });
bool IsTerminal(int fd) { return NodeIsTerminal(fd) == 1; }
#else
bool IsTerminal(int fd) { return ::isatty(fd) == 1; }
#endif

// The user's locale is taken for its character set alone, and the "C"
// locale put back: nothing else of the program reads by a locale.
bool TerminalShowsUtf8() {
  const char* set = std::setlocale(LC_CTYPE, "");
  bool utf8 = false;
  if (set != nullptr) {
    const char* codeset = ::nl_langinfo(CODESET);
    utf8 = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
  }
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// With SIGXFSZ ignored, a write past the limit fails with EFBIG on whichever
// thread makes it, one that holds the signal or not.
void IgnoreWriteSignals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Waits `ms` milliseconds, signals or not.
void Pause(std::int64_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The name of the user `uid`, or its number where it has none.
std::string UserName(uid_t uid) {
  std::string buffer(1024, '\0');
  for (;;) {
    passwd entry;
    passwd* found = nullptr;
    const int err = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (err == 0 && found != nullptr) return found->pw_name;
    if (err != ERANGE || buffer.size() >= (1u << 20)) return std::to_string(uid);
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

LockResult LockFolder(const char* path, std::int64_t wait_ms, Handle& lock) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LockResult::kFailed;
  bool again = wait_ms > 0;
  for (;;) {
    if (!Injected(Call::kLock, path) && ::flock(fd, LOCK_EX | (wait_ms < 0 ? 0 : LOCK_NB)) == 0) {
      lock = fd;
      return LockResult::kLocked;
    }
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK && again) {
      again = false;
      Pause(wait_ms);
      continue;
    }
    const int err = errno;
    ::close(fd);
    errno = err;
    return err == EWOULDBLOCK ? LockResult::kBusy : LockResult::kFailed;
  }
}

LockHolder LockHolderOf(const char* path) {
  LockHolder holder;
#if defined(__linux__)
  struct stat folder;
  if (::stat(path, &folder) != 0) return holder;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return holder;
  // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10953186 0 EOF": the process, and
  // the device (major and minor in hexadecimal) and inode of the file. A
  // process that waits for the lock has a line of its own, with "->"
  // before the kind.
  char line[256];
  while (std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16];
    long long pid = 0;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(line, "%*[^:]: %15s %*s %*s %lld %x:%x:%llu", kind, &pid, &major_number, &minor_number, &inode) ==
            5 &&
        std::strcmp(kind, "FLOCK") == 0 && major_number == major(folder.st_dev) &&
        minor_number == minor(folder.st_dev) && inode == folder.st_ino && pid > 0) {
      holder.pid = pid;
      break;
    }
  }
  std::fclose(locks);
  struct stat process;
  if (holder.pid > 0 && ::stat(("/proc/" + std::to_string(holder.pid)).c_str(), &process) == 0)
    holder.user = UserName(process.st_uid);
#else
  (void)path;
#endif
  return holder;
}

std::string OwnerIfAnotherUser(const char* path) {
  struct stat file;
  if (::lstat(path, &file) != 0 || file.st_uid == ::geteuid()) return std::string();
  return UserName(file.st_uid);
}

void UnlockFolder(Handle lock) { ::close(Fd(lock)); }

namespace {

// Every signal that can be held (SIGKILL and SIGSTOP cannot), those that
// would end the process among them: HUP, INT, QUIT, TERM, USR1, USR2, ALRM,
// VTALRM, PROF, XCPU, IO, PWR, ABRT sent by another process, the real-time
// ones; PIPE and XFSZ too, which the process set up by PrepareProcess()
// ignores. Not the faults of the program itself, which the system raises at
// the instruction that met them and which must end it at once.
sigset_t HeldSet() {
  sigset_t set;
  sigfillset(&set);
  for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&set, sig);
  return set;
}

sigset_t held_before;  // the mask before HoldSignals()

}  // namespace

void HoldSignals() {
  const sigset_t set = HeldSet();
  ::pthread_sigmask(SIG_BLOCK, &set, &held_before);
}

void ReleaseSignals() { ::pthread_sigmask(SIG_SETMASK, &held_before, nullptr); }

void HoldSignalsInThisThread() {
  const sigset_t set = HeldSet();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::string LastError() { return std::strerror(errno); }

void SetError(CallError error) {
  switch (error) {
    case CallError::kNone: errno = 0; return;
    case CallError::kIo: errno = EIO; return;
    case CallError::kNoSpace: errno = ENOSPC; return;
    case CallError::kAccess: errno = EACCES; return;
    case CallError::kPermission: errno = EPERM; return;
    case CallError::kCrossDevice: errno = EXDEV; return;
    case CallError::kUnsupported: errno = EINVAL; return;
    case CallError::kNoSuchCall: errno = ENOSYS; return;
    case CallError::kNotSupported: errno = ENOTSUP; return;
    case CallError::kExists: errno = EEXIST; return;
    case CallError::kTooLarge: errno = EFBIG; return;
  }
}

Kind KindOf(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0) return Kind::kMissing;
  return KindOfMode(st.st_mode);
}

bool IdOf(const char* path, FileId& id) {
  struct stat st;
  if (::stat(path, &st) != 0) return false;
  id.volume = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// Names and arguments are bytes here, taken as they are.
bool InEightBitCodePage(const char* text, std::string& bytes) {
  bytes = text;
  return true;
}

bool InScriptCodePage(const char* text, std::string& bytes, unsigned& code_page) {
  bytes = text;
  code_page = 0;
  return true;
}

std::string FullPath(const char* path) {
  if (path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return std::string();
  return std::string(cwd) + "/" + path;
}

bool ChangeFolder(const char* path) { return ::chdir(path) == 0; }

namespace {

// Whether the process may delete another user's file in a folder with the
// sticky bit: on Linux the capability CAP_FOWNER, elsewhere the super-user.
bool MayOverrideSticky() {
#if defined(__linux__)
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[2] = {};
  if (::syscall(SYS_capget, &header, caps) == 0) return (caps[CAP_FOWNER / 32].effective >> (CAP_FOWNER % 32)) & 1u;
#endif
  return ::geteuid() == 0;
}

}  // namespace

DeleteBar CanDelete(const char* path) {
  struct stat file;
  if (Injected(Call::kDeletable, path) || ::lstat(path, &file) != 0)
    return errno == ENOENT ? DeleteBar::kNone : DeleteBar::kSystem;
  if (S_ISDIR(file.st_mode)) return DeleteBar::kFolder;
  const char* slash = std::strrchr(path, '/');
  const std::string folder = slash == nullptr ? "." : slash == path ? "/" : std::string(path, slash);
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return DeleteBar::kSystem;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return DeleteBar::kFolderDenies;
  const uid_t user = ::geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && file.st_uid != user && dir.st_uid != user && !MayOverrideSticky())
    return DeleteBar::kSticky;
  return DeleteBar::kNone;
}

bool Remove(const char* path) { return (!Injected(Call::kRemove, path) && ::unlink(path) == 0) || errno == ENOENT; }

namespace {

#if defined(__linux__) && defined(SYS_renameat2)
// renameat2() through the system call itself: the C library's wrapper came
// years after the call.
bool RenameWithFlags(Call call, const char* from, const char* to, unsigned flags) {
  return !Injected(call, from) && ::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, flags) == 0;
}
constexpr unsigned kNoReplace = 1u << 0;  // RENAME_NOREPLACE
constexpr unsigned kExchange = 1u << 1;   // RENAME_EXCHANGE
#elif defined(__APPLE__) && defined(RENAME_SWAP) && defined(RENAME_EXCL)
bool RenameWithFlags(Call call, const char* from, const char* to, unsigned flags) {
  return !Injected(call, from) && ::renamex_np(from, to, flags) == 0;
}
constexpr unsigned kNoReplace = RENAME_EXCL;
constexpr unsigned kExchange = RENAME_SWAP;
#else
// No such call on this system (FreeBSD's rename has no flags): it is
// refused as a kernel without it refuses it, after the seam, so that what
// follows a failed call is the same on every system.
bool RenameWithFlags(Call call, const char* from, const char*, unsigned) {
  if (!Injected(call, from)) errno = ENOSYS;
  return false;
}
constexpr unsigned kNoReplace = 0;
constexpr unsigned kExchange = 0;
#endif

}  // namespace

bool RenameNew(const char* from, const char* to) {
  if (RenameWithFlags(Call::kRename, from, to, kNoReplace)) return true;
  if (!CallRefused()) return false;
  // Without the call: the name is looked at, then given, and another
  // program could take it in between.
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return !Injected(Call::kRename, from) && ::rename(from, to) == 0;
}

bool RenameOver(const char* from, const char* to) { return !Injected(Call::kRename, from) && ::rename(from, to) == 0; }

ExchangeResult ExchangeNames(const char* a, const char* b) {
  if (RenameWithFlags(Call::kExchange, a, b, kExchange)) return ExchangeResult::kDone;
  return CallRefused() ? ExchangeResult::kUnsupported : ExchangeResult::kFailed;
}

// There is no DOS command interpreter here, and no shell or other program
// is started for a script.
bool HasCommandInterpreter() { return false; }

void RunScript(const char*) {}

// Linux and FreeBSD tell the CPUs of this thread's affinity mask, which the
// threads it starts take too; macOS has no such mask, and there, as where
// the mask cannot be read, every CPU online counts.
int UsableCpus() {
#if defined(__linux__)
  cpu_set_t cpus;
  if (::sched_getaffinity(0, sizeof cpus, &cpus) == 0) return CPU_COUNT(&cpus);
#elif defined(__FreeBSD__)
  cpuset_t cpus;
  // The thread -1: this one.
  if (::cpuset_getaffinity(CPU_LEVEL_WHICH, CPU_WHICH_TID, static_cast<id_t>(-1), sizeof cpus, &cpus) == 0)
    return CPU_COUNT(&cpus);
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 1 ? static_cast<int>(online) : 1;
}

}  // namespace kivrat::os
