// Entry preprocessing: turns the word list into the intermediate entry file
// "QelTemp.txt".
//
// Every line of the word list (a line ends with LF, the last may have none;
// CR bytes are dropped and a Ctrl-Z ends the data) becomes one entry of
// exactly two strings: the headword, 0x00, the translations, 0x00. The first
// delimiter becomes the first 0x00 and later ones stay; a line without the
// delimiter gets an empty translation. Entries are grouped in input order
// into record lines, each ended by CR LF: an entry that would bring its
// record line to 10,000 bytes or more starts a new one, so a record line
// holds at most 9,999 bytes unless it holds one single larger entry.
//
// A word list in TIS-620 (or any 8-bit code page) is stored byte for byte;
// one in UTF-8 (Encoding::kUtf8) is stored as TIS-620, without a byte order
// mark at its start. A word list that the data database cannot hold, that
// holds no line, or that holds a character TIS-620 cannot hold, is refused
// before "QelTemp.txt" is created. Memory use does not depend on the word
// list.
#pragma once

#include <cstdint>

#include "options.h"

namespace kivrat {

using word = std::uint32_t;

inline constexpr const char* kEntryFile = "QelTemp.txt";

// Record lines below this many bytes take another entry.
inline constexpr word kRecordBound = 10000;
// Most records that one database holds (record indices 0 to 32,767).
inline constexpr word kMaxRecords = 32768;

// Reads the word list `Src`, prints "Total:  N words" and writes
// "QelTemp.txt". `delimited` is the delimiter byte, 0 to 255. On a failure
// prints one line and returns false.
bool CreateQelTemp(const char* Src, int delimited, const Options& options = {});

// Reads the word list `Src` as a conversion would, writing nothing, and
// prints every fault that would refuse it (the first 100, then how many
// more), then what the conversion would give: lines, records, the largest
// record and the bytes of the data database. True when a conversion would
// go through.
bool CheckQelTemp(const char* Src, int delimited, const Options& options);

// Reports on standard output, in one line, why reading `name` failed.
void ReportReadError(const char* name, const InputFile& sp);

// Writes out and closes `dp`, the file `name`. When that or an earlier write
// failed (a full disk), reports it in one line and returns false.
bool CloseOutput(OutputFile& dp, const char* name);

}  // namespace kivrat
