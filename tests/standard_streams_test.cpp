// The standard streams of a conversion: the progress echo, which goes to a
// terminal by default and shows UTF-8 on a terminal that does, and the word
// list "-", read from standard input through a work file of the folder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/console.h"
#include "test_util.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::ListDir;
using test::ReadFile;
using test::RunKivrat;
using test::RunOptions;
using test::RunResult;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;

const std::string kBlank = "                    \r";

// The decision alone: auto echoes on a terminal; UTF-8 on a UTF-8 terminal
// for a word list that is not taken as bytes.
TEST(Echo, IsChosenByTheModeTheTerminalAndTheEncoding) {
  struct Case {
    EchoMode mode;
    bool terminal, utf8_terminal;
    Encoding encoding;
    EchoChoice want;
  };
  const Case cases[] = {
      {EchoMode::kAuto, false, false, Encoding::kTis620, {false, false}},
      {EchoMode::kAuto, false, true, Encoding::kUtf8, {false, false}},
      {EchoMode::kAuto, true, false, Encoding::kUtf8, {true, false}},
      {EchoMode::kAuto, true, true, Encoding::kUtf8, {true, true}},
      {EchoMode::kAuto, true, true, Encoding::kUtf16, {true, true}},
      {EchoMode::kAuto, true, true, Encoding::kWindows874, {true, true}},
      {EchoMode::kAuto, true, true, Encoding::kWindows1252, {true, true}},
      {EchoMode::kAuto, true, true, Encoding::kTis620, {true, false}},
      {EchoMode::kAlways, false, false, Encoding::kTis620, {true, false}},
      {EchoMode::kAlways, false, true, Encoding::kUtf8, {true, false}},
      {EchoMode::kAlways, true, true, Encoding::kUtf8, {true, true}},
      {EchoMode::kNever, true, true, Encoding::kUtf8, {false, false}},
      {EchoMode::kNever, false, false, Encoding::kTis620, {false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + std::to_string(c.terminal) + " " +
                 std::to_string(c.utf8_terminal) + " " + EncodingName(c.encoding));
    EXPECT_EQ(ChooseEcho(c.mode, c.terminal, c.utf8_terminal, c.encoding), c.want);
  }
}

// The echo of records in UTF-8: up to 20 bytes of each headword, whole
// characters, however the records are handed over.
TEST(Echo, InUtf8KeepsToTwentyBytesOfWholeCharacters) {
  const std::string ko = "\xE0\xB8\x81";  // ก, TIS-620 A1
  struct Case {
    const char* name;
    std::string records, echo;
  };
  const std::vector<Case> cases = {
      {"ASCII as it is", "apple\0A1\0boy\0B\0"s, "apple" + kBlank + "boy" + kBlank},
      {"25 letters: 20", std::string(25, 'a') + "\0x\0"s, std::string(20, 'a') + kBlank},
      {"ten Thai letters: six, 18 bytes", std::string(10, '\xA1') + "\0x\0"s,
       ko + ko + ko + ko + ko + ko + kBlank},
      {"19 letters and a Thai one that would pass 20 bytes, then one that would fit",
       std::string(19, 'a') + "\xA1" "b\0x\0"s, std::string(19, 'a') + kBlank},
      {"a byte that is no character of TIS-620", "\x80" "a\0x\0"s, "\xEF\xBF\xBD" "a" + kBlank},
      {"an entry of one string, out of step as with bytes", "\xA1\0\xA1\xA1\0t\0"s, ko + kBlank + "t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t piece : {c.records.size(), std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      const test::StepRun r = test::Captured([&] {
        ConsoleListener console(true, true);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.records.data());
        for (std::size_t at = 0; at < c.records.size(); at += piece)
          console.Records(Bytes(bytes + at, std::min(piece, c.records.size() - at)));
      });
      EXPECT_EQ(r.out, c.echo) << "pieces of " << piece;
    }
  }
}

