// Promises under failed reads and writes and hostile input: a run either
// finishes with exact outputs and status 0, or ends with status 1 (2 for a
// faulty command line) and a one-line message, leaving older outputs of the
// same title byte-identical and nothing new under a final name.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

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
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

using test::kArgs;

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using Faults = test::WithHooks;

std::string LargeWordList() {
  std::string large;
  for (int i = 0; large.size() < 300'000; ++i)
    large += "headword" + std::to_string(i) + "/translation " + std::to_string(i * 31) + "\r\n";
  return large;
}

// The lines of a run's console that say that something failed: every line
// of standard error but a warning, and every line of standard output but
// the count, the echo (each headword ends with a CR) and the closing
// message. With `warnings`, the warnings instead.
std::vector<std::string> ErrorLines(const RunResult& r, bool warnings = false) {
  std::vector<std::string> lines;
  for (const bool out : {true, false}) {
    const std::string& text = out ? r.out : r.err;
    for (std::size_t at = 0, lf = 0; at < text.size(); at = lf + 1) {
      lf = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, lf - at);
      if (out) line.erase(0, line.rfind('\r') + 1);
      const bool warning = !out && line.starts_with("kivrat: warning: ");
      const bool said = out ? !line.empty() && line != "Finish..." && !line.starts_with("Total:  ") : !warning;
      if (warnings ? warning : said) lines.push_back(line);
    }
  }
  return lines;
}

