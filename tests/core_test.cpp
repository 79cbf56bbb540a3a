// The conversion core on its own: a word list from memory into databases
// in memory gives what the command line writes, whatever the sizes of the
// pieces; what it tells comes as diagnostics with their line and byte; and
// a refused word list makes no entry file.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/csv.h"
#include "core/memory_file.h"
#include "test_util.h"

namespace kivrat::test {
namespace {

// A sink that keeps what is written in a string.
class StringSink final : public ByteSink {
 public:
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override { bytes.append(static_cast<const char*>(data), size); }
  std::string bytes;
};

// A word list in memory, read in pieces of at most `piece` bytes.
class Pieces final : public ByteSource {
 public:
  Pieces(std::string bytes, std::size_t piece) : bytes_(std::move(bytes)), piece_(piece) {}
  std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min({size, piece_, bytes_.size() - static_cast<std::size_t>(offset)});
    bytes_.copy(static_cast<char*>(data), n, static_cast<std::size_t>(offset));
    return static_cast<std::int64_t>(n);
  }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  const std::string& Error() const override { return name_; }
  const std::string& Name() const override { return name_; }

 private:
  std::string bytes_;
  std::size_t piece_;
  std::string name_ = "words.txt";
};

// What a conversion told, and how far it said it was.
struct Heard final : Listener {
  void Tell(const Diagnostic& d) override { told.push_back(d); }
  void Progress(std::uint64_t bytes, std::uint64_t records) override {
    read.push_back(bytes);
    written = std::max(written, records);
  }
  std::vector<Diagnostic> told;
  std::vector<std::uint64_t> read;
  std::uint64_t written = 0;
};

// The entry file in memory, made when the core asks for it.
struct MemoryEntries final : EntrySink {
  explicit MemoryEntries(std::size_t block) : file("QelTemp.txt", block) {}
  BufferedSink* Create() override {
    ++made;
    return &file;
  }
  MemoryFile file;
  int made = 0;
};

struct Made {
  bool ok = false;
  std::string data, catalog;
  Heard heard;
  int entry_files = 0;
};

// Runs the three steps of `conversion` on `list` in memory.
Made ConvertInMemory(const std::string& list, const Conversion& conversion, std::size_t piece, std::size_t block) {
  Made m;
  Pieces source(list, piece);
  MemoryEntries entries(block);
  // The data database in blocks as small as the entry file's, so that a
  // record line is read into it in parts.
  MemoryFile data("Qel_EnTh.pdb", block);
  StringSink catalog;
  m.ok = WriteEntries(source, conversion, entries, m.heard) && WriteData(entries.file, conversion, data, m.heard);
  if (m.ok) WriteCatalog(conversion, catalog);
  m.data.resize(static_cast<std::size_t>(data.Size()));
  data.ReadAt(0, m.data.data(), m.data.size());
  m.catalog = catalog.bytes;
  m.entry_files = entries.made;
  return m;
}

TEST(Core, GivesTheCommandLinesDatabasesWhateverThePieces) {
  const std::string thai = "\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB8\xA3";  // การ in UTF-8
  std::string list = "\xEF\xBB\xBF";
  for (int i = 0; i < 400; ++i) list += "word" + std::to_string(i) + "\t" + thai + " " + std::to_string(i * 7) + "\r\n";
  FreshFolder folder({{"words.txt", list}});
  const RunResult cli = RunKivrat(folder.path(), {"-q", "--encoding=utf-8", "words.txt", "Cre8", "ThEn", "Dic", "\\t"});
  ASSERT_EQ(cli.status, 0) << cli.out << cli.err;
  Conversion conversion{"Cre8", "ThEn", "Dic", '\t', {}};
  conversion.options.encoding = Encoding::kUtf8;
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    for (const std::size_t block : {std::size_t{5}, std::size_t{1} << 20}) {
      conversion.options.read_window = piece < 100 ? 64 : kDefaultReadSize;
      const Made m = ConvertInMemory(list, conversion, piece, block);
      ASSERT_TRUE(m.ok) << piece << " " << block;
      EXPECT_EQ(m.data, ReadFile(folder / "Dic_ThEn.pdb")) << piece << " " << block;
      EXPECT_EQ(m.catalog, ReadFile(folder / "Dic.pdb")) << piece << " " << block;
      ASSERT_FALSE(m.heard.told.empty());
      EXPECT_EQ(m.heard.told[0].text, "Total:  400 words");
      EXPECT_EQ(m.heard.told[0].kind, Diagnostic::Kind::kNote);
    }
  }
}

