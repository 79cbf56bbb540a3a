/*
 * Gives the tests scratch folders, temporary changes to the process that are undone at the end of
 * a scope, and runs of a program whose output is collected. A run forks the program with its
 * standard streams on pipes or a pseudo-terminal. One shared loop then drains output and errors
 * until both close, and only after that is the exit status taken. The same work can also run
 * inside the test process through Main, with the streams captured. A recorder hooked into the
 * platform layer counts calls under a lock and makes chosen ones fail. The rest builds or formats
 * expected bytes.
 */
#include "test_util.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#if defined(__FreeBSD__)
#include <sys/param.h>
#include <sys/cpuset.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "cli/kivrat.h"
#include "core/kernels.h"

extern char** environ;

namespace kivrat::test {

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so the pattern is a writable string and path_ is taken from
  // it only after the call.
  std::string pattern = (fs::temp_directory_path() / "kivrat-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code, a removal that fails does not throw out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The duplicate of descriptor 0 is made before dup2 replaces it, so the destructor can put the old
// input back. dir_ is declared before old_ and so exists by the time the body writes the file.
ScopedStdin::ScopedStdin(std::string_view bytes) : old_(dup(0)) {
  WriteFile(dir_ / "stdin", bytes);
  const int fd = open((dir_ / "stdin").c_str(), O_RDONLY);
  if (old_ < 0 || fd < 0 || dup2(fd, 0) != 0) throw std::runtime_error("cannot redirect standard input");
  close(fd);
}

// The body runs before dir_ is destroyed, so descriptor 0 has left the file by the time its folder
// is removed.
ScopedStdin::~ScopedStdin() {
  dup2(old_, 0);
  close(old_);
}

ScopedChdir::ScopedChdir(const fs::path& dir) : old_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() { fs::current_path(old_); }

namespace {

// The affinity mask of this thread, which the threads and processes that it
// starts take; where the system has none, one that is never read or set.
#if defined(__linux__)
using CpuMask = cpu_set_t;
bool GetMask(CpuMask& mask) { return sched_getaffinity(0, sizeof mask, &mask) == 0; }
bool SetMask(const CpuMask& mask) { return sched_setaffinity(0, sizeof mask, &mask) == 0; }
#elif defined(__FreeBSD__)
using CpuMask = cpuset_t;
constexpr id_t kThisThread = static_cast<id_t>(-1);
bool GetMask(CpuMask& mask) {
  return cpuset_getaffinity(CPU_LEVEL_WHICH, CPU_WHICH_TID, kThisThread, sizeof mask, &mask) == 0;
}
bool SetMask(const CpuMask& mask) {
  return cpuset_setaffinity(CPU_LEVEL_WHICH, CPU_WHICH_TID, kThisThread, sizeof mask, &mask) == 0;
}
#endif

#if defined(__linux__) || defined(__FreeBSD__)
constexpr bool kAffinityMask = true;
int CountOf(const CpuMask& mask) { return CPU_COUNT(&mask); }
// The first CPU of `mask`, alone.
CpuMask FirstOf(const CpuMask& mask) {
  CpuMask one;
  CPU_ZERO(&one);
  // Stops at the lowest CPU set: a mask of CPUs 2, 3 and 5 gives CPU 2 alone. An empty mask gives
  // an empty one.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  return one;
}
#else
constexpr bool kAffinityMask = false;
struct CpuMask {};
// Failing here makes the constructor of OnOneCpu throw, so tests check Need::kAffinityMask first.
bool GetMask(CpuMask&) { return false; }
bool SetMask(const CpuMask&) { return false; }
int CountOf(const CpuMask&) { return 0; }
CpuMask FirstOf(const CpuMask& mask) { return mask; }
#endif

}  // namespace

// Gives a string literal, which callers may keep, or null when nothing is lacking. The address
// limit asks for the emulator before the system, so Linux under an emulator counts as lacking it.
const char* Lacks(Need need) {
  switch (need) {
    case Need::kAffinityMask: return kAffinityMask ? nullptr : "this system has no CPU affinity mask to set";
    case Need::kFullDevice:
      return fs::exists("/dev/full") ? nullptr : "this system has no /dev/full, on which every write fails";
    case Need::kAddressLimit:
      if (const char* emulator = Emulator(); emulator != nullptr)
        return "the emulator does not apply a limit of address space (RLIMIT_AS) to the program it runs";
#if defined(__linux__)
      return nullptr;
#else
      return "the limit on address space (RLIMIT_AS) is tried only as Linux keeps to it";
#endif
    case Need::kLockList: return fs::exists("/proc/locks") ? nullptr : "the system does not list its locks";
  }
  return "an unknown need";
}

bool CaseCanRun(Need need) {
  const char* why = Lacks(need);
  if (why != nullptr) std::printf("(a case left out: %s)\n", why);
  return why == nullptr;
}

std::vector<int> EndingSignals() {
  std::vector<int> signals = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};
#if defined(__linux__)
  signals.insert(signals.end(), {SIGIO, SIGPWR});
#endif
  signals.push_back(SIGABRT);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  // In glibc SIGRTMIN and SIGRTMAX are function calls, not constants, so their numbers are known
  // only at run time.
  signals.push_back(SIGRTMIN);
  // qemu's user-mode emulator keeps the last real-time signal for itself:
  // one that a program raises is never delivered.
  if (Emulator() == nullptr) {
    signals.push_back(SIGRTMAX);
  } else {
    std::printf("(a case left out: the emulator never delivers SIGRTMAX)\n");
  }
#endif
  return signals;
}

// The mask is kept as raw bytes, so the header needs no system type for it. before_ is counted
// from the old mask before it is narrowed: a mask of CPUs 2 and 3 gives 2, and the thread then
// runs on CPU 2.
OnOneCpu::OnOneCpu() : old_(sizeof(CpuMask)) {
  auto& old = *reinterpret_cast<CpuMask*>(old_.data());
  if (!GetMask(old)) throw std::runtime_error("the CPU affinity mask cannot be read");
  before_ = CountOf(old);
  if (!SetMask(FirstOf(old))) throw std::runtime_error("the CPU affinity mask cannot be set");
}

OnOneCpu::~OnOneCpu() { SetMask(*reinterpret_cast<CpuMask*>(old_.data())); }

// A file that cannot be opened gives the text "<missing>" instead of an exception, so a comparison
// with expected bytes simply fails and shows it. An empty file gives an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// cd_ is declared after dir_, so it is destroyed first: the process leaves the folder before the
// folder is removed.
FreshFolder::FreshFolder(std::initializer_list<std::pair<std::string, std::string>> files) : cd_(dir_.path()) {
  for (const auto& [name, bytes] : files) WriteFile(dir_ / name, bytes);
}

// The system lists entries in no fixed order; sorting lets a test compare the result with a fixed
// list. Subfolders appear by name and are not entered.
std::vector<std::string> ListDir(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Reads what is there on both descriptors, waiting at most `timeout_ms`
// (forever when -1); false once both are closed.
bool DrainSome(int fds_in[2], RunResult& r, int timeout_ms) {
  // poll skips an entry whose descriptor is negative, so a stream already closed needs no case of
  // its own.
  pollfd fds[2] = {{fds_in[0], POLLIN, 0}, {fds_in[1], POLLIN, 0}};
  if (fds[0].fd < 0 && fds[1].fd < 0) return false;
  // A timeout and an interrupted wait both count as "not finished": nothing was read, and the
  // caller may call again.
  if (poll(fds, 2, timeout_ms) <= 0) return true;
  char buf[65536];
  for (int i = 0; i < 2; ++i) {
    // Any event leads to a read, not only POLLIN, because a closed writer may report just POLLHUP.
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t n = read(fds[i].fd, buf, sizeof buf);
    if (n > 0) {
      (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
    } else {
      // End of file and a read error both end the stream; on Linux a pseudo-terminal's master
      // gives an error once its other side is closed. The -1 goes back into the caller's array, so
      // the descriptor is not polled or closed again.
      close(fds[i].fd);
      fds_in[i] = -1;
    }
  }
  return true;
}

}  // namespace

Running::Running(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options) {
  const std::string program = options.program.empty() ? KIVRAT_BINARY : options.program;
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // Leaves out each variable that options.env names, whether to set or to remove; the next loop
    // adds those with a value. With A=0, B=2 and C=3 inherited, and options that set A to 1 and
    // remove B, the program gets C=3 and A=1.
    if (options.env.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : options.env) {
    if (value) env.push_back(name + "=" + *value);
  }
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The pointers are taken once env is complete, since a later push_back could move the strings.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  // Closed before either fork, so no process holds a reading end and the program's writes find no
  // reader. The -1 makes DrainSome follow standard error alone.
  if (options.stdout_reader_gone) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  if (options.stdout_terminal) {
    // The pseudo-terminal's master is read as the pipe's end would be.
    close(out_pipe[0]);
    close(out_pipe[1]);
    out_pipe[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (out_pipe[0] < 0 || grantpt(out_pipe[0]) != 0 || unlockpt(out_pipe[0]) != 0)
      throw std::runtime_error("no pseudo-terminal");
    out_pipe[1] = open(ptsname(out_pipe[0]), O_RDWR | O_NOCTTY);
    termios raw;
    if (out_pipe[1] < 0 || tcgetattr(out_pipe[1], &raw) != 0) throw std::runtime_error("no pseudo-terminal");
    // Without raw mode the terminal would turn each "\n" written into "\r\n".
    cfmakeraw(&raw);
    if (tcsetattr(out_pipe[1], TCSANOW, &raw) != 0) throw std::runtime_error("no raw pseudo-terminal");
  }
  int in_pipe[2] = {-1, -1};
  if (options.stdin_bytes) {
    if (pipe(in_pipe) != 0) throw std::runtime_error("pipe failed");
    // A process of its own feeds the input, so this one stays free to drain output. With input
    // larger than a pipe holds, a single process could block writing while the program blocks on
    // its own full output.
    feeder_ = fork();
    if (feeder_ < 0) throw std::runtime_error("fork failed");
    if (feeder_ == 0) {
      // A reader that goes early ends the feeder, not the test.
      signal(SIGPIPE, SIG_IGN);
      // A copy of the output's writing ends held here would delay end of file for DrainSome. A
      // copy of the input's reading end would let the feeder block forever after the program has
      // gone, instead of getting an error.
      for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0]}) {
        if (fd >= 0) close(fd);
      }
      const std::string& bytes = *options.stdin_bytes;
      // write may take only part of the bytes, so the loop goes on from where it stopped.
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(in_pipe[1], bytes.data() + at, bytes.size() - at);
        if (n <= 0) _exit(1);
        at += static_cast<std::size_t>(n);
      }
      // _exit leaves out the exit handlers and unflushed output copied from the test process.
      _exit(0);
    }
  }
  // The user nobody, looked up before the fork.
  const bool change_user = options.unprivileged && geteuid() == 0;
  const passwd* nobody = change_user ? getpwnam("nobody") : nullptr;
  // Where nobody is not found, uid stays 0, which the child treats as a failure and exits with
  // kCannotChangeUser. There the groups are dropped before the user, since a process that has
  // given up root may no longer change them.
  const uid_t uid = nobody != nullptr ? nobody->pw_uid : 0;
  const gid_t gid = nobody != nullptr ? nobody->pw_gid : 0;
  std::fflush(stdout);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (options.stdout_file.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      // Opened without O_CREAT, so the file must already exist; a device such as /dev/full will
      // do.
      const int fd = open(options.stdout_file.c_str(), O_WRONLY);
      dup2(fd, 1);
      close(fd);
    }
    dup2(err_pipe[1], 2);
    if (options.stdin_bytes) {
      dup2(in_pipe[0], 0);
    } else {
      const int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
      close(devnull);
    }
    // The program's own streams, 0 to 2, are kept, and so is -1 passed over. The input's writing
    // end must go, or the program would hold its own input open and never see it end.
    for (const int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) {
      if (fd > 2) close(fd);
    }
    // The folder changes before execve, so a relative program path is looked up from `dir`. Status
    // 126 means that the folder could not be entered, 127 that the program could not be started.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.max_file_size) {
      // Soft and hard limit are set alike, so the program cannot raise its own without privilege.
      // Set after the fork, the limits do not touch the test process.
      const rlimit lim{*options.max_file_size, *options.max_file_size};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (options.max_address_space) {
      const rlimit lim{*options.max_address_space, *options.max_address_space};
      setrlimit(RLIMIT_AS, &lim);
    }
    if (options.max_stack) {
      const rlimit lim{*options.max_stack, *options.max_stack};
      setrlimit(RLIMIT_STACK, &lim);
    }
    // The user changes before the limit on processes is set: a user over
    // that limit when it changes could not start the program.
    if (change_user && (uid == 0 || setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 ||
                        access(program.c_str(), X_OK) != 0))
      _exit(kCannotChangeUser);
    if (options.max_processes) {
      const rlimit lim{*options.max_processes, *options.max_processes};
      setrlimit(RLIMIT_NPROC, &lim);
    }
    // Comes after every open above, since an open takes the lowest free number and would fill the
    // gap.
    for (const int fd : options.closed) close(fd);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While this process held a writing end, the pipes would never report end of file and Finish
  // would not return.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Both ends go: the feeder alone keeps the writing one, so the program's input ends when the
  // feeder does.
  for (const int fd : in_pipe) {
    if (fd >= 0) close(fd);
  }
  fds_[0] = out_pipe[0];
  fds_[1] = err_pipe[0];
}

