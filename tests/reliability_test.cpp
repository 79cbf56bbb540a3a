// Promises under failed writes and hostile input: a run either finishes
// with exact outputs and status 0, or ends with status 1 (2 for a faulty
// command line) and a one-line message, leaving older outputs of the same
// title byte-identical and nothing new under a final name.

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "test_util.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::LeaveOlderOutputs;
using test::ListDir;
using test::OlderOutputsUntouched;
using test::ReadFile;
using test::RunKivrat;
using test::RunOptions;
using test::RunResult;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;

const std::vector<std::string> kArgs = {"words.txt", "Your", "EnTh", "MyDictionary", "/"};
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Runs a conversion with every file capped at `cap` bytes at the points
// where each file in turn fails: its first byte that can fail (every file
// written before it fits), its middle and its last byte.
TEST(WriteFailureSweep, NeverReportsSuccessForABrokenResult) {
  std::string large;
  for (int i = 0; large.size() < 700'000; ++i)
    large += "headword" + std::to_string(i) + "/translation " + std::to_string(i * 31) + "\r\n";
  for (const std::string& words : {"a/b\r\n"s, "apple/A1/A2\r\nboy/B\r\n"s, large}) {
    // The reference run gives the outputs and, through them, every size.
    TempDir ref;
    WriteFile(ref / "words.txt", words);
    ASSERT_EQ(RunKivrat(ref.path(), kArgs).status, 0);
    const std::string data = ReadFile(ref / "MyDictionary_EnTh.pdb");
    const std::string dict = ReadFile(ref / "MyDictionary.pdb");
    const std::size_t records = static_cast<unsigned char>(data[76]) * 256u +
                                static_cast<unsigned char>(data[77]);
    const std::size_t entry_file = data.size() - 78 - 8 * records + 2 * records;
    // In the order the run writes them.
    const std::vector<std::pair<const char*, std::size_t>> files = {
        {"QelTemp.txt", entry_file}, {"Qel_EnTh.pdb", data.size()}, {"Qel.pdb", dict.size()},
        {"Runme.bat", 205}};
    std::vector<std::pair<std::size_t, const char*>> caps;
    std::size_t fits = 0;
    for (const auto& [name, size] : files) {
      if (fits < size) {
        for (const std::size_t cap : {fits, (fits + size) / 2, size - 1}) caps.push_back({cap, name});
      }
      fits = std::max(fits, size);
    }
    caps.push_back({fits, nullptr});

    for (const auto& [cap, failing] : caps) {
      TempDir dir;
      WriteFile(dir / "words.txt", words);
      LeaveOlderOutputs(dir);
      RunOptions options;
      options.max_file_size = cap;
      const RunResult r = RunKivrat(dir.path(), kArgs, options);
      SCOPED_TRACE("cap " + std::to_string(cap) + " on a word list of " +
                   std::to_string(words.size()) + " bytes");
      if (failing == nullptr) {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(ReadFile(dir / "MyDictionary_EnTh.pdb") == data);
        EXPECT_EQ(ReadFile(dir / "MyDictionary.pdb"), dict);
        EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "words.txt"}));
        continue;
      }
      EXPECT_EQ(r.status, 1) << failing;
      EXPECT_EQ(CountOf(r.out, "error"), 1u) << r.out.substr(r.out.size() - std::min<std::size_t>(r.out.size(), 200));
      EXPECT_EQ(CountOf(r.out, "Write "s + failing + " file error (File too large)\n"), 1u) << failing;
      EXPECT_TRUE(OlderOutputsUntouched(dir)) << failing;
    }
  }
}

