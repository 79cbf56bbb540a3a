// The rename script, the batch runner that carries it out here, and the
// clean-up and check that follow it.

#include <gtest/gtest.h>

#include "batch.h"
#include "platform/test_helper.h"
#include "rename.h"
#include "test_util.h"

namespace kivrat {
namespace {

using test::FreshFolder;
using test::ListDir;
using test::ReadFile;
using test::WriteFile;
using Names = std::vector<std::string>;
using Seams = test::WithHooks;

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
  EXPECT_EQ(script.size(), 205u);

  const std::string title(26, 't');
  ASSERT_TRUE(WriteRunme("ThEn", title.c_str(), script));
  EXPECT_EQ(ReadFile("Runme.bat"), script);
  EXPECT_EQ(script.size(), 133u + 6 * 26);
}

struct BatchCase {
  const char* name;
  std::string script;
  Names before;  // files there before the script runs, each holding its name
  Names after;
  std::string out;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class Batch : public testing::TestWithParam<BatchCase> {};

TEST_P(Batch, CarriesOutTheScript) {
  const BatchCase& c = GetParam();
  const FreshFolder folder;
  for (const std::string& name : c.before) {
    if (name.back() == '/') {
      std::filesystem::create_directory(name.substr(0, name.size() - 1));
    } else {
      WriteFile(name, name);
    }
  }
  EXPECT_EQ(folder.Run([&] { RunBatch(c.script); }).out, c.out);
  EXPECT_EQ(ListDir("."), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, Batch,
    testing::Values(
        BatchCase{"RenameScript",
                  "@Echo Off\r\nIf Exist \"A b.pdb\" Del \"A b.pdb\" \r\n"
                  "Ren Qel.pdb  \"A b.pdb\" \r\n",
                  {"A b.pdb", "Qel.pdb"}, {"A b.pdb"}, ""},
        BatchCase{"IfExistFalseDoesNothing", "@echo off\r\nif exist \"x\" del \"x\"\r\n",
                  {"y"}, {"y"}, ""},
        BatchCase{"IfNotExist", "@Echo Off\r\nIf Not Exist x Ren y x\r\n", {"y"}, {"x"}, ""},
        BatchCase{"EchoOnShowsCommands", "Del y\r\n@Echo Off\r\nDel z\r\n", {"y", "z"}, {},
                  "Del y\n"},
        BatchCase{"DelMissing", "@Echo Off\r\nDel \"gone\"\r\n", {}, {}, "File not found\n"},
        BatchCase{"DelDirectory", "@Echo Off\r\nDel d\r\n", {"d/"}, {"d"}, "Access denied\n"},
        BatchCase{"RenOntoExisting", "@Echo Off\r\nRen a b\r\nRen c d\r\n", {"a", "b"},
                  {"a", "b"}, "Duplicate file name or file not found\n"
                              "Duplicate file name or file not found\n"},
        BatchCase{"DelThenRenGivesTheNameToTheOtherFile", "@Echo Off\r\nDel a\r\nRen b a\r\n", {"a", "b"}, {"a"},
                  ""},
        BatchCase{"ADeletedFileIsGoneToLaterCommands", "@Echo Off\r\nDel a\r\nIf Exist a Del b\r\nDel a\r\nRen a c\r\n",
                  {"a", "b"}, {"b"}, "File not found\nDuplicate file name or file not found\n"},
        BatchCase{"ADeletedFileGoesWhenItsRenFails", "@Echo Off\r\nDel a\r\nRen c a\r\n", {"a"}, {},
                  "Duplicate file name or file not found\n"},
        BatchCase{"ACtrlZEndsTheScript", "@Echo Off\r\nDel a\r\x1a\r\nDel b\r\n", {"a", "b"}, {"b"}, ""},
        BatchCase{"NothingElseRuns", "@Echo Off\r\nrm -rf .\r\ncmd /c x\r\n", {"a"}, {"a"},
                  "Bad command or file name\nBad command or file name\n"},
        BatchCase{"BareEchoSaysWhetherEchoIsOn", "Echo\r\n@Echo Off\r\nEcho\r\n  Echo   two words  \r\n", {}, {},
                  "Echo\nECHO is on\nECHO is off\ntwo words\n"},
        BatchCase{"IfWithoutExistAndName", "@Echo Off\r\nIf\r\nIf Exist\r\nIf Not Exist\r\nIf Present a Del a\r\n",
                  {"a"}, {"a"}, "Syntax error\nSyntax error\nSyntax error\nSyntax error\n"},
        BatchCase{"DelAndRenWithoutNames", "@Echo Off\r\nDel\r\nRen\r\nRen a\r\n", {"a"}, {"a"},
                  "Required parameter missing\nRequired parameter missing\nRequired parameter missing\n"},
        BatchCase{"LinesOf1024BytesAndMore",
                  "@Echo Off\r\nEcho " + std::string(1019, 'x') + "\r\nEcho " + std::string(1020, 'x') +
                      "\r\nDel a\r\n",
                  {"a"}, {}, std::string(1019, 'x') + "\nBad command or file name\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// The work files of a run that got past both databases.
void LeaveWorkFiles(const char* type) {
  WriteFile("Qel.pdb", "new catalog");
  WriteFile(std::string("Qel_") + type + ".pdb", "new data");
  WriteFile("QelTemp.txt", "entries");
}

TEST(CreateRunme, ReplacesOlderOutputsAndCleansUp) {
  const FreshFolder folder({{"My Dic.pdb", "old catalog"},
                            {"My Dic_ThEn.pdb", "old data"},
                            {"My Dic_EnTh.pdb", "other direction"},
                            {"Runme.bat", "left from before"}});
  LeaveWorkFiles("ThEn");
  const test::StepRun r = folder.Run([] { return CreateRunme("ThEn", "My Dic"); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ListDir("."), (Names{"My Dic.pdb", "My Dic_EnTh.pdb", "My Dic_ThEn.pdb"}));
  EXPECT_EQ(ReadFile("My Dic.pdb"), "new catalog");
  EXPECT_EQ(ReadFile("My Dic_ThEn.pdb"), "new data");
  EXPECT_EQ(ReadFile("My Dic_EnTh.pdb"), "other direction");
}

TEST_F(Seams, ReportsDatabasesThatKeptTheirWorkNames) {
  const FreshFolder folder;
  LeaveWorkFiles("EnTh");
  PlatformTestHelper::Hooks().fail = [](Call call, const std::string& path) {
    return call == Call::kRename && path == "Qel.pdb";
  };
  const test::StepRun r = folder.Run([] { return CreateRunme("EnTh", "Dic"); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out,
            "Duplicate file name or file not found\n"
            "Rename error: Qel.pdb kept its work name\n");
  EXPECT_EQ(ListDir("."), (Names{"Dic_EnTh.pdb", "Qel.pdb"}));
}

// The outputs must be the very files written under the work names: a final
// name that holds another file is a rename error, even when the work names
// are gone.
TEST_F(Seams, AFinalNameThatHoldsAnotherFileIsARenameError) {
  const FreshFolder folder({{"Dic.pdb", "old catalog"}});
  LeaveWorkFiles("EnTh");
  // Right before the script renames the work database, another program
  // puts a file of its own under the work name, which the script renames.
  PlatformTestHelper::Hooks().fail = [](Call call, const std::string& path) {
    if (call == Call::kRename && path == "Qel.pdb" && !Exists("elsewhere.pdb")) {
      std::filesystem::rename("Qel.pdb", "elsewhere.pdb");
      WriteFile("Qel.pdb", "another file");
    }
    return false;
  };
  test::StepRun r = folder.Run([] { return CreateRunme("EnTh", "Dic"); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Rename error: Qel.pdb did not become Dic.pdb\n");
  EXPECT_EQ(ReadFile("Dic.pdb"), "another file");

  FileId dict, data;
  WriteFile("Qel.pdb", "new catalog");
  ASSERT_TRUE(IdOf("Qel.pdb", dict) && IdOf("Dic_EnTh.pdb", data));
  std::filesystem::rename("Qel.pdb", "Dic.pdb");
  r = folder.Run([&] { return CheckOutputs("EnTh", "Dic", dict, data); });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "");
  r = folder.Run([&] { return CheckOutputs("EnTh", "Dic", data, dict); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Rename error: Qel.pdb did not become Dic.pdb; Qel_EnTh.pdb did not become Dic_EnTh.pdb\n");
}

TEST(CreateRunme, ScriptThatCannotBeWrittenIsNotRun) {
  const FreshFolder folder({{"Dic.pdb", "old catalog"}});
  std::filesystem::create_directory("Runme.bat");
  LeaveWorkFiles("EnTh");
  const test::StepRun r = folder.Run([] { return CreateRunme("EnTh", "Dic"); });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Create Runme.bat file error (Is a directory)\n");
  EXPECT_EQ(ListDir("."), (Names{"Dic.pdb", "Qel.pdb", "Qel_EnTh.pdb", "Runme.bat"}));
  EXPECT_EQ(ReadFile("Dic.pdb"), "old catalog");
}

}  // namespace
}  // namespace kivrat
