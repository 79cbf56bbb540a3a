#include "title.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "names.h"
#include "pdb_format.h"
#include "platform/env.h"
#include "tis620.h"

namespace kivrat {
namespace {

// Longest title: the data database's name, the title, "_" and the direction
// code, must leave a terminating zero in its 32-byte field.
constexpr std::size_t kMaxTitle = pdb::kNameField - 1 - 5;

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
  name.resize(title.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
  name.resize(decoder.Decode(std::span(bytes, title.size()), reinterpret_cast<std::uint8_t*>(name.data())));
  if (decoder.Finish()) return true;
  if (decoder.fault() == tis620::Utf8Decoder::Fault::kNotTis620) {
    std::printf("Title error: the title holds %s, which TIS-620 cannot hold\n",
                tis620::CodePointName(decoder.character()).c_str());
  } else {
    std::fputs("Title error: the title is not UTF-8\n", stdout);
  }
  return false;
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
    std::printf("Title error: the title has %zu bytes, at most %zu fit the database name\n", name.size(),
                kMaxTitle);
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

}  // namespace kivrat