// Word lists and command lines that must be refused. Every case leaves the
// older outputs as they were and creates nothing under a final name.
TEST(HostileInputs, AreRefusedWithAMessage) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;  // makes words.txt
    std::vector<std::string> args;             // empty: kArgs
    int status;
    std::string message;  // what the output ends with
  };
  const auto words = [](std::string bytes) {
    return [bytes](const TempDir& dir) { WriteFile(dir / "words.txt", bytes); };
  };
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 251);
  const std::string no_line = "The word list holds no complete line (lines end with CR LF): nothing to convert\n";
  const std::string nul = " (a word list full of them is probably UTF-16: save it in an 8-bit code page)\n";
  const auto args = [](std::string creator, std::string type, std::string title) {
    return std::vector<std::string>{"words.txt", creator, type, title, "/"};
  };
  const std::vector<Case> cases = {
      {"utf-16", words("\xFF\xFE" "a\0/\0b\0\r\0\n\0"s), {}, 1, "Line 1 holds a 0x00 byte at byte 4" + nul},
      {"binary", words(binary), {}, 1, "Line 1 holds a 0x00 byte at byte 1" + nul},
      {"empty", words(""), {}, 1, no_line},
      {"only ctrl-z", words("\x1A"), {}, 1, no_line},
      {"directory", [](const TempDir& dir) { std::filesystem::create_directory(dir / "words.txt"); }, {}, 1,
       "Open input file error\n"},
      {"fifo", [](const TempDir& dir) { mkfifo((dir / "words.txt").c_str(), 0600); }, {}, 1,
       "Input file cannot be read twice (Illegal seek): give a regular file\n"},
      {"line of 32766 bytes", words(std::string(32766, 'x') + "\r\n"), {}, 1,
       "Line 1 has 32766 bytes, more than the 32765 a line may hold\n"},
      {"title with a quote", words("a/b\r\n"), args("Your", "EnTh", "a\"b"), 2,
       "Title error: the title holds '\"', which a file name cannot hold\n"},
      {"title with a percent sign", words("a/b\r\n"), args("Your", "EnTh", "%PATH%"), 2,
       "Title error: the title holds '%', which a file name cannot hold\n"},
      {"title with a wildcard", words("a/b\r\n"), args("Your", "EnTh", "*"), 2,
       "Title error: the title holds '*', which a file name cannot hold\n"},
      {"title with a path", words("a/b\r\n"), args("Your", "EnTh", "..\\x"), 2,
       "Title error: the title holds '\\', which a file name cannot hold\n"},
      {"title with a control byte", words("a/b\r\n"), args("Your", "EnTh", "a\x1b"), 2,
       "Title error: the title holds the control byte 0x1B\n"},
      {"title of 27 bytes", words("a/b\r\n"), args("Your", "EnTh", std::string(27, 'M')), 2,
       "Title error: the title has 27 bytes, at most 26 fit the database name\n"},
      {"title qel", words("a/b\r\n"), args("Your", "EnTh", "qel"), 2,
       "Title error: qel is the name of the work files\n"},
      {"title QEL", words("a/b\r\n"), args("Your", "EnTh", "QEL"), 2,
       "Title error: QEL is the name of the work files\n"},
      {"title of a data work file", words("a/b\r\n"), args("Your", "EnTh", "qel_EnTh"), 2,
       "Title error: qel_EnTh is the name of the work files\n"},
      {"word list that is a work file", words("a/b\r\n"), {"QelTemp.txt", "Your", "EnTh", "MyDictionary", "/"}, 2,
       "Input error: the word list is the work file QelTemp.txt, which the conversion replaces\n"},
      {"word list that is a work file by another path", words("a/b\r\n"),
       {"./Runme.bat", "Your", "EnTh", "MyDictionary", "/"}, 2,
       "Input error: the word list is the work file Runme.bat, which the conversion replaces\n"},
      {"word list that is an output", [](const TempDir& dir) { WriteFile(dir / "words.txt", "a/b\r\n"); },
       {"MyDictionary.pdb", "Your", "EnTh", "MyDictionary", "/"}, 2,
       "Input error: the word list is the output file MyDictionary.pdb, which the conversion replaces\n"},
      {"creator of 3 bytes", words("a/b\r\n"), args("You", "EnTh", "MyDictionary"), 2, "MyDictionary / \n"},
      {"creator of 5 bytes", words("a/b\r\n"), args("Yours", "EnTh", "MyDictionary"), 2, "MyDictionary / \n"},
      {"type in the wrong case", words("a/b\r\n"), args("Your", "enTh", "MyDictionary"), 2, "MyDictionary / \n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir);
    for (const char* work : {"QelTemp.txt", "Runme.bat"}) {
      if (c.args.size() > 0 && c.args[0].ends_with(work)) std::filesystem::rename(dir / "words.txt", dir / work);
    }
    LeaveOlderOutputs(dir);
    const Names before = ListDir(dir.path());
    const RunResult r = RunKivrat(dir.path(), c.args.empty() ? kArgs : c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_TRUE(r.out.ends_with(c.message)) << c.name << ": " << r.out;
    EXPECT_EQ(ListDir(dir.path()), before) << c.name;
    EXPECT_TRUE(OlderOutputsUntouched(dir)) << c.name;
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