// Waits for a run that was not finished, without killing it, so a program that never ends blocks
// here. Finish sets pid_ to -1, which keeps a finished run from being waited for twice.
Running::~Running() {
  if (pid_ > 0) Finish();
}

// Searches all that has been read so far, so text split over two reads is found and text already
// there returns at once. Standard output read meanwhile is kept for Finish.
bool Running::WaitForError(std::string_view text) {
  while (result_.err.find(text) == std::string::npos) {
    if (!DrainSome(fds_, result_, -1)) return false;
  }
  return true;
}

// Drains both streams before waiting, because a program blocked on a full pipe would never exit.
// To be called once: it leaves pid_ at -1, which waitpid takes to mean any child.
RunResult Running::Finish() {
  while (DrainSome(fds_, result_, -1)) {
  }
  int wstatus = 0;
  waitpid(pid_, &wstatus, 0);
  pid_ = -1;
  // Reaped after the program: with its reader gone, a feeder that still has bytes to write gets an
  // error and exits.
  if (feeder_ > 0) {
    int fed = 0;
    waitpid(feeder_, &fed, 0);
    feeder_ = -1;
  }
  // A program that exits with 3 gives status 3 and signal 0; one ended by signal 9 gives status -1
  // and signal 9.
  result_.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  result_.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return result_;
}

