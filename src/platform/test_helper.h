// Seams of the platform layer for tests, in the manner of a system-call
// override table: each hook, when set, is asked at the system call of the
// operation it names, right before it, and may make that call fail with the
// error it chooses, as the system would; the layer then goes on as after
// the system's own failure, through its own decisions (a call the system
// lacks, a retry, a fallback). So every failure can be produced at will.
// None is set in a real run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kivrat {

// The kinds of call of the OS layer that a test can make fail.
enum class Call {
  kCreate,       // a file created anew for writing
  kOpen,         // a file opened for reading
  kRead,         // a read of an open file
  kWrite,        // a write to an output file, on whichever thread writes it
  kClose,        // an output file closed
  kDuplicate,    // a second descriptor of an output file kept, for a later flush
  kAllocate,     // the room of an output file taken on disk before it is written
  kSync,         // a file or folder flushed to stable storage (a second time where macOS's flush past the drive's cache is refused)
  kRemove,       // a file removed by name
  kDeletable,    // whether a file may be removed, looked up
  kRename,       // a file given a new name (a second time where the call that never replaces is refused)
  kExchange,     // the files under two names swapped in one step
  kLock,         // a folder locked
  kThreadStart,  // a thread started to read or write the file named
  kInterpreter,  // the command interpreter started on a script
};

// The kind's name, for a test's trace: "create", "open", ...
const char* CallName(Call call);

// The errors that a test can make a call fail with. Each system sets its
// own code for one (an errno value, a Windows error), so that the reason
// reads in the system's words.
enum class CallError {
  kNone,          // no failure: the call is made
  kIo,            // an input/output error (EIO)
  kNoSpace,       // no space left on the device (ENOSPC)
  kAccess,        // permission denied (EACCES)
  kPermission,    // an operation not permitted (EPERM)
  kCrossDevice,   // the two names are on two file systems (EXDEV)
  kUnsupported,   // the call refused for a flag that the file system lacks (EINVAL)
  kNoSuchCall,    // a kernel without the call (ENOSYS)
  kNotSupported,  // an operation that the file system does not support (ENOTSUP, EOPNOTSUPP)
  kExists,        // the name is taken (EEXIST)
  kTooLarge,      // past the largest file the process may write (EFBIG)
};

struct PlatformHooks {
  // Before every call of the OS layer of the kind `call` on the file
  // `path` ("" for a call that names none): an error other than kNone makes
  // that call fail with that error.
  std::function<CallError(Call call, const std::string& path)> fail;
  // Before `size` bytes of the file `path` are read from `offset`: an error
  // makes the read fail with that error.
  std::function<CallError(const std::string& path, std::uint64_t offset, std::size_t size)> read;
  // Before `size` bytes are written to the file `path` at `offset`, on
  // whichever thread writes them, at each system call of the write: an
  // error makes that call fail with that error.
  std::function<CallError(const std::string& path, std::uint64_t offset, std::size_t size)> write;
  // When set, how many CPUs the process may run on, in place of what the
  // system tells.
  std::function<int()> usable_cpus;
  // When set, the time in milliseconds, in place of the system's steady
  // clock, for a wait for a folder's lock with a time limit: time then
  // passes only as this says, and each try of the lock is made at once.
  std::function<std::int64_t()> clock;
};

class PlatformTestHelper {
 public:
  // The hooks in force. A test sets what it needs and calls Reset() after.
  static PlatformHooks& Hooks();
  static void Reset() { Hooks() = PlatformHooks(); }
};

}  // namespace kivrat
