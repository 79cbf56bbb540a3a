#include "core/title.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/bytes.h"
#include "core/names.h"
#include "core/pdb_format.h"
#include "platform/env.h"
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

// The title as the databases hold it: in TIS-620 when it is UTF-8. Prints
// the fault in one line and returns false when it has a character that
// TIS-620 cannot hold.
bool DatabaseName(std::string_view title, Encoding encoding, std::string& name) {
  if (encoding == Encoding::kTis620) {
    if (InEightBitCodePage(std::string(title).c_str(), name)) return true;
    std::fputs("Title error: the title holds a character that the system's code page cannot hold\n", stdout);
    return false;
  }
  tis620::Utf8Decoder decoder;
  if (Utf8ToTis620(title, name, decoder)) return true;
  if (decoder.fault() == tis620::Utf8Decoder::Fault::kNotTis620) {
    std::printf("Title error: the title holds %s, which TIS-620 cannot hold\n",
                tis620::CodePointName(decoder.character()).c_str());
  } else {
    std::fputs("Title error: the title is not UTF-8\n", stdout);
  }
  return false;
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

// Prints the fault of a byte of the title that no file name can hold; false
// when there is none.
bool HoldsBadByte(std::string_view title) {
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      std::printf("Title error: the title holds the control byte 0x%02X\n", byte);
      return true;
    }
    if (std::strchr("\"*?<>|/\\:%", c) != nullptr) {
      std::printf("Title error: the title holds '%c', which a file name cannot hold\n", c);
      return true;
    }
  }
  return false;
}

}  // namespace

bool CheckTitle(const char* Title, Encoding encoding, std::string& name) {
  const std::string_view title(Title);
  if (title.empty()) {
    std::fputs("Title error: the title is empty\n", stdout);
    return false;
  }
  if (HoldsBadByte(title) || !DatabaseName(title, encoding, name)) return false;
  std::string script;
  unsigned code_page = 0;
  if (!InScriptCodePage(Title, script, code_page)) {
    std::fprintf(stderr,
                 "kivrat: the title cannot be written in code page %u, in which the command interpreter reads "
                 "%s; chcp 65001 (UTF-8) before kivrat lets any title through\n",
                 code_page, kScriptName);
    return false;
  }
  if (name.size() > kMaxTitle) {
    // Given as bytes, a UTF-8 title of Thai may fit as TIS-620.
    std::string tis;
    const bool fits = encoding == Encoding::kTis620 && Utf8BeyondAscii(name, tis) && !tis.empty() &&
                      tis.size() <= kMaxTitle;
    std::printf("Title error: the title has %zu bytes, at most %zu fit the database name%s\n", name.size(),
                kMaxTitle,
                fits ? ("; it is UTF-8 and has " + std::to_string(tis.size()) +
                        " as TIS-620: give --encoding=utf-8").c_str()
                     : "");
    return false;
  }
  if (NamesWorkFiles(title)) {
    std::printf("Title error: %s is the name of the work files\n", Title);
    return false;
  }
  if (NamesDevice(title)) {
    std::printf("Title error: %s is the name of a device\n", Title);
    return false;
  }
  return true;
}

void WarnOfTitle(const char* Title, const char* Type, Encoding encoding, std::string_view name) {
  const std::string_view title(Title);
  if (title.size() >= 4 && SameWordNoCase(title.substr(title.size() - 4), ".pdb")) {
    std::fprintf(stderr, "kivrat: warning: the title ends in .pdb, which the file names get anyway: they are %s and %s\n",
                 DictOutputName(Title).c_str(), DataOutputName(Title, Type).c_str());
  }
  std::string tis;
  if (encoding == Encoding::kTis620 && Utf8BeyondAscii(name, tis)) {
    std::fputs("kivrat: warning: the title is UTF-8 beyond ASCII and its bytes are kept; the viewer reads TIS-620 "
               "and shows them as other characters: give --encoding=utf-8 to store a Thai title as TIS-620\n",
               stderr);
  }
}

}  // namespace kivrat
