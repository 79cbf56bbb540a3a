// The database layout, its field writers, the data database and the
// catalog database.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cli/steps.h"
#include "core/pdb.h"
#include "test_util.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::FreshFolder;
using test::Hex;
using test::ReadFile;
using test::WriteFile;
using Seams = test::WithHooks;

class StringSink final : public ByteSink {
 public:
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

template <typename F>
std::string Bytes(F write) {
  StringSink sink;
  write(sink);
  return Hex(sink.bytes);
}

TEST(FieldWriters, WriteBigEndian) {
  struct Case {
    word value;
    const char* record;
    const char* unique;
  };
  for (const Case& c : {Case{0, "00 00 00 00", "00 00"}, Case{1, "00 00 00 01", "00 01"},
                        Case{10, "00 00 00 0A", "00 0A"}, Case{86, "00 00 00 56", "00 56"},
                        Case{255, "00 00 00 FF", "00 FF"}, Case{256, "00 00 01 00", "01 00"},
                        Case{300, "00 00 01 2C", "01 2C"}, Case{32767, "00 00 7F FF", "7F FF"},
                        Case{0xFFFFFFFF, "FF FF FF FF", "FF FF"}}) {
    EXPECT_EQ(Bytes([&](ByteSink& s) { Record(c.value, s); }), c.record) << c.value;
    EXPECT_EQ(Bytes([&](ByteSink& s) { Unique(c.value, s); }), c.unique) << c.value;
  }
  EXPECT_EQ(Bytes([](ByteSink& s) { WriteRecordEntry(86, 0, s); }), "00 00 00 56 00 00 00 00");
  EXPECT_EQ(Bytes([](ByteSink& s) { WriteRecordEntry(300, 3, s); }), "00 00 01 2C 00 00 03 00");
  EXPECT_EQ(Bytes([](ByteSink& s) { WriteRecordEntry(94, 32767, s); }), "00 00 00 5E 00 7F FF 00");
}

// The header as the layout fixes it, for a name of any length up to 31.
std::string Header(std::string_view name, std::string_view type, word total) {
  return test::ExpectedHeader(name, type, "Cre8", total);
}

// The layout as it stands in the published format, byte for byte.
TEST(FieldWriters, HeaderAsThePublishedLayoutHasIt) {
  StringSink sink;
  WritePdbHeader("MyDictionary_EnTh", "EZip", "Your", 300, sink);
  EXPECT_EQ(Hex(sink.bytes),
            "4D 79 44 69 63 74 69 6F 6E 61 72 79 5F 45 6E 54 68 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 00 B6 9F 33 9F B6 9F 33 9F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "45 5A 69 70 59 6F 75 72 00 00 00 00 00 00 00 00 01 2C");
}

// `hex` (bytes as Hex() shows them) `n` times over.
std::string Times(std::size_t n, const std::string& hex) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i > 0 ? " " : "") + hex;
  return s;
}

// The name field holds the name and at least one 0x00: a longer name is cut
// to 31 bytes.
TEST(FieldWriters, HeaderForNamesUpTo31Bytes) {
  struct Case {
    std::string name;
    std::string field;  // the 32 bytes of the name field
  };
  // The 46 bytes after it: attributes and version, both dates, four fields
  // of zero, the type EZip, the creator Cre8, two fields of zero, 300
  // records.
  const std::string rest = "00 00 00 00 B6 9F 33 9F B6 9F 33 9F " + Times(16, "00") +
                           " 45 5A 69 70 43 72 65 38 " + Times(8, "00") + " 01 2C";
  for (const Case& c : {Case{"", Times(32, "00")}, Case{std::string(26, 'n'), Times(26, "6E") + " " + Times(6, "00")},
                        Case{std::string(31, '\xE0'), Times(31, "E0") + " 00"},
                        Case{"a b", "61 20 62 " + Times(29, "00")},
                        Case{std::string(40, 'x'), Times(31, "78") + " 00"}}) {
    StringSink sink;
    WritePdbHeader(c.name, "EZip", "Cre8", 300, sink);
    EXPECT_EQ(Hex(sink.bytes), c.field + " " + rest) << c.name;
  }
}

struct DataRun {
  bool ok;
  std::string out;
  std::string pdb;
};

