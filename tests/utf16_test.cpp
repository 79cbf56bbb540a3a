// UTF-16 word lists: the byte order mark that tells one, their transcoding
// into UTF-8 given in pieces split anywhere, and the bytes of the word list
// that a place in the UTF-8 stands for.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "core/tis620.h"
#include "core/utf16.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using utf16::ByteOrder;
using utf16::Transcoder;
using test::Utf16;

std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}


std::string Utf8(std::u8string_view s) { return {s.begin(), s.end()}; }

// `in` transcoded in pieces of `piece` bytes (0: in one), checking the
// room that each call promises.
std::string Transcoded(std::string_view in, std::size_t piece = 0) {
  if (piece == 0) piece = in.size() + 1;
  Transcoder t;
  std::string out;
  std::vector<std::uint8_t> buf(Transcoder::Room(std::min(piece, in.size())));
  for (std::size_t at = 0; at < in.size(); at += piece) {
    const std::string_view part = in.substr(at, piece);
    const std::size_t n = t.Transcode(Span(part), buf.data());
    if (n > Transcoder::Room(part.size())) ADD_FAILURE() << n << " bytes for " << part.size();
    out.append(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::uint8_t end[Transcoder::kFinishRoom];
  out.append(reinterpret_cast<const char*>(end), t.Finish(end));
  return out;
}

TEST(Utf16, ByteOrderMark) {
  struct Case {
    std::string first;
    ByteOrder order;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"\xFF\xFE", ByteOrder::kLittleEndian,
       "kivrat: the word list begins with FF FE, the byte order mark of UTF-16: give --encoding=utf-16\n"},
      {"\xFF\xFE" "a\0"s, ByteOrder::kLittleEndian,
       "kivrat: the word list begins with FF FE, the byte order mark of UTF-16: give --encoding=utf-16\n"},
      {"\xFE\xFF\0a"s, ByteOrder::kBigEndian,
       "kivrat: the word list begins with FE FF, the byte order mark of UTF-16: give --encoding=utf-16\n"},
      {"", ByteOrder::kNone, ""},
      {"\xFF", ByteOrder::kNone, ""},
      {"\xFE\xFE", ByteOrder::kNone, ""},
      {"\xEF\xBB\xBF", ByteOrder::kNone, ""},
      {"a\0"s, ByteOrder::kNone, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16::MarkOf(Span(c.first)), c.order) << test::Hex(c.first);
    EXPECT_EQ(test::PrintedLine(utf16::MarkMessage(utf16::MarkOf(Span(c.first)))), c.message) << test::Hex(c.first);
  }
}

// Each case is given whole, a byte at a time, and split in two at every
// place; every way gives the same UTF-8, which stands for every byte given.
TEST(Utf16, TranscodesSplitAnywhere) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"little-endian with its mark", "\xFF\xFE" + Utf16(u"ไก่/chicken\r\n"), Utf8(u8"\uFEFFไก่/chicken\r\n")},
      {"big-endian with its mark", Utf16(u"\uFEFFไก่/chicken\r\n", ByteOrder::kBigEndian),
       Utf8(u8"\uFEFFไก่/chicken\r\n")},
      {"no mark: little-endian", Utf16(u"a\tb\r\n"), "a\tb\r\n"},
      {"big-endian without a mark is read little-endian", Utf16(u"a", ByteOrder::kBigEndian), Utf8(u8"\u6100")},
      {"a mark later is a character", Utf16(u"a\uFEFF"), Utf8(u8"a\uFEFF")},
      // Units whose bytes hold 0A, 0D or 1A give no line end, CR or Ctrl-Z.
      {"Thai units with the bytes of LF, CR, Ctrl-Z", Utf16(u"ชญบ\u0A0D\u1A0A\u0D1A"),
       Utf8(u8"ชญบ\u0A0D\u1A0A\u0D1A")},
      {"LF, CR, Ctrl-Z, 0x00", Utf16(u"\n\r\x1A"s) + "\0\0"s, "\n\r\x1A\0"s},
      {"a surrogate pair", "\xFF\xFE" + Utf16(u"x😀y"), Utf8(u8"\uFEFFx😀y")},
      {"a big-endian surrogate pair", Utf16(u"\uFEFF𝄞", ByteOrder::kBigEndian), Utf8(u8"\uFEFF𝄞")},
      {"a high surrogate, then a character", "\x3D\xD8" "a\0"s, "\xFF" "a"},
      {"two high surrogates, then a low one", "\x3D\xD8\x3D\xD8\x00\xDE"s, "\xFF\xF0\x9F\x98\x80"},
      {"a low surrogate alone", "a\0\x00\xDE"s, "a\xFF"},
      {"a low surrogate after a pair", "\x3D\xD8\x00\xDE\x00\xDE"s, "\xF0\x9F\x98\x80\xFF"},
      {"a high surrogate at the end", "a\0\x3D\xD8"s, "a\xFF"},
      {"a byte left over", "a\0b"s, "a\xFE"},
      {"a high surrogate and a byte left over", "\x3D\xD8" "b"s, "\xFF\xFE"},
      {"one byte", "\xFF", "\xFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::Hex(Transcoded(c.in)), test::Hex(c.out)) << c.name;
    EXPECT_EQ(test::Hex(Transcoded(c.in, 1)), test::Hex(c.out)) << c.name;
    for (std::size_t at = 1; at < c.in.size(); ++at) {
      Transcoder t;
      std::vector<std::uint8_t> buf(Transcoder::Room(c.in.size()) * 2 + Transcoder::kFinishRoom);
      std::size_t n = t.Transcode(Span(std::string_view(c.in).substr(0, at)), buf.data());
      n += t.Transcode(Span(std::string_view(c.in).substr(at)), buf.data() + n);
      n += t.Finish(buf.data() + n);
      EXPECT_EQ(test::Hex(std::string(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n))), test::Hex(c.out))
          << c.name << ", split at " << at;
    }
    EXPECT_EQ(utf16::SourceBytes(Span(c.out)), c.in.size()) << c.name;
  }
}