// Where standard output goes decides the echo: none on a pipe or a file
// unless asked for, TIS-620 bytes as they are on a terminal, UTF-8 on a
// terminal whose locale is UTF-8 for a word list that is not bytes.
TEST(Echo, GoesToATerminalInItsCharacters) {
  // Ten letters ก, then nineteen ASCII letters and a ก.
  const std::string ko = "\xE0\xB8\x81";
  std::string utf8_words;
  for (int i = 0; i < 10; ++i) utf8_words += ko;
  utf8_words += "/x\r\n" + std::string(19, 'a') + ko + "/y\r\n";
  const std::string tis_words = std::string(10, '\xA1') + "/x\r\n" + std::string(19, 'a') + "\xA1/y\r\n";
  const std::string bytes_echo = std::string(10, '\xA1') + kBlank + std::string(19, 'a') + "\xA1" + kBlank;
  const std::string utf8_echo = ko + ko + ko + ko + ko + ko + kBlank + std::string(19, 'a') + kBlank;
  enum Out { kPipe, kFile, kTerminal };
  using Env = std::map<std::string, std::optional<std::string>>;
  const Env c_locale = {{"LC_ALL", "C"}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
  const Env utf8_locale = {{"LC_ALL", "C.UTF-8"}, {"LC_CTYPE", std::nullopt}, {"LANG", std::nullopt}};
  const Env utf8_lang = {{"LC_ALL", std::nullopt}, {"LC_CTYPE", std::nullopt}, {"LANG", "C.UTF-8"}};
  struct Case {
    const char* name;
    Out out;
    Env env;
    std::vector<std::string> options;
    std::string echo;
  };
  const std::vector<Case> cases = {
      {"a pipe", kPipe, utf8_locale, {"--encoding=utf-8"}, ""},
      {"a pipe, --echo=always: bytes", kPipe, utf8_locale, {"--encoding=utf-8", "--echo=always"}, bytes_echo},
      {"a file", kFile, utf8_locale, {"--encoding=utf-8"}, ""},
      {"a file, --echo=always", kFile, c_locale, {"--echo=always"}, bytes_echo},
      {"a terminal", kTerminal, c_locale, {"--encoding=utf-8"}, bytes_echo},
      {"a UTF-8 terminal", kTerminal, utf8_locale, {"--encoding=utf-8"}, utf8_echo},
      {"a UTF-8 terminal by LANG", kTerminal, utf8_lang, {"--encoding=utf-8"}, utf8_echo},
      {"a UTF-8 terminal, --echo=always", kTerminal, utf8_locale, {"--encoding=utf-8", "--echo=always"}, utf8_echo},
      {"a UTF-8 terminal, a word list of bytes", kTerminal, utf8_locale, {}, bytes_echo},
      {"a UTF-8 terminal, -q", kTerminal, utf8_locale, {"--encoding=utf-8", "-q"}, ""},
      {"a terminal, --echo=never", kTerminal, c_locale, {"--echo=never"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const bool bytes = std::find(c.options.begin(), c.options.end(), "--encoding=utf-8") == c.options.end();
    WriteFile(dir / "words.txt", bytes ? tis_words : utf8_words);
    TempDir elsewhere;
    RunOptions options;
    options.env = c.env;
    options.stdout_terminal = c.out == kTerminal;
    if (c.out == kFile) {
      options.stdout_file = (elsewhere / "out.txt").string();
      WriteFile(options.stdout_file, "");
    }
    std::vector<std::string> args = c.options;
    for (const std::string& a : test::kArgs) args.push_back(a);
    RunResult r = RunKivrat(dir.path(), args, options);
    if (c.out == kFile) r.out = ReadFile(options.stdout_file);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::Hex(r.out), test::Hex("Total:  2 words\n" + c.echo + "\nFinish...\n"));
    EXPECT_EQ(r.err, "");
  }
}

// The word list "-" is standard input, here a pipe: kept in QelInput.txt
// for the passes, which is gone at the end whatever the outcome; messages
// call it standard input. The databases are those of the same bytes in a
// file.
TEST(StandardInput, IsTheWordListDash) {
  const std::string words = "apple/A1/A2\r\nboy/B\r\ncat\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
    Names files;  // in the folder and in out/ behind it, words.txt and out aside
    // The same run with the word list in a file, whose console and
    // databases are this run's, with "standard input" for its name.
    std::vector<std::string> same_as = {};
  };
  const Names converted = {"MyDictionary.pdb", "MyDictionary_EnTh.pdb"};
  const std::string quiet = "Total:  3 words\n\nFinish...\n";
  const std::vector<std::string> dash = {"-", "Your", "EnTh", "MyDictionary", "/"};
  const auto with = [](std::vector<std::string> options, const std::vector<std::string>& args) {
    options.insert(options.end(), args.begin(), args.end());
    return options;
  };
  const std::vector<Case> cases = {
      {"a conversion", dash, words, 0, quiet, "", converted, test::kArgs},
      {"with the echo", with({"--echo=always"}, dash), words, 0,
       "Total:  3 words\napple" + kBlank + "boy" + kBlank + "cat" + kBlank + "\nFinish...\n", "", converted,
       with({"--echo=always"}, test::kArgs)},
      {"an option after it", {"-", "Your", "EnTh", "MyDictionary", "/", "-q"}, words, 0, quiet, "", converted},
      {"in another folder", with({"-C", "out"}, dash), words, 0, quiet, "",
       {"out/MyDictionary.pdb", "out/MyDictionary_EnTh.pdb"}},
      {"a check", with({"--check"}, dash), words, 0,
       "Lines: 3\nRecords: 1\nLargest record: 23 bytes\nData database: 109 bytes\n", "", {},
       with({"--check"}, test::kArgs)},
      {"empty", dash, "", 1, "The word list holds no line: nothing to convert\n", "", {}, test::kArgs},
      {"a word list refused, named", with({"--encoding=utf-8"}, dash), "\xFF\xFE" "a/b\r\n", 1, "",
       "kivrat: the word list begins with FF FE, the byte order mark of UTF-16: give --encoding=utf-16\n", {}},
      {"a check that refuses", with({"--check", "--encoding=utf-8"}, dash), "a/b\r\n\xC3(/x\r\n", 1, "", "", {},
       with({"--check", "--encoding=utf-8"}, test::kArgs)},
      {"./- is a file named -", {"./-", "Your", "EnTh", "MyDictionary", "/"}, "", 0, quiet, "", converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "words.txt", c.input);
    WriteFile(dir / "-", words);
    std::filesystem::create_directory(dir / "out");
    RunOptions options;
    options.stdin_bytes = c.input;
    const RunResult r = RunKivrat(dir.path(), c.args, options);
    EXPECT_EQ(r.status, c.status);
    Names files = ListDir(dir.path());
    for (const std::string& name : ListDir(dir / "out")) files.push_back("out/" + name);
    std::sort(files.begin(), files.end());
    for (const char* mine : {"-", "out", "words.txt"}) std::erase(files, mine);
    EXPECT_EQ(files, c.files);
    if (c.same_as.empty()) {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
    } else {
      TempDir ref;
      WriteFile(ref / "words.txt", c.input);
      const RunResult e = RunKivrat(ref.path(), c.same_as);
      std::string out = e.out, err = e.err;
      for (std::string* text : {&out, &err}) {
        for (std::size_t at; (at = text->find("words.txt")) != std::string::npos;)
          text->replace(at, 9, kStandardInput);
      }
      EXPECT_EQ(r.out, out);
      EXPECT_EQ(r.err, err);
      if (!c.out.empty()) {
        EXPECT_EQ(r.out, c.out);
      }
      for (const std::string& name : c.files) EXPECT_TRUE(ReadFile(dir / name) == ReadFile(ref / name)) << name;
    }
  }
}

// What stands in the way of the copy of standard input stops the run
// before anything else is written; the word list named QelInput.txt is
// refused as the other work files are.
TEST(StandardInput, AWorkFileInTheWayIsNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool directory;  // QelInput.txt is a folder, else a file with the word list
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"a folder QelInput.txt", {"-", "Your", "EnTh", "MyDictionary", "/"}, true, 1, "",
       "kivrat: Create QelInput.txt file error (Is a directory)\n"},
      {"a check, a folder QelInput.txt", {"--check", "-", "Your", "EnTh", "MyDictionary", "/"}, true, 1, "",
       "kivrat: Create QelInput.txt file error (Is a directory)\n"},
      {"the word list QelInput.txt", {"QelInput.txt", "Your", "EnTh", "MyDictionary", "/"}, false, 2,
       "Input error: the word list is the work file QelInput.txt, which the conversion replaces\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::LeaveOlderOutputs(dir);
    if (c.directory) {
      std::filesystem::create_directory(dir / "QelInput.txt");
    } else {
      WriteFile(dir / "QelInput.txt", "a/b\r\n");
    }
    RunOptions options;
    options.stdin_bytes = "a/b\r\n";
    const RunResult r = RunKivrat(dir.path(), c.args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "QelInput.txt"}));
    EXPECT_TRUE(test::OlderOutputsUntouched(dir));
  }
}