DataRun MakeData(std::string_view entries, const char* type = "EnTh", const char* title = "Dic",
                 const Options& options = {}) {
  const FreshFolder folder({{"QelTemp.txt", std::string(entries)}});
  const test::StepRun r = folder.Run([&] {
    WrittenFiles w = test::WrittenAsOnDisk(type);
    return CreateData("Cre8", type, title, w, options);
  });
  return {r.ok, r.out, ReadFile(DataWorkName(type))};
}

const std::string kBlank = "                    \r";

// A small entry file, and the whole data database and the whole echo that
// it gives.
struct SmallEntryFile {
  const char* name;
  std::string entries;
  const char* type;  // EnTh or ThEn
  std::string title;
  std::string database;
  std::string echo;
};

void PrintTo(const SmallEntryFile& c, std::ostream* os) { *os << c.name; }

class SmallEntryFiles : public testing::TestWithParam<SmallEntryFile> {};

TEST_P(SmallEntryFiles, GiveTheDatabaseAndTheEcho) {
  const SmallEntryFile& c = GetParam();
  const DataRun r = MakeData(c.entries, c.type, c.title.c_str());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(Hex(r.pdb), Hex(c.database));
  EXPECT_EQ(r.out, c.echo);
}

// Appended, not joined by +: GCC 12 at -O3 warns falsely (-Wrestrict) where +
// puts a short string before a temporary one.
const std::string kBigEntry = "h\0"s.append(9998, 't').append(1, '\0');
const std::string kLongHeadword = "abcdefghijklmnopqrstuvwxy";  // 25 bytes
const std::string kTitleOf26(26, 'T');

INSTANTIATE_TEST_SUITE_P(
    DataDatabase, SmallEntryFiles,
    testing::Values(
        SmallEntryFile{"TwoRecords", "ab\0x\0cd\0y\0\r\ne\0z\0\r\n"s, "EnTh", "Dic",
                       Header("Dic_EnTh", "EZip", 2) + "\0\0\0\x5E\0\0\0\0" "\0\0\0\x68\0\0\x01\0"s +
                           "ab\0x\0cd\0y\0e\0z\0"s,
                       "ab" + kBlank + "cd" + kBlank + "e" + kBlank},
        SmallEntryFile{"OnlyAnEmptyRecord", "\r\n", "ThEn", "T", Header("T_ThEn", "TZip", 1) + "\0\0\0\x56\0\0\0\0"s,
                       ""},
        SmallEntryFile{"EmptyFirstRecordSharesTheNextOffset", "\r\n" + kBigEntry + "\r\n", "EnTh", "Dic",
                       Header("Dic_EnTh", "EZip", 2) + "\0\0\0\x5E\0\0\0\0" "\0\0\0\x5E\0\0\x01\0"s + kBigEntry,
                       "h" + kBlank},
        SmallEntryFile{"EchoShowsUpToTwentyBytesOfEachHeadword", kLongHeadword + "\0t\0\0u\0\xE0\xE1\0v\0\r\n"s,
                       "EnTh", "Dic",
                       Header("Dic_EnTh", "EZip", 1) + "\0\0\0\x56\0\0\0\0"s + kLongHeadword +
                           "\0t\0\0u\0\xE0\xE1\0v\0"s,
                       kLongHeadword.substr(0, 20) + kBlank + kBlank + "\xE0\xE1" + kBlank},
        // The entry file is read as text: a CR inside a record line is
        // dropped, and a record line may end with LF alone.
        SmallEntryFile{"RecordLinesAreReadAsText", "ab\0x\rcd\0y\0\ne\0z\0\r\n"s, "EnTh", "Dic",
                       Header("Dic_EnTh", "EZip", 2) + "\0\0\0\x5E\0\0\0\0" "\0\0\0\x67\0\0\x01\0"s +
                           "ab\0xcd\0y\0e\0z\0"s,
                       "ab" + kBlank + "y" + kBlank + "z"},
        SmallEntryFile{"TitleOf26BytesFillsTheName", "a\0b\0\r\n"s, "EnTh", kTitleOf26,
                       Header(kTitleOf26 + "_EnTh", "EZip", 1) + "\0\0\0\x56\0\0\0\0"s + "a\0b\0"s,
                       "a" + kBlank}),
    [](const auto& p) { return std::string(p.param.name); });

