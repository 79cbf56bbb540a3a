// Preprocessing of the word list into the intermediate entry file.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "preprocess.h"
#include "test_util.h"

namespace kivrat {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Converted {
  bool ok;
  std::string out;       // what the step printed
  std::string entries;   // "QelTemp.txt", or "<missing>"
};

Converted Convert(std::string_view words, int delimiter = '/') {
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  test::ScopedChdir cd(dir.path());
  testing::internal::CaptureStdout();
  const bool ok = CreateQelTemp("words.txt", delimiter);
  std::string out = testing::internal::GetCapturedStdout();
  return {ok, out, ReadFile("QelTemp.txt")};
}

std::string Total(int n) { return "Total:  " + std::to_string(n) + " words\n"; }

struct Case {
  const char* name;
  std::string words;
  int delimiter;
  int total;
  std::string entries;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Entries : public testing::TestWithParam<Case> {};

TEST_P(Entries, AreWrittenAsTheLinesSay) {
  const Case& c = GetParam();
  const Converted r = Convert(c.words, c.delimiter);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, Total(c.total));
  EXPECT_EQ(test::Hex(r.entries), test::Hex(c.entries));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    WordLists, Entries,
    testing::Values(
        Case{"WorkedExample", "apple/A1/A2\r\nboy/B\r\ncat\r\n", '/', 3,
             "apple\0A1/A2\0boy\0B\0cat\0\0\r\n"s},
        Case{"PartialLastLine", "ab/x\r\ncd/y", '/', 1, "ab\0x\0\r\n"s},
        Case{"EmptyLine", "\r\n", '/', 1, "\0\0\r\n"s},
        Case{"DelimiterFirstAndLast", "/x\r\na/\r\na/b/c\r\n", '/', 3,
             "\0x\0a\0\0a\0b/c\0\r\n"s},
        Case{"LfOnlyAsCrLf", "apple/A1/A2\nboy/B\ncat\n", '/', 3,
             "apple\0A1/A2\0boy\0B\0cat\0\0\r\n"s},
        Case{"LoneCrDropped", "a\rb/x\r\n\r", '/', 1, "ab\0x\0\r\n"s},
        Case{"CtrlZEndsTheData", "ab/x\r\ncd/y\x1A" "ef/z\r\n", '/', 1, "ab\0x\0\r\n"s},
        Case{"CtrlZAtTheEnd", "ab/x\r\n\x1A", '/', 1, "ab\0x\0\r\n"s},
        Case{"HighBytesAndHighDelimiter", "\xA1\xB7\xFF\xB7z\r\n", 0xB7, 1,
             "\xA1\0\xFF\xB7z\0\r\n"s},
        Case{"NulAsDelimiter", "a\0b/c\r\n"s, 0, 1, "a\0b/c\0\r\n"s},
        Case{"CrAsDelimiterIsDroppedFirst", "a\rb\r\nab\r\n", '\r', 2, "ab\0\0ab\0\0\r\n"s},
        Case{"LfAsDelimiterEndsTheLine", "ab\r\n", '\n', 1, "ab\0\0\r\n"s}),
    [](const auto& p) { return std::string(p.param.name); });

// Record lines: the sizes of the lines of "QelTemp.txt" for word lists built
// from lines of the given lengths, each holding the delimiter.
struct Breaks {
  std::vector<std::size_t> lines;
  std::vector<std::size_t> records;
};

void PrintTo(const Breaks& b, std::ostream* os) {
  for (const std::size_t n : b.lines) *os << n << ' ';
}

class RecordBreaks : public testing::TestWithParam<Breaks> {};

TEST_P(RecordBreaks, FallBelowTenThousandBytes) {
  std::string words;
  std::vector<std::string> entries;
  char fill = 'a';
  for (const std::size_t n : GetParam().lines) {
    const std::string line = "w/" + std::string(n - 2, fill++);
    words += line + "\r\n";
    entries.push_back("w" + std::string(1, '\0') + line.substr(2) + std::string(1, '\0'));
  }
  std::string expected;
  std::size_t next = 0;
  for (const std::size_t size : GetParam().records) {
    for (std::size_t got = 0; got < size; got += entries[next++].size())
      expected += entries[next];
    expected += "\r\n";
  }
  ASSERT_EQ(next, entries.size());
  const Converted r = Convert(words);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.entries.size(), expected.size());
  EXPECT_TRUE(r.entries == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, RecordBreaks,
    testing::Values(Breaks{{9993, 4}, {9999}}, Breaks{{9994, 4}, {9995, 5}},
                    Breaks{{9998, 4}, {9999, 5}}, Breaks{{9999, 4}, {0, 10000, 5}},
                    Breaks{{4, 12000, 4}, {5, 12001, 5}}, Breaks{{20000, 15000}, {0, 20001, 15001}},
                    Breaks{{4999, 4999, 4999}, {5000, 5000, 5000}},
                    Breaks{{4999, 4998, 4}, {9999, 5}}));

// Word lists the data database cannot hold are refused before "QelTemp.txt"
// is created.
struct Refusal {
  const char* name;
  std::string words;
  std::string message;
};

const char* const kNoLine =
    "The word list holds no complete line (lines end with CR LF): nothing to convert\n";

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refused : public testing::TestWithParam<Refusal> {};

TEST_P(Refused, BeforeAnyFileIsCreated) {
  const Converted r = Convert(GetParam().words);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, GetParam().message);
  EXPECT_EQ(r.entries, "<missing>");
}

