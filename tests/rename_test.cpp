// The rename script, the batch runner that carries it out here, and the
// clean-up and check that follow it.

#include <map>
#include <new>

#include <gtest/gtest.h>

#include "cli/batch.h"
#include "platform/test_helper.h"
#include "cli/rename.h"
#include "test_util.h"

namespace kivrat {
namespace {

using test::FreshFolder;
using test::ListDir;
using test::ReadFile;
using test::WriteFile;
using Names = std::vector<std::string>;
using Seams = test::WithHooks;

// Compares the file, the returned text and a literal byte for byte, so spacing counts: every line
// after the first has a space before its CR LF, and a Ren line has two spaces between its names.
// The final names are quoted because a title may hold spaces.
TEST(RenameScript, HasItsFiveLines) {
  const FreshFolder folder;
  std::string script;
  ASSERT_TRUE(WriteRunme("EnTh", "MyDictionary", script));
  EXPECT_EQ(ReadFile("Runme.bat"), script);
  EXPECT_EQ(script,
            "@Echo Off\r\n"
            "If Exist \"MyDictionary.pdb\" Del \"MyDictionary.pdb\" \r\n"
            "If Exist \"MyDictionary_EnTh.pdb\" Del \"MyDictionary_EnTh.pdb\" \r\n"
            "Ren Qel.pdb  \"MyDictionary.pdb\" \r\n"
            "Ren Qel_EnTh.pdb  \"MyDictionary_EnTh.pdb\" \r\n");
  // The title stands six times in the script, twice in each If line and once in each Ren line.
  // With 12 bytes it accounts for 72 of the 205, which leaves the 133 fixed bytes that the next
  // size check starts from.
  EXPECT_EQ(script.size(), 205u);

  // 26 bytes is the longest title that CheckFields accepts, as tests/request_test.cpp shows, so
  // this script is as long as an accepted title can make it: 133 + 156 = 289 bytes. It is written
  // over the Runme.bat of the first call, and the file must hold the new text alone.
  const std::string title(26, 't');
  ASSERT_TRUE(WriteRunme("ThEn", title.c_str(), script));
  EXPECT_EQ(ReadFile("Runme.bat"), script);
  EXPECT_EQ(script.size(), 133u + 6 * 26);
}

// One row of the table further down. The rows use designated initialisers, which C++ accepts only
// in declaration order, so a field moved here must be moved in the rows that set it too. The
// fields with defaults can be left out of a row, and then stand for nothing moved, printed,
// stopped or made to fail.
struct BatchCase {
  const char* name;
  std::string script;
  // Because a file's bytes are its own first name, its contents still tell where it came from
  // after any number of renames. The names must not be empty, as the test looks at the last
  // character of each.
  Names before;  // files there before the script runs, each holding its name; "d/" is a folder
  Names after;   // what is there after it
  // Keyed by the name after the run, with the name before it as the value: {"a", "x"} says that a
  // now holds what was x. A file in `after` that has no entry here must still hold its own name.
  std::map<std::string, std::string> moved = {};  // the files after it that hold another's bytes
  std::string out = "";                            // what the script printed
  // In the form that Stopped() builds, for example: Ren "a" "b": Duplicate file name or file not
  // found (File exists). Left empty, it demands that the run succeeds.
  std::string stopped = "";                        // the command that failed, what DOS says and why
  // In the form that Left() builds, for example "exchanged x a". A change listed here is still in
  // force on disk, so `after` and `moved` of the same row have to show it.
  std::string left = "";                           // the changes that could not be undone
  std::string err = "";                            // warnings
  // The number counts the matching calls that pass first: {Call::kExchange, "x", 1} lets Ren x a
  // swap the files and fails the second exchange, the one that would swap them back. The path is
  // the name moved from, so undoing Ren q n is a rename of n. Rows that give no error expect the
  // text "Input/output error".
  std::vector<test::FailingCall> failing = {};     // calls of the platform layer that fail, and how
};

// GoogleTest finds this overload through the namespace of BatchCase, so it has to stay beside the
// type. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

// Puts a result into one string, so that a single comparison covers success, command, message and
// reason. A failed run gives at least the ": " between command and message, so the empty string
// stands for success alone. The brackets appear only if there is a reason.
std::string Stopped(const BatchResult& r) {
  if (r.ok) return "";
  return r.command + ": " + r.message + (r.why.empty() ? "" : " (" + r.why + ")");
}

// Lists the changes still in force, in the order of the result and parted by "; ". A value of
// `how` that is neither kExchanged nor kRenamed reads as "replaced", so a new kind of change would
// need a branch of its own here.
std::string Left(const BatchResult& r) {
  std::string left;
  for (const BatchChange& c : r.left) {
    const char* how = c.how == BatchChange::kExchanged ? "exchanged" : c.how == BatchChange::kRenamed ? "renamed" : "replaced";
    left += (left.empty() ? "" : "; ") + std::string(how) + " " + c.from + " " + c.to;
  }
  return left;
}

class Batch : public testing::TestWithParam<BatchCase> {
 protected:
  // GoogleTest builds a new fixture for each case, so the hooks are put back between any two
  // cases, also when a case ends early. A failure planned for one row must not reach the next one.
  ~Batch() override { PlatformTestHelper::Reset(); }
};

// Builds the folder of the row, runs the script with the planned failures and compares everything
// it can leave behind: output, warnings, result, the names in the folder and the bytes under each
// name. Most checks are EXPECT and not ASSERT, so one wrong row shows all its differences at once.
TEST_P(Batch, CarriesOutTheScriptAsAWholeOrNotAtAll) {
  const BatchCase& c = GetParam();
  // The scripts and the rows use bare file names, so the new folder has to be in place before the
  // first file is made.
  const FreshFolder folder;
  for (const std::string& name : c.before) {
    if (name.back() == '/') {
      // The slash only marks a folder in `before`: "d/" makes the folder d, and `after` lists it
      // as plain "d".
      std::filesystem::create_directory(name.substr(0, name.size() - 1));
    } else {
      WriteFile(name, name);
    }
  }
  // Set up after the files are made, so that the planned failures are met by the script and not by
  // the preparation.
  test::SeamCalls seam;
  for (const test::FailingCall& call : c.failing) seam.Fail(call);
  BatchResult result;
  // Run hands back the captured output and error text, so the lambda passes the outcome of the
  // batch out through `result`.
  const test::StepRun r = folder.Run([&] { result = RunBatch(c.script); });
  // Every planned failure must really have happened. Otherwise a row could pass although the
  // runner no longer makes the call that the row is about, say the exchange that takes back an
  // earlier one.
  EXPECT_EQ(seam.failed(), static_cast<int>(c.failing.size()));
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(Stopped(result), c.stopped);
  EXPECT_EQ(Left(result), c.left);
  // The whole listing is compared, so a leftover file fails the case as surely as a missing one.
  // The rows give their names in sorted order, as ListDir does.
  EXPECT_EQ(ListDir("."), c.after);
  for (const std::string& name : c.after) {
    // A folder has no bytes to compare; that it is still there was checked by the listing.
    if (std::filesystem::is_directory(name)) continue;
    const auto moved = c.moved.find(name);
    EXPECT_EQ(ReadFile(name), moved != c.moved.end() ? moved->second : name) << name;
  }
}

// Frees a and b, gives a to x and then stops at Ren y b, which leaves one finished Ren to take
// back. If y is missing, the message has no reason in brackets; if the exchange of y fails, it has
// one. If the exchange of x is what fails, the script stops there, with no Ren to undo.
const std::string kStop = "@Echo Off\r\nDel a\r\nDel b\r\nRen x a\r\nRen y b\r\n";  // with y missing or failing

// A Del is put off until the script is through, and a Ren onto the freed name swaps the two files.
// In Del a, Del b, Ren x a, the swap leaves the old a under x; x and b are removed at the end, and
// a removal that fails is a warning, not a stop. That delay lets a later failure bring a and b
// back. Where exchange is unsupported, Ren overwrites instead, and the old file is lost for good;
// a cross-device or access error stops the script. "Echo " with 1019 bytes makes a line of 1024,
// which passes; one byte more stops it.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Batch,
    testing::Values(
        BatchCase{.name = "RenameScript",
                  .script = "@Echo Off\r\nIf Exist \"A b.pdb\" Del \"A b.pdb\" \r\n"
                            "Ren Qel.pdb  \"A b.pdb\" \r\n",
                  .before = {"A b.pdb", "Qel.pdb"},
                  .after = {"A b.pdb"},
                  .moved = {{"A b.pdb", "Qel.pdb"}}},
        BatchCase{.name = "IfExistFalseDoesNothing",
                  .script = "@echo off\r\nif exist \"x\" del \"x\"\r\n",
                  .before = {"y"},
                  .after = {"y"}},
        BatchCase{.name = "IfNotExist",
                  .script = "@Echo Off\r\nIf Not Exist x Ren y x\r\n",
                  .before = {"y"},
                  .after = {"x"},
                  .moved = {{"x", "y"}}},
        BatchCase{.name = "EchoOnShowsCommands",
                  .script = "Del y\r\n@Echo Off\r\nDel z\r\n",
                  .before = {"y", "z"},
                  .after = {},
                  .out = "Del y\n"},
        BatchCase{.name = "DelMissing",
                  .script = "@Echo Off\r\nDel \"gone\"\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "Del \"gone\": File not found"},
        BatchCase{.name = "DelDirectory",
                  .script = "@Echo Off\r\nDel d\r\n",
                  .before = {"d/"},
                  .after = {"d"},
                  .stopped = "Del \"d\": Access denied (a folder)"},
        BatchCase{.name = "ADelThatCannotLookUpTheFileStops",
                  .script = "@Echo Off\r\nDel a\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "Del \"a\": Access denied (Input/output error)",
                  .failing = {{Call::kDeletable, "a", 0}}},
        BatchCase{.name = "RenOntoExistingStopsTheScript",
                  .script = "@Echo Off\r\nRen a b\r\nRen c d\r\n",
                  .before = {"a", "b", "c"},
                  .after = {"a", "b", "c"},
                  .stopped = "Ren \"a\" \"b\": Duplicate file name or file not found (File exists)"},
        BatchCase{.name = "RenOfAMissingFile",
                  .script = "@Echo Off\r\nRen c d\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "Ren \"c\" \"d\": Duplicate file name or file not found"},
        BatchCase{.name = "DelThenRenGivesTheNameToTheOtherFile",
                  .script = "@Echo Off\r\nDel a\r\nRen b a\r\n",
                  .before = {"a", "b"},
                  .after = {"a"},
                  .moved = {{"a", "b"}}},
        BatchCase{.name = "ADeletedFileIsGoneToLaterCommands",
                  .script = "@Echo Off\r\nDel a\r\nIf Exist a Del b\r\nIf Not Exist a Echo gone\r\n",
                  .before = {"a", "b"},
                  .after = {"b"},
                  .out = "gone\n"},
        BatchCase{.name = "ADeletedFileCannotBeDeletedAgain",
                  .script = "@Echo Off\r\nDel a\r\nDel a\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "Del \"a\": File not found"},
        BatchCase{.name = "ADeletedFileCannotBeRenamed",
                  .script = "@Echo Off\r\nDel a\r\nRen a c\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "Ren \"a\" \"c\": Duplicate file name or file not found"},
        BatchCase{.name = "ADeletedFileStaysWhenItsRenFails",
                  .script = "@Echo Off\r\nDel a\r\nRen c a\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "Ren \"c\" \"a\": Duplicate file name or file not found"},
        BatchCase{.name = "ARenThatFailsUndoesEveryRenBeforeIt",
                  .script = "@Echo Off\r\nDel a\r\nDel b\r\nRen x a\r\nRen q n\r\nRen y b\r\nRen w c\r\n",
                  .before = {"a", "b", "q", "x", "y"},
                  .after = {"a", "b", "q", "x", "y"},
                  .stopped = "Ren \"w\" \"c\": Duplicate file name or file not found"},
        BatchCase{.name = "AnExchangeThatFailsStopsTheScript",
                  .script = "@Echo Off\r\nDel a\r\nRen x a\r\n",
                  .before = {"a", "x"},
                  .after = {"a", "x"},
                  .stopped = "Ren \"x\" \"a\": Duplicate file name or file not found (Input/output error)",
                  .failing = {{Call::kExchange, "x", 0}}},
        BatchCase{.name = "AnExchangeThatCannotBeTakenBackIsLeftOnRecord",
                  .script = kStop,
                  .before = {"a", "b", "x", "y"},
                  .after = {"a", "b", "x", "y"},
                  .moved = {{"a", "x"}, {"x", "a"}},
                  .stopped = "Ren \"y\" \"b\": Duplicate file name or file not found (Input/output error)",
                  .left = "exchanged x a",
                  .failing = {{Call::kExchange, "y", 0}, {Call::kExchange, "x", 1}}},
        BatchCase{.name = "ARenameThatCannotBeTakenBackIsLeftOnRecord",
                  .script = "@Echo Off\r\nRen q n\r\nRen y b\r\n",
                  .before = {"q"},
                  .after = {"n"},
                  .moved = {{"n", "q"}},
                  .stopped = "Ren \"y\" \"b\": Duplicate file name or file not found",
                  .left = "renamed q n",
                  .failing = {{Call::kRename, "n", 0}}},
        BatchCase{.name = "WithoutAnExchangeRenReplacesTheOlderFile",
                  .script = "@Echo Off\r\nDel a\r\nRen x a\r\n",
                  .before = {"a", "x"},
                  .after = {"a"},
                  .moved = {{"a", "x"}},
                  .failing = {{Call::kExchange, "x", 0, CallError::kUnsupported}}},
        BatchCase{.name = "WithoutAnExchangeAnOlderFileReplacedCannotComeBack",
                  .script = kStop,
                  .before = {"a", "b", "x"},
                  .after = {"a", "b"},
                  .moved = {{"a", "x"}},
                  .stopped = "Ren \"y\" \"b\": Duplicate file name or file not found",
                  .left = "replaced x a",
                  .failing = {{Call::kExchange, "x", 0, CallError::kUnsupported}}},
        BatchCase{.name = "WithoutTheCallRenReplacesTheOlderFile",
                  .script = "@Echo Off\r\nDel a\r\nRen x a\r\n",
                  .before = {"a", "x"},
                  .after = {"a"},
                  .moved = {{"a", "x"}},
                  .failing = {{Call::kExchange, "x", 0, CallError::kNoSuchCall}}},
        BatchCase{.name = "OnAFileSystemWithoutTheExchangeRenReplacesTheOlderFile",
                  .script = "@Echo Off\r\nDel a\r\nRen x a\r\n",
                  .before = {"a", "x"},
                  .after = {"a"},
                  .moved = {{"a", "x"}},
                  .failing = {{Call::kExchange, "x", 0, CallError::kNotSupported}}},
        BatchCase{.name = "AnExchangeAcrossFileSystemsStopsTheScript",
                  .script = kStop,
                  .before = {"a", "b", "x", "y"},
                  .after = {"a", "b", "x", "y"},
                  .stopped = "Ren \"x\" \"a\": Duplicate file name or file not found (Invalid cross-device link)",
                  .failing = {{Call::kExchange, "x", 0, CallError::kCrossDevice}}},
        BatchCase{.name = "AnExchangeThatTheFolderDeniesIsUndone",
                  .script = kStop,
                  .before = {"a", "b", "x", "y"},
                  .after = {"a", "b", "x", "y"},
                  .stopped = "Ren \"y\" \"b\": Duplicate file name or file not found (Permission denied)",
                  .failing = {{Call::kExchange, "y", 0, CallError::kAccess}}},
        BatchCase{.name = "AnOlderFileThatCannotBeDeletedAtTheEndIsNamed",
                  .script = "@Echo Off\r\nDel a\r\nDel b\r\nRen x a\r\n",
                  .before = {"a", "b", "x"},
                  .after = {"a", "b", "x"},
                  .moved = {{"a", "x"}, {"x", "a"}},
                  .err = "kivrat: warning: x, the older a, cannot be deleted (Input/output error)\n"
                         "kivrat: warning: b cannot be deleted (Input/output error)\n",
                  .failing = {{Call::kRemove, "x", 0}, {Call::kRemove, "b", 0}}},
        BatchCase{.name = "ACtrlZEndsTheScript",
                  .script = "@Echo Off\r\nDel a\r\x1a\r\nDel b\r\n",
                  .before = {"a", "b"},
                  .after = {"b"}},
        BatchCase{.name = "NothingElseRuns",
                  .script = "@Echo Off\r\nrm -rf .\r\ncmd /c x\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "rm: Bad command or file name"},
        BatchCase{.name = "NoOtherProgramRuns",
                  .script = "@Echo Off\r\ncmd /c x\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "cmd: Bad command or file name"},
        BatchCase{.name = "BareEchoSaysWhetherEchoIsOn",
                  .script = "Echo\r\n@Echo Off\r\nEcho\r\n  Echo   two words  \r\n",
                  .before = {},
                  .after = {},
                  .out = "Echo\nECHO is on\nECHO is off\ntwo words\n"},
        BatchCase{.name = "IfAlone", .script = "@Echo Off\r\nIf\r\n", .before = {}, .after = {}, .stopped = "If: Syntax error"},
        BatchCase{.name = "IfExistWithoutName",
                  .script = "@Echo Off\r\nIf Exist\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "If: Syntax error"},
        BatchCase{.name = "IfNotExistWithoutName",
                  .script = "@Echo Off\r\nIf Not Exist\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "If: Syntax error"},
        BatchCase{.name = "IfWithoutExist",
                  .script = "@Echo Off\r\nIf Present a Del a\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "If: Syntax error"},
        BatchCase{.name = "DelWithoutName",
                  .script = "@Echo Off\r\nDel\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "Del: Required parameter missing"},
        BatchCase{.name = "RenWithoutNames",
                  .script = "@Echo Off\r\nRen\r\n",
                  .before = {},
                  .after = {},
                  .stopped = "Ren: Required parameter missing"},
        BatchCase{.name = "RenWithOneName",
                  .script = "@Echo Off\r\nRen a\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .stopped = "Ren: Required parameter missing"},
        BatchCase{.name = "LinesOf1024BytesAndMore",
                  .script = "@Echo Off\r\nEcho " + std::string(1019, 'x') + "\r\nEcho " + std::string(1020, 'x') +
                            "\r\nDel a\r\n",
                  .before = {"a"},
                  .after = {"a"},
                  .out = std::string(1019, 'x') + "\n",
                  .stopped = "Echo: Bad command or file name"}),
    [](const auto& p) { return std::string(p.param.name); });

// The work files of a run that got past both databases.
void LeaveWorkFiles(const char* type) {
  // The contents differ from those the tests give to older outputs, so the bytes under a final
  // name tell whether the new database got there.
  WriteFile("Qel.pdb", "new catalog");
  // The type is part of the name: "ThEn" gives Qel_ThEn.pdb. It must be the type later passed to
  // CreateRunme, or the script would look for a file that is not there.
  WriteFile(std::string("Qel_") + type + ".pdb", "new data");
  // None of the listings expected below holds this file, so CreateRunme has to delete it whether
  // the renames succeed, fail or are not tried at all.
  WriteFile("QelTemp.txt", "entries");
}

// Follows a whole successful run: the script is written over a stale Runme.bat, carried out and
// deleted. The title holds a space, so the run also depends on the quotes in the script. My
// Dic_EnTh.pdb belongs to the other direction and must survive a ThEn run untouched.
TEST(CreateRunme, ReplacesOlderOutputsAndCleansUp) {
  const FreshFolder folder({{"My Dic.pdb", "old catalog"},
                            {"My Dic_ThEn.pdb", "old data"},
                            {"My Dic_EnTh.pdb", "other direction"},
                            {"Runme.bat", "left from before"}});
  LeaveWorkFiles("ThEn");
  const test::StepRun r = folder.Run([] {
    // Describes the work files as they stand on disk, so it has to come after LeaveWorkFiles.
    // CreateRunme needs this record to tell the files kivrat wrote from others under the same
    // names.
    WrittenFiles w = test::WrittenAsOnDisk("ThEn");
    return CreateRunme("ThEn", "My Dic", w);
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // Three names and no more: the listing also proves that Runme.bat, QelTemp.txt and both Qel work
  // names are gone.
  EXPECT_EQ(ListDir("."), (Names{"My Dic.pdb", "My Dic_EnTh.pdb", "My Dic_ThEn.pdb"}));
  EXPECT_EQ(ReadFile("My Dic.pdb"), "new catalog");
  EXPECT_EQ(ReadFile("My Dic_ThEn.pdb"), "new data");
  EXPECT_EQ(ReadFile("My Dic_EnTh.pdb"), "other direction");
}

// A link that leads nowhere at a final name is there, for the script, and
// is replaced as an older output is; the link itself goes, what it named
// is never made.
TEST(CreateRunme, ALinkThatLeadsNowhereAtAFinalNameIsReplaced) {
  const FreshFolder folder({{"Dic_EnTh.pdb", "old data"}});
  // The target does not exist, so a test for existence that follows links would report that
  // Dic.pdb is free, while the name is in fact taken. The other output is an ordinary file, so
  // both kinds are replaced in one run.
  std::filesystem::create_symlink("nowhere", "Dic.pdb");
  LeaveWorkFiles("EnTh");
  const test::StepRun r = folder.Run([] {
    WrittenFiles w = test::WrittenAsOnDisk("EnTh");
    return CreateRunme("EnTh", "Dic", w);
  });
  EXPECT_TRUE(r.ok) << r.out << r.err;
  // The listing has no "nowhere", which it would have if the new catalog had been written through
  // the link.
  EXPECT_EQ(ListDir("."), (Names{"Dic.pdb", "Dic_EnTh.pdb"}));
  // symlink_status looks at the name itself. The plain status would follow a link and could take
  // one that leads to a regular file for the file.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("Dic.pdb")));
  EXPECT_EQ(ReadFile("Dic.pdb"), "new catalog");
  EXPECT_EQ(ReadFile("Dic_EnTh.pdb"), "new data");
}

// A command of the script that fails stops it: the built-in interpreter
// undoes what the commands before it did, and the run says in one line
// which failed, why, and what could not be undone.
TEST_F(Seams, AScriptThatStopsIsUndoneAndNamedInOneLine) {
  // Ends inside the open bracket: a case adds the reason, the closing bracket and then either
  // `undone` or its own account of what could not be undone.
  const std::string stopped = "kivrat: the rename script stopped at Ren \"Qel_EnTh.pdb\" \"Dic_EnTh.pdb\" (";
  const std::string undone =
      " and was undone: the older outputs are as they were, the new databases keep their work names Qel.pdb and "
      "Qel_EnTh.pdb\n";
  // One way for the rename to fail, with the exact error line and the complete contents of the
  // folder that it must leave.
  struct Case {
    const char* name;
    bool older;                            // older outputs Dic.pdb and Dic_EnTh.pdb
    std::vector<test::FailingCall> failing;  // calls that fail, and how
    bool out_of_memory;                      // the first failing call throws for want of memory
    std::string err;
    // The whole folder by name. The map keeps its keys sorted, so the names taken from it can be
    // compared with ListDir as they come.
    std::map<std::string, std::string> after;
  };
  const std::map<std::string, std::string> older = {{"Dic.pdb", "old catalog"}, {"Dic_EnTh.pdb", "old data"}};
  const std::map<std::string, std::string> work = {{"Qel.pdb", "new catalog"}, {"Qel_EnTh.pdb", "new data"}};
  std::map<std::string, std::string> both = older;
  // insert keeps an entry that is already there, but the work names and the final names differ, so
  // all four files end up in the map.
  both.insert(work.begin(), work.end());
  // With older outputs a Ren is an exchange, without them a rename. In the fourth case Qel.pdb and
  // Dic.pdb are swapped, the exchange of Qel_EnTh.pdb fails, and the second exchange of Qel.pdb,
  // which would swap them back, fails too: Dic.pdb stays new and Qel.pdb holds the old catalog. In
  // the fifth case the exchange is unsupported, so Qel.pdb overwrites Dic.pdb; when the second
  // rename fails, there is no old catalog left to bring back.
  const std::vector<Case> cases = {
      {"the first rename", false, {{Call::kRename, "Qel.pdb", 0}}, false,
       "kivrat: the rename script stopped at Ren \"Qel.pdb\" \"Dic.pdb\" (Input/output error)" + undone, work},
      {"the second rename, after the first", false, {{Call::kRename, "Qel_EnTh.pdb", 0}}, false,
       stopped + "Input/output error)" + undone, work},
      {"the second exchange, after the first", true, {{Call::kExchange, "Qel_EnTh.pdb", 0}}, false,
       stopped + "Input/output error)" + undone, both},
      {"the second exchange and the undoing of the first", true,
       {{Call::kExchange, "Qel_EnTh.pdb", 0}, {Call::kExchange, "Qel.pdb", 1}}, false,
       stopped + "Input/output error) and could not all be undone: Dic.pdb is the new one and Qel.pdb its older file\n",
       {{"Dic.pdb", "new catalog"}, {"Qel.pdb", "old catalog"}, {"Dic_EnTh.pdb", "old data"}, {"Qel_EnTh.pdb", "new data"}}},
      {"the second rename over the older file, without an exchange", true,
       {{Call::kExchange, "Qel.pdb", 0, CallError::kUnsupported}, {Call::kRename, "Qel_EnTh.pdb", 0}}, false,
       stopped + "Input/output error) and could not all be undone: Qel.pdb became Dic.pdb, whose older file is gone\n",
       {{"Dic.pdb", "new catalog"}, {"Dic_EnTh.pdb", "old data"}, {"Qel_EnTh.pdb", "new data"}}},
      {"memory, after the first exchange", true, {{Call::kExchange, "Qel_EnTh.pdb", 0}}, true,
       "kivrat: the rename script stopped (out of memory)" + undone, both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FreshFolder folder;
    if (c.older) {
      for (const auto& [name, bytes] : older) WriteFile(name, bytes);
    }
    LeaveWorkFiles("EnTh");
    test::SeamCalls seam;
    for (const test::FailingCall& call : c.failing) seam.Fail(call);
    if (c.out_of_memory) {
      // Assigned after the loop above, so that this is the hook in force. It goes by call and path
      // and not by count, so it throws on every exchange of Qel_EnTh.pdb. Undoing is not
      // disturbed, as it has to swap back Qel.pdb alone, and that call gets kNone.
      PlatformTestHelper::Hooks().fail = [first = c.failing[0]](Call call, const std::string& path) {
        if (call == first.call && path == first.path) throw std::bad_alloc();
        return CallError::kNone;
      };
    }
    const test::StepRun r = folder.Run([] {
      WrittenFiles w = test::WrittenAsOnDisk("EnTh");
      return CreateRunme("EnTh", "Dic", w);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
    // The complete error text is compared, so a second line about the same failure would fail the
    // case.
    EXPECT_EQ(r.err, c.err);
    Names names;
    for (const auto& [name, bytes] : c.after) {
      names.push_back(name);
      EXPECT_EQ(ReadFile(name), bytes) << name;
    }
    EXPECT_EQ(ListDir("."), names);
    // The fixture lives for the whole loop, so the hooks have to be put back here, or the failures
    // of this case would carry over into the next.
    PlatformTestHelper::Reset();
  }
}

// Another program puts a file of its own under a work name right before the
// script renames it (in a folder that others may write, and that has no
// sticky bit). The built-in interpreter looks at the final names once its
// last command is done: a final name that would hold a file kivrat did not
// write undoes the whole script, so the older outputs are as they were,
// where the system can swap two names; where it cannot, the line says what
// is gone.
TEST_F(Seams, AFileMovedUnderAWorkNameDuringTheScriptNeverTakesAnOutput) {
  const std::map<std::string, std::string> older = {{"Dic.pdb", "old catalog"}, {"Dic_EnTh.pdb", "old data"}};
  // One moment at which another program steps in, with the error line and the folder it must lead
  // to.
  struct Case {
    const char* name;
    bool older;        // older outputs Dic.pdb and Dic_EnTh.pdb
    // The database that stood here is moved to elsewhere.pdb, and a new file that holds "another
    // file" takes its name.
    const char* swapped;  // the work name that another file is moved under
    bool no_exchange;
    std::string err;
    std::map<std::string, std::string> after;  // besides elsewhere.pdb, the database moved away
    // With nullptr the move comes as the swapped file itself is about to be renamed, after the
    // interpreter has looked at it, so the look at the final names has to find it. The last case
    // sets Qel.pdb here and swaps Qel_EnTh.pdb: the data file is replaced one command early, and
    // the look before its own Ren finds that.
    const char* at = nullptr;  // the move comes as this file is renamed; nullptr: `swapped`
  };
  const std::string stopped = "kivrat: the rename script stopped (";
  // The lines that end in "as they were" leave out that the new databases keep their work names,
  // since one of those names now holds the foreign file. Undoing puts that file back under its
  // work name and does not delete it. Without an exchange both Rens overwrite their targets, so in
  // the fourth case both older files are lost, while in the fifth the script stops before
  // Dic_EnTh.pdb is touched.
  const std::vector<Case> cases = {
      {"catalog, with older outputs", true, "Qel.pdb", false,
       stopped + "Dic.pdb would hold a file that kivrat did not write, which another program put in place of Qel.pdb) "
                 "and was undone: the older outputs are as they were\n",
       {{"Dic.pdb", "old catalog"}, {"Dic_EnTh.pdb", "old data"}, {"Qel.pdb", "another file"},
        {"Qel_EnTh.pdb", "new data"}}},
      {"data, with older outputs", true, "Qel_EnTh.pdb", false,
       stopped + "Dic_EnTh.pdb would hold a file that kivrat did not write, which another program put in place of "
                 "Qel_EnTh.pdb) and was undone: the older outputs are as they were\n",
       {{"Dic.pdb", "old catalog"}, {"Dic_EnTh.pdb", "old data"}, {"Qel.pdb", "new catalog"},
        {"Qel_EnTh.pdb", "another file"}}},
      {"data, without older outputs", false, "Qel_EnTh.pdb", false,
       stopped + "Dic_EnTh.pdb would hold a file that kivrat did not write, which another program put in place of "
                 "Qel_EnTh.pdb) and was undone: the older outputs are as they were\n",
       {{"Qel.pdb", "new catalog"}, {"Qel_EnTh.pdb", "another file"}}},
      {"data, where two names cannot be swapped", true, "Qel_EnTh.pdb", true,
       stopped + "Dic_EnTh.pdb would hold a file that kivrat did not write, which another program put in place of "
                 "Qel_EnTh.pdb) and could not all be undone: Qel.pdb became Dic.pdb, whose older file is gone; "
                 "Qel_EnTh.pdb became Dic_EnTh.pdb, whose older file is gone\n",
       {{"Dic.pdb", "new catalog"}, {"Dic_EnTh.pdb", "another file"}}},
      // A move that comes before the look at the work database keeps that
      // older output.
      {"data, as the catalog is renamed, where two names cannot be swapped", true, "Qel_EnTh.pdb", true,
       "kivrat: the rename script stopped at Ren \"Qel_EnTh.pdb\" \"Dic_EnTh.pdb\" (Qel_EnTh.pdb is no longer the "
       "file kivrat wrote) and could not all be undone: Qel.pdb became Dic.pdb, whose older file is gone\n",
       {{"Dic.pdb", "new catalog"}, {"Dic_EnTh.pdb", "old data"}, {"Qel_EnTh.pdb", "another file"}}, "Qel.pdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FreshFolder folder;
    if (c.older) {
      for (const auto& [name, bytes] : older) WriteFile(name, bytes);
    }
    LeaveWorkFiles("EnTh");
    // Acts as the other program from within the platform call, which fixes the moment of the move.
    // The lambda holds references to the case and must not be called after this turn of the loop;
    // the Reset at its end sees to that.
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      // The check for elsewhere.pdb lets the move happen once. Without an exchange the same path
      // comes by twice, first for the refused exchange and then for the rename, and a second move
      // would overwrite the real database with the foreign file.
      if ((call == Call::kExchange || call == Call::kRename) && path == (c.at ? c.at : c.swapped) &&
          !Exists("elsewhere.pdb")) {
        // Moved and not deleted, so the written file lives on and the new one cannot be given its
        // file number. The standard library is called directly, which keeps this rename out of the
        // hook.
        std::filesystem::rename(c.swapped, "elsewhere.pdb");
        WriteFile(c.swapped, "another file");
      }
      // A system that cannot swap two names refuses the exchange.
      return call == Call::kExchange && c.no_exchange ? CallError::kUnsupported : CallError::kNone;
    };
    const test::StepRun r = folder.Run([] {
      WrittenFiles w = test::WrittenAsOnDisk("EnTh");
      return CreateRunme("EnTh", "Dic", w);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    Names names = {"elsewhere.pdb"};
    for (const auto& [name, bytes] : c.after) {
      names.push_back(name);
      EXPECT_EQ(ReadFile(name), bytes) << name;
    }
    // elsewhere.pdb was put in first, but its small letter sorts after the capitals of the other
    // names, and ListDir gives a sorted list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListDir("."), names);
    PlatformTestHelper::Reset();
  }
}

// After the script, the outputs must be the very files written under the
// work names, or the one line says what became of each: kept its work name,
// a final name that holds a file kivrat did not write, or one that holds
// nothing, and whether its older file is gone.
TEST(CreateRunme, OutputsThatAreNotTheFilesWrittenAreARenameError) {
  // Calls CheckOutputs directly, with no script run before it. Three files are made once, and each
  // case moves them to the names it wants and back again.
  const FreshFolder folder;
  FileId catalog, data, other;
  WriteFile("catalog", "new catalog");
  WriteFile("data", "new data");
  WriteFile("other", "another file");
  // Taken while the files have their plain names. A rename within a folder keeps a file's
  // identity, so these ids hold for every case, wherever the files stand at the time.
  ASSERT_TRUE(IdOf("catalog", catalog) && IdOf("data", data) && IdOf("other", other));
  const DatabaseNames names("EnTh", "Dic");
  struct Case {
    const char* name;
    // From the name to the file that is moved there. A file that is not mentioned stays under its
    // plain name, which CheckOutputs is not told about; that is how the data file goes missing in
    // "nothing at either name".
    std::map<std::string, std::string> at;  // which file stands under which name
    // First the catalog, then the data file: {false, true} leads to "the older Dic_EnTh.pdb is
    // gone" and says nothing of Dic.pdb. For databases that kept their work names the flags add
    // nothing to the message, as "both kept" shows.
    OlderOutputs older;
    std::string out;
  };
  // Each final name is held against the id of its own database, so in the last case the two
  // swapped files both count as foreign, although kivrat wrote them. Several findings are joined
  // by "; " into one line, and two kept work names share one phrase.
  const std::vector<Case> cases = {
      {"both in place", {{"Dic.pdb", "catalog"}, {"Dic_EnTh.pdb", "data"}}, {}, ""},
      {"both kept", {{"Qel.pdb", "catalog"}, {"Qel_EnTh.pdb", "data"}}, {true, true},
       "Rename error: Qel.pdb and Qel_EnTh.pdb kept their work names\n"},
      {"one kept", {{"Dic.pdb", "catalog"}, {"Qel_EnTh.pdb", "data"}}, {},
       "Rename error: Qel_EnTh.pdb kept its work name\n"},
      {"another file at a final name, no older output", {{"Dic.pdb", "other"}, {"Dic_EnTh.pdb", "data"}}, {},
       "Rename error: Dic.pdb holds a file that kivrat did not write, which another program put in place of "
       "Qel.pdb\n"},
      {"another file at a final name, whose older file is gone",
       {{"Dic.pdb", "catalog"}, {"Dic_EnTh.pdb", "other"}}, {true, true},
       "Rename error: Dic_EnTh.pdb holds a file that kivrat did not write, which another program put in place of "
       "Qel_EnTh.pdb, and the older Dic_EnTh.pdb is gone\n"},
      {"nothing at either name", {{"Dic.pdb", "catalog"}}, {false, true},
       "Rename error: Qel_EnTh.pdb did not become Dic_EnTh.pdb, and the older Dic_EnTh.pdb is gone\n"},
      {"the two databases swapped", {{"Dic.pdb", "data"}, {"Dic_EnTh.pdb", "catalog"}}, {},
       "Rename error: Dic.pdb holds a file that kivrat did not write, which another program put in place of "
       "Qel.pdb; Dic_EnTh.pdb holds a file that kivrat did not write, which another program put in place of "
       "Qel_EnTh.pdb\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, file] : c.at) std::filesystem::rename(file, name);
    const test::StepRun r = folder.Run([&] { return CheckOutputs(names, catalog, data, c.older); });
    // Success and silence go together: the call must report failure exactly when it prints a line.
    EXPECT_EQ(r.ok, c.out.empty());
    EXPECT_EQ(r.out, c.out);
    // Gives the files their plain names back, since the next case renames them from there.
    for (const auto& [name, file] : c.at) std::filesystem::rename(name, file);
  }
}

TEST(CreateRunme, ScriptThatCannotBeWrittenIsNotRun) {
  const FreshFolder folder({{"Dic.pdb", "old catalog"}});
  // A folder under the script's name makes the writing fail for every user, which a read-only file
  // would not do for root.
  std::filesystem::create_directory("Runme.bat");
  LeaveWorkFiles("EnTh");
  const test::StepRun r = folder.Run([] {
    WrittenFiles w = test::WrittenAsOnDisk("EnTh");
    return CreateRunme("EnTh", "Dic", w);
  });
  EXPECT_FALSE(r.ok);
  // This failure goes to the standard output, while a script that stops is reported on the error
  // stream.
  EXPECT_EQ(r.out, "Create Runme.bat file error (Is a directory)\n");
  // One line for one failure: the folder is no script left to delete.
  EXPECT_EQ(r.err, "");
  // Both databases keep their work names and the older catalog is untouched, as no command ran.
  // The temporary word file is cleaned up even so.
  EXPECT_EQ(ListDir("."), (Names{"Dic.pdb", "Qel.pdb", "Qel_EnTh.pdb", "Runme.bat"}));
  EXPECT_EQ(ReadFile("Dic.pdb"), "old catalog");
}

}  // namespace
}  // namespace kivrat
