// Helpers for the tests: scratch folders, whole-file reads and writes, and
// runs of the real kivrat binary.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cli/steps.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/test_helper.h"
#include "core/utf16.h"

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

// What a test needs that not every system has. Where one lacks it, a test
// that needs it is skipped, or the case that needs it is left out, saying
// why.
enum class Need {
  kAffinityMask,  // a CPU affinity mask for OnOneCpu to set (Linux, FreeBSD; macOS has none)
  kFullDevice,    // /dev/full, on which every write fails for want of space (Linux)
  kAddressLimit,  // a limit on address space that the system keeps to (RLIMIT_AS, as Linux keeps it)
  kLockList,      // a list of the locks held and by whom, for a run to name a lock's holder (Linux's /proc/locks)
};

// Why this system lacks `need`, or nullptr where it has it.
const char* Lacks(Need need);

// Whether this system has `need`, for a case of a table; where it has not,
// says why on standard output, and the case is to be left out.
bool CaseCanRun(Need need);

// Skips the test where the system lacks `need`, with the reason.
#define KIVRAT_TEST_NEEDS(need) \
  if (const char* kivrat_lacks = ::kivrat::test::Lacks(need)) GTEST_SKIP() << kivrat_lacks

// The signals that end a process which does not catch them, and that it can
// hold: those of every POSIX system, and those of this one (Linux's SIGIO
// and SIGPWR, which the BSDs let go or lack; the real-time ones, which
// macOS lacks).
std::vector<int> EndingSignals();

// Makes this process run on the first CPU that it may run on, and on no
// other, for the life of the object, as `taskset -c` (or FreeBSD's
// `cpuset -l`) would; only where the system has Need::kAffinityMask.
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

// Makes standard input of this process a file that holds `bytes`, for the
// life of the object.
class ScopedStdin {
 public:
  explicit ScopedStdin(std::string_view bytes);
  ~ScopedStdin();
  ScopedStdin(const ScopedStdin&) = delete;
  ScopedStdin& operator=(const ScopedStdin&) = delete;

 private:
  TempDir dir_;
  int old_ = -1;  // standard input before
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

// What a step run in this process returned (true for one that returns
// nothing) and printed.
struct StepRun {
  bool ok = true;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `step()` with standard output and standard error captured.
template <typename F>
StepRun Captured(F step) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  StepRun r;
  if constexpr (std::is_void_v<decltype(step())>) {
    step();
  } else {
    r.ok = step();
  }
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// A fresh folder of its own, holding the files given, that is the current
// folder while the object lives: where a step of a conversion runs in this
// process as the program runs in an empty folder. The folder goes with
// everything in it.
class FreshFolder {
 public:
  // `files`: the name and the bytes of each file there to begin with.
  explicit FreshFolder(std::initializer_list<std::pair<std::string, std::string>> files = {});
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;

  const fs::path& path() const { return dir_.path(); }
  fs::path operator/(std::string_view name) const { return dir_ / name; }

  // Runs `step()` here, with what it prints captured.
  template <typename F>
  StepRun Run(F step) const {
    return Captured(step);
  }

