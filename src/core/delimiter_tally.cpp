#include "core/delimiter_tally.h"

#include <cstdio>

#include "core/tis620.h"

namespace kivrat {
namespace {

// The delimiters that word lists use, in the order in which a tie is
// settled, as a message names them and as the command line gives them.
struct Usual {
  std::uint8_t byte;
  const char* name;
  const char* given;
};
constexpr Usual kUsual[] = {
    {'\t', "a TAB", "\\t"}, {',', "a comma", ","}, {';', "a semicolon", ";"}, {'|', "a |", "|"}, {'/', "a /", "/"},
};
static_assert(std::size(kUsual) == 5);

// The delimiter byte as the command line gives it: \t, a character in
// quotes, or, for a byte that is no character there, its value.
std::string Given(int byte, Encoding encoding) {
  if (byte == '\t') return "\\t";
  std::string c;
  if (byte >= 0x20 && byte < 0x7F) {
    c = static_cast<char>(byte);
  } else if (encoding != Encoding::kTis620 && tis620::ToCodePoint(static_cast<std::uint8_t>(byte)) >= 0x80) {
    tis620::AppendUtf8(static_cast<char32_t>(tis620::ToCodePoint(static_cast<std::uint8_t>(byte))), c);
  } else {
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(byte));
    return hex;
  }
  return "\"" + c + "\"";
}

// Whether `bytes` begin with a cell in double quotes (a doubled quote
// inside it stands for one) that holds the byte `delimiter`.
bool QuotedCellHolds(Bytes bytes, int delimiter) {
  if (bytes.empty() || bytes[0] != '"') return false;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i] == delimiter) return true;
    if (bytes[i] != '"') continue;
    if (i + 1 == bytes.size() || bytes[i + 1] != '"') return false;  // the closing quote
    ++i;
  }
  return false;
}

// The usual delimiter other than `delimiter` that most of the `lines`
// looked at hold (`holding`), more than half of them: its place in
// kUsual, or the size of kUsual when there is none.
std::size_t Better(const std::array<std::uint64_t, 5>& holding, std::uint64_t lines, int delimiter) {
  std::size_t better = std::size(kUsual);
  for (std::size_t i = 0; i < std::size(kUsual); ++i) {
    if (kUsual[i].byte == delimiter || 2 * holding[i] <= lines) continue;
    if (better == std::size(kUsual) || holding[i] > holding[better]) better = i;
  }
  return better;
}

}  // namespace

void DelimiterTally::Sample(Bytes bytes, bool delimited) {
  ++lines_;
  delimited_ += delimited ? 1 : 0;
  quoted_ += QuotedCellHolds(bytes, delimiter_) ? 1 : 0;
  for (std::size_t i = 0; i < std::size(kUsual); ++i)
    if (IndexOf(bytes, kUsual[i].byte) < bytes.size()) ++holding_[i];
}

std::string DelimiterTally::Message(const Options& options) const {
  if (2 * delimited_ >= lines_) return "";
  const bool csv = options.format == Format::kCsv;
  std::string m = "warning: " + HowMany(csv);
  if (!csv) {
    m += " the delimiter " + Given(delimiter_, options.encoding);
  } else if (options.translation_column != 0) {
    m += " in column " + std::to_string(options.translation_column);
  }
  const std::size_t better = Better(holding_, lines_, delimiter_);
  if (better == std::size(kUsual))
    return m + (csv ? "; a record without one is a headword with an empty translation"
                    : "; a line without it is a headword with an empty translation");
  return m + (lines_ == 1 ? "; it holds " : "; " + std::to_string(holding_[better]) + " hold ") + kUsual[better].name +
         ": give " + kUsual[better].given + " as the delimiter";
}

// The lines looked at, and how many hold the delimiter: of a CSV word
// list, its records, and how many have a translation.
std::string DelimiterTally::HowMany(bool csv) const {
  if (lines_ == 1)
    return csv ? "the only record that is not empty has no translation"
               : "the only line that is not empty does not hold";
  const char* held = csv ? (delimited_ == 1 ? "has a translation" : "have a translation")
                         : (delimited_ == 1 ? "holds" : "hold");
  return std::to_string(delimited_) + (full() ? " of the first " : " of the ") + std::to_string(lines_) +
         (csv ? " records that are not empty " : " lines that are not empty ") + held;
}

std::string DelimiterTally::QuotedMessage() const {
  if (quoted_ == 0) return "";
  return "warning: " + std::to_string(quoted_) + (full() ? " of the first " : " of the ") +
         std::to_string(lines_) + " lines that are not empty " + (quoted_ == 1 ? "begins" : "begin") +
         " with a quoted cell that holds the delimiter, as CSV does: give --format=csv";
}

}  // namespace kivrat
