// A conversion in the world users run it in: other conversions in the same
// folder, links at the work names, closed standard descriptors, a console
// that breaks, a word list rewritten while it is read, signals, power cuts
// and scarce memory. A run either makes exactly the databases a run alone
// makes, or fails with one message and leaves the older outputs as they were.

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <thread>
#include <optional>

#include <gtest/gtest.h>

#include "cli/kivrat.h"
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

// The user `uid` as kivrat names it: by name, or by number where it has
// none.
std::string UserCalled(uid_t uid) {
  const passwd* user = getpwuid(uid);
  return user != nullptr ? user->pw_name : std::to_string(uid);
}

// The user nobody, whom root can become.
constexpr uid_t kNobody = 65534;

// "process 4242 (user nobody)": who holds a folder's lock, as a run names
// it where /proc/locks tells.
std::string LockedBy(pid_t pid, uid_t uid) {
  return "process " + std::to_string(pid) + " (user " + UserCalled(uid) + ")";
}

// A process of its own that holds the lock of a folder, taken as a run
// takes it, until Release() ends it; as the user `uid` where given, which
// only root can be.
class LockHolderProcess {
 public:
  explicit LockHolderProcess(const fs::path& folder, std::optional<uid_t> uid = std::nullopt) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      if (uid && (setgroups(0, nullptr) != 0 || setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(125);
      FolderLock lock;
      if (!lock.Lock(folder.c_str(), [](const LockHolder&) {}, 0)) _exit(1);
      char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      while (read(release[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char byte = 0;
    const bool locked = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!locked) {
      Release();
      throw std::runtime_error("the holder could not lock " + folder.string());
    }
  }
  ~LockHolderProcess() { Release(); }
  LockHolderProcess(const LockHolderProcess&) = delete;
  LockHolderProcess& operator=(const LockHolderProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Ends the holder, and its lock with it, before this returns.
  void Release() {
    if (release_ < 0) return;
    close(release_);
    release_ = -1;
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// A run that finds the folder locked says so, touches nothing, and goes on
// once the lock is free.
TEST(SharedFolder, ARunWaitsForTheOneBeforeAndSaysSo) {
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  auto lock = std::make_unique<FolderLock>();
  ASSERT_TRUE(lock->Lock(dir.path().c_str(), [](const LockHolder&) { FAIL() << "the folder is free"; }));
  const std::string line =
      "kivrat: this folder is locked by " + LockedBy(getpid(), geteuid()) + "; waiting until it is free\n";
  Running run(dir.path(), kArgs);
  ASSERT_TRUE(run.WaitForError(line));
  EXPECT_EQ(ListDir(dir.path()), Names{"words.txt"});
  lock.reset();
  const RunResult r = run.Finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, line);
  EXPECT_TRUE(Holds(dir, alone));
}

// With --wait=0 a run that finds the folder locked gives up at once, status
// 1, with one line that names the process that holds the lock and its
// user, whoever that is, among the locks of other folders; the folder is as
// it was.
TEST(SharedFolder, ALockedFolderNamesItsHolder) {
  KIVRAT_TEST_NEEDS(test::Need::kLockList);
  const std::string words = WordList(100);
  for (const bool another_user : {false, true}) {
    SCOPED_TRACE(another_user ? "held by another user" : "held by this user");
    if (another_user && geteuid() != 0) {
      std::puts("(a lock of another user needs to change user, which only root can)");
      continue;
    }
    TempDir dir, elsewhere, further;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::optional<uid_t> uid = another_user ? std::optional<uid_t>(kNobody) : std::nullopt;
    const LockHolderProcess before(elsewhere.path());
    const LockHolderProcess holder(dir.path(), uid);
    const LockHolderProcess after(further.path());
    const Names listed = ListDir(dir.path());
    const RunResult r = RunKivrat(dir.path(), {"--wait=0", "words.txt", "Your", "EnTh", "MyDictionary", "/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kivrat: this folder is locked by " + LockedBy(holder.pid(), uid.value_or(geteuid())) +
                         "; giving up at once (--wait=0)\n");
    EXPECT_EQ(ListDir(dir.path()), listed);
    EXPECT_TRUE(OlderOutputsUntouched(dir));
  }
}

// A wait for the lock of a folder with a limit, on the test's clock: the run
// gives up once the clock has passed the limit, without a try after it, or
// takes the lock that is freed meanwhile and converts. Without a limit it
// waits for the lock however long it is held, and reads no clock.
TEST_F(Faults, AWaitForTheLockEndsAtItsLimit) {
  KIVRAT_TEST_NEEDS(test::Need::kLockList);
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  struct Case {
    int wait;      // the seconds of --wait, or -1 for none
    int freed_at;  // the try of the lock before which its holder ends it, or 0 for none
    int status;
    const char* how;  // how the line says the run waits
  };
  const Case kCases[] = {
      {3, 0, 1, "waiting at most 3 seconds, then giving up"},
      {1, 0, 1, "waiting at most 1 second, then giving up"},
      {0, 0, 1, "giving up at once (--wait=0)"},
      {3, 2, 0, "waiting at most 3 seconds, then giving up"},
      {-1, 2, 0, "waiting until it is free"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("wait " + std::to_string(c.wait) + ", freed before try " + std::to_string(c.freed_at));
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    LockHolderProcess holder(dir.path());
    // The clock moves on half a second each time it is read, so that one
    // reading falls on the limit itself.
    std::int64_t now = 0;
    std::optional<std::int64_t> start;  // the time first read
    std::vector<std::int64_t> tries;    // the time of each try of the lock
    PlatformTestHelper::Hooks().clock = [&] {
      now += 500;
      if (!start) start = now;
      return now;
    };
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string&) {
      if (call != Call::kLock) return CallError::kNone;
      tries.push_back(now);
      if (static_cast<int>(tries.size()) == c.freed_at) holder.Release();
      return CallError::kNone;
    };
    std::vector<std::string> args = kArgs;
    if (c.wait >= 0) args.insert(args.begin(), "--wait=" + std::to_string(c.wait));
    const RunResult r = RunInProcess(dir.path(), args);
    PlatformTestHelper::Reset();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "kivrat: this folder is locked by " + LockedBy(holder.pid(), geteuid()) + "; " + c.how + "\n");
    if (c.status == 0) {
      EXPECT_TRUE(Holds(dir, alone));
      EXPECT_EQ(ListDir(dir.path()), kDone);
      EXPECT_EQ(static_cast<int>(tries.size()), c.freed_at);
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(OlderOutputsUntouched(dir));
      EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "words.txt"}));
      ASSERT_TRUE(start.has_value());
      const std::int64_t limit = *start + 1000 * c.wait;
      EXPECT_GE(now, limit) << "gave up early";
      for (const std::int64_t t : tries) EXPECT_LT(t, limit) << "tried after the limit";
    }
    if (c.wait < 0) {
      EXPECT_FALSE(start.has_value()) << "the clock was read";
    }
  }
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

// Another user of the folder moves a script of their own over Runme.bat
// right after kivrat wrote it: the lines carried out are kivrat's own, and
// nothing outside the folder is touched.
TEST_F(Faults, TheScriptThatRunsIsTheOneWritten) {
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  TempDir outside, dir;
  WriteFile(outside / "precious", "precious");
  WriteFile(dir / "words.txt", words);
  LeaveOlderOutputs(dir);
  const std::string other = "@Echo Off\r\nDel \"" + (outside / "precious").string() +
                            "\"\r\nRen Qel.pdb \"" + (outside / "taken.pdb").string() + "\"\r\n";
  PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
    if (call == Call::kClose && path == "Runme.bat") {
      WriteFile(dir / "other.bat", other);
      fs::rename(dir / "other.bat", dir / "Runme.bat");
    }
    return CallError::kNone;
  };
  const RunResult r = RunInProcess(dir.path(), kArgs);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(outside / "precious"), "precious");
  EXPECT_EQ(ListDir(outside.path()), Names{"precious"});
  EXPECT_EQ(ListDir(dir.path()), kDone);
  EXPECT_TRUE(Holds(dir, alone));
}

// Another user of the folder moves a file of their own over a work file
// that kivrat wrote and will open or rename by name: the entry file as the
// data database is about to read it (with lines of the very same lengths),
// a work database right before the rename step, or one as the script
// renames it. The run fails with one line, and the older outputs are as
// they were.
TEST_F(Faults, AWorkFileReplacedByAnotherUserIsNeverTaken) {
  const std::string words = WordList(100);
  struct Case {
    const char* name;
    Call call;      // of the seam, on the file `at`, before which the move comes
    const char* at;
    const char* moved;  // the work file that another file is moved over
    std::string line;   // what the run ends with on standard output
    std::string err = "";
  };
  for (const Case& c :
       {Case{"entry file", Call::kOpen, "QelTemp.txt", "QelTemp.txt",
             "Read QelTemp.txt file error (it is no longer the file kivrat wrote)\n"},
        Case{"data database", Call::kClose, "Runme.bat", "Qel_EnTh.pdb",
             "Rename error: Qel_EnTh.pdb is no longer the file kivrat wrote\n\nFinish...\n"},
        Case{"catalog database", Call::kClose, "Runme.bat", "Qel.pdb",
             "Rename error: Qel.pdb is no longer the file kivrat wrote\n\nFinish...\n"},
        Case{"data database, as the script renames it", Call::kExchange, "Qel_EnTh.pdb", "Qel_EnTh.pdb",
             "\nFinish...\n",
             "kivrat: the rename script stopped (MyDictionary_EnTh.pdb would hold a file that kivrat did not write, "
             "which another program put in place of Qel_EnTh.pdb) and was undone: the older outputs are as they "
             "were\n"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    bool moved = false;
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      if (call == c.call && path == c.at && !moved) {
        moved = true;
        // The same bytes with each letter changed: every line as long.
        std::string other = ReadFile(dir / c.moved);
        for (char& b : other) b = b == 't' ? 'e' : b;
        WriteFile(dir / "other", other);
        fs::rename(dir / "other", dir / c.moved);
      }
      return CallError::kNone;
    };
    const RunResult r = RunInProcess(dir.path(), kArgs);
    EXPECT_TRUE(moved);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(OlderOutputsUntouched(dir));
    PlatformTestHelper::Reset();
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
    if (full && !test::CaseCanRun(test::Need::kFullDevice)) continue;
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
// outputs nothing is flushed. What counts is what stands in the folder when
// the script comes to it: an older output that appears while the run is
// under way is flushed for as well. A flush that fails leaves the older
// outputs.
TEST_F(Faults, OlderOutputsAreFlushedToDiskBeforeTheyAreReplaced) {
  const std::string words = WordList(100);
  const auto alone = Alone(words);
  struct Case {
    const char* name;
    Names older;           // there when the run starts
    Call appears_at;       // another program writes MyDictionary.pdb at this call ...
    const char* appears_on;  // ... of this file ("": none does)
    Names flushed;
  };
  // The data database first, then the catalog, both through the
  // descriptors that wrote them.
  const Names all = {"Qel_EnTh.pdb", "Qel.pdb", "."};
  for (const Case& c : {Case{"none", {}, Call::kOpen, "", {}},
                        Case{"catalog", {"MyDictionary.pdb"}, Call::kOpen, "", all},
                        Case{"data", {"MyDictionary_EnTh.pdb"}, Call::kOpen, "", all},
                        Case{"both", {"MyDictionary.pdb", "MyDictionary_EnTh.pdb"}, Call::kOpen, "", all},
                        Case{"other direction only", {"MyDictionary_ThEn.pdb"}, Call::kOpen, "", {}},
                        Case{"one that appears as the entry file is read", {}, Call::kOpen, "QelTemp.txt", all},
                        Case{"one that appears as the script is written", {}, Call::kCreate, "Runme.bat", all}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Names flushed;
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      if (call == Call::kSync) flushed.push_back(path);
      if (call == c.appears_at && path == c.appears_on) WriteFile(dir / "MyDictionary.pdb", "old");
      return CallError::kNone;
    };
    WriteFile(dir / "words.txt", words);
    for (const std::string& name : c.older) WriteFile(dir / name, "old");
    EXPECT_EQ(RunInProcess(dir.path(), kArgs).status, 0);
    EXPECT_EQ(flushed, c.flushed);
    EXPECT_TRUE(Holds(dir, alone));
  }
  for (const char* failing : {"Qel.pdb", "Qel_EnTh.pdb"}) {
    SCOPED_TRACE(failing);
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      return call == Call::kSync && path == failing ? CallError::kIo : CallError::kNone;
    };
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    const RunResult r = RunInProcess(dir.path(), kArgs);
    EXPECT_EQ(r.status, 1);
    // The rename step meets it, before the script deletes anything.
    EXPECT_TRUE(r.out.ends_with("Write "s + failing + " file error (Input/output error)\n\nFinish...\n")) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(OlderOutputsUntouched(dir));
  }
}

// Runs a conversion in a child of this process with `hook` set, and returns
// how the child ended and its console.
RunResult RunInChild(const TempDir& dir, const std::function<void()>& hook) {
  const TempDir console;
  const fs::path out = console / "out", err = console / "err";
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (std::freopen(out.c_str(), "w", stdout) == nullptr || std::freopen(err.c_str(), "w", stderr) == nullptr ||
        chdir(dir.path().c_str()) != 0)
      _exit(126);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    hook();
    std::vector<std::string> words{"kivrat"};
    words.insert(words.end(), kArgs.begin(), kArgs.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int status = Main(static_cast<int>(words.size()), argv.data(), test::SmallSizes());
    std::fflush(nullptr);
    _exit(status);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  RunResult r;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// An older output that the rename script could not delete would keep its
// older file while the other took the new one. The run names it before the
// script, in one line, and fails: both older outputs as they were, nothing
// of the run left.
TEST(SharedFolder, AnOlderOutputThatCannotBeDeletedStopsTheRunBeforeTheScript) {
  const std::string words = WordList(100);
  struct Case {
    const char* name;
    const char* folder;  // the older output that is a folder, or none
    bool sticky;         // in a folder with the sticky bit, the data database root's, the catalog the user's
    bool seam;           // the look-up fails for the data database
    const char* refused;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"a folder at the catalog's name", "MyDictionary.pdb", false, false, "MyDictionary.pdb", "a folder"},
      {"a folder at the data database's name", "MyDictionary_EnTh.pdb", false, false, "MyDictionary_EnTh.pdb",
       "a folder"},
      {"another user's file in a sticky folder", nullptr, true, false, "MyDictionary_EnTh.pdb",
       "another user's file in a folder with the sticky bit; it belongs to the user " + UserCalled(0) +
           ": ask them to delete it, or convert in another folder with -C"},
      {"a look-up that fails", nullptr, false, true, "MyDictionary_EnTh.pdb", "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sticky && geteuid() != 0) {
      std::puts("(the sticky folder case needs to change user, which only root can)");
      continue;
    }
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    if (c.folder != nullptr) {
      fs::remove(dir / c.folder);
      fs::create_directory(dir / c.folder);
    }
    if (c.sticky) {
      ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
      ASSERT_EQ(chown((dir / "MyDictionary.pdb").c_str(), kNobody, kNobody), 0);
    }
    const Names before = ListDir(dir.path());
    const RunResult r = RunInChild(dir, [&c] {
      if (c.sticky && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(125);
      if (c.seam) {
        PlatformTestHelper::Hooks().fail = [](Call call, const std::string& path) {
          return call == Call::kDeletable && path == "MyDictionary_EnTh.pdb" ? CallError::kIo : CallError::kNone;
        };
      }
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivrat: the older "s + c.refused + " cannot be replaced (" + c.why + ")\n");
    EXPECT_EQ(ListDir(dir.path()), before);
    const std::map<std::string, std::string> older = {{"MyDictionary.pdb", "old catalog"},
                                                      {"MyDictionary_EnTh.pdb", "old data"}};
    for (const auto& [name, bytes] : older) {
      const bool folder = c.folder != nullptr && name == c.folder;
      EXPECT_TRUE(folder ? fs::is_directory(dir / name) : ReadFile(dir / name) == bytes) << name;
    }
  }
}

// Another user's file in the way in a folder with the sticky bit, where
// only its owner (or the folder's) may delete it: at a work name, which
// cannot be created anew, or at an older output's name, which the rename
// step cannot replace. The one line that reports the failure names the
// owner, by name or by number, and what to do; a file of this user's own is
// reported as before. The file in the way, the older outputs and the rest
// of the folder are as any run that fails there leaves them. Root may
// delete any file: the seam makes the deletion fail, at the call that
// meets it.
TEST_F(Faults, AnotherUsersFileInTheWayIsNamedWithItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs chown, which only root can";
  const std::string words = WordList(100);
  uid_t unnamed = 54321;
  while (getpwuid(unnamed) != nullptr) ++unnamed;
  struct Case {
    const char* file;    // the file in the way
    Call call;           // that fails on it
    const char* before;  // what the line says before the reason
    const char* after;   // and after it, to the end of the run's output
    bool on_stderr;
    Names left;  // the work files that the run leaves
  };
  const std::vector<Case> cases = {
      {"QelTemp.txt", Call::kCreate, "Create QelTemp file error: QelTemp.txt: ", "\n", false, {}},
      {"Qel_EnTh.pdb", Call::kCreate, "Create output file error: Qel_EnTh.pdb: ", "\n", false, {"QelTemp.txt"}},
      {"Qel.pdb", Call::kCreate, "Create Qel.pdb file error (", ")\n", false, {"QelTemp.txt", "Qel_EnTh.pdb"}},
      {"Runme.bat", Call::kCreate, "Create Runme.bat file error (", ")\n\nFinish...\n", false,
       {"Qel.pdb", "Qel_EnTh.pdb"}},
      {"MyDictionary_EnTh.pdb", Call::kDeletable, "kivrat: the older MyDictionary_EnTh.pdb cannot be replaced (",
       ")\n", true, {}},
  };
  for (const Case& c : cases) {
    for (const uid_t owner : {kNobody, unnamed, geteuid()}) {
      SCOPED_TRACE(std::string(c.file) + " of the user " + std::to_string(owner));
      TempDir dir;
      WriteFile(dir / "words.txt", words);
      LeaveOlderOutputs(dir);
      const bool work_file = c.call == Call::kCreate;
      if (work_file) WriteFile(dir / c.file, "theirs");
      const std::string bytes = ReadFile(dir / c.file);
      ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
      ASSERT_EQ(chown((dir / c.file).c_str(), owner, owner), 0);
      Names expected = ListDir(dir.path());
      expected.insert(expected.end(), c.left.begin(), c.left.end());
      std::sort(expected.begin(), expected.end());
      // A removal fails as the system refuses another user's file in a
      // folder with the sticky bit; the look at whether the older output
      // may be deleted fails as a look can.
      const CallError error = c.call == Call::kCreate ? CallError::kPermission : CallError::kIo;
      PlatformTestHelper::Hooks().fail = [&c, error](Call call, const std::string& path) {
        return call == c.call && path == c.file ? error : CallError::kNone;
      };
      const RunResult r = RunInProcess(dir.path(), kArgs);
      PlatformTestHelper::Reset();
      const std::string advice = owner == geteuid() ? ""
                                                    : "; it belongs to the user " + UserCalled(owner) +
                                                          ": ask them to delete it, or convert in another folder "
                                                          "with -C";
      const std::string line =
          c.before + (error == CallError::kPermission ? "Operation not permitted"s : "Input/output error"s) + advice +
          c.after;
      EXPECT_EQ(r.status, 1);
      if (c.on_stderr) {
        EXPECT_EQ(r.err, line);
        EXPECT_TRUE(r.out.ends_with("\nFinish...\n")) << r.out;
      } else {
        EXPECT_TRUE(r.out.ends_with(line)) << r.out;
        EXPECT_EQ(r.err, "");
      }
      EXPECT_EQ(ReadFile(dir / c.file), bytes);
      struct stat st;
      ASSERT_EQ(lstat((dir / c.file).c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, owner);
      EXPECT_TRUE(OlderOutputsUntouched(dir));
      EXPECT_EQ(ListDir(dir.path()), expected);
    }
  }
}

// Another user's work file in a folder that does not let this user make or
// delete files at all: the folder is what stands in the way, and its
// owner's deleting the file would change nothing, so the line gives the
// system's reason alone and names no one.
TEST(SharedFolder, AFolderThatDeniesThisUserNamesNoOwnerOfTheFileInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs chown, which only root can";
  TempDir dir;
  WriteFile(dir / "words.txt", WordList(100));
  WriteFile(dir / "QelTemp.txt", "theirs");
  // root's folder, which others may read and enter but not write.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const Names before = ListDir(dir.path());
  const RunResult r = RunInChild(dir, [] {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(125);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nCreate QelTemp file error: QelTemp.txt: Permission denied\n")) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ListDir(dir.path()), before);
  EXPECT_EQ(ReadFile(dir / "QelTemp.txt"), "theirs");
}

// A signal that would end the run and comes while the rename script runs,
// whichever it is, is held until its clean-up ends: both outputs are the new
// ones, the work files are gone, and the run then ends by that signal.
// Before the script, a signal ends the run with the older outputs as they
// were.
TEST(Signals, TheRenameStepIsNotCutInHalf) {
  const std::string words = WordList(3000);
  const auto alone = Alone(words);
  for (const int sig : test::EndingSignals()) {
    SCOPED_TRACE(strsignal(sig));
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    const RunResult r = RunInChild(dir, [sig] {
      PlatformTestHelper::Hooks().fail = [sig](Call call, const std::string& path) {
        if (call == Call::kExchange && path == "Qel.pdb") raise(sig);
        return CallError::kNone;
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
        return CallError::kNone;
      };
    });
    EXPECT_EQ(e.signal, sig);
    EXPECT_TRUE(OlderOutputsUntouched(early));
  }
  if (const char* emulator = test::Emulator())
    GTEST_SKIP() << "SIGRTMAX is not tested under " << emulator << ", which keeps it for itself; every other signal is";
}

// Each final name holds its older file or its new one at every instant of
// the rename step: a run killed (SIGKILL, or a power cut) right before any
// removal, rename or exchange of names of the step leaves no final name
// without its file.
TEST(Signals, AKillInTheRenameStepLeavesEveryFinalNameAFile) {
  const std::string words = WordList(3000);
  const auto alone = Alone(words);
  int n = 1;
  for (;; ++n) {
    SCOPED_TRACE("killed at removal or rename " + std::to_string(n));
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    const RunResult r = RunInChild(dir, [n] {
      PlatformTestHelper::Hooks().fail = [n, calls = 0](Call call, const std::string&) mutable {
        if ((call == Call::kRemove || call == Call::kRename || call == Call::kExchange) && ++calls == n)
          raise(SIGKILL);
        return CallError::kNone;
      };
    });
    for (const auto& [name, bytes] : alone) {
      const std::string now = ReadFile(dir / name);
      EXPECT_TRUE(now == bytes || now == (name == "MyDictionary.pdb" ? "old catalog" : "old data")) << name;
    }
    if (r.signal == 0) break;
    EXPECT_EQ(r.signal, SIGKILL);
  }
  EXPECT_GE(n, 7) << "two exchanges, the removals of the older files under the work names, of Runme.bat and of "
                      "QelTemp.txt";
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
        // At the converting pass's first read: the third from the start,
        // after the look at the first bytes and the count.
        if (path == "words.txt" && offset == 0 && ++starts == 3) WriteFile(dir / "words.txt", c.rewritten);
        return CallError::kNone;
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
// it: the databases are the same, whichever threads fail to start. With the
// default sizes the word list is larger than a read window.
TEST_F(Faults, ThreadsThatCannotStartAreDoneWithout) {
  for (const auto& [sizes, lines] : {std::pair{Options(), 50'000}, std::pair{test::SmallSizes(), 20'000}}) {
    const std::string words = WordList(lines);
    const auto alone = Alone(words);
    for (const int failing : {-1, 0, 1}) {  // every start, or only the first or the second
      SCOPED_TRACE("start " + std::to_string(failing) + " fails, windows of " + std::to_string(sizes.read_window));
      int starts = 0;
      PlatformTestHelper::Hooks().fail = [&](Call call, const std::string&) {
        return call == Call::kThreadStart && (starts++ == failing || failing < 0) ? CallError::kIo : CallError::kNone;
      };
      TempDir dir;
      WriteFile(dir / "words.txt", words);
      LeaveOlderOutputs(dir);
      EXPECT_EQ(RunInProcess(dir.path(), kArgs, sizes).status, 0);
      EXPECT_TRUE(Holds(dir, alone));
      EXPECT_EQ(ListDir(dir.path()), kDone);
      EXPECT_GT(starts, failing + 1);
    }
  }
}

// What a thread's job cannot have memory for ends the run as memory the run
// itself cannot have does: one line and status 1, the older outputs as they
// were; never an abort.
TEST(Limits, MemoryThatAThreadCannotHaveEndsTheRunWithOneLine) {
  const std::string words = WordList(20'000);
  const std::thread::id main_thread = std::this_thread::get_id();
  for (const auto& [kind, file] : {std::pair{Call::kRead, "words.txt"}, std::pair{Call::kWrite, "QelTemp.txt"},
                                   std::pair{Call::kWrite, "Qel_EnTh.pdb"}}) {
    SCOPED_TRACE(std::string(CallName(kind)) + " " + file);
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    const RunResult r = RunInChild(dir, [kind = kind, file = std::string(file), main_thread] {
      PlatformTestHelper::Hooks().fail = [=](Call call, const std::string& path) {
        if (call == kind && path == file && std::this_thread::get_id() != main_thread) throw std::bad_alloc();
        return CallError::kNone;
      };
    });
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kivrat: out of memory\n");
    EXPECT_TRUE(OlderOutputsUntouched(dir));
  }
}

// A word list of tens of megabytes, for the runs under limits: every read
// window and output buffer of it has a thread of its own.
const std::string& HugeWordList() {
  static const std::string words = WordList(800'000);
  return words;
}

// A user allowed no process beside the one kivrat runs in can start no
// thread: the run does without them and makes the same databases.
TEST(Limits, AUserWhoMayStartNoThreadGetsTheSameDatabases) {
  if (const char* emulator = test::Emulator())
    GTEST_SKIP() << emulator << " starts a thread of its own for each program, which a limit of one process forbids";
  const std::string words = WordList(100'000);
  const auto alone = Alone(words);
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  LeaveOlderOutputs(dir);
  // For the user nobody, whatever the umask.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "words.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                         fs::perms::others_read);
  RunOptions options;
  options.max_processes = 1;
  options.unprivileged = true;
#if defined(KIVRAT_SANITIZE)
  // The leak check at the end of a run needs a thread of its own.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
#endif
  const RunResult r = RunKivrat(dir.path(), kArgs, options);
  if (r.status == test::kCannotChangeUser) GTEST_SKIP() << "the run cannot be another user's";
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Holds(dir, alone));
  EXPECT_EQ(ListDir(dir.path()), kDone);
}

// A stack of 32 KiB, the main thread's and each other thread's, holds every
// step of a conversion, with the echo and without it.
TEST(Limits, AStackOf32KiBIsEnough) {
  const std::string words = WordList(50'000);  // more than a read window and an output buffer
  const auto alone = Alone(words);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "with the echo");
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    RunOptions options;
    options.max_stack = 32 * 1024;
    const RunResult r =
        RunKivrat(dir.path(), quiet ? std::vector<std::string>{"-q", "words.txt", "Your", "EnTh", "MyDictionary", "/"} : kArgs,
                  options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.ends_with("\nFinish...\n"));
    EXPECT_TRUE(Holds(dir, alone));
    EXPECT_EQ(ListDir(dir.path()), kDone);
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
    if (c.affinity && !test::CaseCanRun(test::Need::kAffinityMask)) continue;
    int started = 0;
    // Threads are started from this thread; the writer thread's calls leave
    // the count alone.
    PlatformTestHelper::Hooks().fail = [&started](Call call, const std::string&) {
      if (call == Call::kThreadStart) ++started;
      return CallError::kNone;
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
// dies of it, also where a thread's stack or buffers do not fit.
TEST(Limits, TooLittleMemoryIsAFailureLikeAnyOther) {
#if defined(KIVRAT_SANITIZE)
  GTEST_SKIP() << "the sanitizers need more address space than this test leaves";
#endif
  KIVRAT_TEST_NEEDS(test::Need::kAddressLimit);
  struct Case {
    const char* name;
    const std::string& words;
    std::vector<std::string> args;
    unsigned long long most_mib;
  };
  const std::string small = WordList(20'000);
  // The large word list is converted quietly: its echo would be tens of
  // megabytes.
  for (const Case& c : {Case{"20,000 lines", small, kArgs, 64},
                        Case{"tens of megabytes", HugeWordList(), {"-q", "words.txt", "Your", "EnTh", "MyDictionary", "/"}, 40}}) {
    const auto alone = Alone(c.words);
    TempDir lists;
    WriteFile(lists / "words.txt", c.words);
    int made = 0, refused = 0;
    // Finer steps where a run can start but may not finish: that span is
    // narrow for a small word list, and lies where the C++ library's own
    // start puts it.
    for (unsigned long long kib = 4096; kib <= c.most_mib << 10; kib += kib < 16384 ? 512 : 2048) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(kib) + " KiB");
      TempDir dir;
      fs::create_hard_link(lists / "words.txt", dir / "words.txt");
      LeaveOlderOutputs(dir);
      RunOptions options;
      options.max_address_space = kib << 10;
      const RunResult r = RunKivrat(dir.path(), c.args, options);
      if (r.status == 127) continue;  // too little to start a program at all
      EXPECT_EQ(r.signal, 0);
      if (r.status == 0) {
        ++made;
        EXPECT_TRUE(Holds(dir, alone));
        EXPECT_EQ(ListDir(dir.path()), kDone);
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
}

}  // namespace
}  // namespace kivrat
