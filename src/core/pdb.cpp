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
#include "cli/file_errors.h"
#include "core/scan.h"
#include "core/text.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxName = pdb::kNameField - 1;
constexpr std::size_t kEchoBytes = 20;
constexpr char kBlanking[] = "                    \r";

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

// The progress echo: up to 20 bytes of each headword, and the blanking text
// at the end of each entry, from a two-state machine over the 0x00 bytes.
// Its buffer is on the heap: a stack may be as small as a few pages.
class ProgressEcho {
 public:
  ProgressEcho() = default;
  ProgressEcho(const ProgressEcho&) = delete;
  ProgressEcho& operator=(const ProgressEcho&) = delete;
  ~ProgressEcho() { Flush(); }

  // Takes bytes of the records, none of them a line end. They are looked
  // at a chunk of 64 * kBlocksPerCall at a time: the places of its 0x00
  // bytes are listed from the bits that mark them, and the list is taken a
  // headword and its entry's end at a time, each text put out with one
  // move of kMove bytes, of which only the text's count. The state is kept
  // in locals meanwhile, which the writes to the buffer cannot change.
  void Feed(Bytes s) {
    const std::uint8_t* const end = s.data() + s.size();
    const std::uint8_t* from = s.data();  // first byte of the current string
    char* const buf = buf_.get();
    std::size_t len = len_, ich = ich_;
    int inull = inull_;
    for (std::size_t c = 0; c < s.size(); c += kChunk) {
      const std::uint8_t* const chunk = s.data() + c;
      const std::size_t count = scan::ListNuls(chunk, std::min(kChunk, s.size() - c), places_.get());
      if (len + kChunkEcho > kBufferSize) len = Flush(len);
      std::size_t k = 0;
      if (inull == 1 && count > 0) {  // the end of an entry begun before
        len += Blank(buf + len);
        from = chunk + places_[0] + 1;
        ich = 0;
        inull = 0;
        k = 1;
      }
      for (; k + 1 < count; k += 2) {
        len += Headword(from, chunk + places_[k], end, ich, buf + len);
        len += Blank(buf + len);
        from = chunk + places_[k + 1] + 1;
        ich = 0;
      }
      if (k < count) {  // a headword whose entry ends later
        len += Headword(from, chunk + places_[k], end, ich, buf + len);
        from = chunk + places_[k] + 1;
        ich = 0;
        inull = 1;
      }
    }
    if (inull == 0) {
      if (len + kMove > kBufferSize) len = Flush(len);
      const std::size_t n = Headword(from, end, end, ich, buf + len);
      len += n;
      ich += n;
    }
    len_ = len;
    ich_ = ich;
    inull_ = inull;
  }

  void Flush() { len_ = Flush(len_); }

 private:
  static constexpr std::size_t kBlankingSize = sizeof kBlanking - 1;
  static constexpr std::size_t kBufferSize = 64 * 1024;
  static constexpr std::size_t kChunk = scan::kChunk;
  // Bytes of one move: a headword's 20 or a blanking text, and more.
  static constexpr std::size_t kMove = 32;
  static_assert(kMove >= kEchoBytes && kMove >= kBlankingSize);
  // The blanking text, and 0x00 bytes up to kMove.
  static constexpr std::array<char, kMove> kBlankingMove = [] {
    std::array<char, kMove> move{};
    for (std::size_t i = 0; i < kBlankingSize; ++i) move[i] = kBlanking[i];
    return move;
  }();
  // The most that a chunk puts out: 20 bytes of a headword begun before it
  // and its own bytes, a blanking text for each two of its bytes and one
  // more, and the overshoot of the last move.
  static constexpr std::size_t kChunkEcho = kEchoBytes + kChunk + (kChunk / 2 + 1) * kBlankingSize + kMove;
  static_assert(kChunkEcho <= kBufferSize);
  // Puts the blanking text at `out`, which has room for kMove bytes;
  // returns its size.
  static std::size_t Blank(char* out) {
    std::memcpy(out, kBlankingMove.data(), kMove);
    return kBlankingSize;
  }

  // Writes the first `len` bytes of the buffer; returns 0, its new length.
  std::size_t Flush(std::size_t len) {
    if (len > 0) std::fwrite(buf_.get(), 1, len, stdout);
    return 0;
  }

