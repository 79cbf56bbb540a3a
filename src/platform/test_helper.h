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

struct PlatformHooks {
  // Before `size` bytes of the file `path` are read from `offset`; true
  // makes the read fail with an input/output error.
  std::function<bool(const std::string& path, std::uint64_t offset, std::size_t size)> read;
  // Before `size` bytes are written to the file `path` at `offset`, on
  // whichever thread writes them; true makes the write fail with an
  // input/output error.
  std::function<bool(const std::string& path, std::uint64_t offset, std::size_t size)> write;
  // Before a thread is started; true makes it fail to start.
  std::function<bool()> start_thread;
  // Before a file is removed by name.
  std::function<void(const char* path)> remove;
  // Before a file or folder is flushed to stable storage; true makes the
  // flush fail with an input/output error.
  std::function<bool(const char* path)> sync;
};

class PlatformTestHelper {
 public:
  // The hooks in force. A test sets what it needs and calls Reset() after.
  static PlatformHooks& Hooks();
  static void Reset() { Hooks() = PlatformHooks(); }
};

}  // namespace kivrat
