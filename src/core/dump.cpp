#include "core/dump.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "core/bytes.h"
#include "core/pdb_format.h"
#include "core/text.h"
#include "core/tis620.h"

namespace kivrat {
namespace {

constexpr std::uint64_t kLargestRecord = 64 * 1024 - 1;
constexpr std::size_t kShownHeadword = 30;

using pdb::GetBe16;
using pdb::GetBe24;
using pdb::GetBe32;
using pdb::kHeaderSize;
using pdb::kNameField;
using pdb::kRecordEntrySize;

// Seconds since 1904-01-01 00:00:00, the Palm OS time base, as ISO 8601 UTC.
std::string PalmDate(std::uint32_t seconds) {
  // Days since 1970-01-01, then the civil date (proleptic Gregorian).
  const std::int64_t z = static_cast<std::int64_t>(seconds / 86400) - 24107 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint32_t s = seconds % 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02u:%02u:%02uZ", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), s / 3600, s / 60 % 60, s % 60);
  return buf;
}

struct Header {
  std::uint8_t name[kNameField];
  std::uint16_t attributes, version;
  std::uint32_t created, modified, backup, modnum;
  std::uint8_t type[4], creator[4];
  std::uint16_t records;
};

bool ReadExact(InputFile& in, std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    const Bytes s = in.Peek();
    if (s.empty()) return false;
    const std::size_t k = std::min(n, s.size());
    std::memcpy(buf, s.data(), k);
    in.Skip(k);
    buf += k;
    n -= k;
  }
  return true;
}

// One entry of the record list, and what follows from it and the next one.
struct RecordInfo {
  std::uint32_t index = 0;
  std::uint32_t offset = 0;
  std::uint8_t attributes = 0;
  std::uint32_t unique_id = 0;
  bool readable = false;  // the record's bytes lie inside the file
  std::uint64_t size = 0;
  const char* trouble = nullptr;  // why the record cannot be read
};

// An open database: its header, and the record list read in order, one
// entry ahead so that each record's size is known.
class Database {
 public:
  bool Open(ByteSource& source, std::string& fault) {
    list_.Open(source, FileMode::kBinary);
    data_.Open(source, FileMode::kBinary);
    const std::int64_t size = list_.Size();
    if (size < 0) {
      fault = "its size cannot be read";
      return false;
    }
    size_ = static_cast<std::uint64_t>(size);
    if (size_ < kHeaderSize) {
      fault = "not a Palm database: " + std::to_string(size_) + " bytes, fewer than the " +
              std::to_string(kHeaderSize) + " of a header";
      return false;
    }
    std::uint8_t raw[kHeaderSize];
    if (!ReadExact(list_, raw, sizeof raw)) {
      fault = "cannot be read (" + list_.Error() + ")";
      return false;
    }
    std::memcpy(h_.name, raw + pdb::kNameAt, kNameField);
    h_.attributes = GetBe16(raw + pdb::kAttributesAt);
    h_.version = GetBe16(raw + pdb::kVersionAt);
    h_.created = GetBe32(raw + pdb::kCreationDateAt);
    h_.modified = GetBe32(raw + pdb::kModificationDateAt);
    h_.backup = GetBe32(raw + pdb::kBackupDateAt);
    h_.modnum = GetBe32(raw + pdb::kModificationNumberAt);
    std::memcpy(h_.type, raw + pdb::kTypeAt, 4);
    std::memcpy(h_.creator, raw + pdb::kCreatorAt, 4);
    h_.records = GetBe16(raw + pdb::kNumRecordsAt);
    if (h_.attributes & pdb::kResourceDatabase) {
      fault = "a resource database (PRC), not a record database";
      return false;
    }
    list_end_ = pdb::FirstRecordOffset(h_.records);
    if (list_end_ > size_) {
      fault = "cut short: the list of " + std::to_string(h_.records) + " records needs " +
              std::to_string(list_end_) + " bytes, the file has " + std::to_string(size_);
      return false;
    }
    return ReadEntry(next_);
  }