// An entry file of many read windows and output buffers: headwords of every
// length (some longer than a window, some empty), entries of one string and
// runs of 0x00 must give the same record list, the same records and the same
// echo as the echo's two-state machine run byte by byte, whether the record
// lines end with CR LF or with LF alone.
TEST(DataDatabase, LargeEntryFileEchoesAsTheByteMachine) {
  std::string entries, records, echo;
  std::vector<std::size_t> lengths{0};  // of the record lines
  std::uint32_t state = 777;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  std::size_t sum = 0;
  while (entries.size() < 1'000'000) {
    std::string entry;
    const std::uint32_t kind = next() % 50;
    const std::size_t head = kind == 0 ? 3000 + next() % 3000 : kind == 1 ? 0 : next() % 40;
    for (std::size_t i = 0; i < head; ++i) entry += static_cast<char>(0x21 + next() % 200);
    entry += '\0';
    for (std::size_t i = next() % 60; i > 0; --i) entry += static_cast<char>(0x21 + next() % 200);
    if (kind != 2) entry += '\0';
    if (kind == 3) entry += "\0\0\0"s;
    if (sum + entry.size() >= 10000) {
      entries += "\r\n";
      sum = 0;
      lengths.push_back(0);
    }
    entries += entry;
    records += entry;
    sum += entry.size();
    lengths.back() += entry.size();
  }
  entries += "\r\n";
  int inull = 0;
  std::size_t ich = 0;
  for (const char b : records) {
    if (b == '\0') {
      if (++inull == 2) {
        inull = 0;
        echo += kBlank;
      }
      ich = 0;
    } else if (ich < 20 && inull == 0) {
      echo += b;
      ++ich;
    }
  }
  // The same record lines, with line ends of LF alone, read as text.
  std::string lf_only;
  for (const char ch : entries)
    if (ch != '\r') lf_only += ch;
  // Each entry of the record list: the offset, four bytes most significant
  // first, attributes 0, the unique ID index * 256 in three bytes.
  std::string list;
  std::size_t offset = 78 + 8 * lengths.size();
  for (std::size_t k = 0; k < lengths.size(); ++k) {
    for (const int shift : {24, 16, 8, 0}) list += static_cast<char>(offset >> shift & 0xFF);
    list += {'\0', static_cast<char>(k >> 8), static_cast<char>(k & 0xFF), '\0'};
    offset += lengths[k];
  }
  for (const auto& [file, options] : {std::pair{entries, Options()}, std::pair{lf_only, Options()},
                                      std::pair{entries, test::SmallSizes()}}) {
    const DataRun r = MakeData(file, "EnTh", "Dic", options);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Hex(r.pdb.substr(76, 2)), Hex(std::string{static_cast<char>(lengths.size() >> 8),
                                                        static_cast<char>(lengths.size() & 0xFF)}));
    EXPECT_TRUE(r.pdb.substr(78, list.size()) == list);
    EXPECT_TRUE(r.pdb.substr(78 + list.size()) == records);
    ASSERT_EQ(r.out.size(), echo.size());
    EXPECT_TRUE(r.out == echo);
  }
}

