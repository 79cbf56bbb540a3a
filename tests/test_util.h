// Helpers for the tests: scratch folders, whole-file reads and writes, and
// runs of the real kivrat binary.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "options.h"
#include "platform/test_helper.h"

namespace kivrat::test {

namespace fs = std::filesystem;

// A fresh folder of its own, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Makes this process run on the first CPU that it may run on, and on no
// other, for the life of the object, as `taskset -c` would.
class OnOneCpu {
 public:
  OnOneCpu();
  ~OnOneCpu();
  OnOneCpu(const OnOneCpu&) = delete;
  OnOneCpu& operator=(const OnOneCpu&) = delete;
  // How many CPUs the process could run on before.
  int before() const { return before_; }

 private:
  std::vector<unsigned char> old_;  // the affinity mask before, as the system keeps it
  int before_ = 0;
};

// Makes a folder the current directory for the life of the object.
class ScopedChdir {
 public:
  explicit ScopedChdir(const fs::path& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  fs::path old_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, std::string_view bytes);

// The names in a folder, sorted.
std::vector<std::string> ListDir(const fs::path& dir);

struct RunOptions {
  // Variables to set (a value) or to remove (nullopt) for the run.
  std::map<std::string, std::optional<std::string>> env;
  // The largest file the run may write, in bytes (RLIMIT_FSIZE).
  std::optional<unsigned long long> max_file_size;
  // The most address space the run may take, in bytes (RLIMIT_AS).
  std::optional<unsigned long long> max_address_space;
  // Standard descriptors closed when the program starts.
  std::vector<int> closed;
  // Standard output goes to this file instead of being kept.
  std::string stdout_file;
  // Standard output is a pipe that nobody reads: every write to it fails.
  bool stdout_reader_gone = false;
  // Runs this program instead of kivrat.
  std::string program;
};

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit
  int signal = 0;   // the signal that ended it, or 0
  std::string out;  // standard output
  std::string err;  // standard error
};

// kivrat (or another program) started with `args` in the folder `dir`.
class Running {
 public:
  Running(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options = {});
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // Reads standard error until it holds `text`; false when the program
  // closed it first.
  bool WaitForError(std::string_view text);

  // Waits for the program to end.
  RunResult Finish();

 private:
  int pid_ = -1;
  int fds_[2] = {-1, -1};  // its standard output and error
  RunResult result_;
};

// Runs kivrat with `args` in the folder `dir` and waits for it.
RunResult RunKivrat(const fs::path& dir, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Runs a conversion in this process, in the folder `dir`, with the sizes of
// `options`: what the real binary does, but with the platform's test hooks
// and small buffers at hand.
RunResult RunInProcess(const fs::path& dir, const std::vector<std::string>& args,
                       const kivrat::Options& options = {});

// Small sizes, so that a word list of a few kilobytes crosses many read
// windows and output buffers, and the output files' writer threads run.
kivrat::Options SmallSizes();

// A test that sets the platform's test hooks; they are cleared after it.
class WithHooks : public testing::Test {
 protected:
  ~WithHooks() override { PlatformTestHelper::Reset(); }
};

// The five arguments of a conversion of words.txt into MyDictionary (EnTh),
// the title of LeaveOlderOutputs().
inline const std::vector<std::string> kArgs = {"words.txt", "Your", "EnTh", "MyDictionary", "/"};

// The usage text, as kivrat prints it on standard output.
extern const std::string kUsage;

// The 78-byte database header that kivrat writes: both dates 2001-02-01
// 15:39:11, every other field but these four zero.
std::string ExpectedHeader(std::string_view name, std::string_view type, std::string_view creator,
                           unsigned records);

// Older outputs of the title MyDictionary (EnTh) in `dir`, which a failed
// run must leave as they are.
void LeaveOlderOutputs(const TempDir& dir);
bool OlderOutputsUntouched(const TempDir& dir);

// Bytes in hexadecimal, for readable failures: "61 00 0D 0A".
std::string Hex(std::string_view bytes);

}  // namespace kivrat::test
