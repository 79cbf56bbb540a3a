// Palm database output: the Palm OS database (PDB) layout with its
// big-endian field writers, the data database built from the intermediate
// entry file, and the one-record catalog database.
//
// Every database is written front to back in one pass: a 78-byte header, an
// 8-byte entry per record, then the records' bytes with nothing between
// them. Every number wider than a byte is big-endian. Both dates always hold
// 0xB69F339F (2001-02-01 15:39:11): the clock is never read, so the same
// arguments and word list give byte-identical databases on any day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "preprocess.h"

namespace kivrat {

inline constexpr std::size_t kHeaderSize = 78;
inline constexpr std::size_t kRecordEntrySize = 8;
inline constexpr std::size_t kNameField = 32;
inline constexpr word kPdbDate = 0xB69F339F;
inline constexpr const char* kDictWorkName = "Qel.pdb";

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

// The data database's work file: "Qel_" + Type + ".pdb".
std::string DataWorkName(std::string_view Type);

// Writes the data database under its work name from "QelTemp.txt", echoing
// the headwords on standard output. On a failure prints one line and
// returns false.
bool CreateData(const char* Creator, const char* Type, const char* Title);

// Writes the catalog database "Qel.pdb". On a failure prints one line and
// returns false.
bool CreateDict(const char* Creator, const char* Title);

}  // namespace kivrat
