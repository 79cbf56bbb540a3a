// Whole conversions and checks of arbitrary word lists, in every mode: the
// word list as bytes, as UTF-8 and as UTF-16 of either byte order, with
// and without a byte order mark, each --unmappable= choice, --check or a
// conversion, any delimiter and title. Each input is run once with every
// version of the block scan and the UTF-8 kernels that this processor
// runs, and each must give what the plain twin gives: the same status, the
// same standard output and standard error, the same files. The plain run
// is checked against what the converter promises:
//  - a word list is refused exactly when it holds no line, a line too long
//    or a 0x00 that is not the delimiter, or begins with the byte order mark
//    of UTF-16 and is not read as UTF-16, or read as UTF-8 or UTF-16 a line
//    that the plain decoder refuses, or with --unmappable=skip no line is
//    left; and then no file is left (the bytes after the last line end are
//    the last line);
//  - the record lines hold whole entries of exactly two strings, in input
//    order, grouped greedily below 10,000 bytes: with a UTF-8 or UTF-16 word
//    list, in TIS-620 as the plain decoder gives them, the lines that
//    --unmappable=skip leaves out left out;
//  - the data database holds those records at consistent offsets, reads
//    back as sound, and gives the word list back; the work files are gone;
//  - a check writes nothing and ends with the lines, records, largest
//    record and database size that a conversion would give;
//  - a refused title leaves no file at all.
//
// Input, in a compact form, so that a few kilobytes make lines far longer
// than a piece of a line measured span by span (4,096 bytes) or a line may
// hold, and lists that cross the reader's windows:
//   byte 0  the delimiter
//   byte 1  bits 0-2: how the word list is written and read (kForms);
//           bits 3-4: --unmappable=refuse, replace, skip, refuse (a word
//           list read as bytes always refuses); bit 5: --check; bit 6: the
//           file ends one byte short; bit 7: the direction ThEn, else EnTh
//   byte 2  bits 0-4: the title's length; bits 5-7: the sizes of read
//           windows and output buffers (kSizes)
//   then the title, then the text of the word list, up to kMaxText bytes
//   (fewer with small sizes) and kMaxLines line ends:
//     FF k c0 c1 s...  the (k & 31) + 1 bytes s, c0 + 256 * c1 times; with
//                      k & 0x20, 2^(c1 & 15) + (c0 & 15) - 8 times: near a
//                      power of two, as the reader's limits and edges are
//     FE b             the byte b
//     any other byte   itself
// In a UTF-16 form each UTF-8 sequence of the text, a surrogate's too, is
// the character it encodes, and every other byte the character of its
// value.
//
// An input whose byte 0 is a Ctrl-Z, which no delimiter can be, is in the
// wider form, which reaches what the model above does not foresee: CSV
// (--format=csv) with and without --header, --columns, and the Windows code
// pages 874 and 1252:
//   byte 0  0x1A
//   byte 1  bits 0-2: how the word list is written and read (kWiderForms);
//           bit 3: --format=csv, else the lines; bit 4: --header; bits 5-7:
//           with CSV, the columns of --columns (kColumns)
//   then an input of the form above, but that bits 0-2 of its byte 1 give
//   no form: bit 0 is --encoding=tis-620 given on purpose (with bytes).
// Such a run is checked for what holds of any word list: a refused one
// leaves no file; a converted one leaves both outputs and no work file, and
// a data database that reads back as sound and holds whole entries; a
// --check of the same input refuses it exactly when the conversion does,
// and else tells the conversion's figures; every version of the kernels
// gives what the plain twin gives.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/dump.h"
#include "core/memory_file.h"
#include "cli/kivrat.h"
#include "core/names.h"
#include "core/pdb_format.h"
#include "core/kernels.h"
#include "scratch.h"
#include "core/tis620.h"
#include "core/utf16.h"

