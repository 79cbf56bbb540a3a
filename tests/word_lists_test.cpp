// Word lists as people have them: UTF-8 with Thai, without a final line end,
// UTF-16 as spreadsheets save it, catalogs with characters that TIS-620
// cannot hold, a delimiter that few lines hold; checking a word list before
// converting it, and the options of the command line. Real conversions by
// the kivrat binary, each in a fresh folder.

#include <iconv.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "core/options.h"
#include "core/pdb_format.h"
#include "platform/env.h"
#include "test_util.h"
#include "cli/steps.h"
#include "core/text.h"
#include "core/tis620.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using test::LeaveOlderOutputs;
using test::ListDir;
using test::OlderOutputsUntouched;
using test::ReadFile;
using test::RunKivrat;
using test::RunResult;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

using test::kArgs;
const std::string kBlank = "                    \r";

// `text` from one character set to another, by the C library's iconv; ""
// and false when it cannot be converted whole.
bool Iconv(const std::string& text, const char* from, const char* to, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* put = out.data();
  std::size_t out_left = out.size();
  const std::size_t r = iconv(cd, &in, &in_left, &put, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return r != static_cast<std::size_t>(-1) && in_left == 0;
}

std::string Tis620(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(Iconv(utf8, "UTF-8", "TIS-620", out)) << utf8;
  return out;
}

// UTF-8 text in UTF-16, little-endian without a byte order mark unless the
// text begins with one (U+FEFF), or big-endian.
std::string Utf16Of(const std::string& utf8, bool big_endian = false) {
  std::string out;
  EXPECT_TRUE(Iconv(utf8, "UTF-8", big_endian ? "UTF-16BE" : "UTF-16LE", out)) << utf8;
  return out;
}

// The files a conversion leaves, by name, with their bytes: of the kivrat
// binary, or of a run in this process with `sizes`.
std::map<std::string, std::string> Convert(const std::string& words, const std::vector<std::string>& args,
                                           RunResult* result = nullptr, const Options* sizes = nullptr) {
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  const RunResult r = sizes != nullptr ? test::RunInProcess(dir.path(), args, *sizes) : RunKivrat(dir.path(), args);
  if (result != nullptr) *result = r;
  std::map<std::string, std::string> files;
  for (const std::string& name : ListDir(dir.path()))
    if (name != "words.txt") files[name] = ReadFile(dir / name);
  return files;
}

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& args = kArgs) {
  options.insert(options.end(), args.begin(), args.end());
  return options;
}

// The table of TIS-620 is iconv's, for every code point of the Basic
// Multilingual Plane and every byte.
TEST(Tis620, TableIsTheOneIconvHas) {
  iconv_t to = iconv_open("TIS-620", "UTF-32LE");
  ASSERT_NE(to, reinterpret_cast<iconv_t>(-1));
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8 & 0xFF), 0, 0};
    char out[8];
    char* pin = in;
    char* pout = out;
    std::size_t in_left = 4, out_left = sizeof out;
    iconv(to, nullptr, nullptr, nullptr, nullptr);
    const bool held = iconv(to, &pin, &in_left, &pout, &out_left) != static_cast<std::size_t>(-1);
    const int expected = held && out_left == sizeof out - 1 ? static_cast<unsigned char>(out[0]) : -1;
    ASSERT_EQ(tis620::FromCodePoint(c), expected) << tis620::CodePointName(c);
    if (expected >= 0) {
      ASSERT_EQ(tis620::ToCodePoint(static_cast<std::uint8_t>(expected)), static_cast<long>(c));
    }
  }
  iconv_close(to);
  int characters = 0;
  for (int b = 0; b < 256; ++b) characters += tis620::ToCodePoint(static_cast<std::uint8_t>(b)) >= 0;
  EXPECT_EQ(characters, 128 + 58 + 29);
}

// The fast decoder of whole lines gives what its plain twin gives, bytes and
// faults, for every mix of the bytes that matter.
TEST(Tis620, DecodeLineAgreesWithThePlainDecoder) {
  const std::uint8_t alphabet[] = {'a', '/', 0xE0, 0xB8, 0xB9, 0x81, 0xA1, 0x9B, 0x9C, 0xBF, 0xC3, 0xA7,
                                   0xF0, 0x9F, 0x98, 0x80, 0xFF, 0xC0, 0xED, 0xA0};
  std::mt19937 rng(3);
  for (int k = 0; k < 200'000; ++k) {
    std::vector<std::uint8_t> in(rng() % 24);
    for (auto& b : in) b = alphabet[rng() % std::size(alphabet)];
    // Thai letters, whole, most of the time.
    for (std::size_t i = 0; i + 3 <= in.size(); i += 3)
      if (rng() % 2 == 0) in[i] = 0xE0, in[i + 1] = 0xB8, in[i + 2] = static_cast<std::uint8_t>(0x81 + rng() % 0x3A);
    std::vector<std::uint8_t> fast(in.size() + 1), plain(in.size() + 1);
    tis620::Utf8Decoder fast_fault, plain_fault;
    const std::size_t n = tis620::DecodeLine(in, fast.data(), fast_fault);
    const std::size_t m = plain_fault.Decode(in, plain.data());
    plain_fault.Finish();
    ASSERT_EQ(fast_fault.fault(), plain_fault.fault()) << test::Hex(std::string(in.begin(), in.end()));
    if (plain_fault.fault() != tis620::Utf8Decoder::Fault::kNone) {
      ASSERT_EQ(fast_fault.fault_at(), plain_fault.fault_at());
      ASSERT_EQ(fast_fault.character(), plain_fault.character());
      continue;
    }
    ASSERT_EQ(n, m);
    ASSERT_TRUE(std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(n), plain.begin()));
  }
}

// A UTF-8 word list of many read windows, its Thai lines crossing them,
// gives the entries of the same words in TIS-620, with any sizes; and so
// does the same word list in UTF-16.
TEST(Utf8, ConvertsAsItsTis620WithAnySizes) {
  std::string utf8;
  std::mt19937 rng(11);
  for (int i = 0; i < 3000; ++i) {
    std::string line = "w";  // appended, not joined by +, which GCC 12 warns of at -O3
    line += std::to_string(i);
    for (auto k = rng() % 40; k > 0; --k) {
      std::string c;
      tis620::AppendUtf8(static_cast<char32_t>(rng() % 3 == 0 ? 'a' + rng() % 26 : 0x0E01 + rng() % 0x3A), c);
      line += c;
    }
    if (rng() % 10 != 0) line += "/ธนาคาร";
    utf8 += line + (rng() % 5 == 0 ? "\n" : "\r\n");
  }
  if (rng() % 2 == 0) utf8.pop_back();
  const std::string tis = Tis620(utf8);
  const auto entries = [](const std::string& words, const Options& options) {
    const test::FreshFolder folder({{"words.txt", words}});
    return folder.Run([&] {
    FileId entry;
    return CreateQelTemp("words.txt", '/', entry, options);
  }).ok ? ReadFile("QelTemp.txt")
                                                                                  : "<refused>";
  };
  const std::string expected = entries(tis, Options());
  ASSERT_NE(expected, "<refused>");
  for (Options sizes : {Options(), test::SmallSizes()}) {
    sizes.encoding = Encoding::kUtf8;
    EXPECT_TRUE(entries("\xEF\xBB\xBF" + utf8, sizes) == expected) << sizes.read_window;
    sizes.encoding = Encoding::kUtf16;
    EXPECT_TRUE(entries(Utf16Of("\uFEFF" + utf8, true), sizes) == expected) << sizes.read_window;
  }
}

