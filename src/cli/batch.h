// A runner for DOS batch scripts, for systems without a DOS command
// interpreter (see HasCommandInterpreter()). It carries out the commands
// that the converter's rename script uses, with DOS semantics, and never
// starts another program. It is given the script's bytes, never a file
// name, so it runs exactly what its caller wrote:
//   @                 before a command: the command is not echoed
//   Echo Off | On     command echo off or on; Echo text prints the text
//   If [Not] Exist name command
//   Del name          refuses when nothing has that name or it may not be
//                     deleted
//   Ren old new       refuses when the new name is taken or the old missing
// Names may stand in double quotes and may then hold blanks; there are no
// wildcards and no variables. Command words are case-insensitive.
//
// A script is carried out as a whole or not at all:
//  - a file that Del deletes stays on disk, gone to the later commands,
//    until the script ends; a later Ren that gives its name to another
//    file swaps the two files' names in one step, so that the name holds
//    the older file or the new one at every instant. Once the last command
//    is done, the files deleted go (the older ones under the names they
//    were swapped to among them);
//  - the first command that fails stops the script: what the commands
//    before it did is undone, each Ren taken back and no file deleted, and
//    the runner tells its caller which command failed and why, and what
//    could not be undone. It prints nothing of it.
// Where the system cannot swap two names (see ExchangeFiles()), such a Ren
// gives the name in place of the older file, which goes at once and cannot
// be brought back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kivrat {

// A change that a Ren made.
struct BatchChange {
  enum How {
    kExchanged,  // `from` and `to` swapped their files: `to` holds the new one
    kRenamed,    // the file `from` took the free name `to`
    kReplaced,   // the file `from` took the name `to` in place of its older file, which went
  };
  How how;
  std::string from, to;
};

// What came of a script.
struct BatchResult {
  bool ok = true;
  // When a command failed: the command, as its word and the names it took
  // in double quotes (`Del "a b.pdb"`; "" when memory ran out), what DOS
  // says of it ("Access denied", ...), and the system's reason, "" when
  // the command itself was at fault.
  std::string command;
  const char* message = "";
  std::string why;
  // Then the changes of the commands before it that could not be undone,
  // in their order.
  std::vector<BatchChange> left;
  // A check of the caller's stopped the script and said why itself.
  bool reported = false;
  // A check stopped it once its last command was done.
  bool at_end = false;
};

// The caller's words at two points of a script, each a check that may stop
// it: false stops the script there as a command that fails would, with the
// reason the check gives in `why`, or with none when the check has said
// why itself (then `reported` is set in the result).
struct BatchChecks {
  // Once, before the first Del that goes ahead: the last word before a file
  // of the folder is to go (the converter flushes the new databases to disk
  // there).
  std::function<bool(std::string& why)> before_delete;
  // Once the last command is done, before the files deleted go: whether the
  // names hold what they should (the converter's outputs, the files it
  // wrote). A stop here undoes the whole script.
  std::function<bool(std::string& why)> before_finish;
  // Before each Ren that gives the file `from` a name in place of an older
  // file that goes at once (where the system cannot swap two names, so
  // that it could never come back): whether `from` is still what it should
  // be. False stops the script at that Ren, with `why`.
  std::function<bool(const std::string& from, std::string& why)> before_replace;
};

// Carries out the script whose bytes, as they stand in its file, are
// `script`, with the caller's `checks`.
BatchResult RunBatch(std::string_view script, const BatchChecks& checks = {});

}  // namespace kivrat
