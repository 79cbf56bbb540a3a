// The raw services of os.h on POSIX systems (Linux, macOS).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/batch.h"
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

Handle CreateForWriting(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd < 0 ? kNoHandle : fd;
}

std::int64_t ReadAt(Handle h, std::uint64_t offset, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::pread(Fd(h), data, size, static_cast<off_t>(offset));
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

bool Close(Handle h) { return ::close(Fd(h)) == 0; }

std::int64_t FileSize(Handle h) {
  struct stat st;
  return ::fstat(Fd(h), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

Kind KindOf(Handle h) {
  struct stat st;
  return ::fstat(Fd(h), &st) == 0 ? KindOfMode(st.st_mode) : Kind::kOther;
}

void UseBinaryStandardOutput() {}

std::string LastError() { return std::strerror(errno); }

void SetInjectedError() { errno = EIO; }

Kind KindOf(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return Kind::kMissing;
  return KindOfMode(st.st_mode);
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
