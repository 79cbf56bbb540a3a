// A conversion in the world users run it in: other conversions in the same
// folder, links at the work names, closed standard descriptors, a console
// that breaks, a word list rewritten while it is read, signals, power cuts
// and scarce memory. A run either makes exactly the databases a run alone
// makes, or fails with one message and leaves the older outputs as they were.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "kivrat.h"
#include "platform/env.h"
#include "platform/test_helper.h"
#include "test_util.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::LeaveOlderOutputs;
using test::ListDir;
using test::OlderOutputsUntouched;
using test::ReadFile;
using test::RunInProcess;
using test::RunKivrat;
using test::RunOptions;
using test::RunResult;
using test::Running;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;
using Faults = test::WithHooks;
namespace fs = std::filesystem;

using test::kArgs;
const Names kDone = {"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "words.txt"};

std::string WordList(int lines, const std::string& tag = "t") {
  std::string words;
  for (int i = 0; i < lines; ++i) words += tag + "word" + std::to_string(i) + "/translation " + std::to_string(i) + "\r\n";
  return words;
}

// The databases that a run alone makes of `words`, by title and direction.
std::map<std::string, std::string> Alone(const std::string& words, const std::string& type = "EnTh",
                                         const std::string& title = "MyDictionary") {
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  EXPECT_EQ(RunKivrat(dir.path(), {"words.txt", "Your", type, title, "/"}).status, 0);
  return {{title + ".pdb", ReadFile(dir / (title + ".pdb"))},
          {title + "_" + type + ".pdb", ReadFile(dir / (title + "_" + type + ".pdb"))}};
}

bool Holds(const TempDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    if (ReadFile(dir / name) != bytes) return false;
  }
  return true;
}

// Two conversions started together in one folder, with two titles or two
// directions of one title: each waits for the other's clean-up, and each
// makes what it makes alone.
TEST(SharedFolder, TwoConversionsAtOnceMakeWhatEachMakesAlone) {
  const std::string first = WordList(40'000, "a"), second = WordList(30'000, "b");
  struct Pair {
    std::string type1, title1, type2, title2;
  };
  for (const Pair& p : {Pair{"EnTh", "First", "EnTh", "Second"}, Pair{"EnTh", "Both", "ThEn", "Both"}}) {
    SCOPED_TRACE(p.title1 + "_" + p.type1 + " and " + p.title2 + "_" + p.type2);
    const auto one = Alone(first, p.type1, p.title1);
    const auto two = Alone(second, p.type2, p.title2);
    TempDir dir;
    WriteFile(dir / "one.txt", first);
    WriteFile(dir / "two.txt", second);
    // Their consoles are not read, so that neither waits for this test.
    RunOptions quiet;
    quiet.stdout_file = "/dev/null";
    Running a(dir.path(), {"one.txt", "Your", p.type1, p.title1, "/"}, quiet);
    Running b(dir.path(), {"two.txt", "Your", p.type2, p.title2, "/"}, quiet);
    EXPECT_EQ(a.Finish().status, 0);
    EXPECT_EQ(b.Finish().status, 0);
    EXPECT_TRUE(Holds(dir, one));
    EXPECT_TRUE(Holds(dir, two));
    Names expected{"one.txt", "two.txt"};
    for (const auto* files : {&one, &two})
      for (const auto& [name, bytes] : *files) expected.push_back(name);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(ListDir(dir.path()), expected);
  }
}

// A run that finds the folder locked says so, touches nothing, and goes on
// once the lock is free.
TEST(SharedFolder, ARunWaitsForTheOneBeforeAndSaysSo) {
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  auto lock = std::make_unique<FolderLock>();
  ASSERT_TRUE(lock->Lock(dir.path().c_str(), [] { FAIL() << "the folder is free"; }));
  Running run(dir.path(), kArgs);
  ASSERT_TRUE(run.WaitForError("kivrat: waiting for the conversion already running in this folder\n"));
  EXPECT_EQ(ListDir(dir.path()), Names{"words.txt"});
  lock.reset();
  const RunResult r = run.Finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "kivrat: waiting for the conversion already running in this folder\n");
  EXPECT_TRUE(Holds(dir, alone));
}