 private:
  TempDir dir_;
  ScopedChdir cd_;
};

struct RunOptions {
  // Variables to set (a value) or to remove (nullopt) for the run.
  std::map<std::string, std::optional<std::string>> env;
  // The largest file the run may write, in bytes (RLIMIT_FSIZE), as
  // `ulimit -f` sets it: the signal of a write past it (SIGXFSZ) is left
  // as it is, which would end the program.
  std::optional<unsigned long long> max_file_size;
  // The most address space the run may take, in bytes (RLIMIT_AS).
  std::optional<unsigned long long> max_address_space;
  // The largest stack the run may have, in bytes (RLIMIT_STACK); threads
  // take it as their stack size too.
  std::optional<unsigned long long> max_stack;
  // The most processes and threads the user of the run may have
  // (RLIMIT_NPROC).
  std::optional<unsigned long long> max_processes;
  // The run is the user nobody's when the tests run as root, whom no limit
  // on processes binds; status kCannotChangeUser when it cannot be.
  bool unprivileged = false;
  // Standard descriptors closed when the program starts.
  std::vector<int> closed;
  // Standard output goes to this file instead of being kept.
  std::string stdout_file;
  // Standard output is a pipe that nobody reads: every write to it fails.
  bool stdout_reader_gone = false;
  // Standard output is a terminal, a pseudo-terminal that passes the bytes
  // as they are, instead of a pipe: what it shows is kept.
  bool stdout_terminal = false;
  // Standard input is a pipe that gives these bytes and then ends, instead
  // of the null device.
  std::optional<std::string> stdin_bytes;
  // Runs this program instead of kivrat.
  std::string program;
};

// The status of a run that could not be made another user's.
inline constexpr int kCannotChangeUser = 125;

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
  int feeder_ = -1;        // the process that writes its standard input, or -1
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

// The emulator that the tests and the programs they start run under, as
// the environment variable KIVRAT_UNDER_EMULATOR names it (make test-arm64
// sets it to qemu), or null on the processor itself. A test of what the
// emulator cannot give (a limit of the system, a signal) is skipped under
// it, naming that limit.
const char* Emulator();

// The version of the kernels that a program started with this process's
// environment runs with: the one KIVRAT_SCAN names, or the fastest.
std::string KernelsOfEnvironment();

// Small sizes, so that a word list of a few kilobytes crosses many read
// windows and output buffers, and the output files' writer threads run.
kivrat::Options SmallSizes();

// One call of the platform layer as its seam sees it: the kind, the file it
// names ("" for none), and how many calls of that kind on that file came
// before it.
struct SeamCall {
  Call call;
  std::string path;
  int nth = 0;
  bool operator==(const SeamCall&) const = default;
};

// "write 3 of QelTemp.txt", for a trace.
std::string Describe(const SeamCall& call);

// A call of the platform layer to make fail, as SeamCall names one, and the
// error it fails with.
struct FailingCall {
  Call call;
  std::string path;
  int nth = 0;
  CallError error = CallError::kIo;
};

// While one lives, the seam of the platform layer records every call, on
// every thread, and fails the calls it is told to, as the system would.
class SeamCalls {
 public:
  SeamCalls();
  ~SeamCalls();
  SeamCalls(const SeamCalls&) = delete;
  SeamCalls& operator=(const SeamCalls&) = delete;

  // Makes the call `nth` (from 0) of the kind `call` fail with `error`: of
  // those on the file `path`, or of all of them, whatever file they name,
  // when `path` is nullopt.
  void FailNth(Call call, std::optional<std::string> path, int nth, CallError error = CallError::kIo);
  void Fail(const FailingCall& c) { FailNth(c.call, c.path, c.nth, c.error); }

  // Every call so far, in the order they came.
  std::vector<SeamCall> calls() const;
  // How many of them were made to fail.
  int failed() const;

 private:
  CallError Take(Call call, const std::string& path);

  struct Planned {
    Call call;
    std::optional<std::string> path;
    int nth;
    CallError error;
  };
  mutable std::mutex mutex_;
  std::vector<Planned> faults_;
  std::vector<SeamCall> calls_;
  std::map<std::pair<Call, std::string>, int> on_file_;  // calls so far of each kind on each file
  std::map<Call, int> of_kind_;                          // calls so far of each kind
  int failed_ = 0;
};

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

// The 78-byte database header that kivrat writes, spelled out byte by byte:
// the name in a field of 32 bytes, both dates 2001-02-01 15:39:11, the type,
// the creator and the number of records, every other field zero.
std::string ExpectedHeader(std::string_view name, std::string_view type, std::string_view creator,
                           unsigned records);

// Older outputs of the title MyDictionary (EnTh) in `dir`, which a failed
// run must leave as they are.
void LeaveOlderOutputs(const TempDir& dir);
bool OlderOutputsUntouched(const TempDir& dir);

// Bytes in hexadecimal, for readable failures: "61 00 0D 0A".
std::string Hex(std::string_view bytes);

// The line that the command line prints on standard error for a message
// `text` of the core: "kivrat: " and the text and its line end; "" for "".
inline std::string PrintedLine(const std::string& text) { return text.empty() ? "" : "kivrat: " + text + "\n"; }

// The bytes of UTF-16 units in a byte order, as a UTF-16 word list holds
// them (a byte order mark only where the units begin with U+FEFF).
std::string Utf16(std::u16string_view units, utf16::ByteOrder order = utf16::ByteOrder::kLittleEndian);

// The work files of the current folder as the steps that write them give
// them to the next step, for a step run alone on files a test made: each
// work database that stands there is written anew with the same bytes, so
// that it is kept open as a step that wrote it keeps it.
WrittenFiles WrittenAsOnDisk(const char* type = "EnTh");

}  // namespace kivrat::test