// The bytes after the last line end are the last line, converted and
// counted like every other: the databases are those of the same word list
// with a final line end.
TEST(LastLine, NeedsNoLineEnd) {
  struct Case {
    std::string words, ended;
  };
  for (const Case& c : {Case{"bank/bonk\r\ncat/chat", "bank/bonk\r\ncat/chat\r\n"}, Case{"only/line", "only/line\r\n"},
                        Case{"a/b\nc", "a/b\nc\n"}, Case{"a/b\r\nc\r", "a/b\r\nc\r\n"},
                        Case{"a/b\r\nc\x1A" "d/e\r\n", "a/b\r\nc\r\n"}, Case{"a/b\r\n\r\r", "a/b\r\n"},
                        Case{"a/b\r\n\x1A" "c", "a/b\r\n"}}) {
    SCOPED_TRACE(test::Hex(c.words));
    RunResult r, e;
    const auto got = Convert(c.words, kArgs, &r);
    const auto expected = Convert(c.ended, kArgs, &e);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, e.out);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.size(), 2u);
  }
}

// With --encoding=utf-8 a UTF-8 word list is stored as TIS-620: the
// databases are those of the same entries written in TIS-620, and a title
// beyond ASCII names the files in UTF-8 and the databases in TIS-620.
TEST(Utf8, IsStoredAsTis620) {
  struct Case {
    const char* name;
    std::string words;  // in UTF-8
    std::string title;
    std::string delimiter;
  };
  const std::string thai = "bank/ธนาคาร/ฝั่งแม่น้ำ\r\ncat/แมว\r\nเรียน/study\r\n";
  const std::vector<Case> cases = {
      {"Thai entries", thai, "MyDictionary", "/"},
      {"a byte order mark first", "\xEF\xBB\xBF" + thai, "MyDictionary", "/"},
      {"ASCII only", "apple/A1/A2\r\nboy/B\r\ncat\r\n", "MyDictionary", "/"},
      {"LF alone, no final line end", "ปลา/fish\nน้ำ/water", "MyDictionary", "/"},
      {"a Thai delimiter", "ไก่ฯchickenฯhen\r\nไข่ฯegg\r\n", "MyDictionary", "ฯ"},
      {"a Thai title", thai, "พจนานุกรม", "/"},
      {"a title of 26 Thai letters", thai, "กขขขขขขขขขขขขขขขขขขขขขขขขข", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string words = c.words;
    if (words.starts_with("\xEF\xBB\xBF")) words.erase(0, 3);
    const std::string title = Tis620(c.title);
    RunResult r;
    const auto got = Convert(c.words, With({"--encoding=utf-8"}, {"words.txt", "Your", "EnTh", c.title, c.delimiter}), &r);
    const auto expected = Convert(Tis620(words), {"words.txt", "Your", "EnTh", title, Tis620(c.delimiter)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(c.title + ".pdb"), expected.at(title + ".pdb"));
    EXPECT_EQ(got.at(c.title + "_EnTh.pdb"), expected.at(title + "_EnTh.pdb"));
  }
}

// CR bytes before the byte order mark or inside it are dropped as every CR
// is: with --encoding=utf-8 the mark is no part of the first line, a check
// finds nothing wrong, and a word list taken as it is keeps the mark and
// gets the warning of one without CR bytes. Read windows of one and two
// bytes cut the mark.
TEST(Utf8, CrBytesAroundTheByteOrderMarkAreDropped) {
  const std::string mark = "\xEF\xBB\xBF";
  const auto warning = "kivrat: warning: the word list looks like UTF-8 (line 1); its bytes are kept; give "
                       "--encoding=utf-8 to store Thai as TIS-620\n"s;
  const auto expected = Convert("a/b\r\n", With({"--encoding=utf-8"}));
  const auto kept = Convert(mark + "a/b\r\n", kArgs);
  RunResult check;
  Convert("a/b\r\n", With({"--check", "--encoding=utf-8"}), &check);
  for (const std::string& words : {mark + "a/b\r\n", "\r" + mark + "a/b\r\n", "\xEF\r\xBB\xBF" "a/b\r\n"s,
                                  "\xEF\xBB\r\xBF" "a/b\r\n"s, "\r\r\xEF\r\xBB\r\xBF\r" "a/b\r\n"s}) {
    SCOPED_TRACE(test::Hex(words));
    for (const std::size_t window : {InputFile::kDefaultWindow, std::size_t{1}, std::size_t{2}}) {
      SCOPED_TRACE("windows of " + std::to_string(window));
      Options sizes;
      sizes.read_window = window;
      for (const bool utf8 : {true, false}) {
        TempDir dir;
        WriteFile(dir / "words.txt", words);
        const RunResult r = test::RunInProcess(dir.path(), utf8 ? With({"--encoding=utf-8"}) : kArgs, sizes);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, utf8 ? "" : warning);
        const auto& files = utf8 ? expected : kept;
        for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(dir / name), bytes) << name;
      }
      TempDir dir;
      WriteFile(dir / "words.txt", words);
      const RunResult r = test::RunInProcess(dir.path(), With({"--check", "--encoding=utf-8"}), sizes);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, check.out);
      EXPECT_EQ(r.err, "");
    }
  }
}

// A word list refused, or a command line: how it ends, and that it touches
// no file.
struct Refusal {
  const char* name;
  std::string words;
  std::vector<std::string> args;
  int status;
  std::string out;  // what standard output ends with
  std::string err;
};