TEST(Core, TellsEachFaultWithItsLineAndByteAndMakesNoEntryFile) {
  struct Case {
    std::string list;
    Encoding encoding;
    Diagnostic told;
  };
  const Case cases[] = {
      {"a\tb\nc\td\xE9x\n", Encoding::kUtf8,
       {Diagnostic::Kind::kRefusal, true, 2, 4, "line 2, byte 4: not UTF-8"}},
      {"a\tb\nc\xC3\xA9\n", Encoding::kUtf8,
       {Diagnostic::Kind::kRefusal, true, 2, 2, "line 2, byte 2: U+00E9, which TIS-620 cannot hold"}},
      {std::string("a\tb\n\nx\ty\0z\n", 10), Encoding::kTis620,
       {Diagnostic::Kind::kRefusal, false, 3, 4,
        "Line 3 holds a 0x00 byte at byte 4 (a word list full of them is probably UTF-16: give --encoding=utf-16)"}},
      {"\xFF\xFE" "a", Encoding::kTis620,
       {Diagnostic::Kind::kRefusal, true, 0, 0,
        "the word list begins with FF FE, the byte order mark of UTF-16: give --encoding=utf-16"}},
      {"", Encoding::kTis620, {Diagnostic::Kind::kRefusal, false, 0, 0, "The word list holds no line: nothing to convert"}},
  };
  for (const Case& c : cases) {
    Conversion conversion{"Cre8", "EnTh", "Dic", '\t', {}};
    conversion.options.encoding = c.encoding;
    const Made m = ConvertInMemory(c.list, conversion, 3, 16);
    EXPECT_FALSE(m.ok) << c.told.text;
    EXPECT_EQ(m.entry_files, 0) << c.told.text;
    ASSERT_EQ(m.heard.told.size(), 1u) << c.told.text;
    const Diagnostic& d = m.heard.told[0];
    EXPECT_EQ(d.kind, c.told.kind) << c.told.text;
    EXPECT_EQ(d.to_stderr, c.told.to_stderr) << c.told.text;
    EXPECT_EQ(d.line, c.told.line) << c.told.text;
    EXPECT_EQ(d.byte, c.told.byte) << c.told.text;
    EXPECT_EQ(d.text, c.told.text);
  }
}

TEST(Core, WarnsAndCheckTellsItsFigures) {
  const std::string list = "one two\nthree four\nfive\n";
  Conversion conversion{"Cre8", "EnTh", "Dic", '/', {}};
  Pieces source(list, 5);
  Heard heard;
  EXPECT_TRUE(CheckWordList(source, conversion, heard));
  std::vector<std::string> texts;
  for (const Diagnostic& d : heard.told) texts.push_back((d.to_stderr ? "! " : "") + d.text);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "! warning: 0 of the 3 lines that are not empty hold the delimiter \"/\"; a line without it "
                       "is a headword with an empty translation",
                       "Lines: 3", "Records: 1", "Largest record: 27 bytes", "Data database: 113 bytes"}));
}