RunResult RunKivrat(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options) {
  return Running(dir, args, options).Finish();
}

RunResult RunInProcess(const fs::path& dir, const std::vector<std::string>& args,
                       const kivrat::Options& options) {
  std::vector<std::string> words{"kivrat"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Points into `words` only once it is complete. The null added after them ends argv and is not
  // counted in the argument count.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const ScopedChdir cd(dir);
  RunResult r;
  // The lambda returns nothing, so Captured leaves its `ok` true and the exit status travels
  // through r.status. r.signal stays 0, as a fatal signal would end the test process itself.
  const StepRun step = Captured([&] { r.status = kivrat::Main(static_cast<int>(words.size()), argv.data(), options); });
  r.out = step.out;
  r.err = step.err;
  return r;
}

// A variable that is set but empty counts as no emulator. The pointer is into the environment, so
// it holds only until that variable changes.
const char* Emulator() {
  const char* name = std::getenv("KIVRAT_UNDER_EMULATOR");
  return name != nullptr && *name != '\0' ? name : nullptr;
}

std::string KernelsOfEnvironment() {
  const char* named = std::getenv("KIVRAT_SCAN");
  // The name is passed on unchecked. Without one, the last entry of Available() is taken, so that
  // list must not be empty and must end with the default.
  return named != nullptr && *named != '\0' ? named : kernels::Available().back()->name;
}

kivrat::Options SmallSizes() {
  kivrat::Options options;
  options.read_window = 200;
  options.write_buffer = 300;
  return options;
}

const std::string kUsage =
    "Kivrat v. 1.3\n"
    "Copyright (C) 2026 the kivrat project; free to use, copy and change.\n\n"
    "Usage: Kivrat.exe  input  creator  type  title delimited\n"
    " - input is text input file,\n"
    " - creator is Creator of database\n"
    " - type [EnTh or ThEn]\n"
    " - title is the desired title of the PDB file\n"
    "  '<title>.pdb' and '<title>_type.pdb' is output file\n"
    " - delimited is a special charector to indicate translations of a word.\n\n"
    "Example:\n"
    "Kivrat Your.txt   Your   EnTh   MyDictionary / \n";

std::string ExpectedHeader(std::string_view name, std::string_view type, std::string_view creator,
                           unsigned records) {
  using namespace std::string_literals;
  std::string h(name);
  // Pads a short name with zeros and cuts a long one; a name of 32 bytes or more leaves no room
  // for an ending zero.
  h.resize(32, '\0');                             // the name, ended by 0x00 bytes
  // The `s` suffix keeps the zero bytes: as a plain C string the literal would end at the first
  // one and add nothing.
  h += "\0\0" "\0\0"s;                            // attributes, version
  h += "\xB6\x9F\x33\x9F" "\xB6\x9F\x33\x9F"s;  // creation and modification date
  h += std::string(16, '\0');                     // backup date, modification number, app and sort info
  h += type;
  h += creator;
  h += std::string(8, '\0');  // unique ID seed, next record list
  // High byte first: 258 records give 01 02. The field holds 16 bits, so a count above 65535 does
  // not fit.
  h += static_cast<char>(records >> 8);
  h += static_cast<char>(records & 0xFF);
  return h;
}

void LeaveOlderOutputs(const TempDir& dir) {
  WriteFile(dir / "MyDictionary.pdb", "old catalog");
  WriteFile(dir / "MyDictionary_EnTh.pdb", "old data");
}

// A deleted output is noticed too, since ReadFile then gives "<missing>". The texts must match
// those that LeaveOlderOutputs writes.
bool OlderOutputsUntouched(const TempDir& dir) {
  return ReadFile(dir / "MyDictionary.pdb") == "old catalog" &&
         ReadFile(dir / "MyDictionary_EnTh.pdb") == "old data";
}

std::string Describe(const SeamCall& c) {
  return std::string(CallName(c.call)) + " " + std::to_string(c.nth) + (c.path.empty() ? "" : " of " + c.path);
}

// The hook holds `this`, so the object must stay where it is, and only one may live at a time: a
// second would replace the hook, and the end of either clears it.
SeamCalls::SeamCalls() {
  PlatformTestHelper::Hooks().fail = [this](Call call, const std::string& path) { return Take(call, path); };
}

SeamCalls::~SeamCalls() { PlatformTestHelper::Hooks().fail = nullptr; }

// `nth` counts from the construction of the object, not from this call, so a fault for a call
// already made never strikes.
void SeamCalls::FailNth(Call call, std::optional<std::string> path, int nth, CallError error) {
  const std::lock_guard<std::mutex> lock(mutex_);
  faults_.push_back({call, std::move(path), nth, error});
}

std::vector<SeamCall> SeamCalls::calls() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

int SeamCalls::failed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

CallError SeamCalls::Take(Call call, const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Both counters start at 0 and advance on every call, failed or not. For writes to A, B and A,
  // the count on the file runs 0, 0, 1 and the count of the kind 0, 1, 2; the third write is thus
  // number 1 on A and number 2 of all writes. The trace keeps the count on the file, which is what
  // FailingCall takes.
  const int nth = on_file_[{call, path}]++;
  const int of_kind = of_kind_[call]++;
  calls_.push_back({call, path, nth});
  for (const Planned& f : faults_) {
    // With a path, the path and the count on that file must match; without one, the count of the
    // kind decides. The first fault that matches wins, in the order they were added.
    if (f.call == call && (f.path ? *f.path == path && f.nth == nth : f.nth == of_kind)) {
      ++failed_;
      return f.error;
    }
  }
  return CallError::kNone;
}

std::string Utf16(std::u16string_view units, utf16::ByteOrder order) {
  std::string out;
  for (const char16_t u : units) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    // U+0E01 becomes 0E 01 in big-endian order and 01 0E in little-endian. A surrogate pair is
    // simply two units, each swapped by itself.
    out += order == utf16::ByteOrder::kBigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string s;
  // Room for two digits, a space and the ending zero.
  char b[4];
  for (const char c : bytes) {
    // Without the cast, a negative char would be widened with its sign and print as more than two
    // digits.
    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

WrittenFiles WrittenAsOnDisk(const char* type) {
  WrittenFiles w;
  IdOf(kEntryFile, w.entry);
  // Kept in a variable because the loop below uses its c_str().
  const std::string data = DataWorkName(type);
  for (const auto& [name, id, kept] :
       {std::tuple{kDictWorkName, &w.dict, &w.dict_file}, std::tuple{data.c_str(), &w.data, &w.data_file}}) {
    // A work file that is not there is passed over, and its members of `w` stay as they were
    // constructed.
    if (!IsFile(name)) continue;
    // The bytes are read in full before Create takes the same name for the new file.
    const std::string bytes = ReadFile(name);
    OutputFile out;
    EXPECT_TRUE(out.Create(name));
    out.Write(bytes);
    EXPECT_TRUE(out.Close(*id, kept));
  }
  return w;
}

}  // namespace kivrat::test
