// The warning of a delimiter that few lines hold, and the better delimiter
// that it names.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/delimiter_tally.h"
#include "test_util.h"

namespace kivrat {
namespace {

// The tally of the lines of `words`, split at LF, for `delimiter`; a line
// holds it where it holds `held` (0x00 for the lines of a CSV's records).
DelimiterTally Tallied(const std::string& words, int delimiter, int held) {
  // `held` is kept apart from `delimiter` because the two differ for a CSV: the tally is told of
  // the separator, here a comma, while a 0x00 is what shows that a record has a translation.
  DelimiterTally tally(delimiter);
  // The bound is `<=`, so text that ends in LF gives one more, empty, line: "a,b\n" is added as
  // "a,b" and then as "". That is harmless, since the tally leaves empty lines out of its count.
  for (std::size_t at = 0; at <= words.size();) {
    std::size_t end = words.find('\n', at);
    // The last line may have no LF. Its end is then the end of the text, and the step past it puts
    // `at` beyond the bound, which ends the loop.
    if (end == std::string::npos) end = words.size();
    const Bytes line(reinterpret_cast<const std::uint8_t*>(words.data()) + at, end - at);
    // An index equal to the line's size means that the byte was not found.
    tally.Add(line, IndexOf(line, held) < line.size());
    at = end + 1;
  }
  return tally;
}

// In a word list of lines, the byte looked for is the delimiter itself.
DelimiterTally Tallied(const std::string& words, int delimiter) { return Tallied(words, delimiter, delimiter); }

Options With(Encoding encoding) {
  Options options;
  options.encoding = encoding;
  return options;
}

// Each copy ends in LF, so that more lines can be appended directly.
std::string Lines(const std::string& line, int n) {
  std::string words;
  for (int i = 0; i < n; ++i) words += line + "\n";
  return words;
}

TEST(DelimiterTally, WarnsWhenFewerThanHalfOfTheLinesHoldTheDelimiter) {
  const std::string w = "kivrat: warning: ";
  struct Case {
    const char* name;
    std::string words;
    int delimiter;
    // Passed to Message() and not to the tally: lines are counted by their bytes, and the encoding
    // matters only for how the delimiter is spelled, as 0xB7 in TIS-620 or "ฯ" for 0xCF in UTF-8.
    Encoding encoding;
    // The whole printed line with its line end, or empty where no warning is due.
    std::string message;
  };
  // The limits on both sides of a half: 2 of 4 lines with the delimiter give no warning, 2 of 5
  // do. Another delimiter is named only when more than half hold it, so "|" in 2 of 4 lines is
  // not. In the sample of TAB lines, 999 TAB lines and the first "a/b" fill the 1000 looked at,
  // and the other 999 change nothing.
  const std::vector<Case> cases = {
      {"every line holds it", "a/b\nc/d\ne/f", '/', Encoding::kTis620, ""},
      {"half of the lines hold it", "a/b\nc\td\ne/f\ng\th", '/', Encoding::kTis620, ""},
      {"empty lines do not count", "a/b\n\n\n\nc", '/', Encoding::kTis620, ""},
      {"a TAB list converted with /", "a\tb/c\nd\te\nf\tg\nh/i\nj\tk", '/', Encoding::kTis620,
       w + "2 of the 5 lines that are not empty hold the delimiter \"/\"; 4 hold a TAB: give \\t as the delimiter\n"},
      {"one line holds it, no other delimiter", "a\nb\nc/d\n\n", '/', Encoding::kTis620,
       w + "1 of the 3 lines that are not empty holds the delimiter \"/\"; a line without it is a headword with an "
           "empty translation\n"},
      {"a comma list converted with \\t", "a,b\nc,d\ne\tf,g", '\t', Encoding::kTis620,
       w + "1 of the 3 lines that are not empty holds the delimiter \\t; 3 hold a comma: give , as the delimiter\n"},
      {"a tie goes to the first of TAB , ; | /", "a;b|c\nd|e;f\ng;h|i", '/', Encoding::kTis620,
       w + "0 of the 3 lines that are not empty hold the delimiter \"/\"; 3 hold a semicolon: give ; as the "
           "delimiter\n"},
      {"the most held wins", "a|b;c\nd|e\nf|g;h\ni|j", ',', Encoding::kTis620,
       w + "0 of the 4 lines that are not empty hold the delimiter \",\"; 4 hold a |: give | as the delimiter\n"},
      {"held by half is not held by most", "a|b\nc\nd|e\nf", '/', Encoding::kTis620,
       w + "0 of the 4 lines that are not empty hold the delimiter \"/\"; a line without it is a headword with an "
           "empty translation\n"},
      {"the only line", "a,b\n", '/', Encoding::kTis620,
       w + "the only line that is not empty does not hold the delimiter \"/\"; it holds a comma: give , as the "
           "delimiter\n"},
      {"the first 1000 lines are looked at", Lines("a", 1000) + Lines("a\tb", 1000), '/', Encoding::kTis620,
       w + "0 of the first 1000 lines that are not empty hold the delimiter \"/\"; a line without it is a headword "
           "with an empty translation\n"},
      {"a sample of TAB lines", Lines("a\tb", 999) + Lines("a/b", 1000) + "\n\n", '/', Encoding::kTis620,
       w + "1 of the first 1000 lines that are not empty holds the delimiter \"/\"; 999 hold a TAB: give \\t as the "
           "delimiter\n"},
      {"a byte of an 8-bit code page", "a\tb\nc\td", 0xB7, Encoding::kTis620,
       w + "0 of the 2 lines that are not empty hold the delimiter 0xB7; 2 hold a TAB: give \\t as the delimiter\n"},
      {"a Thai delimiter of a UTF-8 word list", "a\tb\nc\td", 0xCF, Encoding::kUtf8,
       w + "0 of the 2 lines that are not empty hold the delimiter \"ฯ\"; 2 hold a TAB: give \\t as the delimiter\n"},
      {"a blank", "a\tb\nc\td", ' ', Encoding::kUtf16,
       w + "0 of the 2 lines that are not empty hold the delimiter \" \"; 2 hold a TAB: give \\t as the delimiter\n"},
      {"no line", "\n\n", '/', Encoding::kTis620, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DelimiterTally tally = Tallied(c.words, c.delimiter);
    EXPECT_EQ(test::PrintedLine(tally.Message(With(c.encoding))), c.message);
  }
  // Four lines, one of them empty, count as 3. "d/e/f" counts once although it holds the delimiter
  // twice, so 2 are delimited.
  const DelimiterTally tally = Tallied("a/b\n\nc\nd/e/f", '/');
  EXPECT_EQ(tally.lines(), 3u);
  EXPECT_EQ(tally.delimited(), 2u);
  EXPECT_FALSE(tally.full());
  // After 999 lines and two empty ones, "b" is the thousandth line that counts, and it fills the
  // tally.
  EXPECT_TRUE(Tallied(Lines("a", 999) + "\n\nb", '/').full());
}

// The lines of a CSV word list are its records, with a 0x00 before the
// translation that a record has: the warning counts records with a
// translation, in the column named, and still names a better separator.
TEST(DelimiterTally, TheRecordsOfACsvAreCountedByTheirTranslations) {
  const std::string w = "kivrat: warning: ";
  struct Case {
    const char* name;
    std::string lines;
    // 0 takes the cells after the headword, and the message then names no column; another number
    // is named in it.
    unsigned column;
    std::string message;
  };
  // Strings with a 0x00 are given their length, 7 bytes, as they would otherwise end at the first
  // 0x00. In the CSV of semicolons, a comma splits nothing: "a;b" stays a headword without a 0x00,
  // so 0 of 3 have a translation while 3 hold a semicolon.
  const std::vector<Case> cases = {
      {"every record has one", std::string("a\0b\nc\0d", 7), 0, ""},
      {"no record has the column named", "apple\nboy\ncat", 3,
       w + "0 of the 3 records that are not empty have a translation in column 3; a record without one is a "
           "headword with an empty translation\n"},
      {"one of three has one", std::string("a\nb\nc\0d", 7), 0,
       w + "1 of the 3 records that are not empty has a translation; a record without one is a headword with an "
           "empty translation\n"},
      {"a CSV of semicolons", "a;b\nc;d\ne;f", 0,
       w + "0 of the 3 records that are not empty have a translation; 3 hold a semicolon: give ; as the "
           "delimiter\n"},
      {"the only record", "a", 2,
       w + "the only record that is not empty has no translation in column 2; a record without one is a headword "
           "with an empty translation\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    // The format makes the message speak of records and translations instead of lines and the
    // delimiter.
    options.format = Format::kCsv;
    options.translation_column = c.column;
    EXPECT_EQ(test::PrintedLine(Tallied(c.lines, ',', 0).Message(options)), c.message);
  }
}

}  // namespace
}  // namespace kivrat
