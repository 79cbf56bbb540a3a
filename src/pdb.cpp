#include "pdb.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bytes.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxName = kNameField - 1;
constexpr std::size_t kEchoBytes = 20;
constexpr char kBlanking[] = "                    \r";

// Calls `f` with the index of every 0x00 in `s`, in order.
template <typename F>
void ForEachNul(Bytes s, F f) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    for (auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))); m != 0; m &= m - 1)
      f(i + static_cast<std::size_t>(std::countr_zero(m)));
  }
#endif
  for (; i < s.size(); ++i)
    if (s[i] == 0) f(i);
}

// Reads one record line of the entry file up to and including its line end
// and sets `len` to its length without the line end. False at the end of
// the file.
bool MeasureRecordLine(InputFile& sp, std::uint64_t& len) {
  len = 0;
  for (;;) {
    const Bytes s = sp.Peek();
    if (s.empty()) return false;
    const std::size_t n = IndexOf(s, '\n');
    len += n;
    sp.Skip(std::min(n + 1, s.size()));
    if (n < s.size()) return true;
  }
}

// The progress echo: up to 20 bytes of each headword, and the blanking text
// at the end of each entry, from a two-state machine over the 0x00 bytes.
class ProgressEcho {
 public:
  ProgressEcho() = default;
  ProgressEcho(const ProgressEcho&) = delete;
  ProgressEcho& operator=(const ProgressEcho&) = delete;
  ~ProgressEcho() { Flush(); }

  // Takes bytes of the records, none of them a line end.
  void Feed(Bytes s) {
    std::size_t from = 0;  // where the bytes of the current string start in s
    ForEachNul(s, [&](std::size_t nul) {
      Headword(s.subspan(from, nul - from), s.size() - from);
      ich_ = 0;
      if (++inull_ == 2) {
        inull_ = 0;
        Out(kBlanking, sizeof kBlanking - 1);
      }
      from = nul + 1;
    });
    Headword(s.subspan(from), s.size() - from);
  }

  void Flush() {
    if (len_ > 0) std::fwrite(buf_, 1, len_, stdout);
    len_ = 0;
  }

 private:
  // Bytes of a string: echoed while in a headword and fewer than 20 are.
  // `room` bytes can be read from bytes.data(), at least bytes.size().
  void Headword(Bytes bytes, std::size_t room) {
    if (inull_ != 0 || ich_ >= kEchoBytes) return;
    const std::size_t n = std::min(bytes.size(), kEchoBytes - ich_);
    if (len_ + kEchoBytes > sizeof buf_) Flush();
    // A copy of fixed size, of which only n bytes count, costs less than
    // one of n bytes.
    if (room >= kEchoBytes) {
      std::memcpy(buf_ + len_, bytes.data(), kEchoBytes);
    } else {
      std::memcpy(buf_ + len_, bytes.data(), n);
    }
    len_ += n;
    ich_ += n;
  }

  void Out(const void* data, std::size_t size) {
    if (len_ + size > sizeof buf_) Flush();
    std::memcpy(buf_ + len_, data, size);
    len_ += size;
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

// Copies the record lines of `sp` without their line ends and echoes them.
void CopyRecords(InputFile& sp, ByteSink& dp) {
  ProgressEcho echo;
  for (Bytes s = sp.Peek(); !s.empty(); s = sp.Peek()) {
    const std::size_t n = IndexOf(s, '\n');
    dp.Write(s.data(), n);
    echo.Feed(s.first(n));
    sp.Skip(std::min(n + 1, s.size()));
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

  // One pass measures every record line: the record list, which comes
  // first in the file, needs all their lengths. A database holds at most
  // 32,768 records, so their lengths fit a table of fixed size.
  const auto lengths = std::make_unique<word[]>(kMaxRecords);
  std::uint64_t lines = 0;
  for (std::uint64_t len = 0; MeasureRecordLine(sp, len); ++lines) {
    if (lines < kMaxRecords) lengths[lines] = static_cast<word>(len);
  }
  if (!sp.Failed() && lines > kMaxRecords) {
    std::printf("%s holds %llu records, more than the %u a database holds\n", kEntryFile,
                static_cast<unsigned long long>(lines), static_cast<unsigned>(kMaxRecords));
    return false;
  }
  const word total = static_cast<word>(lines);

  const std::string name = std::string(Title) + "_" + Type;
  const char* type = std::strcmp(Type, "EnTh") == 0 ? "EZip" : "TZip";
  WriteRecordList(name, type, Creator, total, lengths.get(), dp);
  if (sp.Seek(0)) CopyRecords(sp, dp);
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
