// Preprocessing of the word list into the intermediate entry file, with the
// default sizes and with sizes so small that every line crosses read windows
// and output buffers.

#include <algorithm>

#include <gtest/gtest.h>

#include "cli/steps.h"
#include "test_util.h"

namespace kivrat {
namespace {

using test::ReadFile;

struct Converted {
  bool ok;
  std::string out;       // what the step printed
  std::string entries;   // "QelTemp.txt", or "<missing>"
};

Converted Convert(std::string_view words, int delimiter = '/', const Options& options = {}) {
  const test::FreshFolder folder({{"words.txt", std::string(words)}});
  const test::StepRun r = folder.Run([&] {
    FileId entry;
    return CreateQelTemp("words.txt", delimiter, entry, options);
  });
  return {r.ok, r.out, ReadFile("QelTemp.txt")};
}

// Both sizes, for a test to convert with each.
const Options kSizes[] = {Options(), test::SmallSizes()};

std::string Total(int n) { return "Total:  " + std::to_string(n) + " words\n"; }

struct Case {
  const char* name;
  std::string words;
  int delimiter;
  int total;
  std::string entries;
  Encoding encoding = Encoding::kTis620;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Entries : public testing::TestWithParam<Case> {};

TEST_P(Entries, AreWrittenAsTheLinesSay) {
  const Case& c = GetParam();
  for (Options options : kSizes) {
    options.encoding = c.encoding;
    const Converted r = Convert(c.words, c.delimiter, options);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.out, Total(c.total));
    EXPECT_EQ(test::Hex(r.entries), test::Hex(c.entries));
  }
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    WordLists, Entries,
    testing::Values(
        Case{"WorkedExample", "apple/A1/A2\r\nboy/B\r\ncat\r\n", '/', 3,
             "apple\0A1/A2\0boy\0B\0cat\0\0\r\n"s},
        Case{"LastLineWithoutLineEnd", "ab/x\r\ncd/y", '/', 2, "ab\0x\0cd\0y\0\r\n"s},
        Case{"LastLineOfCrOnly", "ab/x\r\n\r\r", '/', 1, "ab\0x\0\r\n"s},
        Case{"EmptyLine", "\r\n", '/', 1, "\0\0\r\n"s},
        Case{"DelimiterFirstAndLast", "/x\r\na/\r\na/b/c\r\n", '/', 3,
             "\0x\0a\0\0a\0b/c\0\r\n"s},
        Case{"LfOnlyAsCrLf", "apple/A1/A2\nboy/B\ncat\n", '/', 3,
             "apple\0A1/A2\0boy\0B\0cat\0\0\r\n"s},
        Case{"LoneCrDropped", "a\rb/x\r\n\r", '/', 1, "ab\0x\0\r\n"s},
        Case{"CtrlZEndsTheData", "ab/x\r\ncd/y\x1A" "ef/z\r\n", '/', 2, "ab\0x\0cd\0y\0\r\n"s},
        Case{"CtrlZAtTheEnd", "ab/x\r\n\x1A", '/', 1, "ab\0x\0\r\n"s},
        Case{"HighBytesAndHighDelimiter", "\xA1\xB7\xFF\xB7z\r\n", 0xB7, 1,
             "\xA1\0\xFF\xB7z\0\r\n"s},
        Case{"NulAsDelimiter", "a\0b/c\r\n"s, 0, 1, "a\0b/c\0\r\n"s},
        Case{"CrAsDelimiterIsDroppedFirst", "a\rb\r\nab\r\n", '\r', 2, "ab\0\0ab\0\0\r\n"s},
        Case{"LfAsDelimiterEndsTheLine", "ab\r\n", '\n', 1, "ab\0\0\r\n"s},
        Case{"Utf8AfterTheByteOrderMark", "\xEF\xBB\xBF" "a/b\r\n", '/', 1, "a\0b\0\r\n"s, Encoding::kUtf8},
        Case{"CrBeforeTheByteOrderMark", "\r\xEF\xBB\xBF" "a/b", '/', 1, "a\0b\0\r\n"s, Encoding::kUtf8},
        Case{"CrInsideTheByteOrderMark", "\xEF\r\xBB\xBF" "a/b", '/', 1, "a\0b\0\r\n"s, Encoding::kUtf8},
        Case{"ByteOrderMarkKeptInBytes", "\xEF\xBB\xBF" "a/b\r\n", '/', 1, "\xEF\xBB\xBF" "a\0b\0\r\n"s}),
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
    // Appended, not joined by +: GCC 12 at -O3 warns falsely (-Wrestrict) where
    // + puts a short string before a temporary one.
    entries.push_back("w\0"s.append(line, 2).append(1, '\0'));
  }
  std::string expected;
  std::size_t next = 0;
  for (const std::size_t size : GetParam().records) {
    for (std::size_t got = 0; got < size; got += entries[next++].size())
      expected += entries[next];
    expected += "\r\n";
  }
  ASSERT_EQ(next, entries.size());
  for (const Options& sizes : kSizes) {
    const Converted r = Convert(words, '/', sizes);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.entries.size(), expected.size());
    EXPECT_TRUE(r.entries == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, RecordBreaks,
    testing::Values(Breaks{{9993, 4}, {9999}}, Breaks{{9994, 4}, {9995, 5}},
                    Breaks{{9998, 4}, {9999, 5}}, Breaks{{9999, 4}, {0, 10000, 5}},
                    Breaks{{4, 12000, 4}, {5, 12001, 5}}, Breaks{{20000, 15000}, {0, 20001, 15001}},
                    Breaks{{4999, 4999, 4999}, {5000, 5000, 5000}},
                    Breaks{{4999, 4998, 4}, {9999, 5}}));

// A word list of many read windows: lines that cross from one window into
// the next, lone CR bytes, lines without the delimiter and long lines must
// convert exactly as the entry rules say, wherever they fall; a Ctrl-Z after
// the last of them ends the data in both passes.
TEST(Preprocess, LargeWordListConvertsExactly) {
  std::string words;
  std::vector<std::string> entries;
  std::uint32_t state = 12345;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  while (words.size() < 1'500'000) {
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
  for (const Options& sizes : kSizes) {
    const Converted r = Convert(words, '/', sizes);
    ASSERT_TRUE(r.ok) << r.out;
    EXPECT_EQ(r.out, Total(static_cast<int>(entries.size())));
    ASSERT_EQ(r.entries.size(), expected.size());
    EXPECT_TRUE(r.entries == expected);
  }
}

TEST(Preprocess, LongestLineIsTaken) {
  const Converted r = Convert(std::string(32765, 'x') + "\r\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, "\r\n" + std::string(32765, 'x') + std::string(2, '\0') + "\r\n");
}

// Wherever a fault or the end of the data falls in a word list of many read
// windows, what is printed is what a count from the first line says.
TEST(Preprocess, FaultsAnywhereAreReportedAsFromTheStart) {
  std::string words;
  std::uint32_t state = 99;
  const auto next = [&state] { return state = state * 1103515245u + 12345u; };
  for (std::size_t n = 0; words.size() < 300'000; ++n)
    // Appended, not joined by +: GCC 12 at -O3 warns falsely (-Wrestrict) where
    // + puts a short string before a temporary one.
    words.append("w").append(std::to_string(n)).append("/").append(5 + next() % 60, 't').append("\r\n");
  // Each case puts its bytes at the start of the line that holds the given
  // byte.
  const auto at_line = [&](std::size_t byte) { return words.rfind('\n', byte) + 1; };
  const auto lines_before = [&](std::size_t at) {
    return static_cast<int>(std::count(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  // What is said: the fault of the line inserted, after "Line N", or else
  // the total of the lines counted, all of them or, when the bytes
  // inserted end the data, those before them.
  enum Counted { kAll, kBefore };
  struct Fault {
    const char* name;
    std::size_t byte;
    std::string inserted;
    std::string fault;
    Counted counted = kAll;
  };
  const std::string nul = " holds a 0x00 byte at byte 2 (a word list full of them is probably UTF-16: give "
                          "--encoding=utf-16)\n";
  for (const Fault& c :
       {Fault{"Clean", 0, "", ""},
        Fault{"LongLine", 105'000, std::string(32766, 'x') + "\r\n",
              " has 32766 bytes, more than the 32765 a line may hold\n"},
        Fault{"NulByte", 120'000, "c\0d/y\r\n"s, nul}, Fault{"CtrlZ", 110'000, "\x1A", "", kBefore},
        Fault{"ManyEmptyLines", 90'000, std::string(70'000, '\n'), ""},
        Fault{"LateNulByte", 250'000, "c\0d/y\r\n"s, nul}}) {
    SCOPED_TRACE(c.name);
    const std::size_t at = c.byte == 0 ? words.size() : at_line(c.byte);
    std::string list = words;
    list.insert(at, c.inserted);
    const int before = lines_before(at);
    const int all = static_cast<int>(std::count(list.begin(), list.end(), '\n'));
    const std::string expected = !c.fault.empty() ? "Line " + std::to_string(before + 1) + c.fault
                                                  : Total(c.counted == kBefore ? before : all);
    for (const Options& sizes : kSizes) EXPECT_EQ(Convert(list, '/', sizes).out, expected);
  }
}

TEST(Preprocess, OlderEntryFileIsReplacedWhole) {
  const test::FreshFolder folder({{"words.txt", "a/b\r\n"}, {"QelTemp.txt", std::string(50000, 'z')}});
  EXPECT_TRUE(folder.Run([&] {
    FileId entry;
    return CreateQelTemp("words.txt", '/', entry);
  }).ok);
  EXPECT_EQ(ReadFile("QelTemp.txt"), "a\0b\0\r\n"s);
}

// Nobody but the user who runs kivrat may change the entry file in place,
// while the databases are made as any file is, for the users of the folder.
TEST(Preprocess, TheEntryFileIsTheOwnersAlone) {
  if (HasCommandInterpreter()) GTEST_SKIP() << "a file's rights on Windows are its folder's";
  const test::FreshFolder folder({{"words.txt", "a/b\r\n"}});
  FileId entry, written;
  EXPECT_TRUE(folder.Run([&] { return CreateQelTemp("words.txt", '/', entry); }).ok);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status("QelTemp.txt").permissions(), perms::owner_read | perms::owner_write);
  ASSERT_TRUE(IdOf("QelTemp.txt", written));
  EXPECT_EQ(entry, written);
}

}  // namespace
}  // namespace kivrat
