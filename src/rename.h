// Output naming and clean-up: the last step of a conversion. Writes the
// rename script "Runme.bat", has the command interpreter run it (older
// outputs of the same title are deleted and the work databases take their
// names title.pdb and title_type.pdb), deletes "Runme.bat" and then
// "QelTemp.txt", and checks that both databases now have their final names.
//
// A script that could not be written whole is never run, so a failed write
// cannot delete an older output without replacing it.
#pragma once

#include <string>

#include "options.h"
#include "platform/env.h"

namespace kivrat {

inline constexpr const char* kScriptName = "Runme.bat";

// The final names of the catalog database (title.pdb) and of the data
// database (title_type.pdb).
std::string DictOutputName(const char* Title);
std::string DataOutputName(const char* Title, const char* Type);

// The title becomes file names and goes unescaped into the rename script,
// so it must name exactly one file of the current directory and not the
// work files: no byte below 0x20, none of " * ? < > | / \ : %, and not Qel,
// Qel_EnTh or Qel_ThEn in any mix of capitals. The databases hold it as
// `name`: in TIS-620 with a UTF-8 word list, which it must then fit, and
// else as it is; that name has 1 to 26 bytes (the data database's name adds
// five); and the command interpreter's code page must hold it. Prints the
// fault in one line and returns false otherwise.
bool CheckTitle(const char* Title, Encoding encoding, std::string& name);

// Writes the five lines of "Runme.bat", each ended by CR LF, and gives
// them in `script`, for the script that runs to be the one written. False,
// after one line on standard output, when the script is not on disk whole.
bool WriteRunme(const char* Type, const char* Title, std::string& script, const Options& options = {});

// Checks that both databases carry their final names, each holding the very
// file that was `dict` or `data` under its work name; otherwise says, in
// one line, which kept their work names.
bool CheckOutputs(const char* Type, const char* Title, const FileId& dict, const FileId& data);

// Runs the step for the direction code `Type` ("EnTh" or "ThEn") and a
// title that names one file. False, after one line on standard output, when
// the databases did not get their final names.
bool CreateRunme(const char* Type, const char* Title, const Options& options = {});

}  // namespace kivrat