// Every call of the platform layer in a conversion with older outputs
// present, failing in turn: a run that fails nothing lists them all, in
// order; then each is made to fail alone. Each run either makes the exact
// databases of the run that failed nothing, saying nothing of a thread that
// could not start and warning in one line of any other call that failed (a
// lock, a work file that cannot be deleted, the folder's flush), or ends
// with status 1 and one line that names the file of the call that failed,
// both older outputs as they were, nothing but the run's own files in the
// folder, and its script and entry file gone where the rename step was
// reached. This holds inside the script too, whose commands the built-in
// interpreter carries out as a whole or not at all. (The only other outcome
// allowed is a failure inside the script on Windows, where cmd.exe carries
// out its Del and Ren lines one by one: that run names what it left. This
// sweep runs on POSIX; the tests under wine cover Windows.)
//
// Each word list is converted with the default buffers and with buffers so
// small that reads and writes are met on threads of their own; the one-line
// list also with an older catalog only and with an older data database
// only, so that the script renames one database to a free name and
// exchanges the other with its older file. The large one with small
// buffers is sampled: the first, middle and last of the calls of each kind
// on each file that come more than three times; the smaller word lists
// meet every other call.
TEST_F(Faults, EveryCallOfThePlatformLayerThatFailsIsReportedOnceOrDoneWithout) {
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "word" + std::to_string(i) + "/some translation\r\n";
  using Files = std::map<std::string, std::string>;
  const Files catalog = {{"MyDictionary.pdb", "old catalog"}}, data = {{"MyDictionary_EnTh.pdb", "old data"}};
  const Files both = {{"MyDictionary.pdb", "old catalog"}, {"MyDictionary_EnTh.pdb", "old data"}};
  struct Case {
    const char* name;
    std::string words;
    Files older;  // the older outputs
  };
  const std::vector<Case> cases = {{"one line", "a/b\r\n", both},
                                   {"one line, an older catalog only", "a/b\r\n", catalog},
                                   {"one line, an older data database only", "a/b\r\n", data},
                                   {"two lines", "apple/A1/A2\r\nboy/B\r\n", both},
                                   {"60 lines", sixty, both},
                                   {"300 kB", LargeWordList(), both}};
  const Names done = {"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "words.txt"};
  const Names own = {"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "Qel.pdb", "QelTemp.txt", "Qel_EnTh.pdb", "Runme.bat",
                     "words.txt"};
  std::set<std::string> met;  // the kinds of call met by the runs that fail nothing
  for (const Case& c : cases) {
    // Both older outputs as they were: the older files, and nothing where
    // there was none.
    const auto as_they_were = [&c](const TempDir& dir) {
      for (const std::string name : {"MyDictionary.pdb", "MyDictionary_EnTh.pdb"}) {
        const auto older = c.older.find(name);
        if (ReadFile(dir / name) != (older != c.older.end() ? older->second : "<missing>")) return false;
      }
      return true;
    };
    for (const Options& sizes : {Options(), test::SmallSizes()}) {
      const bool sampled = c.words.size() > 100'000 && sizes.read_window < Options().read_window;
      std::vector<test::SeamCall> calls;
      Files made;  // the databases, by final name
      {
        TempDir ref;
        WriteFile(ref / "words.txt", c.words);
        for (const auto& [name, bytes] : c.older) WriteFile(ref / name, bytes);
        const test::SeamCalls seam;
        const RunResult r = RunInProcess(ref.path(), kArgs, sizes);
        ASSERT_EQ(r.status, 0) << c.name;
        ASSERT_TRUE(ErrorLines(r).empty()) << r.out << r.err;
        ASSERT_TRUE(ErrorLines(r, true).empty()) << r.err;
        calls = seam.calls();
        for (const std::string name : {"MyDictionary.pdb", "MyDictionary_EnTh.pdb"}) made[name] = ReadFile(ref / name);
      }
      for (const auto& call : calls) met.insert(CallName(call.call));
      // The rename step starts by writing the script.
      const auto rename_step = std::find(calls.begin(), calls.end(), test::SeamCall{Call::kCreate, "Runme.bat", 0});
      ASSERT_NE(rename_step, calls.end());
      std::map<std::pair<Call, std::string>, int> of_file;  // calls of each kind on each file
      for (const auto& call : calls) ++of_file[{call.call, call.path}];
      for (auto at = calls.begin(); at != calls.end(); ++at) {
        const test::SeamCall& failing = *at;
        const int all = of_file[{failing.call, failing.path}];
        if (sampled && (all <= 3 || (failing.nth != 0 && failing.nth != all / 2 && failing.nth != all - 1))) continue;
        SCOPED_TRACE(std::string(c.name) + ", buffers of " + std::to_string(sizes.write_buffer) + ": " +
                     test::Describe(failing) + " (of " + std::to_string(all) + ")");
        TempDir dir;
        WriteFile(dir / "words.txt", c.words);
        for (const auto& [name, bytes] : c.older) WriteFile(dir / name, bytes);
        test::SeamCalls seam;
        seam.Fail({failing.call, failing.path, failing.nth});
        const RunResult r = RunInProcess(dir.path(), kArgs, sizes);
        EXPECT_EQ(seam.failed(), 1);
        const std::vector<std::string> errors = ErrorLines(r), warnings = ErrorLines(r, true);
        Names left = ListDir(dir.path());
        if (r.status == 0) {
          EXPECT_TRUE(errors.empty()) << r.out << r.err;
          if (failing.call == Call::kThreadStart) {
            EXPECT_TRUE(warnings.empty()) << r.err;
          } else {
            // The folder, ".", is named as such.
            ASSERT_EQ(warnings.size(), 1u) << r.err;
            EXPECT_NE(warnings[0].find(failing.path == "." ? "folder" : failing.path), std::string::npos) << warnings[0];
          }
          for (const auto& [name, bytes] : made) EXPECT_TRUE(ReadFile(dir / name) == bytes) << name;
          // A work file that cannot be deleted stays.
          if (failing.call == Call::kRemove) std::erase(left, failing.path);
          EXPECT_EQ(left, done);
          continue;
        }
        EXPECT_EQ(r.status, 1);
        for (const std::string& name : left) EXPECT_NE(std::find(own.begin(), own.end(), name), own.end()) << name;
        if (at >= rename_step) {
          EXPECT_EQ(std::count(left.begin(), left.end(), "Runme.bat"), 0);
          EXPECT_EQ(std::count(left.begin(), left.end(), "QelTemp.txt"), 0);
        }
        ASSERT_EQ(errors.size(), 1u) << r.out << r.err;
        // Room on disk that cannot be taken is a write that fails.
        if (failing.call == Call::kWrite || failing.call == Call::kClose || failing.call == Call::kAllocate) {
          EXPECT_EQ(errors[0], "Write " + failing.path + " file error (Input/output error)");
        } else {
          EXPECT_NE(errors[0].find(failing.path), std::string::npos) << errors[0];
        }
        EXPECT_TRUE(as_they_were(dir));
      }
    }
  }
  // Every kind of call is met, but the command interpreter's: this system
  // has none.
  std::set<std::string> kinds;
  for (const Call call : {Call::kCreate, Call::kOpen, Call::kRead, Call::kWrite, Call::kClose, Call::kDuplicate,
                          Call::kAllocate, Call::kSync, Call::kRemove,
                          Call::kDeletable, Call::kRename, Call::kExchange, Call::kLock, Call::kThreadStart})
    kinds.insert(CallName(call));
  EXPECT_EQ(met, kinds);
}

// Every call on standard input and on its copy, QelInput.txt, failing in
// turn in a conversion of "-" and in its check: the run either goes on as
// without the failure, where the call is not needed (a thread of its own)
// or is only a clean-up (a warning names the copy left), or ends with
// status 1 and one line that names standard input or its copy, the older
// outputs as they were, and the copy gone, whatever else stays.
TEST_F(Faults, EveryCallOnStandardInputAndItsCopyThatFailsIsReportedOnce) {
  std::string words;
  for (int i = 0; i < 60; ++i) words += "word" + std::to_string(i) + "/some translation\r\n";
  const std::vector<std::string> dash = {"-", "Your", "EnTh", "MyDictionary", "/"};
  std::vector<std::string> check = dash;
  check.insert(check.begin(), "--check");
  for (const std::vector<std::string>& args : {dash, check}) {
    for (const Options& sizes : {Options(), test::SmallSizes()}) {
      std::vector<test::SeamCall> calls;
      std::string out;  // what the run that fails nothing prints
      {
        TempDir ref;
        const test::ScopedStdin in(words);
        const test::SeamCalls seam;
        const RunResult r = RunInProcess(ref.path(), args, sizes);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        out = r.out;
        calls = seam.calls();
      }
      std::erase_if(calls, [](const test::SeamCall& c) { return c.path != "-" && c.path != "QelInput.txt"; });
      const auto reads_of_input = [](const std::vector<test::SeamCall>& made) {
        return std::count_if(made.begin(), made.end(),
                             [](const test::SeamCall& c) { return c.call == Call::kRead && c.path == "-"; });
      };
      std::set<Call> kinds;
      for (const test::SeamCall& c : calls) kinds.insert(c.call);
      EXPECT_EQ(kinds.count(Call::kRead), 1u);
      EXPECT_EQ(kinds.count(Call::kWrite), 1u);
      EXPECT_EQ(kinds.count(Call::kRemove), 1u);
      for (const test::SeamCall& failing : calls) {
        SCOPED_TRACE(args[0] + ", buffers of " + std::to_string(sizes.write_buffer) + ": " + test::Describe(failing));
        TempDir dir;
        LeaveOlderOutputs(dir);
        const test::ScopedStdin in(words);
        test::SeamCalls seam;
        seam.Fail({failing.call, failing.path, failing.nth});
        const RunResult r = RunInProcess(dir.path(), args, sizes);
        EXPECT_EQ(seam.failed(), 1);
        const std::vector<std::string> errors = ErrorLines(r), warnings = ErrorLines(r, true);
        // Standard input may not end: the first write that fails stops
        // the copy's reading.
        if (failing.call == Call::kWrite && failing.nth == 0 && reads_of_input(calls) > 3) {
          EXPECT_LT(reads_of_input(seam.calls()), reads_of_input(calls));
        }
        if (failing.call == Call::kThreadStart) {
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.out, out);
          EXPECT_EQ(r.err, "");
          continue;
        }
        if (failing.call == Call::kRemove) {
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.out, out);
          EXPECT_EQ(r.err, "kivrat: warning: QelInput.txt cannot be deleted (Input/output error)\n");
          continue;
        }
        EXPECT_EQ(r.status, 1);
        ASSERT_EQ(errors.size(), 1u) << r.out << r.err;
        const bool read = failing.call == Call::kRead || failing.call == Call::kOpen;
        EXPECT_NE(errors[0].find(read ? "standard input" : "QelInput.txt"), std::string::npos) << errors[0];
        EXPECT_TRUE(warnings.empty()) << r.err;
        // The copy's own failures are new lines, on standard error; those
        // of the passes over it keep the word list's place.
        const bool copying = failing.path == "-" || failing.call == Call::kCreate || failing.call == Call::kWrite ||
                             failing.call == Call::kClose;
        EXPECT_EQ(r.err.find(errors[0]) != std::string::npos, copying) << r.out << r.err;
        EXPECT_TRUE(OlderOutputsUntouched(dir));
        // The entry file as far as a failed read let it come stays, as
        // after a failed read of a word list named.
        Names left = ListDir(dir.path());
        std::erase(left, "QelTemp.txt");
        EXPECT_EQ(left, (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb"}));
      }
    }
  }
}

// Every read of the word list and of the entry file, in each pass, can
// fail; each failure is reported by the step that meets it, in one line.
TEST_F(Faults, EveryReadFailureIsReported) {
  std::string words;
  for (int i = 0; i < 100; ++i) words += "word" + std::to_string(i) + "/some translation\r\n";
  // A run that fails nothing tells where the last pass of each file starts:
  // at its last read from offset 0 (the word list is read from there three
  // times: a look at its first bytes, the count and the conversion; the
  // entry file once, its record lines' lengths known).
  std::map<std::string, std::vector<std::uint64_t>> reads;
  PlatformTestHelper::Hooks().read = [&](const std::string& path, std::uint64_t offset, std::size_t) {
    reads[path].push_back(offset);
    return CallError::kNone;
  };
  {
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    ASSERT_EQ(RunInProcess(dir.path(), kArgs, test::SmallSizes()).status, 0);
  }
  for (const std::string file : {"words.txt", "QelTemp.txt"}) {
    const std::vector<std::uint64_t>& offsets = reads[file];
    const std::size_t second = static_cast<std::size_t>(
        offsets.rend() - 1 - std::find(offsets.rbegin(), offsets.rend(), 0u));
    if (file == "words.txt") {
      ASSERT_GT(second, 2u);
    } else {
      ASSERT_EQ(second, 0u);
    }
    ASSERT_LT(second + 2, offsets.size());
    for (const std::size_t nth :
         {std::size_t{0}, second / 2, second, (second + offsets.size()) / 2, offsets.size() - 1}) {
      SCOPED_TRACE(file + " read " + std::to_string(nth) + " of " + std::to_string(offsets.size()));
      std::size_t count = 0;
      PlatformTestHelper::Hooks().read = [&](const std::string& path, std::uint64_t, std::size_t) {
        return path == file && count++ == nth ? CallError::kIo : CallError::kNone;
      };
      TempDir dir;
      WriteFile(dir / "words.txt", words);
      LeaveOlderOutputs(dir);
      const RunResult r = RunInProcess(dir.path(), kArgs, test::SmallSizes());
      EXPECT_EQ(r.status, 1);
      // Only a failure in the word list's first pass comes before the count.
      EXPECT_EQ(r.out.starts_with("Total:  100 words\n"), file != "words.txt" || nth >= second) << r.out;
      EXPECT_TRUE(r.out.ends_with("Read " + file + " file error (Input/output error)\n")) << r.out;
      EXPECT_EQ(CountOf(r.out, "file error"), 1u);
      EXPECT_TRUE(OlderOutputsUntouched(dir));
    }
  }
}

// A failed call is reported in the system's own words for what failed, the
// error the call met, wherever the call was made (a write on the writer
// thread, the close that a network file system tells a full disk at), and
// the run ends as for any failure: one line, status 1, the older outputs
// as they were and nothing of the run under a final name.
TEST_F(Faults, EachFailureIsReportedWithTheErrorTheCallMet) {
  std::string words;
  for (int i = 0; i < 100; ++i) words += "word" + std::to_string(i) + "/some translation\r\n";
  struct Case {
    Call call;  // the call that fails: of this kind, on this file, the nth (from 0)
    const char* file;
    int nth;
    CallError error;   // with this error
    const char* line;  // what standard output ends with
    Names left;        // the names in the folder after
  };
  const Names older = {"MyDictionary.pdb", "MyDictionary_EnTh.pdb"};
  const auto with = [&older](std::initializer_list<std::string> work) {
    Names names = older;
    names.insert(names.end(), work);
    names.push_back("words.txt");
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<Case> cases = {
      {Call::kWrite, "Qel_EnTh.pdb", 2, CallError::kNoSpace, "Write Qel_EnTh.pdb file error (No space left on device)\n",
       with({"QelTemp.txt", "Qel_EnTh.pdb"})},
      {Call::kWrite, "QelTemp.txt", 1, CallError::kTooLarge, "Write QelTemp.txt file error (File too large)\n",
       with({"QelTemp.txt"})},
      // A disk without room for a file is found before a byte of it is written.
      {Call::kAllocate, "QelTemp.txt", 0, CallError::kNoSpace, "Write QelTemp.txt file error (No space left on device)\n",
       with({"QelTemp.txt"})},
      {Call::kAllocate, "Qel_EnTh.pdb", 0, CallError::kNoSpace,
       "Write Qel_EnTh.pdb file error (No space left on device)\n", with({"QelTemp.txt", "Qel_EnTh.pdb"})},
      {Call::kClose, "Qel.pdb", 0, CallError::kNoSpace, "Write Qel.pdb file error (No space left on device)\n",
       with({"Qel.pdb", "QelTemp.txt", "Qel_EnTh.pdb"})},
      {Call::kOpen, "words.txt", 0, CallError::kAccess, "Open input file error: words.txt: Permission denied\n",
       with({})},
      {Call::kCreate, "QelTemp.txt", 0, CallError::kAccess,
       "Create QelTemp file error: QelTemp.txt: Permission denied\n", with({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(test::Describe({c.call, c.file, c.nth}));
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    LeaveOlderOutputs(dir);
    test::SeamCalls seam;
    seam.FailNth(c.call, c.file, c.nth, c.error);
    const RunResult r = RunInProcess(dir.path(), kArgs, test::SmallSizes());
    EXPECT_EQ(seam.failed(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out.ends_with(c.line)) << r.out;
    EXPECT_EQ(ErrorLines(r).size(), 1u) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(OlderOutputsUntouched(dir));
    EXPECT_EQ(ListDir(dir.path()), c.left);
  }
}

// Word lists and command lines that must be refused, with the real binary
// and in this process with small sizes. Every case leaves the older outputs
// as they were and creates nothing.
TEST(HostileInputs, AreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;  // makes words.txt
    std::vector<std::string> args;             // empty: kArgs
    int status;
    std::string message;  // what standard output ends with
    std::string err;      // what standard error holds
    std::optional<test::Need> needs = std::nullopt;  // what the system must have for the case
  };
  const auto words = [](std::string bytes) {
    return [bytes](const TempDir& dir) { WriteFile(dir / "words.txt", bytes); };
  };
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 251);
  const std::string no_line = "The word list holds no line: nothing to convert\n";
  const std::string nul = " (a word list full of them is probably UTF-16: give --encoding=utf-16)\n";
  const auto title = [](std::string t) { return std::vector<std::string>{"words.txt", "Your", "EnTh", t, "/"}; };
  const std::string cannot_hold = "', which a file name cannot hold\n";
  const auto none = [](const TempDir&) {};
  const auto delimiter = [](std::string d) { return std::vector<std::string>{"words.txt", "Your", "EnTh", "MyDictionary", d}; };
  const std::vector<Case> cases = {
      {"missing", none, {}, 1, "Open input file error: words.txt: No such file or directory\n", ""},
      {"directory", [](const TempDir& dir) { std::filesystem::create_directory(dir / "words.txt"); }, {}, 1,
       "Open input file error: words.txt: Is a directory\n", ""},
      {"fifo", [](const TempDir& dir) { mkfifo((dir / "words.txt").c_str(), 0600); }, {}, 1, "",
       "kivrat: the word list words.txt is a FIFO, not a regular file\n"},
      {"character device", none, {"/dev/zero", "Your", "EnTh", "MyDictionary", "/"}, 1, "",
       "kivrat: the word list /dev/zero is a character device, not a regular file\n"},
      {"full device", none, {"/dev/full", "Your", "EnTh", "MyDictionary", "/"}, 1, "",
       "kivrat: the word list /dev/full is a character device, not a regular file\n", test::Need::kFullDevice},
      {"empty delimiter", words("a/b\r\n"), delimiter(""), 2, test::kUsage, "kivrat: the delimiter is empty\n"},
      {"CR delimiter", words("a/b\r\n"), delimiter("\r"), 2, test::kUsage,
       "kivrat: the delimiter cannot be a CR, which is dropped from every line\n"},
      {"LF delimiter", words("a/b\r\n"), delimiter("\n"), 2, test::kUsage,
       "kivrat: the delimiter cannot be an LF, which ends every line\n"},
      {"Ctrl-Z delimiter", words("a/b\r\n"), delimiter("\x1A/"), 2, test::kUsage,
       "kivrat: the delimiter cannot be a Ctrl-Z, which ends the word list\n"},
      {"utf-16", words("\xFF\xFE" "a\0/\0b\0\r\0\n\0"s), {}, 1, "",
       "kivrat: the word list begins with FF FE, the byte order mark of UTF-16: give --encoding=utf-16\n"},
      {"utf-16 without its mark", words("a\0/\0b\0\r\0\n\0"s), {}, 1, "Line 1 holds a 0x00 byte at byte 2" + nul, ""},
      {"binary", words(binary), {}, 1, "Line 1 holds a 0x00 byte at byte 1" + nul, ""},
      {"0x00 in line 2", words("ab/x\r\nc\0d/y\r\n"s), {}, 1, "Line 2 holds a 0x00 byte at byte 2" + nul, ""},
      {"empty", words(""), {}, 1, no_line, ""},
      {"only CR bytes", words("\r\r\r"), {}, 1, no_line, ""},
      {"only ctrl-z", words("\x1A"), {}, 1, no_line, ""},
      {"ctrl-z first", words("\x1A" "ab/x\r\n"), {}, 1, no_line, ""},
      {"line of 32766 bytes", words("a/b\r\n" + std::string(32766, 'x') + "\r\n"), {}, 1,
       "Line 2 has 32766 bytes, more than the 32765 a line may hold\n", ""},
      {"line of 40000 bytes", words(std::string(40000, 'x') + "\r\n"), {}, 1,
       "Line 1 has 40000 bytes, more than the 32765 a line may hold\n", ""},
      {"title empty", words("a/b\r\n"), title(""), 2, "Title error: the title is empty\n", ""},
      {"title of 27 bytes", words("a/b\r\n"), title(std::string(27, 'M')), 2,
       "Title error: the title has 27 bytes, at most 26 fit the database name\n", ""},
      {"title with a quote", words("a/b\r\n"), title("a\"b"), 2, "Title error: the title holds '\"" + cannot_hold, ""},
      {"title with a percent sign", words("a/b\r\n"), title("%PATH%"), 2, "Title error: the title holds '%" + cannot_hold, ""},
      {"title with a wildcard *", words("a/b\r\n"), title("*"), 2, "Title error: the title holds '*" + cannot_hold, ""},
      {"title with a wildcard ?", words("a/b\r\n"), title("a?"), 2, "Title error: the title holds '?" + cannot_hold, ""},
      {"title with a slash", words("a/b\r\n"), title("../up"), 2, "Title error: the title holds '/" + cannot_hold, ""},
      {"title with a backslash", words("a/b\r\n"), title("..\\x"), 2, "Title error: the title holds '\\" + cannot_hold, ""},
      {"title with a colon", words("a/b\r\n"), title("c:x"), 2, "Title error: the title holds ':" + cannot_hold, ""},
      {"title with <", words("a/b\r\n"), title("a<b"), 2, "Title error: the title holds '<" + cannot_hold, ""},
      {"title with >", words("a/b\r\n"), title("a>b"), 2, "Title error: the title holds '>" + cannot_hold, ""},
      {"title with |", words("a/b\r\n"), title("a|b"), 2, "Title error: the title holds '|" + cannot_hold, ""},
      {"title with a tab", words("a/b\r\n"), title("tab\there"), 2, "Title error: the title holds the control byte 0x09\n", ""},
      {"title with escape", words("a/b\r\n"), title("a\x1b"), 2, "Title error: the title holds the control byte 0x1B\n", ""},
      {"title qel", words("a/b\r\n"), title("qel"), 2, "Title error: qel is the name of the work files\n", ""},
      {"title QEL", words("a/b\r\n"), title("QEL"), 2, "Title error: QEL is the name of the work files\n", ""},
      {"title of a data work file", words("a/b\r\n"), title("qel_EnTh"), 2,
       "Title error: qel_EnTh is the name of the work files\n", ""},
      {"title of a device", words("a/b\r\n"), title("NUL"), 2, "Title error: NUL is the name of a device\n", ""},
      {"title of a port", words("a/b\r\n"), title("com1"), 2, "Title error: com1 is the name of a device\n", ""},
      {"word list that is a work file", words("a/b\r\n"), {"QelTemp.txt", "Your", "EnTh", "MyDictionary", "/"}, 2,
       "Input error: the word list is the work file QelTemp.txt, which the conversion replaces\n", ""},
      {"word list that is a work file by another path", words("a/b\r\n"),
       {"./Runme.bat", "Your", "EnTh", "MyDictionary", "/"}, 2,
       "Input error: the word list is the work file Runme.bat, which the conversion replaces\n", ""},
      {"word list that is an output", words("a/b\r\n"), {"MyDictionary.pdb", "Your", "EnTh", "MyDictionary", "/"}, 2,
       "Input error: the word list is the output file MyDictionary.pdb, which the conversion replaces\n", ""},
  };
  for (const Case& c : cases) {
    if (c.needs && !test::CaseCanRun(*c.needs)) continue;
    for (const bool in_process : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_process ? " in this process" : ""));
      TempDir dir;
      c.make(dir);
      for (const char* work : {"QelTemp.txt", "Runme.bat"}) {
        if (c.args.size() > 0 && c.args[0].ends_with(work)) std::filesystem::rename(dir / "words.txt", dir / work);
      }
      LeaveOlderOutputs(dir);
      const Names before = ListDir(dir.path());
      const std::vector<std::string>& args = c.args.empty() ? kArgs : c.args;
      const RunResult r =
          in_process ? RunInProcess(dir.path(), args, test::SmallSizes()) : RunKivrat(dir.path(), args);
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(r.out.ends_with(c.message)) << r.out;
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(ListDir(dir.path()), before);
      EXPECT_TRUE(OlderOutputsUntouched(dir));
    }
  }
}

// Entries of 5,000 bytes fill a record line each: 32,768 of them make the
// largest database, one more is refused.
TEST(HostileInputs, TheLargestDatabaseAndOneRecordMore) {
  const std::string line = "a/" + std::string(4997, 'b') + "\r\n";
  TempDir dir;
  {
    std::string words;
    words.reserve(line.size() * 32769);
    for (int i = 0; i < 32769; ++i) words += line;
    WriteFile(dir / "words.txt", words);
  }
  LeaveOlderOutputs(dir);
  RunResult r = RunKivrat(dir.path(), kArgs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Line 32769 would start record 32769, but a database holds at most 32768 records\n");
  EXPECT_TRUE(OlderOutputsUntouched(dir));

  std::filesystem::resize_file(dir / "words.txt", line.size() * 32768);
  r = RunKivrat(dir.path(), kArgs);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.starts_with("Total:  32768 words\n"));
  std::ifstream data(dir / "MyDictionary_EnTh.pdb", std::ios::binary);
  std::string head(78 + 8 * 32768, '\0');
  data.read(head.data(), static_cast<std::streamsize>(head.size()));
  EXPECT_EQ(test::Hex(head.substr(76, 2)), "80 00");
  EXPECT_EQ(test::Hex(head.substr(head.size() - 8)), "09 C7 EC C6 00 7F FF 00");
  EXPECT_EQ(std::filesystem::file_size(dir / "MyDictionary_EnTh.pdb"), 78u + 8 * 32768 + 5000u * 32768);
}

}  // namespace
}  // namespace kivrat