// An entry file that another program rewrites between the measuring and
// the copying pass gives no database.
TEST_F(Seams, EntryFileThatChangesIsRefused) {
  const std::string entries = "ab\0x\0cd\0y\0\r\ne\0z\0\r\n"s;
  for (const std::string& rewritten :
       {"ab\0x\0cd\0yy\0\r\ne\0z\0\r\n"s, "ab\0x\0\r\ne\0z\0\r\n"s, entries + "f\0w\0\r\n", "ab\0x\0cd\0y\0\r\n"s}) {
    const FreshFolder folder({{"QelTemp.txt", entries}});
    int starts = 0;
    PlatformTestHelper::Hooks().read = [&](const std::string& path, std::uint64_t offset, std::size_t) {
      if (path == "QelTemp.txt" && offset == 0 && ++starts == 2) WriteFile(folder / "QelTemp.txt", rewritten);
      return CallError::kNone;
    };
    const test::StepRun r = folder.Run([] {
      WrittenFiles w = test::WrittenAsOnDisk();
      return CreateData("Cre8", "EnTh", "Dic", w);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.out.ends_with("Input error: QelTemp.txt changed while the data database was written\n"));
  }
}

// The entry file that a run wrote is read back as it was written: another
// program that rewrites it before the data database is made from it gets
// no database, unless all it adds is a Ctrl-Z after the last record line,
// which ends the text as in any entry file.
TEST_F(Seams, EntryFileRewrittenAfterTheRunWroteItIsRefused) {
  const FreshFolder folder({{"words.txt", "ab/x\r\ncd/y\r\nef/z\r\n"}});
  // Writes the entry file, lets `rewrite` change it at the first read of
  // the data database's step, and makes the data database.
  const auto run = [&](const std::function<std::string(std::string)>& rewrite) {
    bool changed = false;
    PlatformTestHelper::Hooks().read = [&](const std::string& path, std::uint64_t, std::size_t) {
      if (path == "QelTemp.txt" && !changed) {
        changed = true;
        WriteFile(folder / "QelTemp.txt", rewrite(ReadFile(folder / "QelTemp.txt")));
      }
      return CallError::kNone;
    };
    return folder.Run([] {
      WrittenFiles w;
      return CreateQelTemp(WordList{"words.txt", "words.txt", std::nullopt}, '/', w.entry, {}, &w.records) &&
             CreateData("Cre8", "EnTh", "Dic", w);
    });
  };
  ASSERT_TRUE(run([](std::string s) { return s; }).ok);
  const std::string database = ReadFile(folder / "Qel_EnTh.pdb");
  ASSERT_TRUE(run([](std::string s) { return s + "\x1A" + "more\r\n"; }).ok);
  EXPECT_EQ(ReadFile(folder / "Qel_EnTh.pdb"), database);

  // `s` with its byte at `at` made `byte`.
  const auto with = [](std::string s, std::size_t at, char byte) {
    s[at] = byte;
    return s;
  };
  // The first byte of a record line that another follows in it.
  const auto inside = [](const std::string& s) { return s.find_first_not_of("\r\n"); };
  const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> rewrites = {
      {"an LF in a record line", [&](std::string s) { return with(s, inside(s), '\n'); }},
      {"a Ctrl-Z in a record line", [&](std::string s) { return with(s, inside(s), '\x1A'); }},
      {"a line end that is no CR LF", [&](std::string s) { return with(s, s.rfind('\r'), '\n'); }},
      {"line ends of LF alone", [](std::string s) { return std::erase(s, '\r'), s; }},
      {"a byte more at the end", [](std::string s) { return s + "x"; }},
      {"a record line more", [](std::string s) { return s + "gh\0w\0\r\n"s; }},
      {"cut short", [](std::string s) { return s.substr(0, s.size() - 3); }},
  };
  for (const auto& [what, rewrite] : rewrites) {
    SCOPED_TRACE(what);
    const test::StepRun r = run(rewrite);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.out.ends_with("Input error: QelTemp.txt changed while the data database was written\n")) << r.out;
  }
}

TEST(DataDatabase, FilesThatCannotBeOpened) {
  const FreshFolder folder;
  test::StepRun r = folder.Run([] {
      WrittenFiles w = test::WrittenAsOnDisk();
      return CreateData("Cre8", "EnTh", "Dic", w);
    });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Open input file error: QelTemp.txt: No such file or directory\n");
  WriteFile("QelTemp.txt", "\r\n");
  std::filesystem::create_directory("Qel_EnTh.pdb");
  r = folder.Run([] {
      WrittenFiles w = test::WrittenAsOnDisk();
      return CreateData("Cre8", "EnTh", "Dic", w);
    });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Create output file error: Qel_EnTh.pdb: Is a directory\n");
}

TEST(CatalogDatabase, IsOneByteRecord) {
  const FreshFolder folder({{"Qel.pdb", std::string(500, 'z')}});
  const test::StepRun r = folder.Run([] {
    WrittenFiles w;
    return CreateDict("Cre8", "My Dictionary", w);
  });
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Hex(ReadFile("Qel.pdb")),
            Hex(Header("My Dictionary", "Dict", 1) + "\0\0\0\x56\0\0\0\0\x4D"s));
}

TEST(CatalogDatabase, ThatCannotBeCreated) {
  const FreshFolder folder;
  std::filesystem::create_directory("Qel.pdb");
  const test::StepRun r = folder.Run([] {
    WrittenFiles w;
    return CreateDict("Cre8", "Dic", w);
  });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Create Qel.pdb file error (Is a directory)\n");
}

}  // namespace
}  // namespace kivrat
