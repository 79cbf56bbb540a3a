// Whole conversions by the real kivrat binary, each in a fresh folder.

#include <optional>

#include <gtest/gtest.h>

#include "core/kernels.h"
#include "test_util.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::Hex;
using test::LeaveOlderOutputs;
using test::ListDir;
using test::ReadFile;
using test::RunKivrat;
using test::TempDir;
using test::kUsage;
using test::WriteFile;
using Names = std::vector<std::string>;

// The echo writes each headword over the one before: the blanks wipe what a longer word left, such
// as the "le" of apple behind boy, and the carriage return goes back to the start of the line.
const std::string kBlank = "                    \r";
// The three lines cover a translation that holds the delimiter again, a plain entry and a line
// without any delimiter, which becomes a headword with an empty translation.
const std::string kWords = "apple/A1/A2\r\nboy/B\r\ncat\r\n";

// The creator is fixed to "Your", so this header fits only runs whose second argument is "Your",
// as in Args.
std::string Header(std::string_view name, std::string_view type, unsigned records) {
  return test::ExpectedHeader(name, type, "Your", records);
}

// The record list has one item, whose offset 0x56 = 86 is 78 bytes of header plus 8 for the item
// itself. The s suffix is needed because a plain literal would end at its first zero byte. The
// record closes with two zero bytes, one for cat and one for its empty translation.
const std::string kDataPdb = Header("MyDictionary_EnTh", "EZip", 1) + "\0\0\0\x56\0\0\0\0"s +
                             "apple\0A1/A2\0boy\0B\0cat\0\0"s;
// The catalog has the same frame around a record of a single byte, so the whole file is 78 + 8 + 1
// = 87 bytes. Its name is the title without the direction.
const std::string kDictPdb = Header("MyDictionary", "Dict", 1) + "\0\0\0\x56\0\0\0\0\x4D"s;

// The usage example's arguments, with the progress echo wherever standard
// output goes.
std::vector<std::string> Args(const std::string& title = "MyDictionary",
                              const std::string& type = "EnTh") {
  // The tests read standard output through RunKivrat and not on a terminal, where the default
  // --echo=auto would print no headwords, and the expected texts below contain them.
  return {"--echo=always", "Your.txt", "Your", type, title, "/"};
}

TEST(Conversion, UsageExampleFromStartToFinish) {
  TempDir dir;
  WriteFile(dir / "Your.txt", kWords);
  const auto r = RunKivrat(dir.path(), Args());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Total:  3 words\napple" + kBlank + "boy" + kBlank + "cat" + kBlank +
                       "\nFinish...\n");
  EXPECT_EQ(r.err, "");
  // The list is compared as a whole, so it also proves that no work file, such as QelTemp.txt,
  // Qel.pdb or Runme.bat, outlives a good run.
  EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "Your.txt"}));
  // Both sides go through Hex, so a failure shows readable digits in place of zero bytes and
  // control bytes.
  EXPECT_EQ(Hex(ReadFile(dir / "MyDictionary_EnTh.pdb")), Hex(kDataPdb));
  EXPECT_EQ(Hex(ReadFile(dir / "MyDictionary.pdb")), Hex(kDictPdb));
}

TEST(Conversion, ReplacesOlderOutputsAndLeavesTheOtherDirection) {
  TempDir dir;
  WriteFile(dir / "Your.txt", kWords);
  WriteFile(dir / "MyDictionary.pdb", "old catalog");
  WriteFile(dir / "MyDictionary_EnTh.pdb", "old data");
  WriteFile(dir / "MyDictionary_ThEn.pdb", "other direction");
  // Runme.bat and QelTemp.txt are names that a run uses for its own work files. Leftovers under
  // these names must neither stop this run nor still be there after it.
  WriteFile(dir / "Runme.bat", "left from before");
  WriteFile(dir / "QelTemp.txt", "left from before");
  const auto r = RunKivrat(dir.path(), {"Your.txt", "Your", "EnTh", "MyDictionary", "/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb",
                                        "MyDictionary_ThEn.pdb", "Your.txt"}));
  EXPECT_EQ(ReadFile(dir / "MyDictionary_EnTh.pdb"), kDataPdb);
  EXPECT_EQ(ReadFile(dir / "MyDictionary.pdb"), kDictPdb);
  // The run's type is EnTh, so it may replace MyDictionary.pdb and MyDictionary_EnTh.pdb only; the
  // database of the other direction keeps its bytes although it shares the title.
  EXPECT_EQ(ReadFile(dir / "MyDictionary_ThEn.pdb"), "other direction");
}