INSTANTIATE_TEST_SUITE_P(
    WordLists, Refused,
    testing::Values(
        Refusal{"Empty", "", kNoLine},
        Refusal{"NoLineEnd", "ab/x", kNoLine},
        Refusal{"OnlyCtrlZ", "\x1A", kNoLine},
        Refusal{"CtrlZBeforeTheFirstLineEnd", "ab/x\x1A\r\n", kNoLine},
        Refusal{"LineTooLong", "a/b\r\n" + std::string(32766, 'x') + "\r\n",
                "Line 2 has 32766 bytes, more than the 32765 a line may hold\n"},
        Refusal{"NulByte", "ab/x\r\nc\0d/y\r\n"s,
                "Line 2 holds a 0x00 byte at byte 2 (a word list full of them is probably "
                "UTF-16: save it in an 8-bit code page)\n"},
        Refusal{"Utf16", "\xFF\xFE" "a\0/\0b\0\r\0\n\0"s,
                "Line 1 holds a 0x00 byte at byte 4 (a word list full of them is probably "
                "UTF-16: save it in an 8-bit code page)\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// A word list of several megabytes is read through windows of the file:
// lines that cross from one window into the next, lone CR bytes, lines
// without the delimiter and long lines must convert exactly as the entry
// rules say, wherever they fall; a Ctrl-Z after the last of them ends the
// data in both passes.
TEST(Preprocess, LargeWordListConvertsExactly) {
  std::string words;
  std::vector<std::string> entries;
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  while (words.size() < 5'500'000) {
    std::string line;
    const std::uint32_t kind = next() % 100;
    const std::size_t length = kind == 0 ? 12000 + next() % 9000 : 1 + next() % 150;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + next() % 26);
    if (kind > 5) line[next() % line.size()] = '/';
    if (kind > 50 && line.size() > 3) line[next() % line.size()] = '/';
    std::string raw = line;
    if (kind == 1 || kind == 2) raw.insert(next() % raw.size(), "\r");
    words += raw + (kind == 3 ? "\n" : "\r\n");
    std::string entry = line;
    const std::size_t d = line.find('/');
    if (d == std::string::npos) {
      entry += '\0';
    } else {
      entry[d] = '\0';
    }
    entries.push_back(entry + '\0');
  }
  std::string expected;
  std::size_t sum = 0;
  for (const std::string& e : entries) {
    if (sum + e.size() >= 10000) {
      expected += "\r\n";
      sum = 0;
    }
    expected += e;
    sum += e.size();
  }
  expected += "\r\n";
  words += "\x1A" "after/the end\r\n";
  const Converted r = Convert(words);
  ASSERT_TRUE(r.ok) << r.out;
  EXPECT_EQ(r.out, Total(static_cast<int>(entries.size())));
  ASSERT_EQ(r.entries.size(), expected.size());
  EXPECT_TRUE(r.entries == expected);
}

TEST(Preprocess, LongestLineIsTaken) {
  const Converted r = Convert(std::string(32765, 'x') + "\r\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, "\r\n" + std::string(32765, 'x') + std::string(2, '\0') + "\r\n");
}

// Entries of 5,000 bytes fill a record line each, so line 32,769 would need
// record 32,769.
TEST(Preprocess, MoreRecordsThanADatabaseHoldsAreRefused) {
  const std::string line = "a/" + std::string(4997, 'b') + "\r\n";
  std::string words;
  words.reserve(line.size() * 32769);
  for (int i = 0; i < 32769; ++i) words += line;
  const Converted r = Convert(words);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, "Line 32769 would start record 32769, but a database holds at most 32768 records\n");
  EXPECT_EQ(r.entries, "<missing>");
}

// A word list of tens of megabytes is counted in stretches on two threads.
// Wherever a fault or the end of the data falls, what is printed must be
// what one count from the first line says.
TEST(Preprocess, LargeWordListIsCountedAsFromTheStart) {
  std::string words;
  std::uint32_t state = 99;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (std::size_t n = 0; words.size() < 26'000'000; ++n)
    words += "w" + std::to_string(n) + "/" + std::string(5 + next() % 60, 't') + "\r\n";
  // Lines start right after an LF; each case puts its lines at the start of
  // the line that holds the given byte.
  const auto at_line = [&](std::size_t byte) { return words.rfind('\n', byte) + 1; };
  const auto lines_before = [&](std::size_t at) {
    return static_cast<int>(std::count(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  struct Fault {
    const char* name;
    std::size_t byte;  // where it goes, in the second or a later stretch
    std::string inserted;
  };
  const std::string dense(2 * 700'000, '\n');  // more lines than one stretch is counted for
  for (const Fault& c : {Fault{"Clean", 0, ""}, Fault{"LongLine", 10'500'000, std::string(32766, 'x') + "\r\n"},
                         Fault{"NulByte", 12'000'000, "c\0d/y\r\n"s},
                         Fault{"CtrlZ", 11'000'000, "\x1A"}, Fault{"DenseStretch", 9'000'000, dense},
                         Fault{"LateNulByte", 25'000'000, "c\0d/y\r\n"s}}) {
    SCOPED_TRACE(c.name);
    const std::size_t at = c.byte == 0 ? words.size() : at_line(c.byte);
    std::string list = words;
    list.insert(at, c.inserted);
    const int before = lines_before(at);
    std::string expected;
    const std::string name = c.name;
    if (name == "LongLine") {
      expected = "Line " + std::to_string(before + 1) + " has 32766 bytes, more than the 32765 a line may hold\n";
    } else if (name == "NulByte" || name == "LateNulByte") {
      expected = "Line " + std::to_string(before + 1) +
                 " holds a 0x00 byte at byte 2 (a word list full of them is probably UTF-16: save it in "
                 "an 8-bit code page)\n";
    } else if (name == "CtrlZ") {
      expected = Total(before);
    } else {
      expected = Total(static_cast<int>(std::count(list.begin(), list.end(), '\n')));
    }
    const Converted r = Convert(list);
    EXPECT_EQ(r.out, expected);
  }
}

TEST(Preprocess, InputsThatCannotBeReadAreFailures) {
  TempDir dir;
  test::ScopedChdir cd(dir.path());
  std::filesystem::create_directory("dir");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateQelTemp("missing.txt", '/'));
  EXPECT_FALSE(CreateQelTemp("dir", '/'));
  EXPECT_FALSE(CreateQelTemp("fifo", '/'));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Open input file error\nOpen input file error\n"
            "Input file cannot be read twice (Illegal seek): give a regular file\n");
  EXPECT_EQ(test::ListDir("."), (std::vector<std::string>{"dir", "fifo"}));
}

TEST(Preprocess, EntryFileThatCannotBeCreated) {
  TempDir dir;
  WriteFile(dir / "words.txt", "a/b\r\n");
  std::filesystem::create_directory(dir / "QelTemp.txt");
  test::ScopedChdir cd(dir.path());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(CreateQelTemp("words.txt", '/'));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), Total(1) + "Create QelTemp file error\n");
}

TEST(Preprocess, OlderEntryFileIsReplacedWhole) {
  TempDir dir;
  WriteFile(dir / "words.txt", "a/b\r\n");
  WriteFile(dir / "QelTemp.txt", std::string(50000, 'z'));
  test::ScopedChdir cd(dir.path());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(CreateQelTemp("words.txt", '/'));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(ReadFile("QelTemp.txt"), "a\0b\0\r\n"s);
}

}  // namespace
}  // namespace kivrat
