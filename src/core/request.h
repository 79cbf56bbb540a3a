// The checks of the fields that a conversion is asked for: the creator, the
// type, the title and the delimiter, given as UTF-8 text, turned into what
// the databases hold, or refused with the fault.
//
// Promises: a check prints nothing and asks the system nothing; what the
// system's code pages hold comes from the caller (CodePages), so that the
// command line checks against the system's and a front end without a code
// page against TIS-620. A refusal is one line of text, the first fault in
// the order creator, type, delimiter, title; a field let through that is
// likely a mistake gets a warning line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"

namespace kivrat {

// What the checks need to know of the code pages of the system the
// conversion runs on.
class CodePages {
 public:
  // How the messages call the eight-bit code page: "the system's code
  // page".
  virtual std::string_view EightBitName() const = 0;

  // The UTF-8 `text` in the eight-bit code page, which the creator, and
  // with a word list of bytes the delimiter and the title, are held in;
  // false when it cannot hold one of its characters.
  virtual bool InEightBit(const std::string& text, std::string& bytes) const = 0;

  // Whether the code page that the command interpreter reads a batch script
  // in holds every character of the UTF-8 `text`; when not, `code_page`
  // says which it is.
  virtual bool InScript(const std::string& text, unsigned& code_page) const = 0;

 protected:
  ~CodePages() = default;
};

// The code pages of a front end that has none of the system's: TIS-620 is
// the eight-bit one (ASCII stays as it is, Thai becomes its TIS-620 byte,
// anything else is refused), and there is no script.
const CodePages& Tis620CodePages();

enum class Field { kCreator, kType, kDelimiter, kTitle };

// Why a field is refused.
struct FieldFault {
  Field field = Field::kCreator;
  // The command line says it on standard error, after "kivrat: "; else on
  // standard output as it is (a title's "Title error: " lines).
  bool to_stderr = true;
  std::string text;  // one line, without "kivrat: " and without its line end
};

// The fields as given, in UTF-8. A delimiter of the two characters `\t`
// is a TAB.
struct GivenFields {
  std::string creator;
  std::string type;
  std::string title;
  std::string delimiter;
};

// The fields checked, as the conversion takes them (see Conversion).
struct CheckedFields {
  std::string creator;   // the four bytes of the databases' creator
  std::string type;      // "EnTh" or "ThEn"
  std::string name;      // the title as the databases hold it
  int delimiter = '\t';  // the delimiter byte, 0 to 255
  // The warnings, one line each, "warning: ..." without "kivrat: ": the
  // command line says them on standard error.
  std::vector<std::string> warnings;
};

// Checks `given` for a word list in `encoding`: the checked fields, or the
// first fault.
//
// The creator is 4 bytes in the eight-bit code page. The type is EnTh or
// ThEn. The delimiter is the first byte of the field, or with a UTF-8 or
// UTF-16 word list the TIS-620 byte of its first character; it must be a
// byte that a line can hold: not a CR (dropped as the word list is read),
// an LF (which ends the line) or a Ctrl-Z (which ends the data), and not
// empty. The title: see CheckTitle(). The warnings are those of a field
// that is likely a mistake: a delimiter of more than one character (of
// UTF-8 with a UTF-8, UTF-16 or code-page word list, else bytes), whose
// first alone splits a line; a title that ends in .pdb in any capitals,
// which the file names add again; and a title kept as bytes (kTis620) that
// is UTF-8 beyond ASCII, which the viewer shows as other characters.
struct FieldCheck {
  std::optional<FieldFault> fault;  // when set, `fields` is not to be used
  CheckedFields fields;
};
FieldCheck CheckFields(const GivenFields& given, Encoding encoding, const CodePages& code_pages);

// The title becomes file names and goes unescaped into the rename script,
// so it must name exactly one file of the current directory and not the
// work files: no byte below 0x20, none of " * ? < > | / \ : %, not Qel,
// Qel_EnTh or Qel_ThEn in any mix of capitals, and no device. The databases
// hold it as `name`: in TIS-620 with a UTF-8 word list, which it must then
// fit, and else in the eight-bit code page; that name has 1 to 26 bytes
// (the data database's name adds five); and the script's code page must
// hold it. The fault, if any; a title kept as bytes that is refused for its
// length says when it is UTF-8 that would fit as TIS-620.
std::optional<FieldFault> CheckTitle(const std::string& title, Encoding encoding, const CodePages& code_pages,
                                     std::string& name);

}  // namespace kivrat
