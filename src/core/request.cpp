#include "core/request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

#include "core/bytes.h"
#include "core/names.h"
#include "core/pdb_format.h"
#include "core/tis620.h"

namespace kivrat {
namespace {

// Longest title: the data database's name, the title, "_" and the direction
// code, must leave a terminating zero in its 32-byte field.
constexpr std::size_t kMaxTitle = pdb::kNameField - 1 - 5;

// Decodes the UTF-8 `utf8` into TIS-620 at `tis`, leaving out what TIS-620
// cannot hold, which `decoder` counts; false, with the fault in `decoder`,
// when the bytes are not UTF-8.
bool Utf8ToTis620(std::string_view utf8, std::string& tis, tis620::Utf8Decoder& decoder) {
  tis.resize(utf8.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  tis.resize(decoder.Decode(std::span(bytes, utf8.size()), reinterpret_cast<std::uint8_t*>(tis.data())));
  return decoder.Finish();
}

class Tis620Pages final : public CodePages {
 public:
  std::string_view EightBitName() const override { return "TIS-620"; }
  bool InEightBit(const std::string& text, std::string& bytes) const override {
    tis620::Utf8Decoder decoder;
    return Utf8ToTis620(text, bytes, decoder);
  }
  bool InScript(const std::string&, unsigned& code_page) const override {
    code_page = 0;
    return true;
  }
};

std::optional<FieldFault> Refusal(Field field, std::string text, bool to_stderr = true) {
  return FieldFault{field, to_stderr, std::move(text)};
}

std::optional<FieldFault> TitleError(std::string text) {
  return Refusal(Field::kTitle, "Title error: " + std::move(text), false);
}

// The title as the databases hold it: in TIS-620 when it is UTF-8. The
// fault when it has a character that the code page, or TIS-620, cannot
// hold.
std::optional<FieldFault> DatabaseName(const std::string& title, Encoding encoding, const CodePages& code_pages,
                                       std::string& name) {
  if (encoding == Encoding::kTis620) {
    if (code_pages.InEightBit(title, name)) return std::nullopt;
    return TitleError("the title holds a character that " + std::string(code_pages.EightBitName()) +
                      " cannot hold");
  }
  tis620::Utf8Decoder decoder;
  if (Utf8ToTis620(title, name, decoder)) return std::nullopt;
  if (decoder.fault() == tis620::Utf8Decoder::Fault::kNotTis620)
    return TitleError("the title holds " + tis620::CodePointName(decoder.character()) + ", which TIS-620 cannot hold");
  return TitleError("the title is not UTF-8");
}

// Whether the bytes of `name` are UTF-8 with a character beyond ASCII; and
// then, in `tis`, their TIS-620 form when TIS-620 holds every character,
// else "".
bool Utf8BeyondAscii(std::string_view name, std::string& tis) {
  tis620::Utf8Decoder decoder(Unmappable::kSkip);
  const bool utf8 = Utf8ToTis620(name, tis, decoder);
  if (decoder.unmappable() > 0) tis.clear();
  return utf8 && std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The fault of a byte of the title that no file name can hold.
std::optional<FieldFault> BadByte(std::string_view title) {
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    char text[64];
    if (byte < 0x20) {
      std::snprintf(text, sizeof text, "the title holds the control byte 0x%02X", byte);
      return TitleError(text);
    }
    if (std::strchr("\"*?<>|/\\:%", c) != nullptr) {
      std::snprintf(text, sizeof text, "the title holds '%c', which a file name cannot hold", c);
      return TitleError(text);
    }
  }
  return std::nullopt;
}

// The warnings of a title that CheckTitle() let through as `name` but that
// is likely a mistake.
void WarnOfTitle(const std::string& title, const std::string& type, Encoding encoding, std::string_view name,
                 std::vector<std::string>& warnings) {
  if (title.size() >= 4 && SameWordNoCase(std::string_view(title).substr(title.size() - 4), ".pdb")) {
    warnings.push_back("warning: the title ends in .pdb, which the file names get anyway: they are " +
                       DictOutputName(title.c_str()) + " and " + DataOutputName(title.c_str(), type.c_str()));
  }
  std::string tis;
  if (encoding == Encoding::kTis620 && Utf8BeyondAscii(name, tis)) {
    warnings.push_back(
        "warning: the title is UTF-8 beyond ASCII and its bytes are kept; the viewer reads TIS-620 "
        "and shows them as other characters: give --encoding=utf-8 to store a Thai title as TIS-620");
  }
}

// The warning of a delimiter field `arg` of more than one character, whose
// first alone splits a line: characters of UTF-8 when the word list is
// read as UTF-8, else the bytes of the eight-bit code page, `bytes`.
void WarnOfLongDelimiter(const std::string& arg, std::string_view given, std::string_view bytes, Encoding encoding,
                         std::vector<std::string>& warnings) {
  const bool utf8 = encoding != Encoding::kTis620;
  const auto lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  const auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  const std::size_t count = utf8 ? static_cast<std::size_t>(std::count_if(given.begin(), given.end(), lead))
                                 : bytes.size();
  if (count <= 1) return;
  // The first character, in double quotes; a byte beyond ASCII of a word
  // list of bytes in hexadecimal.
  std::string first;
  if (utf8 || ascii(bytes[0])) {
    const std::string_view c =
        utf8 ? given.substr(0, static_cast<std::size_t>(std::find_if(given.begin() + 1, given.end(), lead) -
                                                        given.begin()))
             : bytes.substr(0, 1);
    first.append("\"").append(c == "\t" ? "\\t" : c).append("\"");
  } else {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(bytes[0])));
    first = byte;
  }
  std::string warning = "warning: the delimiter \"";
  warning.append(arg).append("\" has ").append(std::to_string(count));
  warning.append(utf8 || std::all_of(bytes.begin(), bytes.end(), ascii) ? " characters" : " bytes");
  warning.append("; only the first, ").append(first).append(", splits a line");
  warnings.push_back(std::move(warning));
}

// The TIS-620 byte of the character that the UTF-8 `given` begins with;
// -1 when it begins with no character of UTF-8 or one that TIS-620 lacks.
int FirstCharacterInTis620(const std::string& given) {
  tis620::Utf8Reader reader;
  tis620::Utf8Reader::Result r = tis620::Utf8Reader::Result::kMore;
  for (const char* p = given.c_str(); *p != '\0' && r == tis620::Utf8Reader::Result::kMore; ++p)
    r = reader.Take(static_cast<std::uint8_t>(*p));
  return r == tis620::Utf8Reader::Result::kCodePoint ? tis620::FromCodePoint(reader.code()) : -1;
}

// The delimiter byte of the field `arg`, or the fault; the warning of one
// of more than one character in `warnings`.
std::optional<FieldFault> CheckDelimiter(const std::string& arg, Encoding encoding, const CodePages& code_pages,
                                         int& delimiter, std::vector<std::string>& warnings) {
  const std::string given(GivenDelimiter(arg));
  std::string bytes = given;
  if (encoding == Encoding::kTis620 && !code_pages.InEightBit(given, bytes))
    return Refusal(Field::kDelimiter,
                   "the delimiter is no character of " + std::string(code_pages.EightBitName()) + ": \"" + arg + "\"");
  int byte = static_cast<unsigned char>(bytes[0]);
  if (encoding != Encoding::kTis620 && byte >= 0x80) {
    byte = FirstCharacterInTis620(given);
    if (byte < 0)
      return Refusal(Field::kDelimiter, "the delimiter must be one character that TIS-620 holds: \"" + arg + "\"");
  }
  const char* why = byte == '\0'   ? "the delimiter is empty"
                    : byte == '\r' ? "the delimiter cannot be a CR, which is dropped from every line"
                    : byte == '\n' ? "the delimiter cannot be an LF, which ends every line"
                    : byte == kCtrlZ ? "the delimiter cannot be a Ctrl-Z, which ends the word list"
                                   : nullptr;
  if (why != nullptr) return Refusal(Field::kDelimiter, why);
  delimiter = byte;
  WarnOfLongDelimiter(arg, given, bytes, encoding, warnings);
  return std::nullopt;
}

}  // namespace

