#include "pdb.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxName = kNameField - 1;
constexpr std::size_t kEchoBytes = 20;
constexpr char kBlanking[] = "                    \r";

// Reads one record line of the entry file up to and including its line end
// and sets `len` to its length without the line end. False at the end of
// the file.
bool MeasureRecordLine(InputFile& sp, std::uint64_t& len) {
  len = 0;
  return TakeLine(sp, [&](Bytes s) { len += s.size(); });
}

// Marks the 0x00 bytes among `n` bytes, at most 64, one bit for each.
std::uint64_t MarkNuls(const std::uint8_t* p, std::size_t n) {
  std::uint64_t m = 0;
#if defined(__SSE2__)
  if (n == 64) {
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      m |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)))} << (16 * k);
    }
    return m;
  }
#endif
  for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{p[i] == 0} << i;
  return m;
}

// What measuring record lines found.
struct Measures {
  std::uint64_t lines = 0;
  bool as_they_lie = true;  // each line is its bytes and CR LF
};

// Measures the record lines of `sp` from its position to `until`, where
// one starts, or to the end of the data, and puts their lengths into
// lengths[0, kMaxRecords).
void MeasureRecordLines(InputFile& sp, std::uint64_t until, word* lengths, Measures& m) {
  for (std::uint64_t len = 0, at = sp.Tell(); at < until && MeasureRecordLine(sp, len); ++m.lines, at = sp.Tell()) {
    if (m.lines < kMaxRecords) lengths[m.lines] = static_cast<word>(len);
    m.as_they_lie = m.as_they_lie && sp.Tell() - at == len + 2;
  }
}

// An entry file from this size on is measured in two halves at once.
constexpr std::int64_t kHalvesFrom = 8 << 20;

// Measures every record line of `sp` into `lengths`, in one pass. A large
// file is measured in two halves at once, the second through `second` by a
// thread of its own into a table of its own; when the data end in the first
// half, the second counts for nothing. Returns the reader that met the end
// of the data.
const InputFile* MeasureEntryFile(InputFile& sp, InputFile& second, word* lengths, Measures& measures) {
  std::uint64_t middle = kNoLimit;
  if (sp.Size() >= kHalvesFrom && second.OpenSame(sp))
    middle = FirstLineFrom(second, static_cast<std::uint64_t>(sp.Size()) / 2);
  if (middle == kNoLimit || !second.Seek(middle)) {
    MeasureRecordLines(sp, kNoLimit, lengths, measures);
    return &sp;
  }
  const auto later = std::make_unique<word[]>(kMaxRecords);
  Measures rest;
  std::thread measurer([&] { MeasureRecordLines(second, kNoLimit, later.get(), rest); });
  MeasureRecordLines(sp, middle, lengths, measures);
  measurer.join();
  if (sp.Tell() != middle || sp.Failed()) return &sp;
  for (std::uint64_t i = 0; i < rest.lines && measures.lines + i < kMaxRecords; ++i)
    lengths[measures.lines + i] = later[i];
  measures.lines += rest.lines;
  measures.as_they_lie = measures.as_they_lie && rest.as_they_lie;
  return &second;
}

// The progress echo: up to 20 bytes of each headword, and the blanking text
// at the end of each entry, from a two-state machine over the 0x00 bytes.
class ProgressEcho {
 public:
  ProgressEcho() = default;
  ProgressEcho(const ProgressEcho&) = delete;
  ProgressEcho& operator=(const ProgressEcho&) = delete;
  ~ProgressEcho() { Flush(); }

  // Takes bytes of the records, none of them a line end. They are looked
  // at 64 at a time, and each 0x00 among them is found from the bit that
  // marks it.
  void Feed(Bytes s) {
    const std::uint8_t* const end = s.data() + s.size();
    const std::uint8_t* from = s.data();  // first byte of the current string
    for (std::size_t i = 0; i < s.size(); i += 64) {
      // A block of 64 bytes ends at most 32 headwords, whose echo takes at
      // most 20 bytes from before the block and its own 64, with a copy of
      // 20 bytes overshooting, and at most 32 blanking texts.
      if (len_ + 128 + 32 * kBlankingSize > sizeof buf_) Flush();
      for (std::uint64_t m = MarkNuls(s.data() + i, std::min<std::size_t>(64, s.size() - i)); m != 0;
           m &= m - 1) {
        const std::uint8_t* const nul = s.data() + i + static_cast<std::size_t>(std::countr_zero(m));
        if (inull_ == 0) {
          Headword(from, nul, end);
          inull_ = 1;
        } else {
          std::memcpy(buf_ + len_, kBlanking, kBlankingSize);
          len_ += kBlankingSize;
          inull_ = 0;
        }
        ich_ = 0;
        from = nul + 1;
      }
    }
    if (inull_ == 0) {
      if (len_ + kEchoBytes > sizeof buf_) Flush();
      Headword(from, end, end);
    }
  }

  void Flush() {
    if (len_ > 0) std::fwrite(buf_, 1, len_, stdout);
    len_ = 0;
  }

 private:
  static constexpr std::size_t kBlankingSize = sizeof kBlanking - 1;

  // Echoes the bytes of a headword from `from` to `to`, while fewer than 20
  // of it are; bytes up to `end` can be read. The buffer has room for 20.
  void Headword(const std::uint8_t* from, const std::uint8_t* to, const std::uint8_t* end) {
    const std::size_t n = std::min(static_cast<std::size_t>(to - from), kEchoBytes - ich_);
    // A copy of fixed size, of which only n bytes count, costs less than
    // one of n bytes.
    if (static_cast<std::size_t>(end - from) >= kEchoBytes) {
      std::memcpy(buf_ + len_, from, kEchoBytes);
    } else {
      std::memcpy(buf_ + len_, from, n);
    }
    len_ += n;
    ich_ += n;
  }

