// The check of the title argument, which becomes both file names and both
// database names.
#pragma once

#include <string>

#include "options.h"

namespace kivrat {

// The title becomes file names and goes unescaped into the rename script,
// so it must name exactly one file of the current directory and not the
// work files: no byte below 0x20, none of " * ? < > | / \ : %, not Qel,
// Qel_EnTh or Qel_ThEn in any mix of capitals, and no device. The databases
// hold it as `name`: in TIS-620 with a UTF-8 word list, which it must then
// fit, and else as it is; that name has 1 to 26 bytes (the data database's
// name adds five); and the command interpreter's code page must hold it.
// Prints the fault in one line and returns false otherwise.
bool CheckTitle(const char* Title, Encoding encoding, std::string& name);

}  // namespace kivrat
