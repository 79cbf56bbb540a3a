// Seams of the platform layer for tests, in the manner of a system-call
// override table: each hook, when set, runs before the operation it names
// and may make it fail as the system would, so that every failure can be
// produced at will. None is set in a real run.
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
  kSync,         // a file or folder flushed to stable storage
  kRemove,       // a file removed by name
  kDeletable,    // whether a file may be removed, looked up
  kRename,       // a file given a new name
  kExchange,     // the files under two names swapped in one step
  kLock,         // a folder locked
  kThreadStart,  // a thread started to read or write the file named
  kInterpreter,  // the command interpreter started on a script
};

// The kind's name, for a test's trace: "create", "open", ...
const char* CallName(Call call);

struct PlatformHooks {
  // Before every call of the OS layer of the kind `call` on the file
  // `path` ("" for a call that names none); true makes that call fail as
  // the system's own would, with an input/output error.
  std::function<bool(Call call, const std::string& path)> fail;
  // Before `size` bytes of the file `path` are read from `offset`; true
  // makes the read fail with an input/output error.
  std::function<bool(const std::string& path, std::uint64_t offset, std::size_t size)> read;
  // Before `size` bytes are written to the file `path` at `offset`, on
  // whichever thread writes them; true makes the write fail with an
  // input/output error.
  std::function<bool(const std::string& path, std::uint64_t offset, std::size_t size)> write;
  // When set, how many CPUs the process may run on, in place of what the
  // system tells.
  std::function<int()> usable_cpus;
  // When set, the time in milliseconds, in place of the system's steady
  // clock, for a wait for a folder's lock with a time limit: time then
  // passes only as this says, and each try of the lock is made at once.
  std::function<std::int64_t()> clock;
  // True makes the system one that cannot swap two names in one step, as
  // Linux before 3.15, NFS or Windows: an exchange fails with nothing
  // changed.
  bool no_exchange = false;
};

class PlatformTestHelper {
 public:
  // The hooks in force. A test sets what it needs and calls Reset() after.
  static PlatformHooks& Hooks();
  static void Reset() { Hooks() = PlatformHooks(); }
};

}  // namespace kivrat
