// Whole conversions of arbitrary word lists, delimiters and titles, checked
// against what the converter promises, and the same word list taken as
// UTF-8 (--encoding=utf-8) up to its entry file:
//  - a word list is refused exactly when it holds no line, a line too long
//    or a 0x00 that is not the delimiter, or begins with the byte order mark
//    of UTF-16, or taken as UTF-8 a line that the plain decoder refuses, and
//    then nothing is left (the bytes after the last line end are the last
//    line);
//  - record lines hold whole entries of exactly two strings, in input order,
//    grouped greedily below 10,000 bytes, with no CR, LF or Ctrl-Z inside;
//  - the data database holds those records at consistent offsets, reads
//    back as sound, and gives the word list back;
//  - a refused title leaves no file at all.
//
// Input: byte 0 is the delimiter; byte 1 holds the title's length (low five
// bits), the sizes of read windows and output buffers (the next two bits:
// the defaults, or a few bytes so that windows and buffer hand-overs are
// crossed all the time) and the direction (top bit); then the title; then
// the word list.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dump.h"
#include "lines.h"
#include "names.h"
#include "pdb.h"
#include "pdb_format.h"
#include "preprocess.h"
#include "rename.h"
#include "scratch.h"
#include "tis620.h"
#include "title.h"

namespace {

using kivrat::fuzz::Require;

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::uint8_t* At(const std::string& s, std::size_t at) {
  return reinterpret_cast<const std::uint8_t*>(s.data()) + at;
}

// The word list as a plain model of its format sees it.
struct Model {
  std::vector<std::string> entries;
  std::string words_back;  // what dumping the database must give
  bool refused = false;
};

// The TIS-620 bytes of a line of a UTF-8 word list, as the plain decoder
// gives them; false when it finds a fault.
bool Decoded(std::string& line) {
  kivrat::tis620::Utf8Decoder decoder;
  std::string out(line.size(), '\0');
  out.resize(decoder.Decode(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()),
                            reinterpret_cast<std::uint8_t*>(out.data())));
  line = out;
  return decoder.Finish() && decoder.fault() == kivrat::tis620::Utf8Decoder::Fault::kNone;
}

// With `utf8`, the word list is UTF-8: a byte order mark before the first
// line is none of it, and each line is stored in TIS-620.
Model Expect(const std::string& words, char delimiter, bool utf8 = false) {
  Model m;
  std::string line;
  // The bytes before the first Ctrl-Z, CR bytes left out, in lines that an
  // LF ends; the bytes after the last LF, if any, are the last line.
  std::string data;
  for (const char c : words) {
    if (c == '\x1A') break;
    if (c != '\r') data += c;
  }
  if (utf8 && data.starts_with("\xEF\xBB\xBF")) data.erase(0, 3);
  if (!data.empty() && data.back() != '\n') data += '\n';
  if (data.starts_with("\xFF\xFE") || data.starts_with("\xFE\xFF")) m.refused = true;
  for (const char c : data) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (utf8 && !Decoded(line)) m.refused = true;
    const std::size_t d = line.find(delimiter);
    // A 0x00 is refused unless it is the first delimiter itself.
    const std::size_t stray =
        delimiter == '\0' ? (d == std::string::npos ? d : line.find('\0', d + 1)) : line.find('\0');
    if (line.size() > kivrat::kMaxLineBytes || stray != std::string::npos) m.refused = true;
    std::string entry = line;
    if (d == std::string::npos) {
      entry += '\0';
      m.words_back += line + delimiter + "\r\n";
    } else {
      entry[d] = '\0';
      m.words_back += line + "\r\n";
    }
    entry += '\0';
    m.entries.push_back(entry);
    line.clear();
  }
  if (m.entries.empty()) m.refused = true;
  return m;
}

void CheckRecordLines(const std::string& file, const Model& m) {
  Require(file.size() >= 2 && file.ends_with("\r\n"), "the entry file ends with CR LF");
  std::vector<std::string> records;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find("\r\n", at);
    records.push_back(file.substr(at, end - at));
    at = end + 2;
  }
  std::size_t next = 0;
  for (std::size_t r = 0; r < records.size(); ++r) {
    const std::string& rec = records[r];
    Require(rec.find_first_of("\r\n\x1A") == std::string::npos, "no CR, LF or Ctrl-Z in a record");
    std::size_t used = 0, count = 0;
    while (used < rec.size()) {
      Require(next < m.entries.size(), "no more entries than lines");
      const std::string& e = m.entries[next++];
      Require(rec.compare(used, e.size(), e) == 0, "records hold the entries in input order");
      used += e.size();
      ++count;
    }
    Require(count == 1 || rec.size() < kivrat::kRecordBound, "record lines stay below 10,000 bytes");
    Require(count > 0 || r == 0, "only the first record line can be empty");
    if (r + 1 < records.size()) {
      Require(next < m.entries.size(), "every record line after a break holds an entry");
      Require(rec.size() + m.entries[next].size() >= kivrat::kRecordBound,
              "an entry that fits goes into the current record line");
    }
  }
  Require(next == m.entries.size(), "every line gives an entry");
}

