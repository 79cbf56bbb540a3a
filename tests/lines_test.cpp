// The line reader: every line handed over as the word list holds it, whether
// it comes in a run or on its own, wherever the read window's edges fall.
// Each word list is read by windows of many sizes, its batches taken whole
// and a line at a time; a UTF-16 one through the UTF-8 that its InputFile
// makes of it.

#include <random>

#include <gtest/gtest.h>

#include "core/lines.h"
#include "core/text.h"
#include "test_util.h"
#include "core/tis620.h"

namespace kivrat {
namespace {

using namespace std::string_literals;

// A line as a reader handed it over.
struct Seen {
  std::string stored;  // its bytes, up to kMaxLineBytes
  std::size_t length = 0;
  std::size_t delimiter = 0;
  Fault fault = Fault::kNone;
  std::size_t fault_at = 0;
  char32_t character = 0;
  bool looks_utf8 = false;
  std::uint64_t unmappable = 0;

  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os) {
  *os << test::Hex(s.stored.substr(0, 40)) << " length " << s.length << " delimiter " << s.delimiter << " fault "
      << static_cast<int>(s.fault) << " at " << s.fault_at << (s.looks_utf8 ? " looks like UTF-8" : "") << " unmappable "
      << s.unmappable;
}

Seen SeenOf(const Line& line) {
  Seen s;
  s.stored.assign(reinterpret_cast<const char*>(line.data), std::min<std::size_t>(line.length, kMaxLineBytes));
  s.length = line.length;
  s.delimiter = line.delimiter;
  s.fault = line.fault;
  s.fault_at = line.fault_at;
  s.character = line.character;
  s.looks_utf8 = line.looks_utf8;
  s.unmappable = line.unmappable;
  return s;
}

struct Reading {
  int delimiter = '/';
  Encoding encoding = Encoding::kTis620;
  bool sniff = false;
  Unmappable how = Unmappable::kRefuse;
};

struct Read {
  std::vector<Seen> lines;
  std::vector<std::string> heads;
  LineReader::Mark mark = LineReader::Mark::kNone;
  std::size_t in_runs = 0;  // lines that came in a run
  std::size_t alone = 0;    // lines that came on their own
};

// Every line of a batch, as many at a time as there are.
constexpr std::size_t kEvery = ~std::size_t{0};

// The lines of `path` as a reader on a window of `window` bytes hands them
// over, to a caller that takes at most `most` lines of a batch at a time.
// Checks what a run promises of its lines, and that LineBatch::Take() and
// LineBatch::operator[] give the same lines, with operator[] asked for
// them the last first.
Read ReadLines(const std::string& path, const Reading& r, std::size_t window, std::size_t most) {
  InputFile in(window);
  EXPECT_TRUE(in.Open(path.c_str(), r.encoding == Encoding::kUtf16 ? FileMode::kUtf16Text : FileMode::kText));
  LineReader reader(in, r.delimiter, r.encoding, r.how, r.sniff);
  Read read;
  read.mark = reader.mark();
  for (LineBatch batch = reader.Pull(); !batch.empty(); batch = reader.Pull()) {
    std::vector<Seen> run;
    const std::size_t taken = batch.Take([&](const Line& line) {
      if (run.size() == most) return false;
      EXPECT_EQ(line.fault, Fault::kNone);
      EXPECT_EQ(line.unmappable, 0u);
      EXPECT_FALSE(line.looks_utf8);
      EXPECT_LT(line.length, scan::kChunk);
      EXPECT_GE(line.room, line.length);
      run.push_back(SeenOf(line));
      return true;
    });
    EXPECT_EQ(taken, run.size());
    if (taken == 0) {
      EXPECT_EQ(batch.size(), 1u);  // a line on its own
    } else {
      EXPECT_EQ(taken, std::min(most, batch.size()));
    }
    // The lines taken, the last first: operator[] gives any line at any
    // time.
    const std::size_t lines = std::max<std::size_t>(taken, 1);
    read.lines.resize(read.lines.size() + lines);
    read.heads.resize(read.heads.size() + lines);
    for (std::size_t k = lines; k-- > 0;) {
      const Line line = batch[k];
      const std::size_t i = read.lines.size() - lines + k;
      read.lines[i] = SeenOf(line);
      read.heads[i].assign(line.head.begin(), line.head.end());
      if (k < taken) {
        EXPECT_EQ(read.lines[i], run[k]);
      }
    }
    (taken == 0 ? read.alone : read.in_runs) += lines;
    reader.Consume(lines);
  }
  EXPECT_FALSE(in.Failed());
  return read;
}

// Windows of a few bytes, and windows around the edges of a block of the
// scan (64 bytes) and of the blocks marked at once (2,048), and the default.
// A window of a few bytes costs a read for every few bytes: a word list of
// more than a few kilobytes is read with the larger ones only.
constexpr std::size_t kSmallWindows[] = {1, 2, 3, 7, 63, 64, 65};
constexpr std::size_t kWindows[] = {200, 2047, 2048, 2049, 5000, InputFile::kDefaultWindow};

// Reads `words` at every window size, taking whole batches and a line at a
// time; each reading must give `expected`, and each line the start of what
// `raw` holds for it, when given: the line as the word list holds it, CR
// bytes left out. Counts in `ways`, when given, how many lines came in runs
// and on their own, in all the readings.
struct Ways {
  std::size_t in_runs = 0;
  std::size_t alone = 0;
};

void ExpectLines(const std::string& words, const Reading& r, const std::vector<Seen>& expected,
                 LineReader::Mark mark = LineReader::Mark::kNone, const std::vector<std::string>& raw = {},
                 Ways* ways = nullptr) {
  test::TempDir dir;
  test::WriteFile(dir / "words.txt", words);
  std::vector<std::size_t> windows(std::begin(kWindows), std::end(kWindows));
  if (words.size() <= 4096) windows.insert(windows.begin(), std::begin(kSmallWindows), std::end(kSmallWindows));
  for (const std::size_t window : windows) {
    for (const std::size_t most : {kEvery, std::size_t{1}}) {
      SCOPED_TRACE("window " + std::to_string(window) + (most == 1 ? ", a line at a time" : ""));
      const Read read = ReadLines((dir / "words.txt").string(), r, window, most);
      EXPECT_EQ(read.mark, mark);
      ASSERT_EQ(read.lines.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(read.lines[i], expected[i]) << "line " << i + 1;
      if (ways != nullptr) {
        ways->in_runs += read.in_runs;
        ways->alone += read.alone;
      }
      if (raw.empty()) continue;
      for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(read.heads[i], raw.at(i).substr(0, kHeadBytes)) << "line " << i + 1;
    }
  }
}

// A sound line: its bytes, and its first delimiter.
Seen Sound(const std::string& stored, int delimiter = '/') {
  Seen s;
  s.stored = stored.substr(0, kMaxLineBytes);
  s.length = stored.size();
  const std::size_t d = stored.find(static_cast<char>(delimiter));
  s.delimiter = d == std::string::npos ? stored.size() : d;
  return s;
}

Seen Faulty(Seen s, Fault fault, std::size_t at = 0, char32_t character = 0) {
  s.fault = fault;
  s.fault_at = at;
  s.character = character;
  return s;
}

Seen LooksUtf8(Seen s) {
  s.looks_utf8 = true;
  return s;
}

Seen Unmappables(Seen s, std::uint64_t n) {
  s.unmappable = n;
  return s;
}

struct Case {
  const char* name;
  std::string words;
  Reading reading;
  std::vector<Seen> lines;
  LineReader::Mark mark = LineReader::Mark::kNone;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Lines : public testing::TestWithParam<Case> {};

TEST_P(Lines, AreHandedOverAsTheWordListHoldsThem) {
  const Case& c = GetParam();
  ExpectLines(c.words, c.reading, c.lines, c.mark);
}

// The UTF-8 form of TIS-620 text.
std::string Utf8Of(const std::string& tis) {
  std::string utf8;
  for (const char c : tis) tis620::AppendUtf8(static_cast<char32_t>(tis620::ToCodePoint(static_cast<std::uint8_t>(c))), utf8);
  return utf8;
}

const Reading kUtf8{'/', Encoding::kUtf8, false};
const Reading kUtf16{'/', Encoding::kUtf16, false};
const Reading kSniffed{'/', Encoding::kTis620, true};
const Reading kReplace{'/', Encoding::kUtf8, false, Unmappable::kReplace};
const Reading kSkip{'/', Encoding::kUtf8, false, Unmappable::kSkip};
const Reading kUtf16Replace{'/', Encoding::kUtf16, false, Unmappable::kReplace};
using test::Utf16;
using utf16::ByteOrder;
const std::string kLong(kMaxLineBytes, 'x');
// The longest line of Thai, three times as many bytes in UTF-8 as a run
// turns into TIS-620 at a time.
const std::string kLongThai(kMaxLineBytes, '\xA1');

INSTANTIATE_TEST_SUITE_P(
    WordLists, Lines,
    testing::Values(
        Case{"LineEnds", "apple/A1/A2\r\nboy\ncat/", {}, {Sound("apple/A1/A2"), Sound("boy"), Sound("cat/")}},
        Case{"EmptyLinesAndLoneCr", "a\rb/x\r\n\r\n\n\r", {}, {Sound("ab/x"), Sound(""), Sound("")}},
        Case{"CtrlZEndsTheData", "ab/x\r\ncd\x1A" "ef/y\r\n", {}, {Sound("ab/x"), Sound("cd")}},
        Case{"CtrlZFirst", "\x1A" "ab/x\r\n", {}, {}},
        Case{"StrayNul", "a\0b/c\r\nd/e\r\n"s, {}, {Faulty(Sound("a\0b/c"s), Fault::kStrayNul, 2), Sound("d/e")}},
        Case{"NulAsDelimiter", "a\0b\0c\r\nd\0e\r\n"s, {0}, {Faulty(Sound("a\0b\0c"s, 0), Fault::kStrayNul, 4),
                                                            Sound("d\0e"s, 0)}},
        Case{"CrAsDelimiterIsDropped", "a\rb\r\n", {'\r'}, {Sound("ab", '\r')}},
        Case{"LfAsDelimiterEndsTheLine", "a/b\nc", {'\n'}, {Sound("a/b", '\n'), Sound("c", '\n')}},
        Case{"HighDelimiter", "\xA1\xB7\xFF\xB7z\r\n", {0xB7}, {Sound("\xA1\xB7\xFF\xB7z", 0xB7)}},
        Case{"LongestLine", kLong + "/\r\nok\r\n", {}, {Faulty(Sound(kLong + "/"), Fault::kTooLong), Sound("ok")}},
        Case{"LongestLineThatFits", kLong + "\r\n" + kLong, {}, {Sound(kLong), Sound(kLong)}},
        Case{"ThaiInUtf8", "bank/ธนาคาร\r\ncat/แมว\nok", kUtf8,
             {Sound("bank/\xB8\xB9\xD2\xA4\xD2\xC3"), Sound("cat/\xE1\xC1\xC7"), Sound("ok")}},
        Case{"NotUtf8", "ab/\xFF\r\nok/\xE0\xB8", kUtf8,
             {Faulty(Sound("ab/"), Fault::kNotUtf8, 4), Faulty(Sound("ok/"), Fault::kNotUtf8, 4)}},
        Case{"NotTis620", "a/b\r\nça/va\r\nแมว 😺\r\n", kUtf8,
             {Sound("a/b"), Faulty(Sound(""), Fault::kNotTis620, 1, 0xE7),
              Faulty(Sound("\xE1\xC1\xC7 "), Fault::kNotTis620, 11, 0x1F63A)}},
        Case{"LongestLineInUtf8", "a/b\r\n" + kLong + "\r\n" + kLong + "/\r\nok\r\n", kUtf8,
             {Sound("a/b"), Sound(kLong), Faulty(Sound(kLong + "/"), Fault::kTooLong), Sound("ok")}},
        Case{"LongestLineOfThaiInUtf8", "a/b\r\n" + Utf8Of(kLongThai) + "\r\n" + Utf8Of(kLongThai + "\xA1") + "\r\nok\r\n",
             kUtf8, {Sound("a/b"), Sound(kLongThai), Faulty(Sound(kLongThai + "\xA1"), Fault::kTooLong), Sound("ok")}},
        Case{"ByteOrderMark", "\xEF\xBB\xBF" "a/b\r\n", kUtf8, {Sound("a/b")}, LineReader::Mark::kUtf8},
        Case{"CrBeforeTheByteOrderMark", "\r\xEF\xBB\xBF" "a/b", kUtf8, {Sound("a/b")}, LineReader::Mark::kUtf8},
        Case{"CrInsideTheByteOrderMark", "\xEF\r\xBB\xBF" "a/b", kUtf8, {Sound("a/b")}, LineReader::Mark::kUtf8},
        Case{"ByteOrderMarkOnly", "\xEF\xBB\xBF", kUtf8, {}, LineReader::Mark::kUtf8},
        Case{"ByteOrderMarkKeptInBytes", "\xEF\xBB\xBF" "a/b\r\n", kSniffed, {Sound("\xEF\xBB\xBF" "a/b")},
             LineReader::Mark::kUtf8},
        Case{"SniffedUntilALineDecides", "apple/A\r\ncafé/c\r\nbank/ธนาคาร\r\nเรียน/x\r\n", kSniffed,
             {Sound("apple/A"), Sound("café/c"), LooksUtf8(Sound("bank/ธนาคาร")), Sound("เรียน/x")}},
        Case{"Tis620DecidesAgainstUtf8", "\xB8\xB9\xD2/x\r\nbank/ธนาคาร\r\n", kSniffed,
             {Sound("\xB8\xB9\xD2/x"), Sound("bank/ธนาคาร")}},
        // A UTF-16 byte order mark is told, wherever the word list is not
        // read as UTF-16, and is no part of the first line.
        Case{"Utf16MarkInBytes", "\xFF\xFE" "a\0/\0b\0"s, kSniffed, {Faulty(Sound("\xFF\xFE" "a\0/\0b\0"s), Fault::kStrayNul, 4)},
             LineReader::Mark::kUtf16LittleEndian},
        Case{"Utf16BigEndianMarkInUtf8", "\xFE\xFF\0a"s, kUtf8, {Faulty(Sound(""), Fault::kNotUtf8, 1)},
             LineReader::Mark::kUtf16BigEndian},
        // Characters that TIS-620 cannot hold, replaced or left out: such a
        // line comes on its own, with their count.
        Case{"Replaced", "a’b/c…\r\nok/ดี\r\nx×y/–\r\n", kReplace,
             {Unmappables(Sound("a'b/c..."), 2), Sound("ok/\xB4\xD5"), Unmappables(Sound("xxy/-"), 2)}},
        Case{"Skipped", "a’b/c\r\nok/ดี\r\nça/va", kSkip,
             {Unmappables(Sound("ab/c"), 1), Sound("ok/\xB4\xD5"), Unmappables(Sound("a/va"), 1)}},
        Case{"ReplacedButNotUtf8", "a’/\xFF\r\n", kReplace, {Faulty(Unmappables(Sound("a'/"), 1), Fault::kNotUtf8, 6)}},
        // UTF-16, little- or big-endian, with its mark or without one: the
        // lines of the same UTF-8, and the bytes of a fault those of the
        // word list in the line.
        Case{"Utf16", Utf16(u"\uFEFFbank/ธนาคาร\r\ncat/แมว\nok"), kUtf16,
             {Sound("bank/\xB8\xB9\xD2\xA4\xD2\xC3"), Sound("cat/\xE1\xC1\xC7"), Sound("ok")},
             LineReader::Mark::kUtf8},
        Case{"Utf16BigEndian", Utf16(u"\uFEFFa/b\r\n\x1A" "c", ByteOrder::kBigEndian), kUtf16, {Sound("a/b")},
             LineReader::Mark::kUtf8},
        Case{"Utf16WithoutMark", Utf16(u"a/b\r\n\r\nแมว"), kUtf16, {Sound("a/b"), Sound(""), Sound("\xE1\xC1\xC7")}},
        Case{"Utf16Faults", Utf16(u"a/b\r\nça/va\r\nแมว 😺/x\r\nab\xD83D" "c\r\nx\0y/z\r\n"s) + "q", kUtf16,
             {Sound("a/b"), Faulty(Sound(""), Fault::kNotTis620, 1, 0xE7),
              Faulty(Sound("\xE1\xC1\xC7 "), Fault::kNotTis620, 9, 0x1F63A), Faulty(Sound("ab"), Fault::kNotUtf8, 5),
              Faulty(Sound("x\0y/z"s), Fault::kStrayNul, 3), Faulty(Sound(""), Fault::kNotUtf8, 1)}},
        Case{"Utf16Replaced", Utf16(u"\uFEFF“é”😺/x\0y"s), kUtf16Replace,
             {Faulty(Unmappables(Sound("\"e\"?/x\0y"s), 4), Fault::kStrayNul, 15)}, LineReader::Mark::kUtf8}),
    [](const auto& p) { return std::string(p.param.name); });

// The UTF-16 units of TIS-620 text.
std::u16string Utf16Units(const std::string& tis) {
  std::u16string units;
  for (const char c : tis) units += static_cast<char16_t>(tis620::ToCodePoint(static_cast<std::uint8_t>(c)));
  return units;
}

// Many lines of every kind (short and long, with and without the delimiter,
// LF or CR LF, a lone CR, Thai letters), in TIS-620 and the same in UTF-8,
// where a few also hold a character that TIS-620 cannot hold, and in
// UTF-16: every window size gives the lines of the word list, in runs and
// on their own. The UTF-8 is more than a part that the reader turns into
// TIS-620 at a time.
TEST(Lines, OfAGeneratedWordListAtEveryWindowEdge) {
  std::mt19937 rng(7);
  std::string tis, utf8;
  std::vector<Seen> lines, utf8_lines;
  std::vector<std::string> raw, utf8_raw;
  for (int i = 0; i < 1000; ++i) {
    const auto kind = rng() % 50;
    std::string line(kind == 0 ? 300 + rng() % 3000 : rng() % 90, 'a');
    for (char& c : line) c = static_cast<char>(rng() % 4 == 0 ? 0xA1 + rng() % 0x3A : 'a' + rng() % 26);
    if (!line.empty() && rng() % 3 != 0) line[rng() % line.size()] = '/';
    const std::string lone_cr = kind == 1 ? "\r" : "";
    const std::string end = kind == 2 ? "\n" : "\r\n";
    tis += lone_cr + line + end;
    lines.push_back(Sound(line));
    raw.push_back(line);
    std::string in_utf8 = Utf8Of(line);
    utf8_lines.push_back(lines.back());
    if (kind == 3) {
      const std::size_t at = rng() % (line.size() + 1);
      in_utf8 = Utf8Of(line.substr(0, at)) + "é" + Utf8Of(line.substr(at));
      utf8_lines.back() = Faulty(Sound(line.substr(0, at)), Fault::kNotTis620, Utf8Of(line.substr(0, at)).size() + 1, 0xE9);
    }
    utf8 += lone_cr + in_utf8 + end;
    utf8_raw.push_back(in_utf8);
  }
  ASSERT_GT(utf8.size(), kConvertPart);
  Ways ways[5];
  ExpectLines(tis, {}, lines, LineReader::Mark::kNone, raw, &ways[0]);
  ExpectLines(utf8, kUtf8, utf8_lines, LineReader::Mark::kNone, utf8_raw, &ways[1]);
  ExpectLines(Utf16(Utf16Units(tis)), kUtf16, lines, LineReader::Mark::kNone, {}, &ways[2]);
  ExpectLines(Utf16(u"\uFEFF" + Utf16Units(tis), ByteOrder::kBigEndian), kUtf16, lines, LineReader::Mark::kUtf8, {},
              &ways[3]);
  // Its first Thai line is no UTF-8, which ends the sniffing.
  ExpectLines(tis, kSniffed, lines, LineReader::Mark::kNone, raw, &ways[4]);
  for (const Ways& w : ways) {
    EXPECT_GT(w.in_runs, 0u);
    EXPECT_GT(w.alone, 0u);
  }
}

// A part of a UTF-8 word list that a lone CR cuts short late in it, and the
// parts after it, which are no larger than what was taken of it: every
// window size gives the lines of the word list.
TEST(Lines, AfterARunThatEndsLateInItsPart) {
  std::string words;
  std::vector<Seen> lines;
  const auto add = [&](const std::string& line) {
    words += line + "\r\n";
    lines.push_back(Sound(line));
  };
  while (words.size() < kConvertPart * 3 / 4) add("ab/cd");
  words += "\r";
  add("ef/gh");
  while (words.size() < kConvertPart * 3) add("ij/kl");
  ExpectLines(words, kUtf8, lines);
}

}  // namespace
}  // namespace kivrat