// ding's delimiter "::" splits at its first colon, with a warning; in a
// UTF-8 word list its characters are counted.
TEST(Delimiter, OfMoreThanOneCharacterIsWarnedOf) {
  struct Case {
    std::vector<std::string> options;
    std::string delimiter, words, err;
  };
  const std::vector<Case> cases = {
      {{}, "::", "a:: b\r\n",
       "kivrat: warning: the delimiter \"::\" has 2 characters; only the first, \":\", splits a line\n"},
      {{"--encoding=utf-8"}, "\xE0\xB8\x81\xE0\xB8\xB2", "a\xE0\xB8\x81" "b\r\n",
       "kivrat: warning: the delimiter \"\xE0\xB8\x81\xE0\xB8\xB2\" has 2 characters; only the first, "
       "\"\xE0\xB8\x81\", splits a line\n"},
      {{"--encoding=utf-8"}, "\xE0\xB8\x81", "a\xE0\xB8\x81" "b\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delimiter);
    TempDir dir;
    WriteFile(dir / "words.txt", c.words);
    std::vector<std::string> args = c.options;
    for (const std::string& a : {"words.txt"s, "Your"s, "EnTh"s, "MyDictionary"s, c.delimiter}) args.push_back(a);
    const RunResult r = RunKivrat(dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    const std::string data = ReadFile(dir / "MyDictionary_EnTh.pdb");
    EXPECT_EQ(test::Hex(data.substr(86)), test::Hex(c.delimiter == "::" ? "a\0: b\0"s : "a\0b\0"s));
  }
}

}  // namespace
}  // namespace kivrat
