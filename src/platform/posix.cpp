// The raw services of os.h on POSIX systems (Linux, macOS).

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/batch.h"
#include "platform/os.h"

namespace kivrat::os {
namespace {

int Fd(Handle h) { return static_cast<int>(h); }

}  // namespace

Handle OpenForReading(const char* path) {
  // O_NONBLOCK keeps a FIFO without a writer from holding the open; it is
  // cleared again once the descriptor is ours.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

Handle Duplicate(Handle h) {
  const int fd = ::fcntl(Fd(h), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? kNoHandle : fd;
}

Handle CreateForWriting(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kNoHandle : fd;
}

std::int64_t Read(Handle h, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(Fd(h), data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

bool Write(Handle h, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(Fd(h), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool SeekTo(Handle h, std::uint64_t offset) {
  return ::lseek(Fd(h), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool Close(Handle h) { return ::close(Fd(h)) == 0; }

std::int64_t FileSize(Handle h) {
  struct stat st;
  return ::fstat(Fd(h), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

namespace {

// A mapped file that fails to read (an I/O error) or that another program
// cuts short while it is read raises SIGBUS where the bytes are touched.
// The run cannot go on, and must not end looking like a success.
void OnBusError(int) {
  static const char kMessage[] = "Read error: a file failed or was cut short while it was read\n";
  [[maybe_unused]] const ssize_t n = ::write(1, kMessage, sizeof kMessage - 1);
  ::_exit(1);
}

void CatchBusErrors() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action = {};
  action.sa_handler = OnBusError;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

std::size_t ViewAlignment() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

bool MapView(Handle h, std::uint64_t offset, std::size_t size, View& view) {
  CatchBusErrors();
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, Fd(h), static_cast<off_t>(offset));
  if (p == MAP_FAILED) return false;
  view.base = p;
  view.data = static_cast<const std::uint8_t*>(p);
  view.size = size;
  return true;
}

void UnmapView(View& view) {
  if (view.base != nullptr) ::munmap(view.base, view.size);
  view = View();
}

void UseBinaryStandardOutput() {}

std::string LastError() { return std::strerror(errno); }

Kind KindOf(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return Kind::kMissing;
  return S_ISREG(st.st_mode) ? Kind::kFile : Kind::kOther;
}

bool SameFile(const char* a, const char* b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool Remove(const char* path) { return ::unlink(path) == 0 || errno == ENOENT; }

bool RenameNew(const char* from, const char* to) {
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from, to) == 0;
}

// There is no DOS command interpreter here: the script's few commands are
// carried out by the batch runner, and no shell or other program is started.
void RunScript(const char* script) { RunBatch(script); }

}  // namespace kivrat::os
