// A runner for DOS batch scripts, for systems without a DOS command
// interpreter (see HasCommandInterpreter()). It carries out the commands that the converter's rename
// script uses, with DOS semantics, and never starts another program. It is
// given the script's bytes, never a file name, so it runs exactly what its
// caller wrote:
//   @                 before a command: the command is not echoed
//   Echo Off | On     command echo off or on; Echo text prints the text
//   If [Not] Exist name command
//   Del name          "File not found" when nothing has that name
//   Ren old new       refuses when the new name is taken or the old missing
// A file that Del deletes stays on disk until a later Ren of the same script
// gives its name to another file, which takes its place in one rename, so
// that its name holds the older file or the new one at every instant; the
// files that no Ren replaces go when the script ends. Messages and files
// after the script are those of DOS.
// Names may stand in double quotes and may then hold blanks; there are no
// wildcards and no variables. Command words are case-insensitive. A command
// that fails prints the DOS message on standard output and the script goes
// on, as under DOS.
#pragma once

#include <string_view>

namespace kivrat {

// Carries out the script whose bytes, as they stand in its file, are
// `script`.
void RunBatch(std::string_view script);

}  // namespace kivrat