// The data database of an entry file that its writer tells the record
// lines of is the one that the same file read as text gives, whatever the
// room of the data database's buffer (a record line in parts, a line end
// where the buffer ends, many record lines to a read) and however short
// the reads of the entry file: records of no bytes, an entry file of a
// line end alone, a record line longer than the buffer, more record lines
// than one read takes.
TEST(Core, AnEntryFileReadAsWrittenGivesWhatItGivesAsText) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // the record lines, without their line ends
  };
  std::vector<std::string> many;
  // Appended, not joined by +: GCC 12 at -O3 warns falsely (-Wrestrict) where + is.
  for (int i = 0; i < 300; ++i) {
    std::string line;
    if (i % 3 != 0) line.append("w").append(std::to_string(i)).append("\0t\0", 3);
    many.push_back(line);
  }
  const std::vector<Case> cases = {
      {"a line end alone", {""}},
      {"records of no bytes around one", {"", "ab\0x\0"s, "", ""}},
      {"a record line longer than the buffer", {"h\0"s.append(999, 't').append(1, '\0'), "e\0z\0"s}},
      {"more record lines than a read takes", many},
  };
  for (const Case& c : cases) {
    std::string file;
    RecordLines records;
    records.lengths = std::make_unique<word[]>(c.lines.size());
    for (const std::string& line : c.lines) {
      file += line + "\r\n";
      records.lengths[records.count++] = static_cast<word>(line.size());
    }
    const auto data = [&](std::size_t piece, std::size_t block, const RecordLines* told) {
      Pieces entries(file, piece);
      MemoryFile pdb("Qel_EnTh.pdb", block);
      Heard heard;
      const bool ok = WriteData(entries, {"Cre8", "EnTh", "Dic", '/', {}}, pdb, heard, told);
      std::string bytes(static_cast<std::size_t>(pdb.Size()), '\0');
      pdb.ReadAt(0, bytes.data(), bytes.size());
      return ok ? bytes : "(refused)";
    };
    const std::string as_text = data(std::size_t{1} << 20, std::size_t{1} << 20, nullptr);
    ASSERT_NE(as_text, "(refused)") << c.name;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 20}) {
      for (const std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{6},
                                      std::size_t{300}, std::size_t{1} << 20}) {
        SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(piece) + ", a buffer of " +
                     std::to_string(block));
        EXPECT_EQ(Hex(data(piece, block, &records)), Hex(as_text));
      }
    }
  }
}

TEST(Core, TellsHowFarItIs) {
  std::string list;
  for (int i = 0; list.size() < (std::size_t{3} << 20); ++i) list += "word" + std::to_string(i) + "\ttranslation\n";
  const Made m = ConvertInMemory(list, {"Cre8", "EnTh", "Dic", '\t', {}}, std::size_t{1} << 16, std::size_t{1} << 20);
  ASSERT_TRUE(m.ok);
  ASSERT_FALSE(m.heard.read.empty());
  // Each reading counts from 0 to the end of its source, the two readings
  // of the word list, then the entry file's.
  int readings = 1;
  for (std::size_t i = 1; i < m.heard.read.size(); ++i) readings += m.heard.read[i] < m.heard.read[i - 1] ? 1 : 0;
  EXPECT_EQ(readings, 3);
  const std::uint64_t records = (m.data.size() - 78) / 1000;  // a bound well below the records written
  EXPECT_GT(m.heard.written, records / 20);
}

}  // namespace
}  // namespace kivrat::test