// Every code point, in both byte orders, whole and in pieces of three and
// five bytes (which split units and pairs at every place in turn), gives
// its UTF-8; and the UTF-8 stands for every byte given.
TEST(Utf16, EveryCodePointInBothOrders) {
  std::u16string units = u"\uFEFF";
  std::string utf8;
  tis620::AppendUtf8(0xFEFF, utf8);
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      units += static_cast<char16_t>(c);
    } else {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    tis620::AppendUtf8(c, utf8);
  }
  for (const ByteOrder order : {ByteOrder::kLittleEndian, ByteOrder::kBigEndian}) {
    const std::string in = Utf16(units, order);
    for (const std::size_t piece : {std::size_t{0}, std::size_t{3}, std::size_t{5}})
      ASSERT_TRUE(Transcoded(in, piece) == utf8) << "pieces of " << piece;
    EXPECT_EQ(utf16::SourceBytes(Span(utf8)), in.size());
  }
}

// A fault that the UTF-8 decoder finds in a transcoded line, and where it
// stands in the line as the word list holds it: SourceBytes() of the UTF-8
// before it.
TEST(Utf16, FaultsStandWhereTheWordListHasThem) {
  struct Case {
    const char* name;
    std::string line;  // little-endian UTF-16, no mark
    tis620::Utf8Decoder::Fault fault;
    char32_t character;
    std::uint64_t at;  // bytes of the line before the fault
  };
  using Fault = tis620::Utf8Decoder::Fault;
  const std::vector<Case> cases = {
      {"a character TIS-620 cannot hold", Utf16(u"ไก่/café"), Fault::kNotTis620, 0xE9, 14},
      {"one of four bytes of UTF-8", Utf16(u"ab😀c"), Fault::kNotTis620, 0x1F600, 4},
      {"after one of four bytes", Utf16(u"😀é"), Fault::kNotTis620, 0x1F600, 0},
      {"a surrogate without its pair", Utf16(u"ไก่") + "\x3D\xD8" + Utf16(u"x"), Fault::kNotUtf8, 0, 6},
      {"a byte left over", Utf16(u"ab") + "c", Fault::kNotUtf8, 0, 4},
      {"no fault", Utf16(u"ไก่/chicken"), Fault::kNone, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string utf8 = Transcoded(c.line);
    std::vector<std::uint8_t> stored(utf8.size());
    tis620::Utf8Decoder decoder;
    decoder.Decode(Span(utf8), stored.data());
    decoder.Finish();
    EXPECT_EQ(decoder.fault(), c.fault) << c.name;
    if (c.fault == Fault::kNone) continue;
    EXPECT_EQ(decoder.character(), c.character) << c.name;
    EXPECT_EQ(utf16::SourceBytes(Span(utf8).first(decoder.fault_at())), c.at) << c.name;
  }
}

}  // namespace
}  // namespace kivrat