// A link at a work name, to a file outside the folder or to nothing, is
// replaced: what it leads to stays as it was, and the outputs are files of
// their own.
TEST(SharedFolder, WorkFilesAreNeverWrittenThroughALink) {
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  for (const char* work : {"QelTemp.txt", "Qel_EnTh.pdb", "Qel.pdb", "Runme.bat"}) {
    for (const char* kind : {"symbolic link", "hard link", "dangling link"}) {
      SCOPED_TRACE(std::string(kind) + " at " + work);
      TempDir outside, dir;
      WriteFile(outside / "precious", "precious");
      WriteFile(dir / "words.txt", words);
      const std::string k = kind;
      if (k == "hard link") {
        fs::create_hard_link(outside / "precious", dir / work);
      } else {
        fs::create_symlink(k == "symbolic link" ? outside / "precious" : outside / "nothing", dir / work);
      }
      const RunResult r = RunKivrat(dir.path(), kArgs);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(ReadFile(outside / "precious"), "precious");
      EXPECT_FALSE(fs::exists(outside / "nothing"));
      EXPECT_EQ(ListDir(dir.path()), kDone);
      EXPECT_TRUE(Holds(dir, alone));
      for (const auto& [name, bytes] : alone) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / name)));
    }
  }
}

// Closed standard descriptors are opened on the null device before any
// file is, so that no database takes one and gets the console's bytes.
TEST(SharedFolder, ClosedStandardDescriptorsAreNeverTaken) {
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  for (const std::vector<int>& closed : {std::vector<int>{0}, {1}, {0, 1}, {0, 1, 2}}) {
    SCOPED_TRACE("closed: " + std::to_string(closed.size()));
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    RunOptions options;
    options.closed = closed;
    EXPECT_EQ(RunKivrat(dir.path(), kArgs, options).status, 0);
    EXPECT_EQ(ListDir(dir.path()), kDone);
    EXPECT_TRUE(Holds(dir, alone));
  }
}

// A console that cannot be written (a pipe nobody reads, a full device)
// never stops a conversion: the status says whether the databases were made.
TEST(SharedFolder, ABrokenConsoleNeverStopsTheConversion) {
  const std::string words = WordList(20'000);
  const auto alone = Alone(words);
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a full device" : "a pipe nobody reads");
    RunOptions options;
    options.stdout_reader_gone = !full;
    options.stdout_file = full ? "/dev/full" : "";
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    const RunResult r = RunKivrat(dir.path(), kArgs, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.signal, 0);
    EXPECT_TRUE(Holds(dir, alone));
    EXPECT_EQ(ListDir(dir.path()), kDone);

    TempDir refused;
    WriteFile(refused / "words.txt", std::string(40'000, 'x') + "\r\n");
    EXPECT_EQ(RunKivrat(refused.path(), kArgs, options).status, 1);
    EXPECT_EQ(ListDir(refused.path()), Names{"words.txt"});
  }
}

// When older outputs are about to be deleted, both new databases are
// flushed to disk first, and the folder after the renames; without older
// outputs nothing is flushed. A flush that fails leaves the older outputs.
TEST_F(Faults, OlderOutputsAreFlushedToDiskBeforeTheyAreReplaced) {
  const std::string words = WordList(100);
  struct Case {
    const char* name;
    Names older;
    Names flushed;
  };
  const Names all = {"Qel.pdb", "Qel_EnTh.pdb", "."};
  for (const Case& c : {Case{"none", {}, {}}, Case{"catalog", {"MyDictionary.pdb"}, all},
                        Case{"data", {"MyDictionary_EnTh.pdb"}, all},
                        Case{"both", {"MyDictionary.pdb", "MyDictionary_EnTh.pdb"}, all},
                        Case{"other direction only", {"MyDictionary_ThEn.pdb"}, {}}}) {
    SCOPED_TRACE(c.name);
    Names flushed;
    PlatformTestHelper::Hooks().sync = [&](const char* path) {
      flushed.push_back(path);
      return false;
    };
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    for (const std::string& name : c.older) WriteFile(dir / name, "old");
    EXPECT_EQ(RunInProcess(dir.path(), kArgs).status, 0);
    EXPECT_EQ(flushed, c.flushed);
  }
  for (const char* failing : {"Qel.pdb", "Qel_EnTh.pdb"}) {
    SCOPED_TRACE(failing);
    PlatformTestHelper::Hooks().sync = [&](const char* path) { return std::string(path) == failing; };
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    const RunResult r = RunInProcess(dir.path(), kArgs);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with("Write "s + failing + " file error (Input/output error)\n\nFinish...\n")) << r.out;
    EXPECT_TRUE(OlderOutputsUntouched(dir));
  }
}

// Runs a conversion in a child of this process with `hook` set, and returns
// how the child ended.
RunResult RunInChild(const TempDir& dir, const std::function<void()>& hook) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || chdir(dir.path().c_str()) != 0) _exit(126);
    hook();
    std::vector<std::string> words{"kivrat"};
    words.insert(words.end(), kArgs.begin(), kArgs.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    _exit(Main(static_cast<int>(words.size()), argv.data(), test::SmallSizes()));
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return r;
}