namespace kivrat::test {
namespace {

// `utf8` (of the Basic Multilingual Plane) in UTF-16, little-endian.
std::string Utf16Of(const std::string& utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    char16_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : (b & 0x0F);
    for (std::size_t k = 1; k < n; ++k) c = static_cast<char16_t>(c << 6 | (utf8[i + k] & 0x3F));
    units += c;
    i += n;
  }
  return Utf16(units);
}

// The data database of `list` read with `options` and the delimiter
// `delimiter`, or the first thing told when it is refused.
std::string DataOf(const std::string& list, const Options& options, int delimiter) {
  const Conversion conversion{"Cre8", "EnTh", "Dic", delimiter, options};
  const Made m = ConvertInMemory(list, conversion, 5, 1 << 20);
  if (m.ok) return m.data;
  return m.heard.told.empty() ? "(refused)" : "(refused) " + m.heard.told[0].text;
}

// The options of a CSV word list in `encoding`, with a header line or not.
Options CsvOptions(Encoding encoding, bool header) {
  Options options;
  options.encoding = encoding;
  options.format = Format::kCsv;
  options.header = header;
  return options;
}

// A spreadsheet's CSV gives the databases of the same entries written as
// TAB-separated lines by hand: quoted cells with separators, doubled quotes
// and line breaks, empty cells, columns picked, a header line, in any
// encoding and with any separator.
TEST(Csv, GivesTheEntriesOfItsCells) {
  struct Case {
    const char* name;
    std::string csv;
    int separator;
    std::string lines;  // the same entries, TAB-separated
    Encoding encoding = Encoding::kUtf8;
    bool header = false;
    unsigned headword = 1, translation = 0;
  };
  const std::string thai = "\xE0\xB8\x81\xE0\xB8\xB2\xE0\xB8\xA3";  // การ
  const std::vector<Case> cases = {
      {"plain cells", "apple," + thai + "\r\nbook,b\r\n", ',', "apple\t" + thai + "\r\nbook\tb\r\n"},
      {"a separator in quotes", "\"a, b\",x\r\n", ',', "a, b\tx\r\n"},
      {"doubled quotes", "\"say \"\"hi\"\"\",\"\"\"y\"\"\"\r\n", ',', "say \"hi\"\t\"y\"\r\n"},
      {"a line break in a cell", "\"two\r\nlines\",z\r\nnext,n\r\n", ',', "two; lines\tz\r\nnext\tn\r\n"},
      {"cells joined, the empty left out", "w,t1,,t2,\r\n", ',', "w\tt1; t2\r\n"},
      {"no translation", "w,,\r\nv\r\n", ',', "w\r\nv\r\n"},
      {"a quote inside a cell", "5\" disk,x\"y\r\n", ',', "5\" disk\tx\"y\r\n"},
      {"no final line end", "a,b", ',', "a\tb"},
      {"semicolons", "a;\"b;c\"\r\n", ';', "a\tb;c\r\n"},
      {"TABs, as Unicode Text", "a\t\"b\tc\"\r\n", '\t', "a\tb\tc\r\n"},
      {"the columns picked, the headword second", "en,th,note\r\n", ',', "th\ten\r\n", Encoding::kUtf8, false, 2, 1},
      {"the columns picked, one skipped", "a,b,c\r\n", ',', "a\tc\r\n", Encoding::kUtf8, false, 1, 3},
      {"the headword's column, the cells after it", "x,a,b,c\r\n", ',', "a\tb; c\r\n", Encoding::kUtf8, false, 2, 0},
      {"a header line", "English,Thai\r\napple,x\r\n", ',', "apple\tx\r\n", Encoding::kUtf8, true},
      {"a byte order mark before quotes", "\xEF\xBB\xBF\"a,b\",c\r\n", ',', "\xEF\xBB\xBF" "a,b\tc\r\n"},
      {"bytes kept", "a,\"\xA1\xA2\"\r\n", ',', "a\t\xA1\xA2\r\n", Encoding::kTis620},
      {"a Ctrl-Z ends it", "a,b\r\n\x1A" "c,d\r\n", ',', "a\tb\r\n"},
      {"a Ctrl-Z ends it in a cell", "a,b,\x1A\r\nc,d\r\n", ',', "a\tb"},
      {"a Ctrl-Z ends it in a quoted cell", "a,\"b\x1A\",c\r\nd,e\r\n", ',', "a\tb"},
      {"a Ctrl-Z ends it in a cell left out", "a,b,\x1A\r\nc,d\r\n", ',', "a\tb", Encoding::kUtf8, false, 1, 2},
      {"a Ctrl-Z ends it before the headword", "t\x1A,h\r\nc,d\r\n", ',', "\tt", Encoding::kUtf8, false, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options csv = CsvOptions(c.encoding, c.header);
    csv.headword_column = c.headword;
    csv.translation_column = c.translation;
    Options lines;
    lines.encoding = c.encoding;
    const std::string expected = DataOf(c.lines, lines, '\t');
    EXPECT_EQ(DataOf(c.csv, csv, c.separator), expected);
    // In UTF-16, as spreadsheets save Unicode Text.
    if (c.encoding == Encoding::kUtf8) {
      csv.encoding = Encoding::kUtf16;
      EXPECT_EQ(DataOf(Utf16Of(c.csv.starts_with("\xEF\xBB\xBF") ? c.csv : "\xEF\xBB\xBF" + c.csv), csv, c.separator), expected) << "UTF-16";
    }
  }
}

// A fault of a CSV word list names the line and byte of the file: a record
// may take several lines of it, quotes and separators count, and so does a
// header line; the cells are those of the separator given, and of the
// columns given.
TEST(Csv, RefusalsNameTheLineAndByteOfTheFile) {
  struct Case {
    const char* name;
    std::string csv;
    Encoding encoding;
    bool header;
    std::string told;
    char separator = ',';
    unsigned headword = 1, translation = 0;
  };
  const std::vector<Case> cases = {
      {"after a record of two lines", "a,b\r\n\"two\r\nli\xC3\xA9\",z\r\n", Encoding::kUtf8, false,
       "line 3, byte 3: U+00E9, which TIS-620 cannot hold"},
      {"after doubled quotes", "ok,ok\r\n\"q\"\"x\",\xFF\r\n", Encoding::kUtf8, false, "line 2, byte 8: not UTF-8"},
      {"in a translation of several cells", "w,t1,,t\xC3\xA9\r\n", Encoding::kUtf8, false,
       "line 1, byte 8: U+00E9, which TIS-620 cannot hold"},
      {"after a header", "H,T\r\nok,\xC3\xA9\r\n", Encoding::kUtf8, true,
       "line 2, byte 4: U+00E9, which TIS-620 cannot hold"},
      {"a 0x00", std::string("a,b\r\nc,d\0e\r\n", 12), Encoding::kTis620, false,
       "Line 2 holds a 0x00 byte at byte 4 (a word list full of them is probably UTF-16: give --encoding=utf-16)"},
      {"UTF-16, after a record of two lines", Utf16Of("\xEF\xBB\xBF" "a,b\r\n\"x\r\ny\xC3\xA9\",z\r\n"), Encoding::kUtf16, false,
       "line 3, byte 3: U+00E9, which TIS-620 cannot hold"},
      {"a line too long", "a,b\r\n\"" + std::string(20000, 'x') + "\r\n" + std::string(20000, 'y') + "\",z\r\n",
       Encoding::kUtf8, false, "Line 2 has 40004 bytes, more than the 32765 a line may hold"},
      {"cells told apart by semicolons", "a;\"b,\r\nc\"\r\nd;\xFF\r\n", Encoding::kUtf8, false, "line 3, byte 3: not UTF-8",
       ';'},
      {"a TAB, the translation's cell first", "t\xC3\xA9\th\r\n", Encoding::kUtf8, false,
       "line 1, byte 2: U+00E9, which TIS-620 cannot hold", '\t', 2, 1},
      {"a code page, the translation's cell first", "bad\xDB;x\r\n", Encoding::kWindows874, false,
       "line 1, byte 4: not windows-874", ';', 2, 1},
      {"a 0x00 in a headword", std::string("a,b\r\nc\0d,e\r\n", 12), Encoding::kTis620, false,
       "Line 2 holds a 0x00 byte at byte 2 (a word list full of them is probably UTF-16: give --encoding=utf-16)"},
      {"a 0x00 in a headword with no translation", std::string("a,b\r\nc\0d\r\n", 10), Encoding::kTis620, false,
       "Line 2 holds a 0x00 byte at byte 2 (a word list full of them is probably UTF-16: give --encoding=utf-16)"},
      {"a 0x00 in a headword after its translation", std::string("e,c\0d\r\n", 8), Encoding::kTis620, false,
       "Line 1 holds a 0x00 byte at byte 4 (a word list full of them is probably UTF-16: give --encoding=utf-16)", ',',
       2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = CsvOptions(c.encoding, c.header);
    options.headword_column = c.headword;
    options.translation_column = c.translation;
    EXPECT_EQ(DataOf(c.csv, options, c.separator), "(refused) " + c.told);
  }
}

// A word list of lines whose lines begin with a quoted cell that holds the
// delimiter is converted as it is, with a warning that it looks like CSV;
// read as CSV it is not warned of.
TEST(Csv, AWordListThatLooksLikeItIsWarnedOf) {
  const std::string list = "\"a, b\",x\r\nplain,y\r\n\"c\"\"d\",z\r\n\"e,\"\"f\",w\r\n";
  const auto warnings = [&](Format format) {
    Options options;
    options.format = format;
    const Made m = ConvertInMemory(list, {"Cre8", "EnTh", "Dic", ',', options}, 5, 1 << 20);
    EXPECT_TRUE(m.ok);
    std::vector<std::string> told;
    for (const Diagnostic& d : m.heard.told)
      if (d.kind == Diagnostic::Kind::kWarning) told.push_back(d.text);
    return told;
  };
  EXPECT_EQ(warnings(Format::kLines),
            std::vector<std::string>{"warning: 2 of the 4 lines that are not empty begin with a quoted cell that holds "
                                     "the delimiter, as CSV does: give --format=csv"});
  EXPECT_EQ(warnings(Format::kCsv), std::vector<std::string>{});
}

// A header line is left out of a word list of lines too, and counted in
// the lines that messages name.
TEST(Csv, AHeaderLineIsLeftOutOfAnyWordList) {
  Options header;
  header.encoding = Encoding::kUtf8;
  header.header = true;
  Options plain;
  plain.encoding = Encoding::kUtf8;
  EXPECT_EQ(DataOf("English/Thai\r\na/b\r\n", header, '/'), DataOf("a/b\r\n", plain, '/'));
  EXPECT_EQ(DataOf("English/Thai\r\na/b\r\nc\xC3\xA9/d\r\n", header, '/'),
            "(refused) line 3, byte 2: U+00E9, which TIS-620 cannot hold");
}

}  // namespace
}  // namespace kivrat::test

namespace kivrat::test {
namespace {

// The lines that CSV `text` makes, by a plain model of its format: the
// records split whole, then their cells put together.
std::string ModelLines(const std::string& text, const csv::Layout& layout) {
  std::string out, cell;
  std::vector<std::string> cells;
  bool quoted = false, cell_start = true, any = false;
  const auto end_record = [&](bool line_end) {
    cells.push_back(cell);
    cell.clear();
    std::string head = layout.headword <= cells.size() ? cells[layout.headword - 1] : "";
    std::string translation;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const bool wanted = layout.translation == 0 ? i + 1 > layout.headword : i + 1 == layout.translation;
      if (!wanted || cells[i].empty()) continue;
      if (!translation.empty()) translation += "; ";
      translation += cells[i];
    }
    out += head;
    if (!translation.empty()) out += '\0' + translation;
    if (line_end) out += '\n';
    cells.clear();
    cell_start = true;
    any = false;
  };
  std::size_t i = 0;
  if (text.starts_with("\xEF\xBB\xBF")) {
    out += "\xEF\xBB\xBF";
    i = 3;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') continue;
    any = true;
    if (quoted) {
      if (c != '"') {
        cell += c == '\n' ? std::string("; ") : std::string(1, c);
        continue;
      }
      std::size_t j = i + 1;
      while (j < text.size() && text[j] == '\r') ++j;  // CR bytes are no bytes at all
      if (j < text.size() && text[j] == '"') {
        cell += '"';
        i = j;
      } else {
        quoted = false;
      }
      continue;
    }
    if (cell_start && c == '"') {
      quoted = true;
      cell_start = false;
      continue;
    }
    cell_start = false;
    if (c == static_cast<char>(layout.separator)) {
      cells.push_back(cell);
      cell.clear();
      cell_start = true;
    } else if (c == '\n') {
      end_record(true);
    } else {
      cell += c;
    }
  }
  if (any || !cells.empty()) end_record(false);
  return out;
}

// CSV text at random, in pieces of random sizes, makes the lines that the
// model makes, and never more bytes than Room() says.
TEST(Csv, MakesTheLinesOfAPlainModelInPiecesOfAnySize) {
  std::mt19937 rng(7);
  const std::string alphabet[] = {"a", "b", ",", ";", "\"", "\"\"", "\n", "\r\n", "\r", "\xC3\xA9", " "};
  const csv::Layout layouts[] = {{',', 1, 0}, {',', 2, 1}, {',', 1, 3}, {',', 3, 0}, {';', 1, 0}};
  for (std::size_t round = 0; round < 3000; ++round) {
    std::string text = rng() % 8 == 0 ? "\xEF\xBB\xBF" : "";
    const std::size_t words = rng() % 40;
    for (std::size_t w = 0; w < words; ++w) text += alphabet[rng() % std::size(alphabet)];
    const csv::Layout& layout = layouts[round % std::size(layouts)];
    csv::Transcoder transcoder(layout);
    std::string made;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 7, text.size() - at);
      std::vector<std::uint8_t> out(csv::Transcoder::Room(n));
      const std::size_t m = transcoder.Transcode(reinterpret_cast<const std::uint8_t*>(text.data() + at), n, out.data());
      ASSERT_LE(m, out.size());
      made.append(reinterpret_cast<const char*>(out.data()), m);
      at += n;
    }
    std::vector<std::uint8_t> out(csv::Transcoder::Room(0));
    made.append(reinterpret_cast<const char*>(out.data()), transcoder.Finish(out.data()));
    ASSERT_EQ(made, ModelLines(text, layout)) << testing::PrintToString(text) << " " << layout.headword << ","
                                              << layout.translation;
  }
}

}  // namespace
}  // namespace kivrat::test
