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
// one in UTF-8 or UTF-16 (Encoding::kUtf8, kUtf16) is stored as TIS-620,
// without a byte order mark at its start, each character that TIS-620
// cannot hold refusing it, replaced, or leaving its line out, as
// Options::unmappable says; one line on standard error says what was
// replaced or left out. A word list that the data database cannot hold,
// that holds no line, that holds a character TIS-620 cannot hold (with
// Unmappable::kRefuse), or that begins with the byte order mark of UTF-16
// and is not read as UTF-16, is refused before "QelTemp.txt" is created.
// When fewer than half of the first lines hold the delimiter, one warning on
// standard error says so (see DelimiterTally), and the conversion goes on.
// Memory use does not depend on the word list.
#pragma once

#include "core/options.h"
#include "platform/env.h"

namespace kivrat {

// Reads the word list `Src`, prints "Total:  N words" and writes
// "QelTemp.txt", which no other user may change (mode 0600 on POSIX), and
// gives its identity in `entry`. `delimited` is the delimiter byte, 0 to
// 255. On a failure prints one line and returns false.
bool CreateQelTemp(const char* Src, int delimited, FileId& entry, const Options& options = {});

// Reads the word list `Src` as a conversion would, writing nothing, and
// prints every fault that would refuse it, then what the conversion would
// give: lines, records, the largest record and the bytes of the data
// database; on standard error, the lines that a conversion would print
// there of characters replaced or left out and of the delimiter. True when
// a conversion would go through.
bool CheckQelTemp(const char* Src, int delimited, const Options& options);

}  // namespace kivrat
