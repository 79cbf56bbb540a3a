// Reading Palm databases back: a summary of any Palm OS record database, and
// the word list that a data database holds: kivrat-dump's work, and the web
// page's, over a source and a sink. Nothing here opens a file by name or
// prints.
//
// Reads never leave the file, whatever its bytes: a file that is not a Palm
// record database, or that is cut short, is refused with one line naming the
// fault, given back to the caller. Records are read in place, so memory use does not depend on the
// size of the database.
#pragma once

#include <string>
#include <string_view>

#include "platform/byte_io.h"

namespace kivrat {

// Where the text of a summary or a word list goes. A sink whose write has
// failed says so, and the word list stops there.
class DumpSink : public ByteSink {
 public:
  virtual bool Failed() const { return false; }

 protected:
  ~DumpSink() = default;
};

// Writes the header fields of the database `database`, called `name` in
// the text, and a table of its records to `out`, and a warning line under
// each record or field that would trouble a reader: a name without its
// terminating zero, an offset outside the file or going backwards, a
// record of 64 KiB or more, and in a data database a record whose strings
// do not pair up. Control bytes of names and headwords are shown escaped;
// with `utf8` the database's name and the headwords are shown as the UTF-8
// of their TIS-620, a byte that is no character of it escaped too.
// True for a sound database; false when it was flagged, or refused: then
// `fault` holds one line, "name: why".
bool SummarizePdb(ByteSource& database, std::string_view name, DumpSink& out, std::string& fault,
                  bool utf8 = false);

// What became of a word list.
enum class Dumped {
  kWhole,      // written whole to the sink
  kRefused,    // `fault` says why: nothing was written, unless a read failed midway
  kNotWritten  // the sink failed, and writing stopped
};

// Writes the entries of the data database `database`, called `name` in
// faults, to `out` as a word list: the headword, `delimiter`, the
// translations, CR LF; with `utf8` the entries' TIS-620 is written as
// UTF-8. Refused, with one line "name: why" in `fault`, when the database
// is not a sound data database or with `utf8` holds a byte that is no
// character of TIS-620: every record is checked before a byte is written.
Dumped DumpWords(ByteSource& database, std::string_view name, std::string_view delimiter, bool utf8, DumpSink& out,
                 std::string& fault);

}  // namespace kivrat