  // Echoes the bytes of a headword from `from` to `to` at `out`, while fewer
  // than 20 of it are, `ich` of them already; bytes up to `end` can be read.
  // `out` has room for kMove bytes. Returns how many it echoed.
  static std::size_t Headword(const std::uint8_t* from, const std::uint8_t* to, const std::uint8_t* end,
                              std::size_t ich, char* out) {
    const std::size_t n = std::min(static_cast<std::size_t>(to - from), kEchoBytes - ich);
    // A move of fixed size, of which only n bytes count, costs less than
    // one of n bytes.
    if (static_cast<std::size_t>(end - from) >= kMove) {
      std::memcpy(out, from, kMove);
    } else {
      std::memcpy(out, from, n);
    }
    return n;
  }

  // Where the 0x00 bytes of a chunk stand.
  const std::unique_ptr<std::uint16_t[]> places_ = UninitializedBuffer<std::uint16_t>(kChunk + scan::kListSlack);
  int inull_ = 0;        // 0 while in a headword, 1 while in translations
  std::size_t ich_ = 0;  // bytes echoed since the last 0x00
  const std::unique_ptr<char[]> buf_ = UninitializedBuffer<char>(kBufferSize);
  std::size_t len_ = 0;
};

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
// their line ends, and echoes them. False when they are not as long as
// measured: the file changed in between.
bool CopyRecords(InputFile& sp, ByteSink& dp, const word* lengths, word total, bool quiet) {
  std::optional<ProgressEcho> echo;
  if (!quiet) echo.emplace();
  sp.Seek(0);
  word k = 0;
  std::uint64_t len = 0;
  const auto take = [&](Bytes bytes) {
    len += bytes.size();
    if (k >= total || len > lengths[k]) return;
    dp.Write(bytes.data(), bytes.size());
    if (echo) echo->Feed(bytes);
  };
  for (; TakeLine(sp, take); ++k, len = 0) {
    if (k >= total || len != lengths[k]) return false;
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

bool CreateData(const char* Creator, const char* Type, const char* Title, WrittenFiles& written,
                const Options& options) {
  const std::string Des = DataWorkName(Type);
  InputFile sp(options.read_window);
  if (!sp.Open(kEntryFile, FileMode::kText)) {
    ReportOpenError(kEntryFile, sp.Error());
    return false;
  }
  // Nobody else can change the entry file in place, so once it is the one
  // written its bytes are this run's.
  if (!IsFileWritten(sp, kEntryFile, written.entry)) return false;
  OutputFile dp(options.write_buffer);
  if (!dp.Create(Des.c_str())) {
    ReportCreateError("output", Des.c_str(), dp.Error());
    return false;
  }

  // The record list, which comes first in the file, needs the lengths of
  // all record lines. A database holds at most 32,768 records, so their
  // lengths fit a table of fixed size.
  const auto lengths = std::make_unique<word[]>(kMaxRecords);
  const std::uint64_t lines = MeasureRecordLines(sp, lengths.get());
  if (sp.Failed()) {
    ReportReadError(kEntryFile, sp);
    return false;
  }
  if (lines > kMaxRecords) {
    std::printf("%s holds %" PRIu64 " records, more than the %u a database holds\n", kEntryFile, lines,
                static_cast<unsigned>(kMaxRecords));
    return false;
  }
  const word total = static_cast<word>(lines);

  const std::string name = std::string(Title) + "_" + Type;
  const char* type = std::strcmp(Type, "EnTh") == 0 ? "EZip" : "TZip";
  WriteRecordList(name, type, Creator, total, lengths.get(), dp);
  const bool whole = CopyRecords(sp, dp, lengths.get(), total, options.quiet);
  if (sp.Failed()) {
    ReportReadError(kEntryFile, sp);
    return false;
  }
  if (!whole) {
    std::printf("Input error: %s changed while the data database was written\n", kEntryFile);
    return false;
  }
  return CloseOutput(dp, Des.c_str(), written.data, &written.data_file);
}

bool CreateDict(const char* Creator, const char* Title, WrittenFiles& written, const Options& options) {
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kDictWorkName)) {
    ReportCreateError(kDictWorkName, dp.Error());
    return false;
  }
  const word total = 1;
  const std::int16_t index = 0;
  const auto offset = static_cast<word>(pdb::FirstRecordOffset(total));
  WritePdbHeader(Title, "Dict", Creator, total, dp);
  WriteRecordEntry(offset, index, dp);
  dp.Put(0x4D);
  return CloseOutput(dp, kDictWorkName, written.dict, &written.dict_file);
}

}  // namespace kivrat