const CodePages& Tis620CodePages() {
  static const Tis620Pages pages;
  return pages;
}

std::optional<FieldFault> CheckTitle(const std::string& title, Encoding encoding, const CodePages& code_pages,
                                     std::string& name) {
  if (title.empty()) return TitleError("the title is empty");
  if (auto fault = BadByte(title)) return fault;
  if (auto fault = DatabaseName(title, encoding, code_pages, name)) return fault;
  unsigned code_page = 0;
  if (!code_pages.InScript(title, code_page)) {
    return Refusal(Field::kTitle, "the title cannot be written in code page " + std::to_string(code_page) +
                                      ", in which the command interpreter reads " + kScriptName +
                                      "; chcp 65001 (UTF-8) before kivrat lets any title through");
  }
  if (name.size() > kMaxTitle) {
    // Given as bytes, a UTF-8 title of Thai may fit as TIS-620.
    std::string tis;
    const bool fits = encoding == Encoding::kTis620 && Utf8BeyondAscii(name, tis) && !tis.empty() &&
                      tis.size() <= kMaxTitle;
    return TitleError("the title has " + std::to_string(name.size()) + " bytes, at most " +
                      std::to_string(kMaxTitle) + " fit the database name" +
                      (fits ? "; it is UTF-8 and has " + std::to_string(tis.size()) +
                                  " as TIS-620: give --encoding=utf-8"
                            : ""));
  }
  if (NamesWorkFiles(title)) return TitleError(title + " is the name of the work files");
  if (NamesDevice(title)) return TitleError(title + " is the name of a device");
  return std::nullopt;
}

FieldCheck CheckFields(const GivenFields& given, Encoding encoding, const CodePages& code_pages) {
  FieldCheck check;
  CheckedFields& f = check.fields;
  if (!code_pages.InEightBit(given.creator, f.creator)) {
    check.fault = Refusal(Field::kCreator, "the creator is not in " + std::string(code_pages.EightBitName()) +
                                               ": \"" + given.creator + "\"");
  } else if (f.creator.size() != 4) {
    check.fault = Refusal(Field::kCreator, "the creator must be exactly 4 bytes: \"" + given.creator + "\"");
  } else if (f.type = given.type; f.type != "EnTh" && f.type != "ThEn") {
    check.fault = Refusal(Field::kType, "the type must be EnTh or ThEn: \"" + f.type + "\"");
  } else if (auto fault = CheckDelimiter(given.delimiter, encoding, code_pages, f.delimiter, f.warnings)) {
    check.fault = std::move(fault);
  } else if (auto title_fault = CheckTitle(given.title, encoding, code_pages, f.name)) {
    check.fault = std::move(title_fault);
  } else {
    WarnOfTitle(given.title, f.type, encoding, f.name, f.warnings);
  }
  return check;
}

}  // namespace kivrat