  const Header& header() const { return h_; }
  std::uint64_t size() const { return size_; }
  bool IsDataDatabase() const {
    return std::memcmp(h_.type, "EZip", 4) == 0 || std::memcmp(h_.type, "TZip", 4) == 0;
  }

  // Back to the first record.
  bool Rewind() {
    index_ = 0;
    list_.Seek(kHeaderSize);
    return ReadEntry(next_);
  }

  // The next record; false after the last one.
  bool Next(RecordInfo& r) {
    if (index_ >= h_.records) return false;
    r = RecordInfo();
    r.index = index_;
    r.offset = next_.offset;
    r.attributes = next_.attributes;
    r.unique_id = next_.unique_id;
    ++index_;
    std::uint64_t end = size_;
    bool backwards = false;
    if (index_ < h_.records) {
      if (!ReadEntry(next_)) return false;
      backwards = next_.offset < r.offset;
      end = next_.offset;
    }
    if (r.offset < list_end_) {
      r.trouble = "its offset lies inside the header or the record list";
    } else if (r.offset > size_) {
      r.trouble = "its offset lies outside the file";
    } else if (backwards) {
      r.trouble = "the next record's offset goes backwards";
    } else if (end > size_) {
      r.trouble = "the next record's offset lies outside the file";
    } else {
      r.readable = true;
      r.size = end - r.offset;
    }
    return true;
  }

  // Hands the bytes of a readable record to `take`, span by span.
  template <typename F>
  bool ReadRecord(const RecordInfo& r, F take) {
    data_.Seek(r.offset);
    return TakeBytes(data_, r.size, take);
  }

 private:
  struct Entry {
    std::uint32_t offset = 0;
    std::uint8_t attributes = 0;
    std::uint32_t unique_id = 0;
  };

  bool ReadEntry(Entry& e) {
    if (h_.records == 0) return true;
    std::uint8_t raw[kRecordEntrySize];
    if (!ReadExact(list_, raw, sizeof raw)) return false;
    e.offset = GetBe32(raw + pdb::kRecordOffsetAt);
    e.attributes = raw[pdb::kRecordAttributesAt];
    e.unique_id = GetBe24(raw + pdb::kUniqueIdAt);
    return true;
  }

  InputFile list_;
  InputFile data_;
  Header h_{};
  std::uint64_t size_ = 0;
  std::uint64_t list_end_ = 0;
  std::uint32_t index_ = 0;
  Entry next_;
};

// What the strings of a record tell: the entries, whether they pair up, and
// the start of the first headword.
struct Strings {
  std::uint64_t nuls = 0;
  bool ends_with_nul = true;
  std::string first;
  bool first_done = false;
  int not_tis620 = -1;  // the first byte that is no character of TIS-620

  void Take(Bytes s) {
    if (s.empty()) return;
    for (std::size_t i = 0; not_tis620 < 0 && i < s.size(); ++i)
      if (tis620::ToCodePoint(s[i]) < 0) not_tis620 = s[i];
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t end = i + IndexOf(s.subspan(i), 0);
      const bool hit = end < s.size();
      if (!first_done) {
        const std::size_t room = kShownHeadword - std::min(kShownHeadword, first.size());
        first.append(reinterpret_cast<const char*>(s.data() + i), std::min(room, end - i));
        first_done = hit;
      }
      if (hit) ++nuls;
      i = end + 1;
    }
    ends_with_nul = s.back() == 0;
  }
  bool PairUp() const { return ends_with_nul && nuls % 2 == 0; }
};

