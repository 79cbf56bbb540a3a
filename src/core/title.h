// The check of the title argument, which becomes both file names and both
// database names, and the warnings of a title that is likely a mistake.
#pragma once

#include <string>
#include <string_view>

#include "core/options.h"

namespace kivrat {

// The title becomes file names and goes unescaped into the rename script,
// so it must name exactly one file of the current directory and not the
// work files: no byte below 0x20, none of " * ? < > | / \ : %, not Qel,
// Qel_EnTh or Qel_ThEn in any mix of capitals, and no device. The databases
// hold it as `name`: in TIS-620 with a UTF-8 word list, which it must then
// fit, and else as it is; that name has 1 to 26 bytes (the data database's
// name adds five); and the command interpreter's code page must hold it.
// Prints the fault in one line and returns false otherwise; a title kept as
// bytes that is refused for its length says when it is UTF-8 that would fit
// as TIS-620.
bool CheckTitle(const char* Title, Encoding encoding, std::string& name);

// Warns on standard error, in one line each, of a title that CheckTitle()
// let through as `name` but that is likely a mistake: one that ends in
// .pdb in any capitals, which the file names add again; and one kept as
// bytes (kTis620) that is UTF-8 beyond ASCII, which the viewer shows as
// other characters.
void WarnOfTitle(const char* Title, const char* Type, Encoding encoding, std::string_view name);

}  // namespace kivrat
