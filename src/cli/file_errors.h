// The messages of a file that cannot be opened, created, read or written:
// one line on standard output each, in the words that every step uses, so
// that a failure is reported once, by the step that meets it, and names
// the user whose file stands in the way; and the
// warning, on standard error, of a file left behind that the run meant to
// delete.
#pragma once

#include <string>

#include "platform/env.h"

namespace kivrat {

// `reason`, why the run cannot create or replace the file `name`, and when
// what stands under that name is another user's file, whose it is and what
// to do: "REASON; it belongs to the user nobody: ask them to delete it, or
// convert in another folder with -C".
std::string WithOwner(const char* name, const std::string& reason);

// "Open input file error: NAME: REASON": the word list or the entry file
// cannot be opened.
void ReportOpenError(const char* name, const std::string& reason);

// "Create WHAT file error: NAME: REASON": the entry file (WHAT "QelTemp")
// or the data database's work file (WHAT "output") cannot be created; the
// reason names the owner of another user's file there (WithOwner).
void ReportCreateError(const char* what, const char* name, const std::string& reason);

// "Create NAME file error (REASON)": the catalog database's work file, the
// rename script or the copy of standard input cannot be created; the
// reason names the owner of another user's file there (WithOwner).
std::string CreateErrorText(const char* name, const std::string& reason);
void ReportCreateError(const char* name, const std::string& reason);

// "Write NAME file error (REASON)": the file `name` cannot be written out
// or flushed to disk.
std::string WriteErrorText(const char* name, const std::string& reason);
void ReportWriteError(const char* name, const std::string& reason);

// Writes out and closes `dp`, the file `name`. When that or an earlier write
// failed (a full disk), reports it in one line and returns false.
bool CloseOutput(OutputFile& dp, const char* name);

// The same, and first takes its identity into `id` and, when `kept` is
// given, a descriptor of it there (see OutputFile::Close).
bool CloseOutput(OutputFile& dp, const char* name, FileId& id, KeptFile* kept = nullptr);

// "Read NAME file error (it is no longer the file kivrat wrote)" when the
// open `file` is not the file `written`, the work file `name` as this run
// wrote it; true when it is.
bool IsFileWritten(ReadableFile& file, const char* name, const FileId& written);

// Deletes the file `name`, which the run no longer needs, once the outputs
// are what they are to be: one that cannot be deleted is left, and named
// with the reason in a warning, "kivrat: warning: NAME cannot be deleted
// (REASON)"; when it holds the older file of an output that a rename
// replaced, `older_of` names that output.
void DeleteLeftover(const char* name, const char* older_of = nullptr);

}  // namespace kivrat
