// The Palm OS database (PDB) layout as kivrat writes and reads it: a 78-byte
// header, an 8-byte entry per record, then the records' bytes with nothing
// between them. Every number wider than a byte is big-endian, and both
// dates always hold one fixed value, so the same arguments and word list
// give byte-identical databases on any day. The writer (pdb.cpp), the
// reader of kivrat-dump, the tests and the fuzzer all take the layout from
// here, and the passes over the word list take from here the limits of
// what a data database holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivrat {

// A 32-bit field of the layout, and a count or a size in the passes.
using word = std::uint32_t;

// Most records that one database holds (record indices 0 to 32,767).
inline constexpr word kMaxRecords = 32768;
// A data database's record lines below this many bytes take another entry,
// so a record holds at most 9,999 bytes unless it holds one single larger
// entry.
inline constexpr word kRecordBound = 10000;
// Longest line of the word list, in bytes before its line end: the largest
// entry, and so the largest record, has this many bytes and two 0x00.
inline constexpr word kMaxLineBytes = 32765;

}  // namespace kivrat

namespace kivrat::pdb {

// The header, by field: offset and width.
inline constexpr std::size_t kHeaderSize = 78;
inline constexpr std::size_t kNameAt = 0;
inline constexpr std::size_t kNameField = 32;  // the name and at least one 0x00
inline constexpr std::size_t kAttributesAt = 32;              // 2 bytes
inline constexpr std::size_t kVersionAt = 34;                 // 2
inline constexpr std::size_t kCreationDateAt = 36;            // 4
inline constexpr std::size_t kModificationDateAt = 40;        // 4
inline constexpr std::size_t kBackupDateAt = 44;              // 4
inline constexpr std::size_t kModificationNumberAt = 48;      // 4
inline constexpr std::size_t kAppInfoAt = 52;                 // 4
inline constexpr std::size_t kSortInfoAt = 56;                // 4
inline constexpr std::size_t kTypeAt = 60;                    // 4
inline constexpr std::size_t kCreatorAt = 64;                 // 4
inline constexpr std::size_t kUniqueIdSeedAt = 68;            // 4
inline constexpr std::size_t kNextRecordListAt = 72;          // 4
inline constexpr std::size_t kNumRecordsAt = 76;              // 2

// A record entry: the offset of the record's data, its attributes, and a
// unique ID of three bytes, the record's index times 256.
inline constexpr std::size_t kRecordEntrySize = 8;
inline constexpr std::size_t kRecordOffsetAt = 0;      // 4 bytes
inline constexpr std::size_t kRecordAttributesAt = 4;  // 1
inline constexpr std::size_t kUniqueIdAt = 5;          // 3

// The header attribute bit of a resource database (PRC).
inline constexpr std::uint16_t kResourceDatabase = 0x0001;

// Both dates: 0xB69F339F seconds after 1904-01-01 00:00:00, the Palm OS time
// base, that is 2001-02-01 15:39:11.
inline constexpr std::uint32_t kFixedDate = 0xB69F339F;

// Where the data of the first of `records` records start: after the header
// and the record list.
constexpr std::uint64_t FirstRecordOffset(std::uint64_t records) { return kHeaderSize + kRecordEntrySize * records; }

// The bytes of a database whose `records` records hold `record_bytes` bytes.
constexpr std::uint64_t DatabaseSize(std::uint64_t records, std::uint64_t record_bytes) {
  return FirstRecordOffset(records) + record_bytes;
}

inline void PutBe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint16_t GetBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

inline std::uint32_t GetBe24(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[2];
}

inline std::uint32_t GetBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | GetBe24(p + 1);
}

}  // namespace kivrat::pdb
