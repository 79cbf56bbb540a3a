// The command line's steps of a conversion: the core's steps (convert.h)
// over the work files of the current folder. The word list is a file
// named on the command line, or standard input ("-"), copied first into
// the work file "QelInput.txt" for the passes over it and named "standard
// input" in messages; the entry file is "QelTemp.txt"; no other user may
// change either (mode 0600 on POSIX); the databases are written
// under their work names ("Qel.pdb", "Qel_" + type + ".pdb") for the
// rename step. What each step wrote, the next takes by the identity of the
// file written (WrittenFiles), never by its name alone. Every fault is
// printed in one line, as the core tells it or as the step meets it; the
// progress echo goes to standard output unless Options::quiet, which the
// command line sets where the echo is not wanted (see ChooseEcho()).
#pragma once

#include <optional>
#include <string>

#include "core/convert.h"
#include "core/options.h"
#include "core/names.h"
#include "platform/env.h"

namespace kivrat {

// The work files as this run wrote them, each known by the identity taken
// from the descriptor that wrote it, whatever name holds it later: a step
// that opens or renames a work file by name first makes sure it is still
// the one written. The driver carries them from step to step.
struct WrittenFiles {
  FileId entry, dict, data;
  // The databases, kept open for the rename step to flush them to disk
  // before it replaces an older output, so that a power cut cannot leave
  // neither.
  KeptFile dict_file, data_file;
  // The record lines of the entry file as the conversion wrote them, so
  // that the data database reads it once.
  RecordLines records;
};

// The word list that a step reads.
struct WordList {
  std::string path;  // the file read
  std::string name;  // what messages call it: the path, or "standard input"
  // For standard input, its copy as written, which the file read must
  // still be.
  std::optional<FileId> copy;
};

// How messages name the word list "-".
inline constexpr const char* kStandardInput = "standard input";

// Standard input kept in the work file "QelInput.txt" for the passes over
// the word list, created exclusively; the file goes with the object,
// whatever the run's outcome.
class StandardInputCopy {
 public:
  StandardInputCopy() = default;
  ~StandardInputCopy();
  StandardInputCopy(const StandardInputCopy&) = delete;
  StandardInputCopy& operator=(const StandardInputCopy&) = delete;

  // Copies standard input to its end into the work file and gives the
  // word list to read; on a failure prints one line on standard error and
  // gives nullopt.
  std::optional<WordList> Make(const Options& options = {});

 private:
  bool made_ = false;
};

// Reads the word list `list`, prints "Total:  N words" and writes
// "QelTemp.txt", and gives its identity in `entry`. `delimited` is the
// delimiter byte, 0 to 255. A word list that is refused, or that is no
// regular file, makes no "QelTemp.txt". On a failure prints one line and
// returns false.
bool CreateQelTemp(const WordList& list, int delimited, FileId& entry, const Options& options = {},
                   RecordLines* records = nullptr);

// The same for the word list named `Src`.
inline bool CreateQelTemp(const char* Src, int delimited, FileId& entry, const Options& options = {}) {
  return CreateQelTemp(WordList{Src, Src, std::nullopt}, delimited, entry, options);
}

// Reads the word list `list` as a conversion would, writing nothing, and
// prints every fault that would refuse it, then what the conversion would
// give: lines, records, the largest record and the bytes of the data
// database; on standard error, the lines that a conversion would print
// there of characters replaced or left out and of the delimiter. True when
// a conversion would go through.
bool CheckQelTemp(const WordList& list, int delimited, const Options& options);

// The same for the word list named `Src`.
inline bool CheckQelTemp(const char* Src, int delimited, const Options& options) {
  return CheckQelTemp(WordList{Src, Src, std::nullopt}, delimited, options);
}

// Writes the data database under its work name from "QelTemp.txt", which
// must be the very file `written.entry`, echoing the headwords on standard
// output (none with Options::quiet; in UTF-8 with Options::echo_utf8),
// and gives its identity in `written.data` and the file itself, still
// open, in `written.data_file`. On a failure prints one line and returns
// false.
bool CreateData(const char* Creator, const char* Type, const char* Title, WrittenFiles& written,
                const Options& options = {});

// Writes the catalog database "Qel.pdb", and gives its identity in
// `written.dict` and the file itself, still open, in `written.dict_file`.
// On a failure prints one line and returns false.
bool CreateDict(const char* Creator, const char* Title, WrittenFiles& written, const Options& options = {});

}  // namespace kivrat
