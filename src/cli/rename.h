// Output naming and clean-up: the last step of a conversion. Writes the
// rename script "Runme.bat", has the command interpreter run it (older
// outputs of the same title are deleted and the work databases take their
// names title.pdb and title_type.pdb), deletes "Runme.bat" and then
// "QelTemp.txt", and checks that both databases now have their final names.
//
// A script that could not be written whole is never run, so a failed write
// cannot delete an older output without replacing it. Where the built-in
// interpreter runs it (POSIX), the script is carried out as a whole or not
// at all: a command that fails leaves both older outputs as they were (see
// batch.h). Once the databases have their final names, what else fails (a
// work file that cannot be deleted, the folder's flush) is a warning.
#pragma once

#include "cli/steps.h"
#include "core/names.h"
#include "core/options.h"
#include "platform/env.h"

namespace kivrat {

// Writes the five lines of "Runme.bat", each ended by CR LF, and gives
// them in `script`, for the script that runs to be the one written. False,
// after one line on standard output, when the script is not on disk whole;
// a script that was created is then deleted.
bool WriteRunme(const char* Type, const char* Title, std::string& script, const Options& options = {});

// Which older outputs stood in the folder as the step began.
struct OlderOutputs {
  bool dict = false, data = false;
};

// Checks that both databases carry their final names, each holding the very
// file that was `dict` or `data` under its work name; otherwise says, in
// one line, which kept their work names, which final name holds a file that
// kivrat did not write, and which of the `older` outputs is gone.
// Needs no memory when both have them.
bool CheckOutputs(const DatabaseNames& names, const FileId& dict, const FileId& data, const OlderOutputs& older = {});

// Runs the step for the direction code `Type` ("EnTh" or "ThEn") and a
// title that names one file, with the work databases `written`: the script
// runs only when each work name still holds the very file written, and the
// databases are flushed to disk, through the descriptors kept in
// `written`, before an older output goes. False, after one line, when the
// databases did not get their final names.
bool CreateRunme(const char* Type, const char* Title, WrittenFiles& written, const Options& options = {});

}  // namespace kivrat