// A signal that comes while the rename script runs is held until its
// clean-up ends: both outputs are the new ones, the work files are gone, and
// the run then ends by that signal. Before the script, a signal ends the run
// with the older outputs as they were.
TEST(Signals, TheRenameStepIsNotCutInHalf) {
  const std::string words = WordList(3000);
  const auto alone = Alone(words);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    const RunResult r = RunInChild(dir, [sig] {
      PlatformTestHelper::Hooks().remove = [sig](const char* path) {
        if (std::string(path) == "MyDictionary.pdb") raise(sig);
      };
    });
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(ListDir(dir.path()), kDone);
    EXPECT_TRUE(Holds(dir, alone));

    TempDir early;
    WriteFile(early / "words.txt", words);
    LeaveOlderOutputs(early);
    const RunResult e = RunInChild(early, [sig] {
      PlatformTestHelper::Hooks().read = [sig, reads = 0](const std::string& path, std::uint64_t offset,
                                                          std::size_t) mutable {
        if (path == "words.txt" && offset == 0 && ++reads == 2) raise(sig);
        return false;
      };
    });
    EXPECT_EQ(e.signal, sig);
    EXPECT_TRUE(OlderOutputsUntouched(early));
  }
}

// The word list rewritten by another program between the counting and the
// converting pass: the run stops with one message before the rename step,
// unless what it reads the second time has lines of the very same sizes.
TEST_F(Faults, AWordListRewrittenBetweenThePassesIsRefused) {
  const std::string words = WordList(500);
  struct Case {
    const char* name;
    std::string rewritten;
    bool refused;
  };
  std::string same_sizes = words;
  for (char& c : same_sizes) c = c == 'w' ? 'v' : c;
  const std::vector<Case> cases = {
      {"a line longer", "tlonger" + words, true},
      {"a line shorter", words.substr(1), true},
      {"more lines", words + "more/lines\r\n", true},
      {"fewer lines", words.substr(0, words.size() / 2 - words.size() / 2 % 30), true},
      {"a line without the delimiter", "nodelimiter\r\n" + words.substr(words.find('\n') + 1), true},
      {"a 0x00", "a\0b/c\r\n"s + words, true},
      {"a line too long", std::string(40'000, 'x') + "\r\n" + words, true},
      {"lines of the same sizes", same_sizes, false},
  };
  for (const Options& sizes : {Options(), test::SmallSizes()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", windows of " + std::to_string(sizes.read_window));
      TempDir dir;
      WriteFile(dir / "words.txt", words);
      LeaveOlderOutputs(dir);
      int starts = 0;
      PlatformTestHelper::Hooks().read = [&](const std::string& path, std::uint64_t offset, std::size_t) {
        if (path == "words.txt" && offset == 0 && ++starts == 2) WriteFile(dir / "words.txt", c.rewritten);
        return false;
      };
      const RunResult r = RunInProcess(dir.path(), kArgs, sizes);
      if (c.refused) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Total:  500 words\nInput error: the word list changed while it was converted\n");
        EXPECT_TRUE(OlderOutputsUntouched(dir));
      } else {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(Holds(dir, Alone(same_sizes)));
      }
    }
  }
}

