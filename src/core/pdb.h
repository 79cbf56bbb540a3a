// Palm database output: the field writers of the Palm OS database layout
// (pdb_format.h). The data database built from the entry file and the
// one-record catalog database (convert.h's WriteData and WriteCatalog) are
// written with them.
//
// Every database is written front to back in one pass: the header, an entry
// per record, then the records' bytes. The clock is never read, so the same
// arguments and word list give byte-identical databases on any day. A record
// list is written only for record lines that the copy then finds as long as
// measured.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/pdb_format.h"
#include "platform/byte_io.h"

namespace kivrat {

// Writes `value` as 4 bytes, most significant first.
void Record(word value, ByteSink& dp);

// Writes the low 16 bits of `value` as 2 bytes, most significant first.
void Unique(word value, ByteSink& dp);

// Writes the 78-byte header. `name` has at most 31 bytes (more are cut);
// `type` and `creator` are four bytes each; `total` is the record count.
void WritePdbHeader(std::string_view name, const char* type, const char* creator, word total,
                    ByteSink& dp);

// Writes the record list entry of record `index`, whose data start at file
// offset `offset`: the offset, attributes 0, and the unique ID index * 256.
void WriteRecordEntry(word offset, std::int16_t index, ByteSink& dp);

}  // namespace kivrat
