// The checks of a conversion's fields as a front end without the system's
// code pages runs them (TIS-620 for the eight-bit code page), and with a
// stand-in for the system's: the checked bytes, the fault with its field
// and stream, the warnings.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/request.h"

namespace kivrat {
namespace {

// Code pages that keep the bytes as given, as the system's do outside
// Windows, and whose script code page, when `script` is not 0, holds ASCII
// only.
class BytesAsGiven final : public CodePages {
 public:
  // With 0 any text passes as writable in the script. Another number turns on the ASCII limit and
  // is the code page that the error text names.
  explicit BytesAsGiven(unsigned script = 0) : script_(script) {}
  std::string_view EightBitName() const override { return "the system's code page"; }
  // Cannot fail, so no fault about the eight-bit code page arises with this class; the cases for
  // those faults use Tis620CodePages. Thai text comes out as its UTF-8 bytes, three for each
  // letter.
  bool InEightBit(const std::string& text, std::string& bytes) const override {
    bytes = text;
    return true;
  }
  // Sets the code page before looking at the text, because the caller needs the number most when
  // the answer is no: it goes into the message.
  bool InScript(const std::string& text, unsigned& code_page) const override {
    code_page = script_;
    // Where char is signed, a byte such as 0xE0 is negative and would pass as less than 0x80,
    // hence the cast. With script_ at 0 the text is accepted whatever it holds.
    for (const char c : text)
      if (script_ != 0 && static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
  }

 private:
  unsigned script_;
};

const std::string kThai = "\xE0\xB8\x81\xE0\xB8\xB2";  // "กา", TIS-620 A1 D2
const std::string kThaiTis = "\xA1\xD2";

// The order is that of the members of GivenFields. All four are strings, so two arguments in the
// wrong order would still compile.
GivenFields Given(std::string creator, std::string type, std::string title, std::string delimiter) {
  return {std::move(creator), std::move(type), std::move(title), std::move(delimiter)};
}

// Fields that pass the checks, with the bytes and the warnings they turn into. The encoding of the
// word list and the code pages together decide how a field is converted, so the same text appears
// under several pairs.
TEST(Request, FieldsAreCheckedIntoWhatTheDatabasesHold) {
  const BytesAsGiven bytes;
  struct Case {
    const char* name;
    GivenFields given;
    Encoding encoding;
    // A reference, so that calls reach the overrides of the class behind it; the object has to
    // outlive the table.
    const CodePages& pages;
    CheckedFields want;
  };
  // The first Thai letter as delimiter shows the rules. For a UTF-8 word list it is one character
  // and becomes 0xA1. For a word list of bytes, with the bytes kept, it is three bytes, of which
  // 0xE0 splits and a warning is due. With Tis620CodePages the two letters of kThai become A1 D2,
  // so the warning counts two bytes and names 0xA1. The literal before "abc" is closed first,
  // because a, b and c would be read on as hex digits.
  const Case cases[] = {
      {"plain fields", Given("Your", "EnTh", "Dict", "/"), Encoding::kTis620, bytes, {"Your", "EnTh", "Dict", '/', {}}},
      {"\\t is a TAB", Given("Your", "ThEn", "Dict", "\\t"), Encoding::kUtf8, bytes, {"Your", "ThEn", "Dict", '\t', {}}},
      {"a delimiter's first byte, with a warning", Given("Your", "EnTh", "Dict", "/;"), Encoding::kTis620, bytes,
       {"Your", "EnTh", "Dict", '/', {"warning: the delimiter \"/;\" has 2 characters; only the first, \"/\", splits a line"}}},
      {"a delimiter of characters of UTF-8, counted as characters", Given("Your", "EnTh", "Dict", "::"),
       Encoding::kUtf8, bytes,
       {"Your", "EnTh", "Dict", ':', {"warning: the delimiter \"::\" has 2 characters; only the first, \":\", splits a line"}}},
      {"a Thai title and delimiter of a UTF-8 word list in TIS-620", Given("Your", "EnTh", kThai, kThai),
       Encoding::kUtf8, bytes,
       {"Your", "EnTh", kThaiTis, 0xA1,
        {"warning: the delimiter \"" + kThai + "\" has 2 characters; only the first, \"\xE0\xB8\x81\", splits a line"}}},
      {"a Thai delimiter of a UTF-8 word list and a title that ends in .pdb, warned of in that order",
       Given("Your", "EnTh", "D.pdb", kThai), Encoding::kUtf16, bytes,
       {"Your", "EnTh", "D.pdb", 0xA1,
        {"warning: the delimiter \"" + kThai + "\" has 2 characters; only the first, \"\xE0\xB8\x81\", splits a line",
         "warning: the title ends in .pdb, which the file names get anyway: they are D.pdb.pdb and D.pdb_EnTh.pdb"}}},
      {"one character of UTF-8 is one delimiter", Given("Your", "EnTh", "Dict", "\xE0\xB8\x81"), Encoding::kUtf8,
       bytes, {"Your", "EnTh", "Dict", 0xA1, {}}},
      {"a character of UTF-8 given for a word list of bytes is bytes", Given("Your", "EnTh", "Dict", "\xE0\xB8\x81"),
       Encoding::kTis620, bytes,
       {"Your", "EnTh", "Dict", 0xE0, {"warning: the delimiter \"\xE0\xB8\x81\" has 3 bytes; only the first, 0xE0, splits a line"}}},
      {"without the system's code page, Thai is TIS-620 for a word list of bytes too",
       Given("\xE0\xB8\x81" "abc", "EnTh", kThai, kThai), Encoding::kTis620, Tis620CodePages(),
       {"\xA1" "abc", "EnTh", kThaiTis, 0xA1,
        {"warning: the delimiter \"" + kThai + "\" has 2 bytes; only the first, 0xA1, splits a line"}}},
      {"a title kept as UTF-8 bytes is warned of", Given("Your", "EnTh", kThai, "/"), Encoding::kTis620, bytes,
       {"Your", "EnTh", kThai, '/',
        {"warning: the title is UTF-8 beyond ASCII and its bytes are kept; the viewer reads TIS-620 and shows them "
         "as other characters: give --encoding=utf-8 to store a Thai title as TIS-620"}}},
      {"a title that ends in .pdb is warned of", Given("Your", "ThEn", "Dict.PDB", "/"), Encoding::kUtf16,
       Tis620CodePages(),
       {"Your", "ThEn", "Dict.PDB", '/',
        {"warning: the title ends in .pdb, which the file names get anyway: they are Dict.PDB.pdb and "
         "Dict.PDB_ThEn.pdb"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldCheck check = CheckFields(c.given, c.encoding, c.pages);
    // Ends the test at once, as the fields mean nothing after a fault. The text behind the << is
    // evaluated only if the check fails, that is, when there is a fault to read.
    ASSERT_FALSE(check.fault.has_value()) << check.fault->text;
    EXPECT_EQ(check.fields.creator, c.want.creator);
    EXPECT_EQ(check.fields.type, c.want.type);
    EXPECT_EQ(check.fields.name, c.want.name);
    EXPECT_EQ(check.fields.delimiter, c.want.delimiter);
    // Compares the whole list, so an extra warning or another order fails as well: the one for the
    // delimiter comes before the one for the title.
    EXPECT_EQ(check.fields.warnings, c.want.warnings);
  }
}

// The checks go creator, type, delimiter, title, and the first fault ends them. Several cases hold
// two bad fields to pin that order down.
TEST(Request, TheFirstFaultIsGivenBackWithItsFieldAndStream) {
  const BytesAsGiven bytes;
  // 850 is just the number reported; the class lets ASCII through, so a Thai title is what it
  // refuses.
  const BytesAsGiven latin(850);
  struct Case {
    const char* name;
    GivenFields given;
    Encoding encoding;
    const CodePages& pages;
    Field field;
    // False for the faults that begin with "Title error:". A title that the script's code page
    // lacks is also a fault of the title, but goes to the error stream.
    bool to_stderr;
    std::string text;
  };
  // At most 26 bytes fit a title, counted after conversion. Five times kThai is 30 bytes if kept
  // as UTF-8 but 10 as TIS-620, so that message suggests the other encoding, while 27 letters a
  // are too long either way. The title with a zero byte is built with its length, 3, since a plain
  // literal would end after the a. The name of the work files is refused in small letters too.
  const Case cases[] = {
      {"a creator of 3 bytes, before a bad type", Given("abc", "EnEn", "Dict", "/"), Encoding::kTis620, bytes,
       Field::kCreator, true, "the creator must be exactly 4 bytes: \"abc\""},
      {"a creator that TIS-620 cannot hold", Given("ab\xC3\xA9", "EnTh", "Dict", "/"), Encoding::kTis620,
       Tis620CodePages(), Field::kCreator, true, "the creator is not in TIS-620: \"ab\xC3\xA9\""},
      {"a bad type, before a bad delimiter", Given("Your", "enth", "Dict", "\n"), Encoding::kTis620, bytes,
       Field::kType, true, "the type must be EnTh or ThEn: \"enth\""},
      {"an empty delimiter, before a bad title", Given("Your", "EnTh", "", ""), Encoding::kTis620, bytes,
       Field::kDelimiter, true, "the delimiter is empty"},
      {"a CR delimiter", Given("Your", "EnTh", "Dict", "\r"), Encoding::kUtf8, bytes, Field::kDelimiter, true,
       "the delimiter cannot be a CR, which is dropped from every line"},
      {"a Ctrl-Z delimiter", Given("Your", "EnTh", "Dict", "\x1A"), Encoding::kTis620, bytes, Field::kDelimiter,
       true, "the delimiter cannot be a Ctrl-Z, which ends the word list"},
      {"a delimiter that TIS-620 lacks, of a UTF-8 word list", Given("Your", "EnTh", "Dict", "\xC3\xA9"),
       Encoding::kUtf8, bytes, Field::kDelimiter, true,
       "the delimiter must be one character that TIS-620 holds: \"\xC3\xA9\""},
      {"a delimiter that the eight-bit code page lacks", Given("Your", "EnTh", "Dict", "\xC3\xA9"),
       Encoding::kTis620, Tis620CodePages(), Field::kDelimiter, true,
       "the delimiter is no character of TIS-620: \"\xC3\xA9\""},
      {"an empty title", Given("Your", "EnTh", "", "/"), Encoding::kTis620, bytes, Field::kTitle, false,
       "Title error: the title is empty"},
      {"a title with a control byte", Given("Your", "EnTh", std::string("a\0b", 3), "/"), Encoding::kTis620,
       Tis620CodePages(), Field::kTitle, false, "Title error: the title holds the control byte 0x00"},
      {"a title that the eight-bit code page lacks", Given("Your", "EnTh", "caf\xC3\xA9", "/"), Encoding::kTis620,
       Tis620CodePages(), Field::kTitle, false, "Title error: the title holds a character that TIS-620 cannot hold"},
      {"a title that the script's code page lacks", Given("Your", "EnTh", kThai, "/"), Encoding::kUtf8, latin,
       Field::kTitle, true,
       "the title cannot be written in code page 850, in which the command interpreter reads Runme.bat; chcp 65001 "
       "(UTF-8) before kivrat lets any title through"},
      {"a title of 27 bytes as TIS-620", Given("Your", "EnTh", std::string(27, 'a'), "/"), Encoding::kUtf8, bytes,
       Field::kTitle, false, "Title error: the title has 27 bytes, at most 26 fit the database name"},
      {"a title kept as bytes that would fit as TIS-620", Given("Your", "EnTh", kThai + kThai + kThai + kThai + kThai,
       "/"), Encoding::kTis620, bytes, Field::kTitle, false,
       "Title error: the title has 30 bytes, at most 26 fit the database name; it is UTF-8 and has 10 as TIS-620: "
       "give --encoding=utf-8"},
      {"the work files' title", Given("Your", "EnTh", "qel_enth", "/"), Encoding::kTis620, bytes, Field::kTitle,
       false, "Title error: qel_enth is the name of the work files"},
      {"a device", Given("Your", "EnTh", "NUL", "/"), Encoding::kTis620, bytes, Field::kTitle, false,
       "Title error: NUL is the name of a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldCheck check = CheckFields(c.given, c.encoding, c.pages);
    // Must be an ASSERT, because the lines after it read through the optional.
    ASSERT_TRUE(check.fault.has_value());
    EXPECT_EQ(check.fault->field, c.field);
    EXPECT_EQ(check.fault->to_stderr, c.to_stderr);
    EXPECT_EQ(check.fault->text, c.text);
  }
}

}  // namespace
}  // namespace kivrat