  int inull_ = 0;        // 0 while in a headword, 1 while in translations
  std::size_t ich_ = 0;  // bytes echoed since the last 0x00
  char buf_[64 * 1024];
  std::size_t len_ = 0;
};

// Writes the header and the record list of the data database for records
// of the given lengths.
void WriteRecordList(std::string_view name, const char* type, const char* Creator, word total,
                     const word* lengths, ByteSink& dp) {
  WritePdbHeader(name, type, Creator, total, dp);
  word offset = (total << 3) + static_cast<word>(kHeaderSize);
  for (word index = 0; index < total; ++index) {
    WriteRecordEntry(offset, static_cast<std::int16_t>(index), dp);
    offset += lengths[index];
  }
}

// Copies the record lines of `sp`, from its first byte, without their line
// ends, and echoes them. When they lie in the file as `lengths` says, each
// its bytes and CR LF, they are taken as they stand; else the text is read
// and its line ends left out.
void CopyRecords(InputFile& sp, ByteSink& dp, const word* lengths, word total, bool as_they_lie) {
  ProgressEcho echo;
  const auto take = [&](Bytes bytes) {
    dp.Write(bytes.data(), bytes.size());
    echo.Feed(bytes);
  };
  if (!sp.Seek(0)) return;
  if (as_they_lie) {
    for (word k = 0; k < total; ++k) {
      if (!TakeBytes(sp, lengths[k], take) || !TakeBytes(sp, 2, [](Bytes) {})) return;
    }
    return;
  }
  while (TakeLine(sp, take)) {
  }
}

}  // namespace

void Record(word value, ByteSink& dp) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                 static_cast<std::uint8_t>(value >> 16),
                                 static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value)};
  dp.Write(bytes, sizeof bytes);
}

void Unique(word value, ByteSink& dp) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8),
                                 static_cast<std::uint8_t>(value)};
  dp.Write(bytes, sizeof bytes);
}

void WritePdbHeader(std::string_view name, const char* type, const char* creator, word total,
                    ByteSink& dp) {
  std::uint8_t header[kHeaderSize] = {};
  std::memcpy(header, name.data(), std::min(name.size(), kMaxName));
  const std::uint8_t date[4] = {0xB6, 0x9F, 0x33, 0x9F};
  std::memcpy(header + 36, date, 4);  // creationDate
  std::memcpy(header + 40, date, 4);  // modificationDate
  std::memcpy(header + 60, type, 4);
  std::memcpy(header + 64, creator, 4);
  header[76] = static_cast<std::uint8_t>(total >> 8);
  header[77] = static_cast<std::uint8_t>(total);
  dp.Write(header, sizeof header);
}

void WriteRecordEntry(word offset, std::int16_t index, ByteSink& dp) {
  Record(offset, dp);
  dp.Put(0);
  Unique(static_cast<word>(static_cast<std::int32_t>(index)), dp);
  dp.Put(0);
}

std::string DataWorkName(std::string_view Type) {
  std::string name = "Qel_";
  name += Type;
  name += ".pdb";
  return name;
}

bool CreateData(const char* Creator, const char* Type, const char* Title) {
  const std::string Des = DataWorkName(Type);
  InputFile sp;
  if (!sp.Open(kEntryFile, FileMode::kText)) {
    std::fputs("Open input file error\n", stdout);
    return false;
  }
  OutputFile dp;
  if (!dp.Create(Des.c_str(), FileMode::kBinary)) {
    std::fputs("Create output file error\n", stdout);
    return false;
  }

  // The record list, which comes first in the file, needs the lengths of
  // all record lines. A database holds at most 32,768 records, so their
  // lengths fit a table of fixed size.
  const auto lengths = std::make_unique<word[]>(kMaxRecords);
  Measures measures;
  InputFile second;
  const InputFile* last = MeasureEntryFile(sp, second, lengths.get(), measures);
  if (last != &sp && last->Failed()) {
    ReportReadError(kEntryFile, *last);
    return false;
  }
  const std::uint64_t lines = measures.lines;
  // When every record line is its bytes and CR LF, and nothing follows the
  // last, the copy need not look for line ends again.
  const bool as_they_lie =
      measures.as_they_lie && static_cast<std::int64_t>(last->Tell()) == last->Size();
  if (!sp.Failed() && lines > kMaxRecords) {
    std::printf("%s holds %llu records, more than the %u a database holds\n", kEntryFile,
                static_cast<unsigned long long>(lines), static_cast<unsigned>(kMaxRecords));
    return false;
  }
  const word total = static_cast<word>(lines);

  const std::string name = std::string(Title) + "_" + Type;
  const char* type = std::strcmp(Type, "EnTh") == 0 ? "EZip" : "TZip";
  WriteRecordList(name, type, Creator, total, lengths.get(), dp);
  CopyRecords(sp, dp, lengths.get(), total, as_they_lie);
  if (sp.Failed()) {
    ReportReadError(kEntryFile, sp);
    return false;
  }
  return CloseOutput(dp, Des.c_str());
}

bool CreateDict(const char* Creator, const char* Title) {
  OutputFile dp;
  if (!dp.Create(kDictWorkName, FileMode::kBinary)) {
    std::printf("Create %s file error (%s)\n", kDictWorkName, dp.Error().c_str());
    return false;
  }
  const word total = 1;
  const std::int16_t index = 0;
  const word offset = (total << 3) + static_cast<word>(kHeaderSize);
  WritePdbHeader(Title, "Dict", Creator, total, dp);
  WriteRecordEntry(offset, index, dp);
  dp.Put(0x4D);
  return CloseOutput(dp, kDictWorkName);
}

}  // namespace kivrat