// A thread that cannot start leaves its work to the thread that asked for
// it: the databases are the same.
TEST_F(Faults, ThreadsThatCannotStartAreDoneWithout) {
  const std::string words = WordList(20'000);
  const auto alone = Alone(words);
  PlatformTestHelper::Hooks().start_thread = [] { return true; };
  for (const Options& sizes : {Options(), test::SmallSizes()}) {
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    EXPECT_EQ(RunInProcess(dir.path(), kArgs, sizes).status, 0);
    EXPECT_TRUE(Holds(dir, alone));
  }
}

// On one CPU, by its affinity mask or by the test hook, a conversion starts
// no thread, and makes the same databases as with the threads.
TEST_F(Faults, OneCpuStartsNoThread) {
  const std::string words = WordList(20'000);
  const auto alone = Alone(words);
  struct Case {
    const char* name;
    int cpus;        // what the hook says, or 0 for the system's answer
    bool affinity;   // the process runs on one CPU
    bool threads;    // threads are started
  };
  const Case kCases[] = {
      {"two CPUs", 2, false, true},
      {"one CPU", 1, false, false},
      {"one CPU by its affinity mask", 0, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int started = 0;
    // Threads are started from this thread; the writer thread's calls leave
    // the count alone.
    PlatformTestHelper::Hooks().fail = [&started](Call call, const std::string&) {
      if (call == Call::kThreadStart) ++started;
      return false;
    };
    if (c.cpus > 0) PlatformTestHelper::Hooks().usable_cpus = [&c] { return c.cpus; };
    std::optional<test::OnOneCpu> one;
    if (c.affinity) one.emplace();
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    // Small buffers, which the threads would take over many times.
    EXPECT_EQ(RunInProcess(dir.path(), kArgs, test::SmallSizes()).status, 0);
    one.reset();
    EXPECT_TRUE(Holds(dir, alone));
    EXPECT_EQ(started > 0, c.threads) << started;
    PlatformTestHelper::Reset();
  }
}

// With too little address space the run either makes the databases, or
// ends with status 1 and one line, the older outputs as they were; it never
// dies of it.
TEST(Limits, TooLittleMemoryIsAFailureLikeAnyOther) {
#if defined(KIVRAT_SANITIZE)
  GTEST_SKIP() << "the sanitizers need more address space than this test leaves";
#endif
  const std::string words = WordList(20'000);
  const auto alone = Alone(words);
  int made = 0, refused = 0;
  for (unsigned long long mib = 4; mib <= 64; mib += 2) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    RunOptions options;
    options.max_address_space = mib << 20;
    const RunResult r = RunKivrat(dir.path(), kArgs, options);
    if (r.status == 127) continue;  // too little to start a program at all
    EXPECT_EQ(r.signal, 0);
    if (r.status == 0) {
      ++made;
      EXPECT_TRUE(Holds(dir, alone));
    } else {
      ++refused;
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(OlderOutputsUntouched(dir));
    }
  }
  EXPECT_GT(made, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace kivrat
