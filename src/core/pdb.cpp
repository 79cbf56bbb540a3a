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

enum class Copied { kWhole, kChanged, kFailed };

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

// Copies the `total` record lines of `sp`, an entry file read as text, from
// its first byte, without their line ends, and hands them to the listener
// as they go. kChanged when they are not as long as measured.
Copied CopyRecordsAsText(InputFile& sp, WatchedSource& source, BufferedSink& dp, const word* lengths, word total,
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
    if (k >= total || len != lengths[k]) return Copied::kChanged;
    source.Report(listener, std::uint64_t{k} + 1);
  }
  if (sp.Failed()) return Copied::kFailed;
  return k == total && len == 0 ? Copied::kWhole : Copied::kChanged;
}

// Copies the record lines of the entry file `source`, from its first byte,
// without their line ends into `dp` and hands them to the listener as they
// go. They are read straight into the sink's buffer, as many as it has room
// for at a time (a record line longer than the room in parts), each line
// end into a slot of its own. kChanged when they are not as written: a
// record line that holds a CR, LF or Ctrl-Z, a line end other than CR LF,
// or more bytes after the last one than a Ctrl-Z that ends the text;
// kFailed when a read fails.
class RecordCopy {
 public:
  RecordCopy(WatchedSource& source, BufferedSink& dp, const word* lengths, word total, Listener& listener)
      : source_(source), dp_(dp), lengths_(lengths), total_(total), listener_(listener) {}

  Copied Run() {
    source_.Restart();
    left_ = total_ > 0 ? lengths_[0] : 0;
    while (k_ < total_) {
      std::uint8_t* const out = dp_.Reserve(1);
      const std::size_t put = Plan(out, dp_.room());
      const std::int64_t got = source_.ReadPiecesAt(at_, pieces_.data(), count_);
      if (got < 0) return Copied::kFailed;
      if (static_cast<std::uint64_t>(got) != Planned() || !TakeRead()) return Copied::kChanged;
      at_ += static_cast<std::uint64_t>(got);
      dp_.Commit(put);
    }
    return AfterLast();
  }

 private:
  // Record lines read at a time, at most: each a piece for its bytes and
  // one for its line end.
  static constexpr std::size_t kLinesPerRead = 64;

  // Plans the pieces of the next read, as much as `room` bytes at `out`
  // take, up to the end of a line; returns the bytes they put there.
  std::size_t Plan(std::uint8_t* out, std::size_t room) {
    count_ = 0;
    std::size_t put = 0, lines = 0;
    for (word j = k_; j < total_ && lines < kLinesPerRead && put < room; ++j, ++lines) {
      const std::size_t rest = j == k_ ? left_ : lengths_[j];
      const std::size_t part = std::min(rest, room - put);
      Add({out + put, part}, false);
      put += part;
      if (part < rest) break;  // the line goes on in the next buffer
      Add({ends_[lines], 2}, true);
    }
    return put;
  }
  void Add(Piece piece, bool line_end) {
    line_end_[count_] = line_end;
    pieces_[count_++] = piece;
  }
  std::uint64_t Planned() const {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < count_; ++i) bytes += pieces_[i].size;
    return bytes;
  }

  // Checks what the read gave and hands the records on; false when they
  // are not as written.
  bool TakeRead() {
    for (std::size_t i = 0; i < count_; ++i) {
      const auto* bytes = static_cast<const std::uint8_t*>(pieces_[i].data);
      const std::size_t size = pieces_[i].size;
      if (line_end_[i]) {
        if (bytes[0] != '\r' || bytes[1] != '\n') return false;
        source_.Report(listener_, std::uint64_t{++k_});
        left_ = k_ < total_ ? lengths_[k_] : 0;
      } else {
        if (scan::FindTextStop(bytes, size) != size) return false;
        listener_.Records(Bytes(bytes, size));
        left_ -= size;
      }
    }
    return true;
  }

  // Nothing after the last record line but the end of the file, or a
  // Ctrl-Z that ends its text.
  Copied AfterLast() {
    std::uint8_t after = 0;
    const std::int64_t got = source_.ReadAt(at_, &after, 1);
    if (got < 0) return Copied::kFailed;
    return got == 0 || after == kCtrlZ ? Copied::kWhole : Copied::kChanged;
  }

  WatchedSource& source_;
  BufferedSink& dp_;
  const word* const lengths_;
  const word total_;
  Listener& listener_;
  std::uint64_t at_ = 0;  // where the next read starts
  word k_ = 0;            // the record line under way
  std::size_t left_ = 0;  // its bytes still to read
  std::array<Piece, 2 * kLinesPerRead> pieces_;
  std::array<bool, 2 * kLinesPerRead> line_end_;  // whether a piece is a line end's slot
  std::size_t count_ = 0;                         // pieces planned
  std::uint8_t ends_[kLinesPerRead][2];
};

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

bool WriteData(ByteSource& entries, const Conversion& conversion, BufferedSink& dp, Listener& listener,
               const RecordLines* records) {
  WatchedSource source(entries);
  const std::string& name = entries.Name();
  const auto tell_read_error = [&] {
    TellOut(listener, Diagnostic::Kind::kFailure, ReadErrorText(name, source.Error()));
    return false;
  };

  // The record list, which comes first in the file, needs the lengths of
  // all record lines: as the writer of the entry file knew them, or
  // measured. A database holds at most 32,768 records, so their lengths fit
  // a table of fixed size.
  // An entry file that its writer tells of is read as it was written; one
  // that it does not (made by hand, say) is read as text.
  const bool as_written = records != nullptr && records->lengths;
  std::unique_ptr<word[]> measured;
  const word* lengths = nullptr;
  std::uint64_t lines = 0;
  InputFile sp(conversion.options.read_window);  // takes no memory unless opened
  if (as_written) {
    lengths = records->lengths.get();
    lines = records->count;
  } else {
    measured = std::make_unique<word[]>(kMaxRecords);
    lengths = measured.get();
    sp.Open(source, FileMode::kText);
    lines = MeasureRecordLines(sp, measured.get());
    if (sp.Failed()) return tell_read_error();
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
  const Copied copied = as_written ? RecordCopy(source, dp, lengths, total, listener).Run()
                                   : CopyRecordsAsText(sp, source, dp, lengths, total, listener);
  switch (copied) {
    case Copied::kWhole:
      return true;
    case Copied::kFailed:
      return tell_read_error();
    case Copied::kChanged:
      break;
  }
  TellOut(listener, Diagnostic::Kind::kFailure,
          "Input error: " + name + " changed while the data database was written");
  return false;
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