// Writes the text that `format` makes to `out`.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Print(ByteSink& out, const char* format, ...) {
  char line[256];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof line) {
    out.Write(line, static_cast<std::size_t>(n));
  } else if (n > 0) {
    std::string longer(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(longer.data(), longer.size(), format, again);
    out.Write(longer.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Gives back the fault of the database `name`, as one line; the result of
// a refusal.
template <typename Result>
Result Refuse(std::string_view name, const std::string& why, std::string& fault, Result result) {
  fault = std::string(name) + ": " + why;
  return result;
}

std::string Text(const std::uint8_t* bytes, std::size_t n) { return Escaped(Bytes(bytes, n)); }

// The TIS-620 text of a name or a headword as UTF-8, or with `utf8` false
// as its bytes; a control byte, or a byte that is no character of
// TIS-620, shown escaped.
std::string TisText(const std::uint8_t* bytes, std::size_t n, bool utf8) {
  if (!utf8) return Text(bytes, n);
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    const long code = tis620::ToCodePoint(bytes[i]);
    if (code < 0x20 || code == 0x7F) {  // as Escaped() shows a control byte
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(bytes[i]));
      text += escaped;
    } else {
      tis620::AppendUtf8(static_cast<char32_t>(code), text);
    }
  }
  return text;
}

std::string TisText(const std::string& bytes, bool utf8) {
  return TisText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), utf8);
}

// Why the strings of the record `r` of `db` cannot be dumped as entries
// (with `utf8`, as UTF-8), or "" when they can.
std::string EntriesFault(Database& db, const RecordInfo& r, bool utf8) {
  if (!r.readable) return r.trouble;
  Strings strings;
  if (!db.ReadRecord(r, [&](Bytes s) { strings.Take(s); })) return "it cannot be read";
  if (!strings.PairUp()) return "its strings do not pair up into entries";
  if (utf8 && strings.not_tis620 >= 0) {
    char byte[16];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(strings.not_tis620 & 0xFF));
    return std::string("the byte ") + byte + " is no character of TIS-620";
  }
  return "";
}

// Writes the strings of a data database's records, in order, as a word
// list: each headword, the delimiter, its translations, CR LF; with `utf8`
// their TIS-620 as UTF-8.
class WordListWriter {
 public:
  WordListWriter(std::string_view delimiter, bool utf8, DumpSink& out)
      : delimiter_(delimiter), utf8_(utf8), out_(out) {}

  void Write(Bytes s) {
    while (!s.empty()) {
      const std::size_t n = IndexOf(s, 0);
      Put(s.first(n));
      if (n == s.size()) return;
      if (in_translations_) {
        Emit("\r\n", 2);
      } else {
        Emit(delimiter_.data(), delimiter_.size());
      }
      in_translations_ = !in_translations_;
      s = s.subspan(n + 1);
    }
  }

  // Whether a write to the sink has failed.
  bool Failed() const { return out_.Failed(); }

 private:
  void Emit(const void* data, std::size_t size) {
    if (!out_.Failed()) out_.Write(data, size);
  }

  // Writes bytes of a string.
  void Put(Bytes s) {
    if (!utf8_) {
      Emit(s.data(), s.size());
      return;
    }
    text_.clear();
    for (const std::uint8_t b : s) tis620::AppendUtf8(static_cast<char32_t>(tis620::ToCodePoint(b)), text_);
    Emit(text_.data(), text_.size());
  }

  std::string_view delimiter_;
  bool utf8_;
  DumpSink& out_;
  bool in_translations_ = false;
  std::string text_;  // a string's bytes in UTF-8
};

}  // namespace