namespace {

using kivrat::Encoding;
using kivrat::Unmappable;
using kivrat::fuzz::Require;

// The most bytes and lines of text that an input makes: lines of twice the
// longest and lists across many windows, still converted in some
// milliseconds when every line is handed over on its own (each costs a
// scan of some kilobytes ahead of it).
constexpr std::size_t kMaxText = 128 * 1024;
constexpr std::size_t kMaxLines = 4096;

// How the word list is written, and how it is read.
struct Form {
  Encoding encoding;
  bool utf16;      // written as UTF-16 ...
  bool big;        // ... big-endian
  const char* mark;  // the byte order mark written before the text
};
constexpr Form kForms[] = {
    {Encoding::kTis620, false, false, ""},
    {Encoding::kUtf8, false, false, ""},
    {Encoding::kUtf8, false, false, "\xEF\xBB\xBF"},
    {Encoding::kUtf16, true, false, ""},
    {Encoding::kUtf16, true, false, "\xFF\xFE"},
    {Encoding::kUtf16, true, true, "\xFE\xFF"},
    {Encoding::kUtf16, true, true, ""},  // read as little-endian
    {Encoding::kUtf8, true, false, "\xFF\xFE"},  // UTF-16 read as UTF-8: refused for its mark
};
// The wider form's: every encoding that a CSV word list may be in, bytes,
// UTF-8 with and without a mark, UTF-16 of either byte order with a mark
// and little-endian without, and the code pages.
constexpr Form kWiderForms[] = {kForms[0], kForms[1], kForms[2], kForms[4], kForms[5], kForms[3],
                                {Encoding::kWindows874, false, false, ""},
                                {Encoding::kWindows1252, false, false, ""}};

// The columns of a CSV word list, the headword's and the translation's (0:
// every cell after the headword's, as without --columns): the first cells
// either way round, columns past those that a record of two or three
// cells has, and a translation before its headword.
struct Columns {
  unsigned headword, translation;
};
constexpr Columns kColumns[] = {{1, 0}, {1, 2}, {2, 1}, {1, 3}, {3, 1}, {2, 4}, {4, 2}, {5, 9}};
constexpr std::uint8_t kWider = 0x1A;

// Read windows and output buffers: the defaults, a few bytes so that
// windows and buffer hand-overs are crossed all the time, and sizes about
// the block scan's chunks, the pieces of a line, the bytes that a window
// keeps of a line and the UTF-8 taken at a time; with the most bytes of
// text that keep a run of each fast (a read or a write with a few bytes
// takes some microseconds).
struct Sizes {
  std::size_t window, buffer, text;
};
constexpr Sizes kSizes[] = {{0, 0, kMaxText},        {1, 1, 512},           {13, 7, 4096},
                            {200, 300, 32 * 1024},   {2049, 4096, kMaxText}, {4095, 10007, kMaxText},
                            {33000, 4000, kMaxText}, {70000, 65536, kMaxText}};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::uint8_t* At(const std::string& s, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// The text that the compact form `in` gives, up to `most` bytes and
// kMaxLines line ends.
std::string Expand(const std::uint8_t* in, std::size_t n, std::size_t most) {
  std::string text;
  std::size_t lines = 0;
  // Appends the `len` bytes at `s`; false once the text is full.
  const auto put = [&](const std::uint8_t* s, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k) {
      if (text.size() == most || lines == kMaxLines) return false;
      text += static_cast<char>(s[k]);
      lines += s[k] == '\n' ? 1 : 0;
    }
    return true;
  };
  bool more = true;
  for (std::size_t i = 0; i < n && more;) {
    if (in[i] == 0xFE && i + 1 < n) {
      more = put(in + i + 1, 1);
      i += 2;
    } else if (in[i] == 0xFF && i + 3 < n) {
      const std::size_t len = std::min<std::size_t>((in[i + 1] & 31u) + 1, n - i - 4);
      const long near = (1L << (in[i + 3] & 15)) + (in[i + 2] & 15) - 8;
      const std::size_t count =
          (in[i + 1] & 0x20) != 0 ? static_cast<std::size_t>(std::max(0L, near)) : in[i + 2] + 256u * in[i + 3];
      for (std::size_t k = 0; k < count && more; ++k) more = put(in + i + 4, len);
      i += 4 + len;
    } else {
      more = put(in + i, 1);
      ++i;
    }
  }
  return text;
}

// The UTF-16 of `text`, each UTF-8 sequence of two to four bytes that
// encodes a code point (a surrogate too) that code point, each other byte
// the code point of its value.
std::string Utf16(const std::string& text, bool big) {
  std::string out;
  const auto unit = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? hi : lo;
    out += big ? lo : hi;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    const std::size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    std::size_t k = 1;
    for (; k < len && i + k < text.size() && (text[i + k] & 0xC0) == 0x80; ++k) c = c << 6 | (text[i + k] & 0x3F);
    if (k < len || (len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) {
      c = b;
      k = 1;
    }
    if (c >= 0x10000) {
      unit(0xD800 + ((c - 0x10000) >> 10));
      unit(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      unit(c);
    }
    i += k;
  }
  return out;
}

// The UTF-8 that a UTF-16 word list is read as.
std::string Transcoded(const std::string& file) {
  kivrat::utf16::Transcoder t;
  std::string out(kivrat::utf16::Transcoder::Room(file.size()) + kivrat::utf16::Transcoder::kFinishRoom, '\0');
  auto* o = reinterpret_cast<std::uint8_t*>(out.data());
  std::size_t n = t.Transcode(std::span(At(file, 0), file.size()), o);
  n += t.Finish(o + n);
  out.resize(n);
  return out;
}

// The word list as a plain model of its format sees it.
struct Model {
  std::vector<std::string> entries;
  std::vector<std::string> records;  // what the data database holds
  std::string words_back;            // what dumping the database must give
  bool refused = false;
};

// The TIS-620 bytes of a line of a UTF-8 word list, as the plain decoder
// gives them, with the characters that TIS-620 cannot hold counted in
// `unmappable`; false when it finds a fault.
bool Decoded(std::string& line, Unmappable how, std::uint64_t& unmappable) {
  kivrat::tis620::Utf8Decoder decoder(how);
  std::string out(line.size() + kivrat::tis620::kLongestReplacement, '\0');
  out.resize(decoder.Decode(std::span(At(line, 0), line.size()), reinterpret_cast<std::uint8_t*>(out.data())));
  line = out;
  unmappable = decoder.unmappable();
  return decoder.Finish() && decoder.fault() == kivrat::tis620::Utf8Decoder::Fault::kNone;
}

Model Expect(const std::string& file, char delimiter, Encoding encoding, Unmappable how) {
  const bool utf8 = encoding != Encoding::kTis620;
  Model m;
  std::string line;
  // The bytes before the first Ctrl-Z, CR bytes left out, in lines that an
  // LF ends; the bytes after the last LF, if any, are the last line.
  std::string data;
  for (const char c : encoding == Encoding::kUtf16 ? Transcoded(file) : file) {
    if (c == '\x1A') break;
    if (c != '\r') data += c;
  }
  if (utf8 && data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
  if (!data.empty() && data.back() != '\n') data += '\n';
  if (data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF")) m.refused = true;
  std::size_t sum = 0;  // of the record line begun
  m.records.emplace_back();
  for (const char c : data) {
    if (c != '\n') {
      line += c;
      continue;
    }
    std::uint64_t unmappable = 0;
    if (utf8 && !Decoded(line, how, unmappable)) m.refused = true;
    const std::size_t d = line.find(delimiter);
    // A 0x00 is refused unless it is the first delimiter itself.
    const std::size_t stray =
        delimiter == '\0' ? (d == std::string::npos ? d : line.find('\0', d + 1)) : line.find('\0');
    if (line.size() > kivrat::kMaxLineBytes || stray != std::string::npos) m.refused = true;
    if (how == Unmappable::kSkip && unmappable > 0) {
      line.clear();
      continue;
    }
    std::string entry = line;
    if (d == std::string::npos) {
      entry += '\0';
      m.words_back += line + delimiter + "\r\n";
    } else {
      entry[d] = '\0';
      m.words_back += line + "\r\n";
    }
    entry += '\0';
    if (sum + entry.size() >= kivrat::kRecordBound) {
      m.records.emplace_back();
      sum = 0;
    }
    m.records.back() += entry;
    sum += entry.size();
    m.entries.push_back(entry);
    line.clear();
  }
  if (m.entries.empty()) m.refused = true;
  return m;
}

// The records of the data database `pdb`, checked against its header: its
// name, type, dates, and offsets that follow the record lengths.
std::vector<std::string> Records(const std::string& pdb, const std::string& name, const char* type) {
  namespace pdb_format = kivrat::pdb;
  const std::size_t list = pdb_format::kHeaderSize;
  Require(pdb.size() >= list, "the database holds its header");
  const std::size_t n = pdb_format::GetBe16(At(pdb, pdb_format::kNumRecordsAt));
  Require(pdb.size() >= list + pdb_format::kRecordEntrySize * n, "the database holds its record list");
  Require(pdb.compare(pdb_format::kNameAt, name.size(), name) == 0 && pdb[name.size()] == '\0', "the name");
  Require(pdb.compare(pdb_format::kTypeAt, 4, type) == 0, "the type code");
  Require(pdb_format::GetBe32(At(pdb, pdb_format::kCreationDateAt)) == pdb_format::kFixedDate &&
              pdb_format::GetBe32(At(pdb, pdb_format::kModificationDateAt)) == pdb_format::kFixedDate,
          "the fixed dates");
  std::vector<std::string> records;
  std::size_t offset = pdb_format::FirstRecordOffset(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t entry = list + pdb_format::kRecordEntrySize * k;
    Require(pdb_format::GetBe32(At(pdb, entry + pdb_format::kRecordOffsetAt)) == offset,
            "record offsets follow the record lengths");
    Require(pdb[entry + pdb_format::kRecordAttributesAt] == 0 &&
                pdb_format::GetBe24(At(pdb, entry + pdb_format::kUniqueIdAt)) == (k << 8),
            "attributes 0 and unique ID index * 256");
    const std::size_t end =
        k + 1 < n ? pdb_format::GetBe32(At(pdb, entry + pdb_format::kRecordEntrySize + pdb_format::kRecordOffsetAt))
                  : pdb.size();
    Require(offset <= end && end <= pdb.size(), "the records lie in the database in order");
    records.push_back(pdb.substr(offset, end - offset));
    offset = end;
  }
  return records;
}

// What a run gave: its status, what it printed and the files it left.
// Keeps the text of a summary or a word list.
struct TextSink final : kivrat::DumpSink {
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

struct Result {
  int status = 0;
  std::string out, err;
  std::map<std::string, std::string> files;
  bool operator==(const Result&) const = default;
};

// Runs `request` in the scratch folder, which holds the word list only, and
// leaves it so again.
Result Run(const kivrat::Request& request) {
  Result r;
  {
    kivrat::fuzz::CapturedOutput captured;
    r.status = kivrat::Convert(request);
    r.out = captured.Out();
    r.err = captured.Err();
  }
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name == request.word_list) continue;
    r.files[name] = ReadFile(e.path());
    std::filesystem::remove_all(e.path());
  }
  return r;
}

// The figures that a check tells of the conversion whose data database
// holds `records`, `entries` entries in all.
std::string Figures(std::size_t entries, const std::vector<std::string>& records) {
  std::uint64_t largest = 0, bytes = 0;
  for (const std::string& rec : records) {
    largest = std::max<std::uint64_t>(largest, rec.size());
    bytes += rec.size();
  }
  return "Lines: " + std::to_string(entries) + "\nRecords: " + std::to_string(records.size()) +
         "\nLargest record: " + std::to_string(largest) + " bytes\nData database: " +
         std::to_string(kivrat::pdb::DatabaseSize(records.size(), bytes)) + " bytes\n";
}

// Whether a conversion told its number of words, `entries`, and its end.
bool Told(const Result& r, std::size_t entries) {
  return r.out.starts_with("Total:  " + std::to_string(entries) + " words\n") && r.out.ends_with("\nFinish...\n");
}

// What a finished conversion left, checked: both outputs and no work file,
// and a data database that reads back as sound; its records, and the word
// list that dumping it gives.
struct Database {
  std::vector<std::string> records;
  std::string words;
};
Database ReadBack(const Result& r, const kivrat::Request& request) {
  const char* type = request.type.c_str();
  const std::string data_name = kivrat::DataOutputName(request.title.c_str(), type);
  const std::string dict_name = kivrat::DictOutputName(request.title.c_str());
  Require(r.files.size() == 2 && r.files.contains(data_name) && r.files.contains(dict_name),
          "both outputs exist and the work files are gone");
  const std::string& pdb = r.files.at(data_name);
  Database db;
  db.records = Records(pdb, request.name + "_" + type, type[0] == 'E' ? "EZip" : "TZip");

  kivrat::MemoryFile database("data.pdb", std::max<std::size_t>(pdb.size(), 1));
  database.Write(pdb);
  TextSink summary;
  std::string fault;
  Require(kivrat::SummarizePdb(database, database.Name(), summary, fault), "the database reads back as sound");
  TextSink back;
  const std::string delimiter(1, static_cast<char>(request.delimiter));
  Require(kivrat::DumpWords(database, database.Name(), delimiter, false, back, fault) == kivrat::Dumped::kWhole,
          "the words can be dumped");
  db.words = std::move(back.text);
  return db;
}

// The plain run's result against what the model expects.
void CheckResult(const Result& r, const kivrat::Request& request, const Model& m) {
  Require(r.status == (m.refused ? kivrat::kFailed : kivrat::kFinished), "refused exactly when the model refuses");
  if (m.refused || request.check) {
    Require(r.files.empty(), "a refused word list or a check leaves no file");
  }
  if (m.refused) return;
  if (request.check) {
    Require(r.out == Figures(m.entries.size(), m.records),
            "a check tells the lines, records and sizes of the conversion");
    return;
  }
  Require(Told(r, m.entries.size()), "a conversion tells the number of words and its end");
  const Database db = ReadBack(r, request);
  Require(db.records == m.records,
          "the records hold the entries in input order, grouped greedily below 10,000 bytes");
  Require(db.words == m.words_back, "dumping gives the word list back");
}

// The plain run of an input of the wider form against what holds of any
// word list, beside a run of the same request the other way: a conversion
// for a check, a check for a conversion.
void CheckAnyInput(const Result& r, const kivrat::Request& request) {
  kivrat::Request other = request;
  other.check = !request.check;
  const Result o = Run(other);
  const Result& converted = request.check ? o : r;
  const Result& checked = request.check ? r : o;
  for (const Result* run : {&converted, &checked}) {
    Require(run->status == kivrat::kFinished || run->status == kivrat::kFailed, "a run finishes or fails");
    if (run == &checked || run->status != kivrat::kFinished) {
      Require(run->files.empty(), "a refused word list or a check leaves no file");
    }
  }
  Require(checked.status == converted.status, "a check refuses a word list exactly when the conversion does");
  if (converted.status != kivrat::kFinished) return;
  const Database db = ReadBack(converted, request);
  std::size_t entries = 0;
  for (const std::string& rec : db.records) {
    const auto strings = static_cast<std::size_t>(std::count(rec.begin(), rec.end(), '\0'));
    // (The first record is empty when the first entry alone has 10,000 bytes or more.)
    Require((rec.empty() || rec.ends_with('\0')) && strings % 2 == 0, "a record holds whole entries of two strings");
    entries += strings / 2;
  }
  Require(Told(converted, entries), "a conversion tells the number of words and its end");
  Require(checked.out == Figures(entries, db.records), "a check tells the lines, records and sizes of the conversion");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kivrat::fuzz::EnterScratchFolder();
  kivrat::fuzz::ClearScratchFolder();
  // The wider form's two bytes, then an input of the other.
  const bool wider = size > 0 && data[0] == kWider;
  const std::uint8_t widened = wider && size > 1 ? data[1] : 0;
  if (wider) {
    data += std::min<std::size_t>(size, 2);
    size -= std::min<std::size_t>(size, 2);
  }
  if (size < 3) return 0;
  const Form& form = wider ? kWiderForms[widened & 7] : kForms[data[1] & 7];
  const Sizes& sizes = kSizes[data[2] >> 5];
  kivrat::Request request;
  request.word_list = "words.txt";
  request.creator = "Cre8";
  request.type = (data[1] & 0x80) ? "ThEn" : "EnTh";
  request.delimiter = data[0];
  request.check = (data[1] & 0x20) != 0;
  kivrat::Options& options = request.options;
  options.encoding = form.encoding;
  constexpr Unmappable kHow[] = {Unmappable::kRefuse, Unmappable::kReplace, Unmappable::kSkip, Unmappable::kRefuse};
  if (form.encoding != Encoding::kTis620) options.unmappable = kHow[data[1] >> 3 & 3];
  if (wider) {
    options.bytes_on_purpose = form.encoding == Encoding::kTis620 && (data[1] & 1) != 0;
    options.header = (widened & 0x10) != 0;
    if ((widened & 8) != 0) {
      options.format = kivrat::Format::kCsv;
      options.headword_column = kColumns[widened >> 5].headword;
      options.translation_column = kColumns[widened >> 5].translation;
    }
  }
  if (sizes.window != 0) {
    options.read_window = sizes.window;
    options.write_buffer = sizes.buffer;
  }
  const std::size_t title_len = std::min<std::size_t>(data[2] & 0x1F, size - 3);
  request.title.assign(reinterpret_cast<const char*>(data + 3), title_len);
  request.title.resize(std::strlen(request.title.c_str()));  // as a command line would carry it: up to a 0x00

  const std::string text = Expand(data + 3 + title_len, size - 3 - title_len, sizes.text);
  std::string file = form.mark + (form.utf16 ? Utf16(text, form.big) : text);
  if ((data[1] & 0x40) != 0 && !file.empty()) file.pop_back();
  {
    std::ofstream out(request.word_list, std::ios::binary);
    out << file;
  }
  if (kivrat::CheckTitle(request.title, form.encoding, kivrat::SystemCodePages(), request.name)) {
    Require(std::distance(std::filesystem::directory_iterator("."), {}) == 1, "a refused title leaves no file");
    return 0;
  }

  // Every version of the kernels, the plain twin first.
  const auto versions = kivrat::kernels::Available();
  Result plain;
  for (std::size_t v = 0; v < versions.size(); ++v) {
    kivrat::kernels::Use(*versions[v]);
    const Result r = Run(request);
    if (v == 0) {
      plain = r;
      const char delimiter = static_cast<char>(request.delimiter);
      if (wider) {
        CheckAnyInput(plain, request);
      } else {
        CheckResult(plain, request, Expect(file, delimiter, form.encoding, options.unmappable));
      }
    } else if (!(r == plain)) {
      std::fprintf(kivrat::fuzz::RealStderr(), "the %s kernels differ from the plain twin in:%s%s%s%s\n",
                   versions[v]->name, r.status != plain.status ? " status" : "", r.out != plain.out ? " output" : "",
                   r.err != plain.err ? " errors" : "", r.files != plain.files ? " files" : "");
      Require(false, "every version of the kernels gives what the plain twin gives");
    }
  }
  return 0;
}
