// The conversion of a word list into the two databases of the handheld
// dictionary, over byte sources and sinks: the core that both front ends,
// the command line and the web page, run. It opens no file by name,
// prints nothing and reads no environment: the word list and the entry
// file come as sources, the entry file and the databases go to sinks, and
// what it has to say comes to a Listener as diagnostics, each with the
// text the command line prints for it.
//
// A conversion is three steps, which a front end runs in order:
//   WriteEntries()   the word list, read twice, into the entry file's record
//                    lines (the command line's "QelTemp.txt");
//   WriteData()      the entry file into the data database;
//   WriteCatalog()   the one-record catalog database.
// CheckWordList() is the first step's reading alone, writing nothing.
//
// Promises: the same conversion and word list give the same bytes in
// every sink, whatever the sizes of the buffers and the sources' pieces;
// each fault is told once, by the step that meets it, and a step that
// tells a refusal or a failure returns false; memory use depends on the
// buffer sizes of `Options`, never on the size of the word list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/bytes.h"
#include "core/options.h"
#include "core/pdb_format.h"
#include "platform/byte_io.h"

namespace kivrat {

// What a conversion makes: the fields of the command line, checked.
struct Conversion {
  std::string creator;  // the four bytes of the databases' creator
  std::string type;     // the direction code, "EnTh" or "ThEn"
  std::string name;     // the title as the databases hold it (TIS-620 for a UTF-8 or UTF-16 word list)
  int delimiter = '\t';  // the delimiter byte as the entries hold it, 0 to 255
  Options options;
};

// One thing a conversion tells.
struct Diagnostic {
  enum class Kind {
    kNote,     // what the conversion found: "Total:  N words", a check's figures
    kWarning,  // a likely mistake; the conversion goes on
    kRefusal,  // the word list cannot be converted (with a check: each fault found)
    kFailure,  // a source could not be read, or changed while it was read
  };
  Kind kind = Kind::kNote;
  // The command line says it on standard error, after "kivrat: "; else on
  // standard output as it is.
  bool to_stderr = false;
  std::uint64_t line = 0;  // the line of the word list it is about, from 1; 0 for none
  std::uint64_t byte = 0;  // the byte of that line, from 1; 0 for none
  std::string text;        // one line, without "kivrat: " and without its line end
};

// Where a conversion tells what it finds and how far it is. Every call is
// made on the thread that runs the step.
class Listener {
 public:
  virtual void Tell(const Diagnostic& diagnostic) = 0;
  // The bytes read so far in this step, of the word list (both readings,
  // the second from 0 again) or of the entry file, and the records of the
  // data database written so far.
  virtual void Progress(std::uint64_t bytes_read, std::uint64_t records_written) {
    (void)bytes_read;
    (void)records_written;
  }
  // The bytes of the data database's records as they are written, in
  // order, for the command line's progress echo.
  virtual void Records(Bytes bytes) { (void)bytes; }

 protected:
  ~Listener() = default;
};

// What the word list adds up to.
struct Figures {
  std::uint64_t lines = 0;    // entries
  std::uint64_t records = 0;  // records of the data database
  std::uint64_t largest = 0;  // bytes of the largest record
  std::uint64_t data_bytes = 0;  // bytes of the data database
};

// The record lines of an entry file as its writer made them: how many and
// how long each is (without its CR LF), which the data database's record
// list needs before its records. A table of fixed size: a database holds
// at most kMaxRecords records.
struct RecordLines {
  std::uint64_t count = 0;
  std::unique_ptr<word[]> lengths;  // made by WriteEntries()
};

// Where the entry file goes: made once the word list is counted, so that a
// word list that is refused makes none.
class EntrySink {
 public:
  // The sink, or nullptr when it cannot be made (the front end has told why).
  virtual BufferedSink* Create() = 0;

 protected:
  ~EntrySink() = default;
};

// Reads the word list `list` (its name in messages is list.Name()) and
// writes the record lines of its entries to the sink that `entries` makes,
// each ended by CR LF, telling "Total:  N words" once the word list is
// counted; the figures go to `figures` when given, and the record lines'
// lengths to `records`. False after telling why.
bool WriteEntries(ByteSource& list, const Conversion& conversion, EntrySink& entries, Listener& listener,
                  Figures* figures = nullptr, RecordLines* records = nullptr);

// Reads the word list as WriteEntries() does, writing nothing, and tells
// every fault that would refuse it, then what a conversion would give:
// lines, records, the largest record and the bytes of the data database.
// True when a conversion would go through.
bool CheckWordList(ByteSource& list, const Conversion& conversion, Listener& listener);

// Writes the data database from the entry file `entries` that
// WriteEntries() wrote (its name in messages is entries.Name()), reading it
// once when `records` tells its record lines as they were written, else
// measuring them first. False after telling why: it no longer holds what
// was written.
bool WriteData(ByteSource& entries, const Conversion& conversion, BufferedSink& data, Listener& listener,
               const RecordLines* records = nullptr);

// Writes the catalog database.
void WriteCatalog(const Conversion& conversion, ByteSink& catalog);

}  // namespace kivrat
