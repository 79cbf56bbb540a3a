#include "core/pdb.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "core/bytes.h"
#include "core/telling.h"
#include "core/scan.h"
#include "core/text.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxName = pdb::kNameField - 1;

// Reads one record line of the entry file up to and including its line end
// and sets `len` to its length without the line end. False at the end of
// the file.
bool MeasureRecordLine(InputFile& sp, std::uint64_t& len) {
  len = 0;
  return TakeLine(sp, [&](Bytes s) { len += s.size(); });
}

// Measures the record lines of `sp` from its position to the end of the
// data into lengths[0, kMaxRecords); returns how many there are.
std::uint64_t MeasureRecordLines(InputFile& sp, word* lengths) {
  std::uint64_t lines = 0;
  for (std::uint64_t len = 0; MeasureRecordLine(sp, len); ++lines) {
    if (lines < kMaxRecords) lengths[lines] = static_cast<word>(len);
  }
  return lines;
}

// Writes the header and the record list of the data database for records
// of the given lengths.
void WriteRecordList(std::string_view name, const char* type, const char* Creator, word total,
                     const word* lengths, ByteSink& dp) {
  WritePdbHeader(name, type, Creator, total, dp);
  auto offset = static_cast<word>(pdb::FirstRecordOffset(total));
  for (word index = 0; index < total; ++index) {
    WriteRecordEntry(offset, static_cast<std::int16_t>(index), dp);
    offset += lengths[index];
  }
}

// Copies the `total` record lines of `sp`, from its first byte, without
// their line ends, and hands them to the listener as they go. False when
// they are not as long as measured: the file changed in between.
bool CopyRecords(InputFile& sp, WatchedSource& source, ByteSink& dp, const word* lengths, word total,
                 Listener& listener) {
  sp.Seek(0);
  source.Restart();
  word k = 0;
  std::uint64_t len = 0;
  const auto take = [&](Bytes bytes) {
    len += bytes.size();
    if (k >= total || len > lengths[k]) return;
    dp.Write(bytes.data(), bytes.size());
    listener.Records(bytes);
  };
  for (; TakeLine(sp, take); ++k, len = 0) {
    if (k >= total || len != lengths[k]) return false;
    source.Report(listener, std::uint64_t{k} + 1);
  }
  return k == total && len == 0;
}

}  // namespace

void Record(word value, ByteSink& dp) {
  std::uint8_t bytes[4];
  pdb::PutBe32(bytes, value);
  dp.Write(bytes, sizeof bytes);
}

void Unique(word value, ByteSink& dp) {
  std::uint8_t bytes[2];
  pdb::PutBe16(bytes, static_cast<std::uint16_t>(value));
  dp.Write(bytes, sizeof bytes);
}

void WritePdbHeader(std::string_view name, const char* type, const char* creator, word total,
                    ByteSink& dp) {
  std::uint8_t header[pdb::kHeaderSize] = {};
  std::memcpy(header + pdb::kNameAt, name.data(), std::min(name.size(), kMaxName));
  pdb::PutBe32(header + pdb::kCreationDateAt, pdb::kFixedDate);
  pdb::PutBe32(header + pdb::kModificationDateAt, pdb::kFixedDate);
  std::memcpy(header + pdb::kTypeAt, type, 4);
  std::memcpy(header + pdb::kCreatorAt, creator, 4);
  pdb::PutBe16(header + pdb::kNumRecordsAt, static_cast<std::uint16_t>(total));
  dp.Write(header, sizeof header);
}

void WriteRecordEntry(word offset, std::int16_t index, ByteSink& dp) {
  Record(offset, dp);
  dp.Put(0);
  Unique(static_cast<word>(static_cast<std::int32_t>(index)), dp);
  dp.Put(0);
}

bool WriteData(ByteSource& entries, const Conversion& conversion, ByteSink& dp, Listener& listener,
               const RecordLines* records) {
  WatchedSource source(entries);
  InputFile sp(conversion.options.read_window);
  sp.Open(source, FileMode::kText);
  const std::string& name = entries.Name();
  const auto read_failed = [&] {
    if (!sp.Failed()) return false;
    TellOut(listener, Diagnostic::Kind::kFailure, ReadErrorText(name, sp.Error()));
    return true;
  };

  // The record list, which comes first in the file, needs the lengths of
  // all record lines: as the writer of the entry file knew them, or
  // measured. A database holds at most 32,768 records, so their lengths fit
  // a table of fixed size.
  std::unique_ptr<word[]> measured;
  const word* lengths = nullptr;
  std::uint64_t lines = 0;
  if (records != nullptr && records->lengths) {
    lengths = records->lengths.get();
    lines = records->count;
  } else {
    measured = std::make_unique<word[]>(kMaxRecords);
    lengths = measured.get();
    lines = MeasureRecordLines(sp, measured.get());
    if (read_failed()) return false;
  }
  if (lines > kMaxRecords) {
    TellOut(listener, Diagnostic::Kind::kFailure,
            name + " holds " + std::to_string(lines) + " records, more than the " + std::to_string(kMaxRecords) +
                " a database holds");
    return false;
  }
  const word total = static_cast<word>(lines);

  std::uint64_t bytes = 0;
  for (word k = 0; k < total; ++k) bytes += lengths[k];
  dp.Expect(pdb::DatabaseSize(total, bytes));
  const std::string title = conversion.name + "_" + conversion.type;
  const char* type = conversion.type == "EnTh" ? "EZip" : "TZip";
  WriteRecordList(title, type, conversion.creator.c_str(), total, lengths, dp);
  const bool whole = CopyRecords(sp, source, dp, lengths, total, listener);
  if (read_failed()) return false;
  if (!whole) {
    TellOut(listener, Diagnostic::Kind::kFailure,
            "Input error: " + name + " changed while the data database was written");
    return false;
  }
  return true;
}

void WriteCatalog(const Conversion& conversion, ByteSink& dp) {
  const word total = 1;
  const std::int16_t index = 0;
  const auto offset = static_cast<word>(pdb::FirstRecordOffset(total));
  WritePdbHeader(conversion.name, "Dict", conversion.creator.c_str(), total, dp);
  WriteRecordEntry(offset, index, dp);
  dp.Put(0x4D);
}

}  // namespace kivrat