void CheckDatabase(const std::string& pdb, const std::string& entry_file, const std::string& name,
                   const char* type) {
  std::vector<std::string> records;
  for (std::size_t at = 0; at < entry_file.size();) {
    const std::size_t end = entry_file.find("\r\n", at);
    records.push_back(entry_file.substr(at, end - at));
    at = end + 2;
  }
  namespace pdb_format = kivrat::pdb;
  const std::size_t n = records.size();
  const std::size_t list = pdb_format::kHeaderSize;
  Require(pdb.size() >= list + pdb_format::kRecordEntrySize * n, "the database holds its record list");
  Require(pdb.compare(pdb_format::kNameAt, name.size(), name) == 0 && pdb[name.size()] == '\0', "the name");
  Require(pdb.compare(pdb_format::kTypeAt, 4, type) == 0, "the type code");
  Require(pdb_format::GetBe16(At(pdb, pdb_format::kNumRecordsAt)) == n, "the record count");
  Require(pdb_format::GetBe32(At(pdb, pdb_format::kCreationDateAt)) == pdb_format::kFixedDate &&
              pdb_format::GetBe32(At(pdb, pdb_format::kModificationDateAt)) == pdb_format::kFixedDate,
          "the fixed dates");
  std::size_t offset = pdb_format::FirstRecordOffset(static_cast<std::uint32_t>(n));
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t entry = list + pdb_format::kRecordEntrySize * k;
    Require(pdb_format::GetBe32(At(pdb, entry + pdb_format::kRecordOffsetAt)) == offset,
            "record offsets follow the record lengths");
    Require(pdb[entry + pdb_format::kRecordAttributesAt] == 0 &&
                pdb_format::GetBe24(At(pdb, entry + pdb_format::kUniqueIdAt)) == (k << 8),
            "attributes 0 and unique ID index * 256");
    Require(pdb.compare(offset, records[k].size(), records[k]) == 0, "record data");
    offset += records[k].size();
  }
  Require(offset == pdb.size(), "nothing follows the last record");
}

// The same word list taken as UTF-8: refused exactly when the model
// refuses it, and otherwise its entries in TIS-620 in record lines. Leaves
// no file behind.
void CheckAsUtf8(const std::string& words, char delimiter, kivrat::Options options) {
  options.encoding = kivrat::Encoding::kUtf8;
  const Model m = Expect(words, delimiter, true);
  kivrat::FileId entry;
  const bool converted = kivrat::CreateQelTemp("words.txt", static_cast<unsigned char>(delimiter), entry, options);
  Require(converted == !m.refused, "UTF-8: refused exactly when the model refuses");
  if (!converted) {
    Require(!std::filesystem::exists(kivrat::kEntryFile), "UTF-8: a refused word list leaves no entry file");
    return;
  }
  CheckRecordLines(ReadFile(kivrat::kEntryFile), m);
  std::filesystem::remove(kivrat::kEntryFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kivrat::fuzz::EnterScratchFolder();
  kivrat::fuzz::ClearScratchFolder();
  if (size < 2) return 0;
  const char delimiter = static_cast<char>(data[0]);
  const std::size_t title_len = std::min<std::size_t>(data[1] & 0x1F, size - 2);
  const char* type = (data[1] & 0x80) ? "ThEn" : "EnTh";
  kivrat::Options options;
  if (const int sizes = data[1] >> 5 & 3; sizes != 0) {
    constexpr std::size_t kWindows[] = {1, 13, 200};
    constexpr std::size_t kBuffers[] = {1, 7, 300};
    options.read_window = kWindows[sizes - 1];
    options.write_buffer = kBuffers[sizes - 1];
  }
  const std::string title(reinterpret_cast<const char*>(data + 2), title_len);
  const std::string words(reinterpret_cast<const char*>(data + 2 + title_len), size - 2 - title_len);
  const char* Title = title.c_str();  // as a command line would carry it: up to a 0x00

  {
    std::ofstream out("words.txt", std::ios::binary);
    out << words;
  }
  std::string name;
  if (!kivrat::CheckTitle(Title, kivrat::Encoding::kTis620, name)) {
    Require(std::filesystem::directory_iterator(".")->path().filename() == "words.txt" &&
                std::distance(std::filesystem::directory_iterator("."), {}) == 1,
            "a refused title leaves no file");
    return 0;
  }
  CheckAsUtf8(words, delimiter, options);
  const Model m = Expect(words, delimiter);
  kivrat::WrittenFiles written;
  const bool converted =
      kivrat::CreateQelTemp("words.txt", static_cast<unsigned char>(delimiter), written.entry, options);
  Require(converted == !m.refused, "refused exactly when the model refuses");
  if (!converted) {
    Require(!std::filesystem::exists(kivrat::kEntryFile), "a refused word list leaves no entry file");
    return 0;
  }
  const std::string entry_file = ReadFile(kivrat::kEntryFile);
  CheckRecordLines(entry_file, m);

  Require(kivrat::CreateData("Cre8", type, Title, written, options), "the data database is written");
  const std::string work = kivrat::DataWorkName(type);
  CheckDatabase(ReadFile(work.c_str()), entry_file, std::string(Title) + "_" + type,
                type[0] == 'E' ? "EZip" : "TZip");

  std::FILE* sink = std::fopen("/dev/null", "w");
  Require(kivrat::SummarizePdb(work.c_str(), sink, sink) == 0, "the database reads back as sound");
  std::fclose(sink);
  std::FILE* back = std::fopen("words-back.txt", "wb");
  Require(kivrat::DumpWords(work.c_str(), std::string(1, delimiter), false, back, stderr) == 0, "the words can be dumped");
  std::fclose(back);
  Require(ReadFile("words-back.txt") == m.words_back, "dumping gives the word list back");

  Require(kivrat::CreateDict("Cre8", Title, written, options), "the catalog database is written");
  Require(kivrat::CreateRunme(type, Title, written, options), "the databases take their final names");
  Require(std::filesystem::exists(kivrat::DictOutputName(Title)) &&
              std::filesystem::exists(kivrat::DataOutputName(Title, type)),
          "both outputs exist");
  Require(!std::filesystem::exists(kivrat::kEntryFile) && !std::filesystem::exists(kivrat::kScriptName),
          "the work files are gone");
  return 0;
}