TEST(Conversion, TitleWithBlanksAndTheOtherDirection) {
  TempDir dir;
  WriteFile(dir / "Your.txt", kWords);
  const auto r = RunKivrat(dir.path(), Args("My Thai Words", "ThEn"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDir(dir.path()), (Names{"My Thai Words.pdb", "My Thai Words_ThEn.pdb", "Your.txt"}));
  const std::string data = ReadFile(dir / "My Thai Words_ThEn.pdb");
  // The name field is 32 bytes wide: 13 for the title, 5 for _ThEn and 14 zero bytes. The type at
  // byte 60 follows the direction, TZip for ThEn where EnTh gives EZip.
  EXPECT_EQ(data.substr(0, 32), "My Thai Words_ThEn" + std::string(14, '\0'));
  EXPECT_EQ(data.substr(60, 4), "TZip");
}

// What --help prints after the usage text: a line for each option, the
// delimiter \t and where the rest is told.
const std::string kHelp = "\n"
                          "Options, before, after or among the five arguments:\n"
                          "  -h, --help              this text; so does /? alone\n"
                          "  --version               prints the version, \"kivrat 1.3\"\n"
                          "  -q, --quiet             no progress echo, as --echo=never\n"
                          "  --echo=MODE             auto (default: on a terminal only), always or never\n"
                          "  --check                 lists every fault of the word list; writes nothing\n"
                          "  -C, --directory=FOLDER  converts in FOLDER; the word list is named from here\n"
                          "  --wait=SECONDS          gives up after SECONDS when the folder stays locked\n"
                          "  --encoding=ENCODING     tis-620 (default), utf-8, utf-16, cp874, windows-1252\n"
                          "  --unmappable=ACTION     refuse (default), replace or skip what TIS-620 lacks\n"
                          "  --format=FORMAT         lines (default), or csv as spreadsheets write it\n"
                          "  --header                the first line names the columns and is no entry\n"
                          "  --columns=H,T           with csv: the headword's column H, translation's T\n"
                          "  --                      ends the options\n"
                          "\n"
                          "The input - is standard input. The delimiter \\t, exactly those two characters,\n"
                          "is a TAB.\n"
                          "The manual tells the rest: man kivrat, or kivrat.txt beside kivrat.exe.\n";

// A faulty command line says why in one line on standard error, shows the
// usage text, touches no file and ends with status 2; asking for help shows
// the usage text and the options and ends with 0.
TEST(CommandLine, FaultsSayWhyAndShowTheUsageText) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Some rules show only in the details. An option without "=" takes the next argument as its
  // value, even Your.txt or -1. A lone "-" counts as an argument, and so does -q after "--". When
  // --encoding is given twice, the last one counts, so --unmappable is refused there, and Replace
  // in capitals is accepted and reported in small letters. 2147483648 is one more than the largest
  // wait.
  std::vector<Case> faults = {
      {{}, "kivrat: 5 arguments needed, 0 given\n"},
      {{"Your.txt", "Your", "EnTh", "MyDictionary"}, "kivrat: 5 arguments needed, 4 given\n"},
      {{"Your.txt", "You", "EnTh", "MyDictionary", "/"}, "kivrat: the creator must be exactly 4 bytes: \"You\"\n"},
      {{"Your.txt", "Yours", "EnTh", "MyDictionary", "/"},
       "kivrat: the creator must be exactly 4 bytes: \"Yours\"\n"},
      {{"Your.txt", "Your", "enth", "MyDictionary", "/"}, "kivrat: the type must be EnTh or ThEn: \"enth\"\n"},
      {{"Your.txt", "Your", "THEN", "MyDictionary", "/"}, "kivrat: the type must be EnTh or ThEn: \"THEN\"\n"},
      {{"Your.txt", "Your", "EnThx", "MyDictionary", "/"}, "kivrat: the type must be EnTh or ThEn: \"EnThx\"\n"},
      {{"Your.txt", "Your", "EnT", "MyDictionary", "/"}, "kivrat: the type must be EnTh or ThEn: \"EnT\"\n"},
      {{"--frobnicate", "Your.txt", "Your", "EnTh", "MyDictionary", "/"}, "kivrat: unknown option: --frobnicate\n"},
      {{"--encoding=latin-1", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: the encoding must be utf-8, utf-16, tis-620, cp874 or windows-1252: \"latin-1\"\n"},
      {{"--encoding=utf-7", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: the encoding must be utf-8, utf-16, tis-620, cp874 or windows-1252: \"utf-7\"\n"},
      {{"--unmappable=drop", "--encoding=utf-8", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --unmappable must be refuse, replace or skip: \"drop\"\n"},
      {{"--unmappable", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --unmappable must be refuse, replace or skip: \"Your.txt\"\n"},
      {{"Your.txt", "Your", "EnTh", "MyDictionary", "/", "--unmappable"}, "kivrat: --unmappable needs an action\n"},
      {{"Your.txt", "Your", "EnTh", "MyDictionary", "/", "extra"}, "kivrat: 6 arguments given, 5 needed\n"},
      {{"Your.txt", "Your", "EnTh", "MyDictionary", "/", "-"}, "kivrat: 6 arguments given, 5 needed\n"},
      {{"Your.txt", "Your", "EnTh", "MyDictionary", "--", "/", "-q"}, "kivrat: 6 arguments given, 5 needed\n"},
      {{"Your.txt", "Your", "EnTh", "MyDictionary", "/", "-x"}, "kivrat: unknown option: -x\n"},
      {{"Your.txt", "Your", "EnTh", "--frobnicate=1", "MyDictionary", "/"},
       "kivrat: unknown option: --frobnicate=1\n"},
      {{"--echo=sometimes", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --echo must be auto, always or never: \"sometimes\"\n"},
      {{"--format=tsv", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --format must be lines or csv: \"tsv\"\n"},
      {{"--header=yes", "Your.txt", "Your", "EnTh", "MyDictionary", "/"}, "kivrat: unknown option: --header=yes\n"},
      {{"--format=csv", "--columns", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --columns must be two different whole numbers from 1, the headword's and the translation's "
       "column: \"Your.txt\"\n"},
      {{"--columns=1,2", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --columns needs --format=csv: the lines of a word list have no columns\n"},
      {{"--unmappable=skip", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --unmappable=skip needs --encoding=utf-8 or --encoding=utf-16: a word list of bytes keeps every "
       "byte\n"},
      {{"--encoding=utf-8", "--unmappable=Replace", "--encoding=tis-620", "Your.txt", "Your", "EnTh", "MyDictionary",
        "/"},
       "kivrat: --unmappable=replace needs --encoding=utf-8 or --encoding=utf-16: a word list of bytes keeps every "
       "byte\n"},
      {{"-C"}, "kivrat: -C needs a folder\n"},
      {{"--wait=soon", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --wait must be a whole number of seconds, 0 to 2147483647: \"soon\"\n"},
      {{"--wait=-1", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --wait must be a whole number of seconds, 0 to 2147483647: \"-1\"\n"},
      {{"--wait=", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --wait must be a whole number of seconds, 0 to 2147483647: \"\"\n"},
      {{"--wait=1.5", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --wait must be a whole number of seconds, 0 to 2147483647: \"1.5\"\n"},
      {{"--wait=2147483648", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --wait must be a whole number of seconds, 0 to 2147483647: \"2147483648\"\n"},
      {{"--wait", "-1", "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
       "kivrat: --wait must be a whole number of seconds, 0 to 2147483647: \"-1\"\n"},
  };
  for (const char* columns : {"", "1", "1,", ",2", "2,2", "0,1", "1,0", "1,2,3", "a,b", "1;2", "-1,2", " 1,2",
                              "1,2147483648"}) {
    // Each of these breaks the rule of two different whole numbers from 1 in its own way: a number
    // missing, equal, zero, negative or too large, one too many, letters, a wrong separator or a
    // leading blank. The message quotes the value just as it was given.
    faults.push_back({{"--format=csv", "--columns="s + columns, "Your.txt", "Your", "EnTh", "MyDictionary", "/"},
                      "kivrat: --columns must be two different whole numbers from 1, the headword's and the "
                      "translation's column: \"" + std::string(columns) + "\"\n"});
  }
  for (const Case& c : faults) {
    SCOPED_TRACE(c.err);
    TempDir dir;
    // The word list is there and sound, so the command line is the only thing that can make the
    // run fail.
    WriteFile(dir / "Your.txt", kWords);
    LeaveOlderOutputs(dir);
    const auto r = RunKivrat(dir.path(), c.args);
    EXPECT_EQ(r.status, 2);
    // The two streams are kept apart: the usage text goes to standard output and the reason, one
    // line, to standard error.
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "Your.txt"}));
    EXPECT_TRUE(test::OlderOutputsUntouched(dir));
  }
  // Help wins over whatever else is on the line: an argument too few or a word list that does not
  // exist, as in this empty folder, is not reported.
  for (const std::vector<std::string>& help : {std::vector<std::string>{"-h"}, {"--help"}, {"/?"}, {"-h", "x"},
                                                {"-q", "--help", "Your.txt"}}) {
    TempDir dir;
    const auto r = RunKivrat(dir.path(), help);
    EXPECT_EQ(r.status, 0) << help[0];
    EXPECT_EQ(r.out, kUsage + kHelp);
    EXPECT_EQ(r.err, "");
  }
  // `end` is the line end found from `at`, and the next line starts one past it. The loop relies
  // on kHelp ending with a line end: without one, find would return npos, end + 1 would wrap
  // around to 0 and the walk would start over for ever.
  for (std::size_t at = 0, end; at < kHelp.size(); at = end + 1) {
    end = kHelp.find('\n', at);
    EXPECT_LE(end - at, 79u) << "a line of --help wider than a terminal: " << kHelp.substr(at, end - at);
  }
  TempDir dir;
  WriteFile(dir / "Your.txt", kWords);
  EXPECT_EQ(RunKivrat(dir.path(), {"Your.txt", "1.#!", "EnTh", "MyDictionary", "/"}).status, 0)
      << "any four bytes make a creator code";
}

// KIVRAT_SCAN names the version of the kernels that each program runs
// with, which kivrat --version names on its second line; unset or empty,
// the fastest. A name of a version that this processor cannot run, or of
// none, is refused in one line before anything else, with status 2. Each
// version that kivrat-kernels lists is one that the programs take.
TEST(CommandLine, KivratScanChoosesTheKernelsOrIsRefused) {
  // The last item of Available() is taken as the version that a program picks by itself; the cases
  // with KIVRAT_SCAN unset or empty fail if that order changes.
  const std::string fastest = kernels::Available().back()->name;
  const std::string can_run = kernels::AvailableNames();
  // A version that this processor cannot run: another processor's, or one
  // that it lacks.
  std::string available = "\n";
  // Each name stands between two line ends, the first being the one that `available` starts with.
  // A search for "\n" + name + "\n" therefore matches whole names only, never a part of a longer
  // one.
  for (const kernels::Version* v : kernels::Available()) available += v->name + "\n"s;
  std::string missing;
  // avx512 belongs to x86 and neon to ARM, so at least one of the two is missing on any processor.
  // Where both are, the later one, neon, is used.
  for (const char* name : {"avx512", "neon"}) {
    if (available.find("\n"s + name + "\n") == std::string::npos) missing = name;
  }
  ASSERT_FALSE(missing.empty());
  const std::string cannot_run = "KIVRAT_SCAN=" + missing +
                                 " names a version of the kernels that this processor cannot run (it can run: " +
                                 can_run + ")\n";
  // This message is for a name that stands for no version at all, while cannot_run above is for a
  // known version on the wrong processor. Both end with the list of names that would work.
  const auto no_version = [&can_run](const std::string& name) {
    return "KIVRAT_SCAN=" + name + " names no version of the kernels (this processor can run: " + can_run + ")\n";
  };
  const std::vector<std::string> conversion = {"Your.txt", "Your", "EnTh", "MyDictionary", "/"};
  struct Case {
    const char* name;
    // std::nullopt leaves the variable out of the environment, while an empty string sets it to
    // nothing; the first two cases expect the same from both.
    std::optional<std::string> setting;
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Names are matched exactly, so capitals and a leading blank are refused. The setting is checked
  // even for --version, and by kivrat-dump too, whose --version output has no line about the
  // kernels.
  const std::vector<Case> cases = {
      {"unset", std::nullopt, KIVRAT_BINARY, {"--version"}, 0, "kivrat 1.3\nkernels: " + fastest + "\n", ""},
      {"empty, as if unset", "", KIVRAT_BINARY, {"--version"}, 0, "kivrat 1.3\nkernels: " + fastest + "\n", ""},
      {"the plain twin", "plain", KIVRAT_BINARY, {"--version"}, 0, "kivrat 1.3\nkernels: plain\n", ""},
      {"a version this processor cannot run", missing, KIVRAT_BINARY, {"--version"}, 2, "", "kivrat: " + cannot_run},
      {"no version", "fastest", KIVRAT_BINARY, {"--version"}, 2, "", "kivrat: " + no_version("fastest")},
      {"a name in capitals", "PLAIN", KIVRAT_BINARY, {"--version"}, 2, "", "kivrat: " + no_version("PLAIN")},
      {"a conversion, refused before it starts", missing, KIVRAT_BINARY, conversion, 2, "", "kivrat: " + cannot_run},
      {"kivrat-dump, the plain twin", "plain", KIVRAT_DUMP_BINARY, {"--version"}, 0, "kivrat-dump 1.3\n", ""},
      {"kivrat-dump, a version this processor cannot run", missing, KIVRAT_DUMP_BINARY, {"MyDictionary.pdb"}, 2, "",
       "kivrat-dump: " + cannot_run},
      {"kivrat-dump, no version", " plain", KIVRAT_DUMP_BINARY, {"--version"}, 2, "",
       "kivrat-dump: " + no_version(" plain")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "Your.txt", kWords);
    LeaveOlderOutputs(dir);
    test::RunOptions options;
    options.program = c.program;
    options.env["KIVRAT_SCAN"] = c.setting;
    const auto r = RunKivrat(dir.path(), c.args, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // This matters most for the case with a full conversion: its arguments are sound, so without
    // the early refusal it would have replaced both older outputs.
    EXPECT_TRUE(test::OlderOutputsUntouched(dir));
    EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "Your.txt"}));
  }
  TempDir dir;
  test::RunOptions options;
  options.program = KIVRAT_KERNELS_BINARY;
  const auto listed = RunKivrat(dir.path(), {}, options);
  EXPECT_EQ(listed.status, 0);
  // The line end put in front matches the one that `available` starts with. The comparison covers
  // the order of the versions as well as their names.
  EXPECT_EQ("\n" + listed.out, available);
  // `options` is used again with the program switched back to kivrat, so each listed name is
  // proved by a run that reports it as the version in use.
  for (const kernels::Version* v : kernels::Available()) {
    options.program = KIVRAT_BINARY;
    options.env["KIVRAT_SCAN"] = v->name;
    EXPECT_EQ(RunKivrat(dir.path(), {"--version"}, options).out, "kivrat 1.3\nkernels: "s + v->name + "\n");
  }
}

TEST(CommandLine, TitlesThatNameTheOutputs) {
  TempDir dir;
  WriteFile(dir / "Your.txt", kWords);
  // With _EnTh the name is 26 + 5 = 31 bytes, which leaves one byte of the 32-byte field for the
  // terminating zero. The bytes 0xE0 also show that a title need not be ASCII.
  EXPECT_EQ(RunKivrat(dir.path(), Args(std::string(26, '\xE0'))).status, 0);
  // The title starts like the work files Qel.pdb and Qel_EnTh.pdb but equals none of them, so it
  // is allowed.
  EXPECT_EQ(RunKivrat(dir.path(), Args("Qelx")).status, 0);
}

TEST(Failures, WorkFileBlockedByADirectory) {
  struct Case {
    const char* blocked;
    std::string out;
  };
  // The texts show the order of the steps. The entry file and the data database are opened after
  // the count and before the first headword is echoed, the catalog after the last one, and the
  // rename script at the very end. That last failure still prints "Finish..." but must give status
  // 1 all the same.
  const std::vector<Case> cases = {
      {"QelTemp.txt", "Total:  3 words\nCreate QelTemp file error: QelTemp.txt: Is a directory\n"},
      {"Qel_EnTh.pdb", "Total:  3 words\nCreate output file error: Qel_EnTh.pdb: Is a directory\n"},
      {"Qel.pdb", "Total:  3 words\napple" + kBlank + "boy" + kBlank + "cat" + kBlank +
                      "Create Qel.pdb file error (Is a directory)\n"},
      {"Runme.bat", "Total:  3 words\napple" + kBlank + "boy" + kBlank + "cat" + kBlank +
                        "Create Runme.bat file error (Is a directory)\n\nFinish...\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "Your.txt", kWords);
    LeaveOlderOutputs(dir);
    // A folder of that name cannot be opened for writing, which makes exactly one step fail and
    // needs no special rights or file system.
    std::filesystem::create_directory(dir / c.blocked);
    const auto r = RunKivrat(dir.path(), Args());
    EXPECT_EQ(r.status, 1) << c.blocked;
    EXPECT_EQ(r.out, c.out);
    // At whatever step the run stops, the older outputs must be whole. They can be, because the
    // new databases are written under the Qel names first and take the final names only in the
    // rename step.
    EXPECT_TRUE(test::OlderOutputsUntouched(dir));
  }
}

// An older output that the rename script could not delete (a folder here)
// is named before the script runs, which then does not: nothing of the run
// is left.
TEST(Failures, AnOlderOutputThatCannotBeReplacedStopsTheRenameStep) {
  TempDir dir;
  WriteFile(dir / "Your.txt", kWords);
  std::filesystem::create_directory(dir / "MyDictionary.pdb");
  const auto r = RunKivrat(dir.path(), Args());
  EXPECT_EQ(r.status, 1);
  // Standard output is that of a good run, "Finish..." included, since the conversion itself went
  // well. Only the line on standard error and status 1 tell of the failure.
  EXPECT_EQ(r.out, "Total:  3 words\napple" + kBlank + "boy" + kBlank + "cat" + kBlank + "\nFinish...\n");
  EXPECT_EQ(r.err, "kivrat: the older MyDictionary.pdb cannot be replaced (a folder)\n");
  // MyDictionary_EnTh.pdb was free and could have been put in place, but it must not appear: a new
  // data database beside an older catalog would be a mixed pair.
  EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "Your.txt"}));
}

// A full disk while the data database is written: the entry file (a byte
// less per line than the word list, and a last line end) fits, the
// database (its 86 bytes more) does not.
TEST(Failures, WriteThatFailsLeavesOlderOutputs) {
  TempDir dir;
  std::string words;
  for (int i = 0; i < 300; ++i) words += "word" + std::to_string(i) + "/translation\r\n";
  WriteFile(dir / "Your.txt", words);
  LeaveOlderOutputs(dir);
  test::RunOptions options;
  // In numbers, the 300 lines are 6190 bytes, so the entry file is 6190 - 300 + 2 = 5892 and the
  // limit 5932, which leaves it 40 bytes to spare. The database needs 86 + 5890 = 5976 bytes and
  // so goes over the limit by 44.
  options.max_file_size = words.size() - 300 + 2 + 40;
  const auto r = RunKivrat(dir.path(), Args(), options);
  EXPECT_EQ(r.status, 1);
  // Each echoed headword ends with a carriage return, so what follows the last one is the message
  // alone, however many headwords were echoed before the write failed.
  const std::string last = r.out.substr(r.out.rfind('\r') + 1);
  EXPECT_EQ(last, "Write Qel_EnTh.pdb file error (File too large)\n");
  EXPECT_TRUE(test::OlderOutputsUntouched(dir));
}

// The largest file the run may write (ulimit -f), met by the entry file in
// its second buffer: the write fails alike on one CPU, where the converter
// writes each buffer itself, and on several, where a thread of its own
// does, and the run ends as a failed write does, with one line and status
// 1, the older outputs as they were and the entry file as far as the limit.
TEST(Failures, TheFileSizeLimitFailsTheWriteOnAnyNumberOfCpus) {
  std::string words;
  int lines = 0;
  // `lines` ends as the number of lines added, which the expected "Total:" line needs. The entry
  // file is only a byte per line shorter than this text, so it would be nearly twice the limit set
  // below.
  for (; words.size() < 3'000'000; ++lines) words += "word" + std::to_string(lines) + "/translation\r\n";
  constexpr unsigned long long kLimit = 1'500'000;
  std::optional<std::string> entries;  // what the first run left of the entry file
  for (const bool one_cpu : {true, false}) {
    SCOPED_TRACE(one_cpu ? "one CPU" : "every CPU");
    // Where the process cannot be tied to one CPU, that pass is left out and the other still runs;
    // `entries` is then empty and the second pass has nothing to be compared with.
    if (one_cpu && !test::CaseCanRun(test::Need::kAffinityMask)) continue;
    std::optional<test::OnOneCpu> one;
    // The object must exist before RunKivrat, because a new process inherits the CPUs of the one
    // that starts it. It is destroyed at the end of the pass, so the next pass does not run under
    // it.
    if (one_cpu) one.emplace();
    TempDir dir;
    WriteFile(dir / "Your.txt", words);
    LeaveOlderOutputs(dir);
    test::RunOptions options;
    options.max_file_size = kLimit;
    const auto r = RunKivrat(dir.path(), Args(), options);
    // Writing past the limit raises SIGXFSZ, which by default ends a process. No signal together
    // with status 1 means that the program lived on, saw the write fail with "File too large" and
    // ended by itself.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Total:  " + std::to_string(lines) + " words\nWrite QelTemp.txt file error (File too large)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(test::OlderOutputsUntouched(dir));
    // QelTemp.txt stays behind after this failure, and no Qel_EnTh.pdb, Qel.pdb or Runme.bat is
    // there, so the run stopped before it came to the databases.
    EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "QelTemp.txt", "Your.txt"}));
    const std::string left = ReadFile(dir / "QelTemp.txt");
    // The file ends exactly at the limit, not at the end of the last whole buffer: the part of the
    // failing buffer that still fitted was written.
    EXPECT_EQ(left.size(), kLimit);
    if (!entries) {
      entries = left;
    } else {
      // Both ways of writing must leave the same bytes, not just the same number of them.
      // EXPECT_TRUE keeps a failure from printing two texts of 1.5 MB.
      EXPECT_TRUE(left == *entries);
    }
  }
}

}  // namespace
}  // namespace kivrat
