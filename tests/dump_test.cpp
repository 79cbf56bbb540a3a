// kivrat-dump, run as a program on databases that kivrat wrote and on files
// that are not sound databases; and its work over a database in memory.

#include <functional>

#include <gtest/gtest.h>

#include "core/dump.h"
#include "core/memory_file.h"
#include "test_util.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::ReadFile;
using test::RunKivrat;
using test::RunResult;
using test::TempDir;
using test::WriteFile;

// RunKivrat starts whatever options.program names, so pointing it at KIVRAT_DUMP_BINARY is all
// that makes this a run of kivrat-dump. It gets the test's folder as well, and the tests below can
// name their files by bare names such as Dic.pdb.
RunResult Dump(const TempDir& dir, const std::vector<std::string>& args) {
  test::RunOptions options;
  options.program = KIVRAT_DUMP_BINARY;
  return RunKivrat(dir.path(), args, options);
}

// Leaves two databases in the folder: Dic.pdb, the catalog, and Dic_ThEn.pdb, the entries. A
// failed ASSERT_EQ returns from this helper only, not from the test that called it, which then
// runs on without the databases. The encoding must fit the bytes of `words`, and the delimiter is
// handed on as it would be typed, so "\\t" reaches kivrat as two characters.
void Convert(const TempDir& dir, const std::string& words, const char* delimiter = "/",
             const std::string& encoding = "--encoding=tis-620") {
  WriteFile(dir / "words.txt", words);
  ASSERT_EQ(RunKivrat(dir.path(), {encoding, "words.txt", "Cre8", "ThEn", "Dic", delimiter}).status, 0);
}

