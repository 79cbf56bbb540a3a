// The conversion core on its own: a word list from memory into databases
// in memory gives what the command line writes, whatever the sizes of the
// pieces; what it tells comes as diagnostics with their line and byte; and
// a refused word list makes no entry file.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/convert.h"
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
  StringSink data, catalog;
  m.ok = WriteEntries(source, conversion, entries, m.heard) && WriteData(entries.file, conversion, data, m.heard);
  if (m.ok) WriteCatalog(conversion, catalog);
  m.data = data.bytes;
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