bool SummarizePdb(ByteSource& database, std::string_view name, DumpSink& out, std::string& fault, bool utf8) {
  Database db;
  std::string why;
  if (!db.Open(database, why)) return Refuse(name, why, fault, false);
  const Header& h = db.header();
  bool troubled = false;
  const auto warn = [&](const std::string& what) {
    out.Write("  warning: ");
    out.Write(what);
    out.Write("\n");
    troubled = true;
  };
  const std::uint8_t* name_end = static_cast<const std::uint8_t*>(std::memchr(h.name, 0, kNameField));
  out.Write(name);
  Print(out, ": %" PRIu64 " bytes\n", db.size());
  Print(out, "  name                 %s\n",
        TisText(h.name, name_end ? static_cast<std::size_t>(name_end - h.name) : kNameField, utf8).c_str());
  if (!name_end) warn("the name has no terminating zero byte");
  Print(out, "  attributes           0x%04X\n", h.attributes);
  Print(out, "  version              %u\n", h.version);
  Print(out, "  creation date        %s\n", PalmDate(h.created).c_str());
  Print(out, "  modification date    %s\n", PalmDate(h.modified).c_str());
  Print(out, "  backup date          %s\n", PalmDate(h.backup).c_str());
  Print(out, "  modification number  %" PRIu32 "\n", h.modnum);
  Print(out, "  type                 %s\n", Text(h.type, 4).c_str());
  Print(out, "  creator              %s\n", Text(h.creator, 4).c_str());
  Print(out, "  records              %u\n", h.records);
  if (h.records > 0)
    Print(out, "  %5s %10s %7s  %4s  %9s %8s  %s\n", "index", "offset", "size", "attr", "unique ID", "entries",
          "first headword");
  RecordInfo r;
  while (db.Next(r)) {
    if (!r.readable) {
      Print(out, "  %5" PRIu32 " %10" PRIu32 " %7s  0x%02X   0x%06" PRIX32 " %8s  %s\n", r.index, r.offset, "-",
            r.attributes, r.unique_id, "-", "-");
      warn("record " + std::to_string(r.index) + ": " + r.trouble);
      continue;
    }
    Strings strings;
    if (!db.ReadRecord(r, [&](Bytes s) { strings.Take(s); }))
      return Refuse(name, "record " + std::to_string(r.index) + " cannot be read", fault, false);
    const std::string entries = db.IsDataDatabase() ? std::to_string(strings.nuls / 2) : "-";
    Print(out, "  %5" PRIu32 " %10" PRIu32 " %7" PRIu64 "  0x%02X   0x%06" PRIX32 " %8s  %s\n", r.index, r.offset,
          r.size, r.attributes, r.unique_id, entries.c_str(), db.IsDataDatabase() ? TisText(strings.first, utf8).c_str() : "-");
    if (r.size > kLargestRecord)
      warn("record " + std::to_string(r.index) + ": " + std::to_string(r.size) +
           " bytes, a record must stay under 64 KiB");
    if (db.IsDataDatabase() && !strings.PairUp())
      warn("record " + std::to_string(r.index) + ": its strings do not pair up into entries");
  }
  return !troubled;
}

Dumped DumpWords(ByteSource& database, std::string_view name, std::string_view delimiter, bool utf8, DumpSink& out,
                 std::string& fault) {
  Database db;
  std::string why;
  if (!db.Open(database, why)) return Refuse(name, why, fault, Dumped::kRefused);
  if (!db.IsDataDatabase())
    return Refuse(name, "not a data database: its type is " + Text(db.header().type, 4), fault, Dumped::kRefused);
  // First every record is checked, so that nothing is written for a
  // database that cannot be dumped whole.
  RecordInfo r;
  while (db.Next(r)) {
    why = EntriesFault(db, r, utf8);
    if (!why.empty()) return Refuse(name, "record " + std::to_string(r.index) + ": " + why, fault, Dumped::kRefused);
  }
  if (!db.Rewind()) return Refuse(name, "cannot be read again", fault, Dumped::kRefused);
  WordListWriter writer(delimiter, utf8, out);
  while (!writer.Failed() && db.Next(r)) {
    if (!db.ReadRecord(r, [&](Bytes s) { writer.Write(s); }))
      return Refuse(name, "record " + std::to_string(r.index) + " cannot be read", fault, Dumped::kRefused);
  }
  return writer.Failed() ? Dumped::kNotWritten : Dumped::kWhole;
}

}  // namespace kivrat
