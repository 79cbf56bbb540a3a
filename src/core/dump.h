// Reading Palm databases back: a summary of any Palm OS record database, and
// the word list that a data database holds. This is kivrat-dump's work.
//
// Reads never leave the file, whatever its bytes: a file that is not a Palm
// record database, or that is cut short, is refused with one line naming the
// fault. Records are read in place, so memory use does not depend on the
// size of the database.
#pragma once

#include <cstdio>
#include <string_view>

namespace kivrat {

// The exit status of kivrat-dump when its output is a pipe whose reader
// closed it (`kivrat-dump --words F | head`): it stops writing and ends
// without a word, with the status that a shell shows for a GNU tool that
// the closed pipe ended (128 plus SIGPIPE, 13), so that a pipeline's status
// tells the same as theirs.
inline constexpr int kClosedPipeStatus = 141;

// Prints the header fields of the database `path` and a table of its
// records to `out`, and a warning line under each record or field that
// would trouble a reader: a name without its terminating zero, an offset
// outside the file or going backwards, a record of 64 KiB or more, and in a
// data database a record whose strings do not pair up. Control bytes of
// names and headwords are shown escaped. Returns 0 for a sound database, 1
// when it was flagged or refused; a refusal goes to `err`.
int SummarizePdb(const char* path, std::FILE* out, std::FILE* err);

// Writes the entries of the data database `path` to `out` as a word list:
// the headword, `delimiter`, the translations, CR LF; with `utf8` the
// entries' TIS-620 is written as UTF-8. Returns 0, or 1 after one line on
// `err` when the file is not a sound data database, or with `utf8` holds a
// byte that is no character of TIS-620 (nothing is written then), or when
// `out` cannot be written; kClosedPipeStatus, without a word, when `out` is
// a pipe whose reader closed it.
int DumpWords(const char* path, std::string_view delimiter, bool utf8, std::FILE* out, std::FILE* err);

}  // namespace kivrat