void ExpectRefused(const Refusal& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  WriteFile(dir / "words.txt", c.words);
  LeaveOlderOutputs(dir);
  const RunResult r = RunKivrat(dir.path(), c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(ListDir(dir.path()), (Names{"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "words.txt"}));
  EXPECT_TRUE(OlderOutputsUntouched(dir));
}

// What TIS-620 cannot hold refuses the word list before any file is
// touched, naming the line, the byte in it and the character; the same in
// the title or the delimiter is a faulty command line.
TEST(Utf8, RefusesWhatTis620CannotHold) {
  const std::vector<std::string> utf8 = With({"--encoding=utf-8"});
  const auto titled = [](std::string title) {
    return With({"--encoding=utf-8"}, {"words.txt", "Your", "EnTh", title, "/"});
  };
  std::string long_title;  // 27 Thai letters, 81 bytes of UTF-8
  for (int i = 0; i < 27; ++i) long_title += "ข";
  const std::vector<Refusal> cases = {
      {"a Latin letter", "a/b\r\nça/va\r\n", utf8, 1, "", "kivrat: line 2, byte 1: U+00E7, which TIS-620 cannot hold\n"},
      {"an emoji", "cat/แมว 😺\r\n", utf8, 1, "", "kivrat: line 1, byte 15: U+1F63A, which TIS-620 cannot hold\n"},
      {"a byte that is no character anywhere", "ab/\x81\r\n", utf8, 1, "", "kivrat: line 1, byte 4: not UTF-8\n"},
      {"a byte that is not UTF-8, but a letter of Western Windows", "ab/\xFF\r\n", utf8, 1, "",
       "kivrat: line 1, byte 4: not UTF-8; its bytes read as Windows code page 1252 (Western): give "
       "--encoding=windows-1252\n"},
      {"TIS-620 given as UTF-8", "ab/\xB8\xB9\xD2\r\n", utf8, 1, "",
       "kivrat: line 1, byte 4: not UTF-8; its bytes read as Windows code page 874 (Thai): give --encoding=cp874\n"},
      {"Thai Windows given as UTF-8, UTF-8 after it", "ab/\xB8\xB9 \x93\xA1\xB9\x94\r\nok/ดี\r\n", utf8, 1, "",
       "kivrat: line 1, byte 4: not UTF-8; its bytes read as Windows code page 874 (Thai): give --encoding=cp874\n"},
      {"UTF-8 with one broken character", "ok/ดี\r\nok/ดี\r\nab/\xB8\r\n", utf8, 1, "",
       "kivrat: line 3, byte 4: not UTF-8\n"},
      {"a character cut short", "ok/ok\nab/\xE0\xB8", utf8, 1, "", "kivrat: line 2, byte 4: not UTF-8\n"},
      {"an overlong form", "ab/\xC0\xAF\r\n", utf8, 1, "",
       "kivrat: line 1, byte 4: not UTF-8; its bytes read as Windows code page 874 (Thai): give --encoding=cp874\n"},
      {"a Latin letter in the title", "a/b\r\n", titled("Tést"), 2,
       "Title error: the title holds U+00E9, which TIS-620 cannot hold\n", ""},
      {"a title of 27 Thai letters", "a/b\r\n", titled(long_title), 2,
       "Title error: the title has 27 bytes, at most 26 fit the database name\n", ""},
      {"a Latin delimiter", "a/b\r\n", With({"--encoding=utf-8"}, {"words.txt", "Your", "EnTh", "MyDictionary", "é"}), 2,
       test::kUsage, "kivrat: the delimiter must be one character that TIS-620 holds: \"é\"\n"},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// With --encoding=utf-16 a UTF-16 word list, little- or big-endian, with
// its byte order mark or without one, gives the databases and the check of
// the same word list in UTF-8: Excel's "Unicode Text" among them, TABs
// between its columns.
TEST(Utf16, IsStoredAsTheSameUtf8Is) {
  const std::string thai = "bank/ธนาคาร/ฝั่งแม่น้ำ\r\ncat/แมว\r\nเรียน/study\r\n";
  const std::string sheet = "bank\tธนาคาร\tฝั่งแม่น้ำ\r\ncat\tแมว\r\n\"a, b\"\t\"x\"\r\n";
  struct Case {
    const char* name;
    std::string utf16;
    std::string utf8;  // the same word list
    std::string delimiter = "/";
    std::string title = "MyDictionary";
  };
  const std::vector<Case> cases = {
      {"little-endian with its mark", Utf16Of("\uFEFF" + thai), thai},
      {"big-endian with its mark", Utf16Of("\uFEFF" + thai, true), thai},
      {"little-endian without a mark", Utf16Of(thai), thai},
      {"Excel's Unicode Text, a Thai title", Utf16Of("\uFEFF" + sheet), sheet, "\\t", "พจนานุกรม"},
      {"a Ctrl-Z ends it", Utf16Of("\uFEFFa/b\r\n\x1A" "c/d\r\n"), "a/b\r\n"},
      {"no final line end, LF alone", Utf16Of("a/b\nc/d"), "a/b\nc/d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> args = {"words.txt", "Your", "EnTh", c.title, c.delimiter};
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--check"}}) {
      RunResult r, e;
      const auto got = Convert(c.utf16, With(With(options, {"--encoding=utf-16"}), args), &r);
      const auto expected = Convert(c.utf8, With(With(options, {"--encoding=utf-8"}), args), &e);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, e.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(got, expected);
      EXPECT_EQ(got.size(), options.empty() ? 2u : 0u);
    }
  }
}

// A UTF-16 word list is refused as a UTF-8 one is, the byte in the line
// counted in bytes of the word list; and one that begins with the byte order
// mark of UTF-16 is refused when it is read as UTF-8 or as bytes, by a
// conversion and by a check, with the hint to --encoding=utf-16.
TEST(Utf16, RefusalsNameTheBytesOfTheWordList) {
  const std::vector<std::string> utf16 = With({"--encoding=utf-16"});
  const std::string mark = "kivrat: the word list begins with FF FE, the byte order mark of UTF-16: give "
                           "--encoding=utf-16\n";
  const std::vector<Refusal> cases = {
      {"a Latin letter", Utf16Of("\uFEFFa/b\r\nça/va\r\n"), utf16, 1, "",
       "kivrat: line 2, byte 1: U+00E7, which TIS-620 cannot hold\n"},
      {"an emoji after Thai", Utf16Of("cat/แมว 😺\r\n"), utf16, 1, "",
       "kivrat: line 1, byte 17: U+1F63A, which TIS-620 cannot hold\n"},
      {"a surrogate without its pair", Utf16Of("ab/") + "\x00\xD8"s + Utf16Of("x\r\n"), utf16, 1, "",
       "kivrat: line 1, byte 7: not UTF-16\n"},
      {"a byte left over", Utf16Of("a/b\r\n") + "c", utf16, 1, "", "kivrat: line 2, byte 1: not UTF-16\n"},
      {"a U+0000", Utf16Of("a/b\r\nc\0d/e\r\n"s), utf16, 1, "Line 2 holds a 0x00 byte at byte 3\n", ""},
      {"its mark, read as bytes", Utf16Of("\uFEFFa/b\r\n"), kArgs, 1, "", mark},
      {"its mark, read as UTF-8", Utf16Of("\uFEFFa/b\r\n"), With({"--encoding=utf-8"}), 1, "", mark},
      {"its mark, checked", Utf16Of("\uFEFFa/b\r\n"), With({"--check"}), 1, "", mark},
      {"its big-endian mark", Utf16Of("\uFEFFa/b\r\n", true), kArgs, 1, "",
       "kivrat: the word list begins with FE FF, the byte order mark of UTF-16: give --encoding=utf-16\n"},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// A word list in a Windows code page is stored as the same list in UTF-8
// is, by a conversion and by a check: Thai Windows' TIS-620 with its quotes,
// dashes and ellipsis at 0x80-0x9F, and Western Windows' letters.
TEST(CodePages, AreStoredAsTheSameUtf8Is) {
  struct Case {
    const char* name;
    const char* encoding;
    std::string utf8;  // the word list, before iconv makes it the code page's
    const char* code_page;
      std::vector<std::string> more = {};
  };
  const std::vector<Case> cases = {
      {"Thai Windows", "--encoding=cp874", "bank/ธนาคาร ฝั่งแม่น้ำ\r\ncat/แมว\r\n", "CP874"},
      {"Thai Windows, spelt as windows-874", "--encoding=Windows-874", "เรียน/study\r\n", "CP874"},
      {"Thai Windows, its quotes replaced", "--encoding=cp874", "“quote”/คำ…\r\nA–B/ข\r\n", "CP874",
       {"--unmappable=replace"}},
      {"Western Windows, replaced", "--encoding=windows-1252", "café/coffee\r\nnaïve/x\r\n", "CP1252",
       {"--unmappable=replace"}},
      {"Western Windows, left out", "--encoding=cp1252", "café/x\r\ncat/y\r\n", "CP1252",
       {"--unmappable=skip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes;
    ASSERT_TRUE(Iconv(c.utf8, "UTF-8", c.code_page, bytes));
    const std::string& utf8 = c.utf8;
    const std::vector<std::string> args = {"words.txt", "Your", "EnTh", "MyDictionary", "/"};
    for (const std::vector<std::string>& check : {std::vector<std::string>{}, {"--check"}}) {
      RunResult r, e;
      const auto got = Convert(bytes, With(With(With(check, {c.encoding}), c.more), args), &r);
      const auto expected = Convert(utf8, With(With(With(check, {"--encoding=utf-8"}), c.more), args), &e);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, e.out);
      EXPECT_EQ(r.err, e.err);
      EXPECT_EQ(got, expected);
      EXPECT_EQ(got.size(), check.empty() ? 2u : 0u);
    }
  }
}

// A word list in a code page is refused as a UTF-8 one is, the byte counted
// in bytes of the word list; a byte that the code page leaves undefined is
// named with the code page.
TEST(CodePages, RefusalsNameTheBytesOfTheWordList) {
  const std::vector<Refusal> cases = {
      {"a quote of Thai Windows", "ab/\x93x\x94\r\n", With({"--encoding=cp874"}), 1, "",
       "kivrat: line 1, byte 4: U+201C, which TIS-620 cannot hold\n"},
      {"after Thai", "a/b\r\n\xA1\xA2/\x80\r\n", With({"--encoding=cp874"}), 1, "",
       "kivrat: line 2, byte 4: U+20AC, which TIS-620 cannot hold\n"},
      {"a byte that Thai Windows leaves undefined", "a/b\r\ncd\xDB\r\n", With({"--encoding=cp874"}), 1, "",
       "kivrat: line 2, byte 3: not windows-874\n"},
      {"a byte that Western Windows leaves undefined", "\xE9\x81/b\r\n", With({"--encoding=cp1252", "--unmappable=replace"}),
       1, "", "kivrat: line 1, byte 2: not windows-1252\n"},
      {"a 0x00", "a/b\r\nc\0d/e\r\n"s, With({"--encoding=cp874"}), 1,
       "Line 2 holds a 0x00 byte at byte 2 (a word list full of them is probably UTF-16: give --encoding=utf-16)\n", ""},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// A word list taken byte for byte, with no --encoding given, that holds a
// byte TIS-620 lacks, as text that Windows saves as "ANSI" does, is warned
// of: the first line that holds one, and the code page its bytes read as.
// --encoding=tis-620 given keeps it quiet, and so does UTF-8, which has a
// warning of its own.
TEST(CodePages, AWordListThatLooksLikeOneIsKeptWithAWarning) {
  const auto warning = [](int line, const char* byte, bool western) {
    return "kivrat: warning: line " + std::to_string(line) + " holds the byte " + byte +
           ", which is no character of TIS-620: the word list looks like text that Windows saved as \"ANSI\"; give " +
           (western ? "--encoding=windows-1252 (or cp874 for a Thai list)"
                    : "--encoding=cp874 (or windows-1252 for a Western list)") +
           ", or --encoding=tis-620 to keep its bytes as they are\n";
  };
  struct Case {
    const char* name;
    std::string words;
    std::vector<std::string> options;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"Thai Windows' quotes", "cat/\xE1\xC1\xC7\r\n\x93ok\x94/\xB4\xD5\r\n", {}, warning(2, "0x93", false)},
      {"Western Windows' letters", "caf\xE9/coffee\r\nna\xEFve/x\r\nd\xFCrr/y\r\n", {}, warning(3, "0xFC", true)},
      // Code page 874 leaves it out too.
      {"a byte that TIS-620 leaves out among Thai", "a/\xA1\xDB\xA2\r\n", {}, warning(1, "0xDB", true)},
      {"given as TIS-620", "cat/\xE1\xC1\xC7\r\n\x93ok\x94/\xB4\xD5\r\n", {"--encoding=tis-620"}, ""},
      {"TIS-620 alone", "cat/\xE1\xC1\xC7\r\n", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::vector<std::string>& check : {std::vector<std::string>{}, {"--check"}}) {
      RunResult r;
      const auto files = Convert(c.words, With(With(check, c.options)), &r);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(files.size(), check.empty() ? 2u : 0u);
    }
  }
}

// A spreadsheet's word list, as LibreOffice saves it, gives with
// --format=csv the databases of the same entries written by hand as a TAB
// list: "CSV UTF-8" with commas, "Unicode Text" in UTF-16 with TABs, each
// with quoted cells, doubled quotes, a line break in a cell and a header
// row; a check says the same, and a refusal names the line of the file.
TEST(Spreadsheets, CsvGivesTheEntriesOfItsCells) {
  const std::string sheet = "English,Thai,Note\r\n"
                            "\"filename \"\"%s\"\" is not absolute\",ชื่อแฟ้ม,\r\n"
                            "\"bank, river\",ฝั่ง,\"two\r\nlines\"\r\n"
                            "cat,แมว,\r\n";
  const std::string by_hand = "filename \"%s\" is not absolute\tชื่อแฟ้ม\r\n"
                              "bank, river\tฝั่ง; two; lines\r\n"
                              "cat\tแมว\r\n";
  std::string unicode_text;  // the same cells between TABs, as Excel's and LibreOffice's Unicode Text
  {
    bool quoted = false;
    for (const char c : sheet) {
      if (c == '"') quoted = !quoted;
      unicode_text += c == ',' && !quoted ? '\t' : c;
    }
  }
  const std::vector<std::string> hand_args = {"--encoding=utf-8", "words.txt", "Your", "EnTh", "MyDictionary", "\\t"};
  struct Case {
    const char* name;
    std::string words;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {"CSV UTF-8", sheet, {"--format=csv", "--header", "--encoding=utf-8", "words.txt", "Your", "EnTh", "MyDictionary", ","}},
      {"Unicode Text", Utf16Of("\uFEFF" + unicode_text),
       {"--format", "csv", "--header", "--encoding", "utf-16", "words.txt", "Your", "EnTh", "MyDictionary", "\\t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool check : {false, true}) {
      std::vector<std::string> args = c.args, expected_args = hand_args;
      if (check) args.insert(args.begin(), "--check"), expected_args.insert(expected_args.begin(), "--check");
      RunResult r, e;
      const auto got = Convert(c.words, args, &r);
      const auto expected = Convert(by_hand, expected_args, &e);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, e.out);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(got, expected);
      EXPECT_EQ(got.size(), check ? 0u : 2u);
    }
  }
  // Line 5 of the file, in the record that began on line 4.
  ExpectRefused({"a character TIS-620 cannot hold in a cell of two lines",
                 "a,b\r\n\"x\",y\r\nc,d\r\n\"two\r\nlin\xC3\xA9\",z\r\n",
                 {"--format=csv", "--encoding=utf-8", "words.txt", "Your", "EnTh", "MyDictionary", ","}, 1, "",
                 "kivrat: line 5, byte 4: U+00E9, which TIS-620 cannot hold\n"});
}

// --unmappable=replace stores each character that TIS-620 cannot hold as
// ASCII, and skip leaves out each line that holds one: the databases are
// those of the word list so changed by hand, and one line on standard error
// says what was done; a check says the same. The title is never replaced.
// A pronunciation in the phonetic alphabet, as FreeDict's word lists give
// it, is stored as readable ASCII.
TEST(Unmappable, ReplacesOrLeavesOutWhatTis620CannotHold) {
  const std::string words = "“Hello”/สวัสดี\r\ncafé/กาแฟ\r\nok/ดี\r\nA–Z/…\r\n";
  const std::string replaced = "\"Hello\"/สวัสดี\r\ncafe/กาแฟ\r\nok/ดี\r\nA-Z/...\r\n";
  const std::string replace_message =
      "kivrat: 5 characters that TIS-620 cannot hold were replaced, on 3 lines; the first on line 1\n";
  const std::string skip_message =
      "kivrat: 3 lines that hold a character TIS-620 cannot hold were left out: lines 1, 2, 4\n";
  struct Case {
    const char* name;
    std::string words;
    std::vector<std::string> options;
    std::string same_as;  // the UTF-8 word list that gives the same databases
    std::string err;
    std::vector<std::string> args = kArgs;
  };
  const std::vector<Case> cases = {
      {"replaced", words, {"--encoding=utf-8", "--unmappable=replace"}, replaced, replace_message},
      {"replaced in UTF-16", Utf16Of("\uFEFF" + words), {"--encoding=utf-16", "--unmappable=replace"}, replaced,
       replace_message},
      {"left out", words, {"--encoding=utf-8", "--unmappable=skip"}, "ok/ดี\r\n", skip_message},
      {"left out in big-endian UTF-16", Utf16Of("\uFEFF" + words, true), {"--encoding=utf-16", "--unmappable=SKIP"}, "ok/ดี\r\n",
       skip_message},
      {"refused, as without the option", "ok/ดี\r\n", {"--encoding=utf-8", "--unmappable=refuse"}, "ok/ดี\r\n", ""},
      {"a replacement longer than its character", "ß/æ\r\n", {"--encoding=utf-8", "--unmappable=replace"},
       "ss/ae\r\n", "kivrat: 2 characters that TIS-620 cannot hold were replaced, on line 1\n"},
      {"a pronunciation in the phonetic alphabet", "water /ˈwɔːtə/\tน้ำ\r\nok\tดี\r\n",
       {"--encoding=utf-8", "--unmappable=replace"}, "water /'wo:te/\tน้ำ\r\nok\tดี\r\n",
       "kivrat: 4 characters that TIS-620 cannot hold were replaced, on line 1\n",
       {"words.txt", "Your", "EnTh", "MyDictionary", "\\t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool check : {false, true}) {
      RunResult r, e;
      const auto got = Convert(c.words, With(check ? With({"--check"}, c.options) : c.options, c.args), &r);
      const auto expected = Convert(c.same_as,
                                    With(check ? std::vector<std::string>{"--check", "--encoding=utf-8"}
                                               : std::vector<std::string>{"--encoding=utf-8"},
                                         c.args),
                                    &e);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, e.out);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(got, expected);
    }
  }
}

// What --unmappable does not change: a fault of another kind refuses the
// word list, named by its line in the word list, lines left out counted; a
// word list all of whose lines are left out is refused for that; the title
// is never replaced.
TEST(Unmappable, RefusalsStay) {
  const std::vector<std::string> skip = With({"--encoding=utf-8", "--unmappable=skip"});
  const std::vector<std::string> replace = With({"--encoding=utf-8", "--unmappable=replace"});
  const std::vector<Refusal> cases = {
      {"a line left out before a fault", "ça/va\r\nok/ok\r\nab/\xFF\r\n", skip, 1, "",
       "kivrat: line 3, byte 4: not UTF-8\n"},
      {"a line that holds a fault too", "ok/ok\r\nça/\xFF\r\n", skip, 1, "", "kivrat: line 2, byte 5: not UTF-8\n"},
      {"a line too long after its replacements", std::string(32764, 'x') + "/ß\r\n", replace, 1,
       "Line 1 has 32767 bytes, more than the 32765 a line may hold\n", ""},
      {"every line left out", "ça/va\r\n×\r\n", skip, 1, "",
       "kivrat: 2 lines that hold a character TIS-620 cannot hold were left out: lines 1, 2\n"
       "kivrat: every line of the word list was left out: nothing to convert\n"},
      {"the title", "a/b\r\n", With({"--encoding=utf-8", "--unmappable=replace"}, {"words.txt", "Your", "EnTh", "Café", "/"}),
       2, "Title error: the title holds U+00E9, which TIS-620 cannot hold\n", ""},
  };
  for (const Refusal& c : cases) ExpectRefused(c);
}

// A character of each kind at each byte around a place where the reader
// takes line 2 apart: the edge of a piece that a line read span by span is
// decoded in, as the real sizes have it, and the edges of small read
// windows. Each stands in a word list of three lines, in UTF-8 and in
// UTF-16 of both byte orders, converted and checked with each
// --unmappable; the outcome is that of the same entries given in TIS-620
// with the character as it is stored, or else the one refusal that names
// line 2 and the byte of the word list where the character begins.
struct Edge {
  const char* name;
  std::optional<std::size_t> window;  // bytes read at a time, in a run in this process; none: the kivrat binary
  // The character stands at each byte of line 2 (CR bytes left out) from 4
  // before `at` to 1 after it; `length` bytes of the line are not the
  // character.
  std::size_t at;
  std::size_t length;
  // Line 2 begins with a CR, which is dropped: such a line is read span by
  // span, the first span beginning at the byte after the CR.
  bool lone_cr;
  // Bytes of line 3. The first read window of a UTF-16 word list smaller
  // than a window holds only a part of it: line 3 makes that part hold
  // line 2 whole.
  std::size_t padding;
};

void PrintTo(const Edge& e, std::ostream* os) { *os << e.name; }

class AtAnEdge : public testing::TestWithParam<Edge> {};

TEST_P(AtAnEdge, ACharacterOfEachKindIsReadAsAnywhereElse) {
  const Edge& edge = GetParam();
  enum class Kind { kHeld, kUnmappable, kBroken };
  struct Character {
    const char* name;
    std::string utf8;      // as a UTF-8 word list holds it
    std::u16string utf16;  // as a UTF-16 one holds it
    std::string cp874;     // as one in Thai Windows' code page holds it; "" where that has no such character
    Kind kind;
    std::string stored;  // in TIS-620, with --unmappable=replace for one that TIS-620 cannot hold
    std::string code;    // the code point a refusal names
  };
  const std::vector<Character> characters = {
      {"Thai", "ก", u"ก", "\xA1", Kind::kHeld, "\xA1", ""},
      {"two bytes of UTF-8", "é", u"é", "", Kind::kUnmappable, "e", "U+00E9"},
      {"three bytes, replaced by three", "…", u"…", "\x85", Kind::kUnmappable, "...", "U+2026"},
      {"four bytes, a surrogate pair", "😀", u"😀", "", Kind::kUnmappable, "?", "U+1F600"},
      {"cut short, a surrogate without its pair, a byte undefined", "\xE0\xB8", u"\xD83D", "\xDB", Kind::kBroken, "",
       ""},
  };
  struct Form {
    const char* name;  // as the refusals name it
    const char* option;
    bool utf16;
    utf16::ByteOrder order;
    std::string mark;  // what the word list begins with
    bool code_page = false;  // Thai Windows' code page
  };
  const std::vector<Form> forms = {
      {"UTF-8", "--encoding=utf-8", false, utf16::ByteOrder::kNone, ""},
      {"UTF-16", "--encoding=utf-16", true, utf16::ByteOrder::kLittleEndian, ""},
      {"UTF-16", "--encoding=utf-16", true, utf16::ByteOrder::kBigEndian, "\xFE\xFF"},
      {"windows-874", "--encoding=cp874", false, utf16::ByteOrder::kNone, "", true},
  };
  const std::vector<std::pair<std::string, Unmappable>> ways = {
      {"refuse", Unmappable::kRefuse}, {"replace", Unmappable::kReplace}, {"skip", Unmappable::kSkip}};
  Options sizes;
  if (edge.window) sizes.read_window = *edge.window;
  const Options* in_process = edge.window ? &sizes : nullptr;

  // What a run gives, and what the same run of the entries in TIS-620 gives
  // (each run once).
  struct Outcome {
    RunResult run;
    std::map<std::string, std::string> files;
  };
  std::map<std::vector<std::string>, Outcome> models;
  const auto run = [&](const std::string& words, const std::vector<std::string>& args) {
    Outcome o;
    o.files = Convert(words, args, &o.run, in_process);
    return o;
  };
  const auto model = [&](const std::string& words, bool check) -> const Outcome& {
    const std::vector<std::string> args = check ? With({"--check"}) : kArgs;
    std::vector<std::string> key = args;
    key.push_back(words);
    auto found = models.find(key);
    if (found == models.end()) found = models.emplace(key, run(words, args)).first;
    return found->second;
  };
  const std::string line1 = "ok/ดี\r\n";
  const std::string line3 = "z/" + std::string(edge.padding, 'y') + "\r\n";
  const std::string cr = edge.lone_cr ? "\r" : "";
  // A check lists a refused line, and counts it with no entry: its figures
  // are those of line 2 refused for a 0x00.
  const Outcome& nul = model(Tis620(line1) + "w\0\r\n"s + line3, true);
  const std::string figures = nul.run.out.substr(nul.run.out.find('\n') + 1);

  for (const Form& form : forms) {
    const auto in_form = [&](const std::string& text) {
      return form.utf16 ? Utf16Of(text, form.order == utf16::ByteOrder::kBigEndian) : form.code_page ? Tis620(text) : text;
    };
    for (const Character& c : characters) {
      if (form.code_page && c.cp874.empty()) continue;
      for (std::size_t at = edge.at - 4; at <= edge.at + 1; ++at) {
        const std::string before = cr + "w/" + std::string(at - 2, 'a');
        const std::string after = std::string(edge.length - at, 'b') + "\r\n";
        const std::string words = form.mark + in_form(line1 + before) +
                                  (form.utf16 ? test::Utf16(c.utf16, form.order) : form.code_page ? c.cp874 : c.utf8) +
                                  in_form(after + line3);
        // The byte of the word list where the character begins, in line 2.
        const std::string byte = std::to_string((form.utf16 ? 2 : 1) * at + 1);
        for (const auto& [way, how] : ways) {
          for (const bool check : {false, true}) {
            SCOPED_TRACE(std::string(form.name) + (form.mark.empty() ? "" : " with its mark") + ", " + c.name +
                         " at byte " + std::to_string(at) + ", --unmappable=" + way + (check ? ", --check" : ""));
            std::vector<std::string> options = {form.option, "--unmappable=" + way};
            if (check) options.insert(options.begin(), "--check");
            const Outcome got = run(words, With(options));
            EXPECT_EQ(got.run.signal, 0);
            const bool refused = c.kind == Kind::kBroken || (c.kind == Kind::kUnmappable && how == Unmappable::kRefuse);
            if (refused) {
              const std::string fault = c.kind == Kind::kBroken ? std::string("not ") + form.name
                                                                : c.code + ", which TIS-620 cannot hold";
              const std::string listed = c.kind == Kind::kBroken ? "byte " + byte + " is not " + form.name
                                                                 : "byte " + byte + " begins " + fault;
              EXPECT_EQ(got.run.status, 1);
              EXPECT_EQ(got.run.out, check ? "Line 2 (\"w\"): " + listed + "\n" + figures : "");
              EXPECT_EQ(got.run.err, check ? "" : "kivrat: line 2, byte " + byte + ": " + fault + "\n");
              EXPECT_TRUE(got.files.empty());
              continue;
            }
            // The same entries in TIS-620: line 2 with what the character
            // stores, or without the line when it is left out (unless it is
            // too long, which refuses it whatever it holds).
            const bool unmappable = c.kind == Kind::kUnmappable;
            const std::string stored = unmappable && how == Unmappable::kSkip ? "" : c.stored;
            const bool too_long = edge.length + stored.size() > kMaxLineBytes;
            const bool left_out = unmappable && how == Unmappable::kSkip && !too_long;
            const Outcome& expected =
                model(Tis620(line1) + (left_out ? "" : before + stored + after) + line3, check);
            std::string told;
            if (unmappable && !too_long)
              told = how == Unmappable::kReplace
                         ? "kivrat: 1 character that TIS-620 cannot hold was replaced, on line 2\n"
                         : "kivrat: 1 line that holds a character TIS-620 cannot hold was left out: line 2\n";
            EXPECT_EQ(got.run.status, expected.run.status);
            EXPECT_EQ(got.run.out, expected.run.out);
            EXPECT_EQ(got.run.err, told);
            EXPECT_TRUE(got.files == expected.files) << got.files.size() << " files";
          }
        }
      }
    }
  }
}

// The edges of the pieces of 4,096 bytes at the real sizes: after a lone CR,
// in a line of a few pieces, and in a line too long to decode whole, read
// span by span from its start; the edges of read windows of a few bytes,
// which every byte in turn stands at; and in UTF-8 the ends of windows of
// 200 bytes: of the second (byte 389 of line 2), where a line too long for
// the window that holds its start is read span by span, and of the first
// (byte 189), in a line that the next window holds whole.
INSTANTIATE_TEST_SUITE_P(
    Reading, AtAnEdge,
    testing::Values(Edge{"FirstPieceAfterALoneCr", std::nullopt, 4096, 4200, true, 20000},
                    Edge{"SecondPieceAfterALoneCr", std::nullopt, 8192, 8300, true, 20000},
                    Edge{"FirstPieceOfALineTooLong", std::nullopt, 4096, 36900, false, 0},
                    Edge{"SecondPieceOfALineTooLong", std::nullopt, 8192, 36900, false, 0},
                    Edge{"WindowsOf1Byte", 1, 40, 80, false, 0}, Edge{"WindowsOf2Bytes", 2, 40, 80, false, 0},
                    Edge{"WindowsOf3Bytes", 3, 40, 80, false, 0}, Edge{"WindowsOf7Bytes", 7, 40, 80, false, 0},
                    Edge{"WindowsOf200Bytes", 200, 389, 700, false, 0},
                    Edge{"WindowsOf200BytesALineReadWhole", 200, 189, 240, false, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// A delimiter that fewer than half of the lines that are not empty hold gets
// one warning on standard error, naming a better one that most lines hold;
// the conversion goes on, and a check says the same.
TEST(Delimiter, FewLinesHoldingItAreWarnedOf) {
  const std::string tabs = "apple\tA1\tA2\r\nboy\tB/C\r\n\r\ncat\r\ndog\td\r\n";
  struct Case {
    const char* name;
    std::string words;
    std::vector<std::string> options;
    std::string delimiter;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a TAB list converted with /", tabs, {}, "/",
       "kivrat: warning: 1 of the 4 lines that are not empty holds the delimiter \"/\"; 3 hold a TAB: give \\t as "
       "the delimiter\n"},
      {"the same in UTF-8", tabs, {"--encoding=utf-8"}, "/",
       "kivrat: warning: 1 of the 4 lines that are not empty holds the delimiter \"/\"; 3 hold a TAB: give \\t as "
       "the delimiter\n"},
      {"a comma list converted with \\t", "a,b\r\nc,d\r\n", {}, "\\t",
       "kivrat: warning: 0 of the 2 lines that are not empty hold the delimiter \\t; 2 hold a comma: give , as the "
       "delimiter\n"},
      {"headwords alone", "a\r\nb\r\nc/d\r\n", {}, "/",
       "kivrat: warning: 1 of the 3 lines that are not empty holds the delimiter \"/\"; a line without it is a "
       "headword with an empty translation\n"},
      {"half of the lines hold it", tabs, {}, "\\t", ""},
      // Every row holds a comma; none has the column named for the translation.
      {"a CSV without the translation's column", "apple,fruit\r\nboy,B\r\ncat,C\r\n",
       {"--format=csv", "--columns=1,3"}, ",",
       "kivrat: warning: 0 of the 3 records that are not empty have a translation in column 3; a record without "
       "one is a headword with an empty translation\n"},
      {"a CSV of semicolons read with commas", "a;b\r\nc;d\r\n", {"--format=csv"}, ",",
       "kivrat: warning: 0 of the 2 records that are not empty have a translation; 2 hold a semicolon: give ; as "
       "the delimiter\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool check : {false, true}) {
      RunResult r;
      const auto files = Convert(c.words, With(check ? With({"--check"}, c.options) : c.options,
                                               {"words.txt", "Your", "EnTh", "MyDictionary", c.delimiter}),
                                 &r);
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(files.size(), check ? 0u : 2u);
    }
  }
}

// A UTF-8 word list given without the option is converted as it is, with a
// warning; TIS-620 gives none.
TEST(Utf8, AWordListThatLooksLikeUtf8IsKeptWithAWarning) {
  const auto warning = [](int line) {
    return "kivrat: warning: the word list looks like UTF-8 (line " + std::to_string(line) +
           "); its bytes are kept; give --encoding=utf-8 to store Thai as TIS-620\n";
  };
  std::string tis;  // Thai letters in TIS-620 at random, "เธ" and all
  std::mt19937 rng(5);
  for (int i = 0; i < 2000; ++i) {
    // Appended, not joined by +: GCC 12 at -O3 warns falsely (-Wrestrict) where
    // + puts a short string before a temporary one.
    tis.append("w").append(std::to_string(i)).append("/");
    for (int k = 0; k < 12; ++k) {
      const auto b = static_cast<std::uint8_t>(0xA1 + rng() % (0xFB - 0xA1 + 1));
      if (b < 0xDB || b > 0xDE) tis += static_cast<char>(b);  // none of the bytes that TIS-620 leaves out
    }
    tis += "\r\n";
  }
  struct Case {
    const char* name;
    std::string words;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"Thai in UTF-8 in line 3", "apple/A\r\nboy/B\r\nbank/ธนาคาร\r\n", warning(3)},
      {"a byte order mark", "\xEF\xBB\xBF" "apple/A\r\n", warning(1)},
      {"a Latin letter, then Thai", "café/coffee\r\nbank/ธนาคาร\r\n", warning(2)},
      {"the sample word list", ReadFile(std::string(KIVRAT_SOURCE_DIR) + "/examples/sample.txt"), ""},
      {"TIS-620 at random", tis, ""},
      // The UTF-8 of line 2 holds bytes that TIS-620 lacks.
      {"TIS-620, then UTF-8", "\xB8\xB9\xD2/x\r\nbank/ธนาคาร\r\n",
       "kivrat: warning: line 2 holds the byte 0x98, which is no character of TIS-620: the word list looks like text "
       "that Windows saved as \"ANSI\"; give --encoding=windows-1252 (or cp874 for a Thai list), or "
       "--encoding=tis-620 to keep its bytes as they are\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const auto files = Convert(c.words, kArgs, &r);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    // Every byte is kept: the records hold the lines as they are.
    std::string records = files.at("MyDictionary_EnTh.pdb");
    const std::size_t n = static_cast<unsigned char>(records[76]) * 256u + static_cast<unsigned char>(records[77]);
    records.erase(0, 78 + 8 * n);
    const std::string first = c.words.substr(0, c.words.find('/'));
    EXPECT_TRUE(records.starts_with(first)) << c.name;
  }
}

// --check reads the word list as a conversion would, writes, deletes and
// locks nothing, lists every fault and says what a conversion would give.
TEST(Check, ListsEveryFaultAndWhatAConversionWouldGive) {
  std::string many;
  for (int i = 0; i < 150; ++i) many += "bad" + std::to_string(i) + "\0x/y\r\n"s;
  struct Case {
    const char* name;
    std::string words;
    std::vector<std::string> options;
    std::string delimiter;
    int status;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a sound word list", "apple/A1/A2\r\nboy/B\r\ncat", {}, "/", 0,
       "Lines: 3\nRecords: 1\nLargest record: 23 bytes\nData database: 109 bytes\n"},
      {"faults", "good/word\r\n" + std::string(40000, 'x') + "/long\r\nnul\0/byte\r\nok/ok\r\n"s, {}, "/", 1,
       "Line 2 (\"xxxxxxxxxxxxxxxxxxxx\"): 40005 bytes, more than the 32765 a line may hold\n"
       "Line 3 (\"nul\"): a 0x00 byte at byte 4\n"
       "Lines: 4\nRecords: 1\nLargest record: 16 bytes\nData database: 102 bytes\n"},
      {"control bytes shown escaped", "\x1B[2J\x07" "ab\0c/x\r\n"s, {}, "/", 1,
       "Line 1 (\"\\x1B[2J\\x07ab\"): a 0x00 byte at byte 8\n"
       "Lines: 1\nRecords: 1\nLargest record: 0 bytes\nData database: 86 bytes\n"},
      {"a Thai delimiter ends the headword", "กขฯxyzç\r\n", {"--encoding=utf-8"}, "ฯ", 1,
       "Line 1 (\"กข\"): byte 13 begins U+00E7, which TIS-620 cannot hold\n"
       "Lines: 1\nRecords: 1\nLargest record: 0 bytes\nData database: 86 bytes\n"},
      {"faults in UTF-8", "ok/ตกลง\r\nçava/fine\r\nแมว\xFF/cat\r\n", {"--encoding=utf-8"}, "/", 1,
       "Line 2 (\"çava\"): byte 1 begins U+00E7, which TIS-620 cannot hold\n"
       "Line 3 (\"แมว\"): byte 10 is not UTF-8\n"
       "Lines: 3\nRecords: 1\nLargest record: 8 bytes\nData database: 94 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "words.txt", c.words);
    // A check takes no lock: it runs while another conversion holds the
    // folder.
    FolderLock lock;
    ASSERT_TRUE(lock.Lock(dir.path().c_str(), [](const LockHolder&) {}));
    const RunResult r = RunKivrat(dir.path(), With(With({"--check"}, c.options),
                                                   {"words.txt", "Your", "EnTh", "MyDictionary", c.delimiter}));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ListDir(dir.path()), Names{"words.txt"});
  }
  TempDir dir;
  WriteFile(dir / "words.txt", many);
  const RunResult r = RunKivrat(dir.path(), With({"--check"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 150 + 4);
  EXPECT_TRUE(r.out.starts_with("Line 1 (\"bad0\"): a 0x00 byte at byte 5\n")) << r.out;
  EXPECT_NE(r.out.find("Line 150 (\"bad149\"): a 0x00 byte at byte 7\nLines: 150\n"), std::string::npos) << r.out;
}

// The delimiter argument \t, exactly those two characters, is a TAB with
// any encoding: the databases are those of a TAB given as it is. Anything
// else that starts with a backslash is a backslash.
TEST(Delimiter, BackslashTIsATab) {
  const std::string words = "a\tA1\\A2\tA3\r\nb\\B\tB2\r\nc\r\n";
  struct Case {
    std::vector<std::string> options;
    std::string given, same_as;
    std::string err = "";  // the warning of more than one character
  };
  const auto more = [](const std::string& given, int characters) {
    return "kivrat: warning: the delimiter \"" + given + "\" has " + std::to_string(characters) +
           " characters; only the first, \"\\\", splits a line\n";
  };
  const std::vector<Case> cases = {
      {{}, "\\t", "\t"},
      {{"--encoding=utf-8"}, "\\t", "\t"},
      {{"--encoding=utf-16"}, "\\t", "\t"},
      {{"--check"}, "\\t", "\t"},
      {{}, "\\", "\\"},
      {{}, "\\tx", "\\", more("\\tx", 3)},
      {{}, "\\T", "\\", more("\\T", 2)},
      {{}, "\\\\t", "\\", more("\\\\t", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given + " " + (c.options.empty() ? "" : c.options[0]));
    RunResult r, e;
    const std::string list = c.options.empty() || c.options[0] != "--encoding=utf-16" ? words : Utf16Of(words);
    const auto got = Convert(list, With(c.options, {"words.txt", "Your", "EnTh", "MyDictionary", c.given}), &r);
    const auto expected = Convert(list, With(c.options, {"words.txt", "Your", "EnTh", "MyDictionary", c.same_as}), &e);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, e.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(got, expected);
  }
}

// Titles that are likely mistakes are converted with a warning; a title
// given as bytes that is too long but would fit as TIS-620 says so.
TEST(Title, LikelyMistakesAreWarnedOf) {
  std::string thai27;  // nine Thai letters, 27 bytes of UTF-8
  for (int i = 0; i < 9; ++i) thai27 += "ข";
  std::string latin28;  // fourteen é, 28 bytes of UTF-8, which TIS-620 cannot hold
  for (int i = 0; i < 14; ++i) latin28 += "é";
  const std::string pdb = "kivrat: warning: the title ends in .pdb, which the file names get anyway: they are ";
  const std::string utf8 =
      "kivrat: warning: the title is UTF-8 beyond ASCII and its bytes are kept; the viewer reads TIS-620 and shows "
      "them as other characters: give --encoding=utf-8 to store a Thai title as TIS-620\n";
  struct Case {
    std::vector<std::string> options;
    std::string title;
    int status;
    std::string err;
    std::string out = "";  // what standard output ends with
  };
  const std::vector<Case> cases = {
      {{}, "Dict.pdb", 0, pdb + "Dict.pdb.pdb and Dict.pdb_EnTh.pdb\n"},
      {{}, "Dict.PdB", 0, pdb + "Dict.PdB.pdb and Dict.PdB_EnTh.pdb\n"},
      {{"--encoding=utf-8"}, ".pdb", 0, pdb + ".pdb.pdb and .pdb_EnTh.pdb\n"},
      {{"--check"}, "Dict.pdb", 0, pdb + "Dict.pdb.pdb and Dict.pdb_EnTh.pdb\n"},
      {{}, "Dict.pdbx", 0, ""},
      {{}, "Dictpdb", 0, ""},
      {{}, "Café", 0, utf8},
      {{}, "พจนา", 0, utf8},
      {{}, "พจนา.pdb", 0, pdb + "พจนา.pdb.pdb and พจนา.pdb_EnTh.pdb\n" + utf8},
      {{"--encoding=utf-8"}, "พจนา", 0, ""},
      {{"--encoding=utf-16"}, "พจนา", 0, ""},
      {{}, "\xBE\xA8\xB9\xD2", 0, ""},  // พจนา in TIS-620
      {{}, "\xE0\xB8", 0, ""},          // cut short: not UTF-8
      {{}, thai27, 2, "",
       "Title error: the title has 27 bytes, at most 26 fit the database name; it is UTF-8 and has 9 as TIS-620: give "
       "--encoding=utf-8\n"},
      {{}, latin28, 2, "", "Title error: the title has 28 bytes, at most 26 fit the database name\n"},
      {{}, std::string(27, 'a'), 2, "", "Title error: the title has 27 bytes, at most 26 fit the database name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " " + (c.options.empty() ? "" : c.options[0]));
    RunResult r;
    const bool utf16 = !c.options.empty() && c.options[0] == "--encoding=utf-16";
    const auto files =
        Convert(utf16 ? Utf16Of("a/b\r\n") : "a/b\r\n", With(c.options, {"words.txt", "Your", "EnTh", c.title, "/"}), &r);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
    const bool written = c.status == 0 && c.options != std::vector<std::string>{"--check"};
    EXPECT_EQ(files.size(), written ? 2u : 0u);
    if (written) {
      EXPECT_EQ(files.count(c.title + "_EnTh.pdb"), 1u);
    }
  }
}

// The options: --echo, -q, -C, --directory, --version, and how they are
// read: anywhere among the five arguments, a value after "=" or as the
// next argument, "--" the end of them. Standard output is a pipe here:
// the echo is there with --echo=always alone.
TEST(Options, EachDoesWhatItSays) {
  const std::string words = "apple/A1/A2\r\nboy/B\r\ncat\r\n";
  const std::string console = "Total:  3 words\napple" + kBlank + "boy" + kBlank + "cat" + kBlank + "\nFinish...\n";
  const std::string quiet = "Total:  3 words\n\nFinish...\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    Names files;  // in the folder, and in out/ behind it
    std::string err = "";
  };
  const Names converted = {"MyDictionary.pdb", "MyDictionary_EnTh.pdb", "out", "words.txt"};
  const Names elsewhere = {"out", "out/MyDictionary.pdb", "out/MyDictionary_EnTh.pdb", "words.txt"};
  const std::vector<Case> cases = {
      {"none: no echo on a pipe", kArgs, quiet, converted},
      {"--echo=auto", With({"--echo=auto"}), quiet, converted},
      {"--echo=always", With({"--echo=always"}), console, converted},
      {"--echo Always", With({"--echo", "Always"}), console, converted},
      {"--echo=never", With({"--echo=never"}), quiet, converted},
      {"-q", With({"-q"}), quiet, converted},
      {"--quiet", With({"--quiet"}), quiet, converted},
      {"the last of --echo and -q counts", With({"-q", "--echo=always"}), console, converted},
      {"the last of -q and --echo counts", With({"--echo=always", "-q"}), quiet, converted},
      {"-C", With({"-C", "out", "--echo=always"}), console, elsewhere},
      {"--directory=", With({"--directory=out", "-q"}), quiet, elsewhere},
      {"--directory", With({"--directory", "out"}), quiet, elsewhere},
      {"--encoding=tis-620", With({"--encoding=tis-620", "--echo=always"}), console, converted},
      {"--encoding tis-620", With({"--encoding", "tis-620", "--echo", "always"}), console, converted},
      {"--version", With({"--version"}), "kivrat 1.3\nkernels: " + test::KernelsOfEnvironment() + "\n",
       {"out", "words.txt"}},
      {"--", With({"--echo=always", "--"}, {"-w.txt", "Your", "EnTh", "MyDictionary", "/"}), console, converted},
      {"an option after the five arguments", {"words.txt", "Your", "EnTh", "MyDictionary", "/", "--echo=always"},
       console, converted},
      {"options among the five arguments", {"words.txt", "-C", "out", "Your", "EnTh", "--echo", "always",
       "MyDictionary", "/"}, console, elsewhere},
      {"-- after the five arguments", {"words.txt", "Your", "EnTh", "MyDictionary", "/", "--"}, quiet, converted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "words.txt", words);
    WriteFile(dir / "-w.txt", words);
    fs::create_directory(dir / "out");
    const RunResult r = RunKivrat(dir.path(), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    Names files = ListDir(dir.path());
    for (const std::string& name : ListDir(dir / "out")) files.push_back("out/" + name);
    std::sort(files.begin(), files.end());
    std::erase(files, "-w.txt");
    EXPECT_EQ(files, c.files);
  }
  TempDir dir;
  WriteFile(dir / "words.txt", words);
  const RunResult r = RunKivrat(dir.path(), With({"-C", "nowhere"}));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "kivrat: cannot convert in the folder nowhere: No such file or directory\n");
}

}  // namespace
}  // namespace kivrat