TEST(Dump, SummaryOfBothDatabases) {
  TempDir dir;
  // The 23 bytes expected below come from these lines: each entry is a headword and a translation,
  // both ended by a zero byte. That is 6 + 6 for apple, 4 + 2 for boy and 3 + 2 for the last. In
  // front stand 78 bytes of header and 8 for the one item of the record list, so the record starts
  // at 86 and the file ends at 109.
  Convert(dir, "apple/A1/A2\r\nboy/B\r\n\xE0\xE1/C\r\n");
  const RunResult r = Dump(dir, {"Dic.pdb", "Dic_ThEn.pdb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // These lines are the same for both databases. The dates are literal text, so the test holds
  // only as long as kivrat writes the same dates whenever it runs.
  const char* header =
      "  attributes           0x0000\n"
      "  version              0\n"
      "  creation date        2001-02-01T15:39:11Z\n"
      "  modification date    2001-02-01T15:39:11Z\n"
      "  backup date          1904-01-01T00:00:00Z\n"
      "  modification number  0\n";
  // The s suffix makes the first literal a std::string; without it the sum would be one of two
  // pointers and not compile. The catalog's record shows "-" for entries and first headword, while
  // the data record counts its 3 entries.
  EXPECT_EQ(r.out, "Dic.pdb: 87 bytes\n"
                   "  name                 Dic\n"s + header +
                       "  type                 Dict\n"
                       "  creator              Cre8\n"
                       "  records              1\n"
                       "  index     offset    size  attr  unique ID  entries  first headword\n"
                       "      0         86       1  0x00   0x000000        -  -\n"
                       "\n"
                       "Dic_ThEn.pdb: 109 bytes\n"
                       "  name                 Dic_ThEn\n" +
                       header +
                       "  type                 TZip\n"
                       "  creator              Cre8\n"
                       "  records              1\n"
                       "  index     offset    size  attr  unique ID  entries  first headword\n"
                       "      0         86      23  0x00   0x000000        3  apple\n");
}

// Converting a word list whose lines all hold the delimiter and dumping the
// database with the same delimiter gives the word list back; \t is a TAB to
// both programs.
TEST(Dump, WordsGiveTheWordListBack) {
  // The delimiter stands twice in each line, so only the first may split it and the second must
  // come back as part of the translation. At well over 64 KiB the entries also do not fit into one
  // record, so the list is put together again from several.
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "head" + std::to_string(i) + "\xB7\xE0\xE1 " + std::to_string(i * 7) + "\xB7x\r\n";
  struct List {
    std::string words, delimiter, encoding;
  };
  // The edge cases among the short lists are an entry with both parts empty ("/"), one with an
  // empty translation ("only/"), a second delimiter inside a translation, a backslash in a
  // headword that must stay as it is, and a delimiter that is three bytes in UTF-8 but a single
  // byte, 0xCF, in TIS-620.
  const std::vector<List> lists = {
      {ReadFile(std::string(KIVRAT_SOURCE_DIR) + "/examples/sample.txt"), "/", "--encoding=tis-620"},
      {many, "\xB7", "--encoding=tis-620"},
      {"/\r\nonly/\r\na/b/c\r\n", "/", "--encoding=tis-620"},
      {"a\tb\tc\r\nback\\slash\td\r\n", "\\t", "--encoding=tis-620"},
      {"ไก่\tchicken\then\r\nไข่\tegg\r\n", "\\t", "--encoding=utf-8"},
      {"bank/ธนาคาร/ฝั่งแม่น้ำ\r\nไก่/chicken\r\n", "/", "--encoding=utf-8"},
      {"ไก่ฯchickenฯhen\r\nไข่ฯegg\r\n", "ฯ", "--encoding=utf-8"},
  };
  for (const List& l : lists) {
    TempDir dir;
    Convert(dir, l.words, l.delimiter.c_str(), l.encoding);
    // The dump gets the same delimiter and encoding as the conversion. The database keeps neither
    // the delimiter's byte nor the input's encoding, only strings ended by zero bytes, so a
    // different choice here would give a different text.
    const RunResult r = Dump(dir, {"--words", "--delimiter=" + l.delimiter, l.encoding, "Dic_ThEn.pdb"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // A plain comparison inside EXPECT_TRUE reports only the size on failure, where EXPECT_EQ
    // would print both texts, up to some 100 KB each.
    EXPECT_TRUE(r.out == l.words) << "a word list of " << l.words.size() << " bytes";
  }
}

// A database of two records "a\0b\0" and "c\0d\0", with `change` applied.
std::string TwoRecords(const std::function<void(std::string&)>& change = nullptr) {
  // The tests change bytes by position, so the layout matters: name at 0 to 31, attributes at 32,
  // type at 60, creator at 64, number of records at 76. The record list follows at 78, with the
  // two offsets in bytes 78 to 81 and 86 to 89. They are 0x5E = 94 for the first record and 0x62 =
  // 98 for the second, and the file ends at 102.
  std::string h = "Dic_EnTh"s + std::string(24, '\0') + std::string(28, '\0') + "EZipCre8" +
                  std::string(8, '\0') + "\0\x02"s + "\0\0\0\x5E\0\0\0\0"s + "\0\0\0\x62\0\0\x01\0"s +
                  "a\0b\0c\0d\0"s;
  // The default nullptr makes an empty std::function, and calling one throws, hence the test
  // before the call. The change comes last, on the finished bytes, so it can also shorten or
  // lengthen the file.
  if (change) change(h);
  return h;
}

TEST(Dump, FaultsAreOneLineAndStatusOne) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> args;
    std::string err;
  };
  // Two records need 78 + 2 * 8 = 94 bytes, so a cut at 90 falls inside the list. Byte 89 is the
  // low byte of the second offset: 0x70 = 112 lies past the end at 102, and 0x5D = 93 lies before
  // the first record's 94. Byte 81 does the same for the first offset, with 0x10 = 16 inside the
  // header and 0x7F = 127 past the end. Overwriting the last zero byte leaves record 1 with one
  // ended string instead of two.
  const std::vector<Case> cases = {
      {"empty", "", {}, "not a Palm database: 0 bytes, fewer than the 78 of a header"},
      {"short", std::string(77, 'x'), {}, "not a Palm database: 77 bytes, fewer than the 78 of a header"},
      {"cut short", TwoRecords().substr(0, 90), {},
       "cut short: the list of 2 records needs 94 bytes, the file has 90"},
      {"resource", TwoRecords([](std::string& s) { s[33] = 1; }), {},
       "a resource database (PRC), not a record database"},
      {"catalog words", TwoRecords([](std::string& s) { s.replace(60, 4, "Dict"); }), {"--words"},
       "not a data database: its type is Dict"},
      {"odd strings", TwoRecords([](std::string& s) { s.back() = 'x'; }), {"--words"},
       "record 1: its strings do not pair up into entries"},
      {"outside", TwoRecords([](std::string& s) { s[89] = 0x70; }), {"--words"},
       "record 0: the next record's offset lies outside the file"},
      {"backwards", TwoRecords([](std::string& s) { s[89] = 0x5D; }), {"--words"},
       "record 0: the next record's offset goes backwards"},
      {"inside", TwoRecords([](std::string& s) { s[81] = 0x10; }), {"--words"},
       "record 0: its offset lies inside the header or the record list"},
      {"first outside", TwoRecords([](std::string& s) { s[81] = 0x7F; }), {"--words"},
       "record 0: its offset lies outside the file"},
      {"no TIS-620", TwoRecords([](std::string& s) { s[98] = '\x80'; }), {"--words", "--encoding=utf-8"},
       "record 1: the byte 0x80 is no character of TIS-620"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "x.pdb", c.bytes);
    std::vector<std::string> args = c.args;
    args.push_back("x.pdb");
    const RunResult r = Dump(dir, args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "kivrat-dump: x.pdb: " + c.err + "\n") << c.name;
    // Only the --words cases have arguments. For them standard output must stay empty even where
    // the fault is in record 1 and record 0 could have been listed.
    if (!c.args.empty()) {
      EXPECT_EQ(r.out, "") << c.name;
    }
  }
  // A file that cannot be opened counts as a failure of the work, status 1, whereas no database at
  // all, or two with --words, is a faulty command line, status 2.
  TempDir dir;
  EXPECT_EQ(Dump(dir, {"missing.pdb"}).status, 1);
  EXPECT_EQ(Dump(dir, {}).status, 2);
  EXPECT_EQ(Dump(dir, {"--words", "a", "b"}).status, 2);
}

// Control bytes of names and headwords never reach the terminal raw.
TEST(Dump, SummaryShowsControlBytesEscaped) {
  TempDir dir;
  // Bytes 1 and 2 are the "ic" of the name Dic_EnTh, and byte 94 is the whole headword of record
  // 0, so an escape is expected both in the name's line and in the last column of the record
  // table.
  WriteFile(dir / "x.pdb", TwoRecords([](std::string& s) {
              s[1] = '\x1B';
              s[2] = '\x7F';
              s[94] = '\x07';
            }));
  const RunResult r = Dump(dir, {"x.pdb"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("  name                 D\\x1B\\x7F_EnTh\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  \\x07\n"), std::string::npos) << r.out;
  // The escapes found above would not rule out that the raw bytes are printed as well, so the
  // whole output is searched for each of the three.
  EXPECT_EQ(r.out.find_first_of("\x1B\x7F\x07"), std::string::npos);
}

// With --encoding=utf-8 the summary shows the database's name and the
// first headwords as the UTF-8 of their TIS-620, control bytes and bytes
// that are no character of TIS-620 escaped; without it, their bytes.
TEST(Dump, SummaryInUtf8ShowsNamesAndHeadwordsAsUtf8) {
  TempDir dir;
  WriteFile(dir / "words.txt", "\xE0\xB9\x84\xE0\xB8\x81\xE0\xB9\x88/chicken\r\n");  // ไก่
  // The title is one Thai letter, three bytes in UTF-8. The files are named with those three
  // bytes, but the name inside the database is the single TIS-620 byte 0xA1, which is why the
  // cases below open one spelling and may expect the other.
  ASSERT_EQ(RunKivrat(dir.path(), {"--encoding=utf-8", "words.txt", "Cre8", "ThEn", "\xE0\xB8\x81", "/"}).status, 0);
  // 0x80 and 0xFF are no characters of TIS-620, so they have no UTF-8 form and must appear as \x80
  // and \xFF, next to the control byte 0x1B.
  WriteFile(dir / "x.pdb", TwoRecords([](std::string& s) {
              s[1] = '\x1B';
              s[2] = '\x80';
              s[94] = '\xFF';
            }));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // lines that the summary holds
  };
  // The headword's three characters are the bytes E4 A1 E8 in TIS-620. Those are expected raw
  // without the option and with tis-620, and as nine bytes of UTF-8 with utf-8, whether the
  // option's value follows an equals sign or is an argument of its own.
  const std::vector<Case> cases = {
      {{"--encoding=utf-8", "\xE0\xB8\x81_ThEn.pdb"},
       {"  name                 \xE0\xB8\x81_ThEn\n", "  \xE0\xB9\x84\xE0\xB8\x81\xE0\xB9\x88\n"}},
      {{"--encoding", "utf-8", "\xE0\xB8\x81.pdb"}, {"  name                 \xE0\xB8\x81\n"}},
      {{"\xE0\xB8\x81_ThEn.pdb"}, {"  name                 \xA1_ThEn\n", "  \xE4\xA1\xE8\n"}},
      {{"--encoding=tis-620", "\xE0\xB8\x81_ThEn.pdb"}, {"  name                 \xA1_ThEn\n"}},
      {{"--encoding=utf-8", "x.pdb"}, {"  name                 D\\x1B\\x80_EnTh\n", "  \\xFF\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const RunResult r = Dump(dir, c.args);
    EXPECT_EQ(r.err, "");
    for (const std::string& line : c.lines) EXPECT_NE(r.out.find(line), std::string::npos) << test::Hex(r.out);
  }
}

// A word list that cannot be written is a failure, with a message.
TEST(Dump, WordsThatCannotBeWrittenAreAFailure) {
  KIVRAT_TEST_NEEDS(test::Need::kFullDevice);
  TempDir dir;
  Convert(dir, "apple/A1/A2\r\nboy/B\r\n");
  test::RunOptions options;
  options.program = KIVRAT_DUMP_BINARY;
  // Opening /dev/full succeeds and each write to it fails with "No space left on device", so the
  // fault shows up only while the list is written or flushed.
  options.stdout_file = "/dev/full";
  const RunResult r = RunKivrat(dir.path(), {"--words", "Dic_ThEn.pdb"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivrat-dump: Dic_ThEn.pdb: its word list cannot be written (No space left on device)\n");
}

// --version, and standard output a pipe whose reader is gone, as when
// `kivrat-dump --words F | head` has had its lines: kivrat-dump stops
// without a word, with the status 141 that a shell shows for a GNU tool
// which the closed pipe ended. An unknown option of one dash is as faulty
// as one of two; a file whose name starts with a dash is given after "--",
// and a lone "-" is a file's name (here files of 3 bytes, which are
// refused as such).
TEST(Dump, VersionUnknownOptionsAndAClosedPipe) {
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "head" + std::to_string(i) + "/\xE0\xE1\r\n";
  TempDir dir;
  Convert(dir, many);
  WriteFile(dir / "-x", "abc");
  WriteFile(dir / "-", "abc");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool reader_gone;
    int status;
    std::string out;
    // The empty default lets the cases that expect silence leave the field out; the check at the
    // end of the loop then demands an empty standard error.
    std::string err = "";  // what standard error starts with
  };
  // Faults of the command line expect status 2 and the usage text, files that are no database
  // expect 1, and 141 is 128 + 13, the number of SIGPIPE. The cases with --version show that it
  // wins over a database named after it, and the one with UTF-8 that the encoding's name may be in
  // capitals.
  const std::vector<Case> cases = {
      {"unknown option", {"--bogus", "Dic.pdb"}, false, 2, "", "kivrat-dump: unknown option: --bogus\nUsage: "},
      {"unknown option with a value", {"--bogus=1", "Dic.pdb"}, false, 2, "",
       "kivrat-dump: unknown option: --bogus=1\nUsage: "},
      {"unknown option of one dash", {"-x", "Dic.pdb"}, false, 2, "", "kivrat-dump: unknown option: -x\nUsage: "},
      {"unknown option of one dash alone", {"-x"}, false, 2, "", "kivrat-dump: unknown option: -x\nUsage: "},
      {"unknown option after --words", {"--words", "-x", "Dic_ThEn.pdb"}, false, 2, "",
       "kivrat-dump: unknown option: -x\nUsage: "},
      {"a file -x after --", {"--", "-x"}, false, 1, "", "kivrat-dump: -x: not a Palm database: 3 bytes"},
      {"a file -x after --words --", {"--words", "--", "-x"}, false, 1, "",
       "kivrat-dump: -x: not a Palm database: 3 bytes"},
      {"a file named -", {"-"}, false, 1, "", "kivrat-dump: -: not a Palm database: 3 bytes"},
      {"faulty encoding", {"--words", "--encoding=utf-7", "Dic.pdb"}, false, 2, "",
       "kivrat-dump: the encoding must be utf-8 or tis-620: \"utf-7\"\nUsage: "},
      {"encoding in capitals", {"--encoding=UTF-8", "--version"}, false, 0, "kivrat-dump 1.3\n"},
      {"no database", {}, false, 2, "", "kivrat-dump: no database given\nUsage: "},
      {"--words without its database", {"--words"}, false, 2, "", "kivrat-dump: --words needs the data database\nUsage: "},
      {"--words with two", {"--words", "Dic.pdb", "Dic_ThEn.pdb"}, false, 2, "",
       "kivrat-dump: --words takes one database, 2 given\nUsage: "},
      {"a delimiter of two bytes", {"--words", "--delimiter=ab", "Dic_ThEn.pdb"}, false, 2, "",
       "kivrat-dump: the delimiter must be one byte: \"ab\"\nUsage: "},
      {"version", {"--version"}, false, 0, "kivrat-dump 1.3\n"},
      {"version before a file", {"--version", "Dic.pdb"}, false, 0, "kivrat-dump 1.3\n"},
      {"word list", {"--words", "Dic_ThEn.pdb"}, true, 141, ""},
      {"word list in UTF-8", {"--words", "--encoding=utf-8", "Dic_ThEn.pdb"}, true, 141, ""},
      {"summaries", {"Dic.pdb", "Dic_ThEn.pdb"}, true, 141, ""},
  };
  for (const Case& c : cases) {
    test::RunOptions options;
    options.program = KIVRAT_DUMP_BINARY;
    options.stdout_reader_gone = c.reader_gone;
    const RunResult r = RunKivrat(dir.path(), c.args, options);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
    // Any text starts with the empty string, so starts_with alone would let an unexpected message
    // pass; the second half requires both to be empty or neither.
    EXPECT_TRUE(r.err.starts_with(c.err) && (c.err.empty() == r.err.empty())) << c.name << ": " << r.err;
  }
}

TEST(Dump, SummaryFlagsWhatWouldTroubleAReader) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;
    std::string warning;
  };
  // Unlike the faults of --words, these stand in the summary itself as warnings, and the run still
  // ends with status 1. In the last case 70000 zero bytes join the 4 of record 1. That makes 70002
  // ended strings, an even number, so they pair up and the size alone is at fault.
  const std::vector<Case> cases = {
      {"name", [](std::string& s) { s.replace(0, 32, std::string(32, 'n')); },
       "the name has no terminating zero byte"},
      {"backwards", [](std::string& s) { s[89] = 0x5D; },
       "record 0: the next record's offset goes backwards"},
      {"inside", [](std::string& s) { s[81] = 0x10; },
       "record 0: its offset lies inside the header or the record list"},
      {"odd", [](std::string& s) { s.pop_back(); }, "record 1: its strings do not pair up into entries"},
      {"large", [](std::string& s) { s += std::string(70000, '\0'); },
       "record 1: 70004 bytes, a record must stay under 64 KiB"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "x.pdb", TwoRecords(c.change));
    const RunResult r = Dump(dir, {"x.pdb"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.out.find("  warning: " + c.warning + "\n"), std::string::npos) << r.out;
  }
  // The unchanged database gives status 0, which shows that the warnings above come from the
  // changes and not from the bytes they start from.
  TempDir dir;
  WriteFile(dir / "x.pdb", TwoRecords());
  EXPECT_EQ(Dump(dir, {"x.pdb"}).status, 0);
}

// A sink that keeps what it is given, and fails, taking nothing more, once
// it holds `room` bytes.
class KeptText final : public DumpSink {
 public:
  // Without an argument the room is the largest std::size_t, so the sink takes everything it is
  // given.
  explicit KeptText(std::size_t room = std::string::npos) : room_(room) {}
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override {
    // A write after the failure is counted but not kept, so a test can tell a caller that stopped
    // from one that went on writing in vain.
    writes_after_failure_ += failed_ ? 1 : 0;
    if (failed_) return;
    // The text never grows past room_, so the subtraction cannot wrap around. With room for 5
    // bytes a first write of 8 keeps 5 and fails, whereas a write that exactly fills the room
    // still succeeds, because n then equals size.
    const std::size_t n = std::min(size, room_ - text.size());
    text.append(static_cast<const char*>(data), n);
    failed_ = n < size;
  }
  bool Failed() const override { return failed_; }
  std::string text;
  int writes_after_failure() const { return writes_after_failure_; }

 private:
  std::size_t room_;
  bool failed_ = false;
  int writes_after_failure_ = 0;
};

// The summary and the word list of a database in memory, written to a
// sink, are what kivrat-dump prints for the same bytes in a file: the text,
// and the fault that it says after "kivrat-dump: ".
TEST(Dump, ADatabaseInMemoryGivesWhatTheProgramPrints) {
  TempDir dir;
  Convert(dir, "apple/A1/A2\r\nboy/B\r\n\xE0\xE1/C\r\n");
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"catalog", ReadFile(dir / "Dic.pdb")},
      {"data", ReadFile(dir / "Dic_ThEn.pdb")},
      {"two records", TwoRecords()},
      {"flagged", TwoRecords([](std::string& s) { s.pop_back(); })},
      {"unreadable record", TwoRecords([](std::string& s) { s[89] = 0x70; })},
      {"no TIS-620", TwoRecords([](std::string& s) { s[98] = '\x80'; })},
      {"too short", std::string(77, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir / "x.pdb", c.bytes);
    // The database in memory bears the name of the file on disk, since the name appears in the
    // summary's first line and in the messages that are compared.
    MemoryFile database("x.pdb", 7);
    database.Write(c.bytes);
    for (const bool utf8 : {false, true}) {
      for (const bool words : {false, true}) {
        // Options are put in front of the name one by one, so with both set the program is run as
        // --words --encoding=utf-8 x.pdb.
        std::vector<std::string> args = {"x.pdb"};
        if (utf8) args.insert(args.begin(), "--encoding=utf-8");
        if (words) args.insert(args.begin(), "--words");
        const RunResult r = Dump(dir, args);
        KeptText out;
        std::string fault;
        // The two calls report success differently, DumpWords with a value of Dumped and
        // SummarizePdb with a bool, and both are brought down to one bool that must agree with
        // status 0. The "/" is passed by hand because the program is run here without --delimiter.
        const bool sound = words ? DumpWords(database, "x.pdb", "/", utf8, out, fault) == Dumped::kWhole
                                 : SummarizePdb(database, "x.pdb", out, fault, utf8);
        EXPECT_EQ(sound, r.status == 0) << "--words " << words << ", UTF-8 " << utf8;
        EXPECT_EQ(out.text, r.out) << "--words " << words << ", UTF-8 " << utf8;
        // An empty fault must go with an empty standard error. The prefix and the line end are the
        // program's, so they are added here before comparing.
        EXPECT_EQ(fault.empty() ? "" : "kivrat-dump: " + fault + "\n", r.err) << "--words " << words;
      }
    }
  }
}

// A word list stops at the first write that the sink refuses.
TEST(Dump, AWordListStopsAtASinkThatFails) {
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "head" + std::to_string(i) + "/\xE0\xE1\r\n";
  TempDir dir;
  Convert(dir, many);
  MemoryFile database("Dic_ThEn.pdb");
  database.Write(ReadFile(dir / "Dic_ThEn.pdb"));
  // The rooms make the first write fail at once, fail in the middle of the first headword, and
  // lack just the very last byte of the list.
  for (const std::size_t room : {std::size_t{0}, std::size_t{5}, many.size() - 1}) {
    KeptText out(room);
    std::string fault;
    // kNotWritten sets a refusing sink apart from an unsound database. For the same reason `fault`
    // must stay empty below: it speaks of the database, and there is nothing wrong with that.
    EXPECT_EQ(DumpWords(database, database.Name(), "/", false, out, fault), Dumped::kNotWritten) << room;
    EXPECT_EQ(out.text, many.substr(0, room));
    EXPECT_EQ(out.writes_after_failure(), 0) << room;
    EXPECT_EQ(fault, "");
  }
}

}  // namespace
}  // namespace kivrat
