// What --unmappable= makes of characters that TIS-620 cannot hold: the
// table of replacements, class by class and for every code point, the
// UTF-8 decoder with each way, the option's values, and the line on
// standard error that says what was done.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "core/tis620.h"
#include "core/unmappable.h"

namespace kivrat {
namespace {

using tis620::Replacement;

// `utf8` with each character that TIS-620 cannot hold replaced; ASCII
// stays as it is.
std::string Replaced(std::string_view utf8) {
  std::string out;
  // One reader serves the whole string, since it holds the bytes of a character until the last of
  // them arrives.
  tis620::Utf8Reader reader;
  for (const char b : utf8) {
    // Bytes that complete no character are passed over: the two bytes of "é" add one replacement,
    // at the second byte. Malformed bytes would vanish without a trace here, so the cases must
    // hold valid UTF-8.
    if (reader.Take(static_cast<std::uint8_t>(b)) != tis620::Utf8Reader::Result::kCodePoint) continue;
    const char32_t c = reader.code();
    // ASCII bypasses Replacement(), which lets a case put a base letter before its combining
    // marks: "e" with three marks gives "e".
    out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(Replacement(c));
  }
  return out;
}

TEST(Unmappable, EachClassHasItsReplacement) {
  struct Case {
    const char* name;
    std::string_view characters;  // UTF-8
    std::string_view replaced;    // each character's replacement, in turn
  };
  // Replacements are run together with nothing between them. "ÆæßÞþÐð" gives AE, ae, ss, TH, th,
  // DH, dh, hence "AEaessTHthDHdh"; a character replaced by nothing adds nothing to the expected
  // string.
  const std::vector<Case> cases = {
      {"single quotes and primes", "‘’‚‛′‵‹›´ʹʻʼˈ", "'''''''''''''"},
      {"double quotes, primes and guillemets", "“”„‟″‶«»ʺ", "\"\"\"\"\"\"\"\"\""},
      {"hyphens, dashes and minus", "‐‑‒–—―⁃−﹘﹣－", "-----------"},
      {"ellipsis and two-dot leader", "…‥", "....."},
      {"spaces", "\u00A0\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u2028\u2029\u202F"
                 "\u205F\u3000",
       "                 "},
      {"characters not seen", "\u00AD\u200B\u200C\u200D\u200E\u200F\u202A\u202E\u2060\u2064\uFEFF", ""},
      {"combining accents (e with a combining acute)", "e\u0301\u0300\u036F", "e"},
      {"Latin-1 letters", "ÀÁÂÃÄÅÇÈÉÊËÌÍÎÏÑÒÓÔÕÖØÙÚÛÜÝàáâãäåçèéêëìíîïñòóôõöøùúûüýÿ",
       "AAAAAACEEEEIIIINOOOOOOUUUUYaaaaaaceeeeiiiinoooooouuuuyy"},
      {"Latin-1 ligatures, sharp s, thorn and eth", "ÆæßÞþÐð", "AEaessTHthDHdh"},
      {"Latin Extended-A", "ĀāĆčĎđĒěĞģĤħĨıĲĳĴķĸĹłŃňŉŊŋŌőŒœŔřŚšŢŧŨųŴŷŸŹžſ",
       "AaCcDdEeGgHhIiIJijJkkLlNn'nNGngOoOEoeRrSsTtUuWyYZzs"},
      {"Latin Extended-B: Vietnamese, pinyin, Romanian, digraphs", "ƑƒƠơƯưǍǎǏǐǑǒǓǔǕǖǗǘǙǚǛǜǺǻǼǽǾǿȘșȚțǄǅǆǇǈǉǊǋǌǢǣ",
       "FfOoUuAaIiOoUuUuUuUuUuAaAEaeOoSsTtDZDzdzLJLjljNJNjnjAEae"},
      {"Latin Extended Additional", "ḀḁḂḉḊḓḔḝḞḡḢḫḬḯḰḵḶḽḾṃṄṋṌṓṔṗṘṟṠṩṪṱṲṻṼṿẀẉẊẍẎẏẐẕẖẗẘẙẚẛẜẝẞ",
       "AaBcDdEeFgHhIiKkLlMmNnOoPpRrSsTtUuVvWwXxYyZzhtwyasssSS"},
      {"Vietnamese", "ẠặẸệỈịỌợỤựỲỹỺỻỼỽỾỿ", "AaEeIiOoUuYyLLllVvYy"},
      {"multiplication sign", "×", "x"},
      // Pronunciations in the phonetic alphabet: /ˈwɔːtə/ is /'wo:te/.
      {"marks of length and stress", "ːˑˈˌ", ":.',"},
      {"vowels of the phonetic alphabet", "əɚɝɪʊɔɑɒʌɛɜæɐɨʉøœɵɤɯ" "ɘɞɶʏᵻᵿ", "eereriuoaoueeaeaiuooeoou" "eooeyiu"},
      {"consonants of the phonetic alphabet",
       "ŋθðʃʒʧʤɹɾɻʁʀɫɬɭʎɲɳɴʔʕɡɣχɸβçʝɦħʋɰʍɥɓɗʄɠʛʈɖʂʐɕʑ" "ɟɢɮɱɺɽʙʜʟʡʢʣʦʨʥ",
       "ngthdhshzhchjrrrrrllllnynn''ggxfbcjhhvwwybdjggtdszshzh" "jglmrrbhl''dztschj"},
      {"superscripts and the rhotic hook", "ʰʷʲˠˤⁿ" "ʱˡ˞", "hwyg'n" "hlr"},
      {"combining marks of the phonetic alphabet (syllabic, nasal, unreleased, dental, voiceless, lowered, "
       "centralized)",
       "n\u0329e\u0303t\u031Ad\u032Aa\u0325o\u031Ee\u0308", "netdaoe"},
      {"tie bars", "t\u0361ʃd\u035Cʒk\u0361p", "tshdzhkp"},
      {"anything else", "÷¡¿©®°±²µ¶·¼ƀǝȸʘɧʇʩαΩЖ€™•√∞中𝄞😀ẟ\uFFFD", "????????????????????????????????"},
  };
  for (const Case& c : cases) EXPECT_EQ(Replaced(c.characters), c.replaced) << c.name;
}

// Every code point that TIS-620 cannot hold is replaced by printable ASCII,
// which TIS-620 holds, and never by more bytes than its UTF-8 has; a code
// point beyond the letter blocks is no letter.
TEST(Unmappable, EveryReplacementIsShortPrintableAscii) {
  // The range takes in the surrogates too, so the table must answer for them as well.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // A negative result means that TIS-620 has no byte for the code point.
    if (tis620::FromCodePoint(c) >= 0) continue;
    const std::string_view r = Replacement(c);
    std::string utf8;
    tis620::AppendUtf8(c, utf8);
    // This bound lets a whole line be decoded into a buffer of its own size, as the DecodeLine()
    // check below does. "…" meets it exactly: three bytes of UTF-8, three full stops.
    ASSERT_LE(r.size(), utf8.size()) << tis620::CodePointName(c);
    // The room for a line decoded in pieces is worked out from this constant, so a longer entry in
    // the table would overrun it.
    ASSERT_LE(r.size(), tis620::kLongestReplacement) << tis620::CodePointName(c);
    for (const char b : r) {
      // The lower bound also stops bytes above 0x7F where char is signed, before the cast below
      // could turn them into huge code points. An empty replacement passes, having no byte to
      // test.
      ASSERT_TRUE(b >= 0x20 && b <= 0x7E) << tis620::CodePointName(c);
      ASSERT_GE(tis620::FromCodePoint(static_cast<char32_t>(b)), 0);
    }
  }
  // Several of these stand just outside a block of letters, where an index off by one would show:
  // U+00BF before U+00C0, U+0180 after Latin Extended-A, U+1DFF and U+1F00 on either side of Latin
  // Extended Additional.
  for (const char32_t c :
       {U'\u0080', U'\u00BF', U'\u0180', U'\u0190', U'\u0193', U'\u024F', U'\u02A9', U'\u1DFF', U'\u1F00'})
    EXPECT_EQ(Replacement(c), "?") << tis620::CodePointName(c);
}

// The UTF-8 decoder with each way: the bytes stored, the fault and the
// count of characters replaced or skipped are the same whether the line
// comes whole, in two pieces split anywhere, or to the fast DecodeLine();
// each piece writes at most its size and kLongestReplacement - 1 bytes.
TEST(Unmappable, DecoderReplacesSkipsOrRefuses) {
  using Fault = tis620::Utf8Decoder::Fault;
  struct Case {
    std::string line;
    Unmappable how;
    std::string stored;
    Fault fault;
    // Offset in the UTF-8 line of the first byte of the character at fault, not of the byte that
    // revealed it: 3 for the é of "café", and 3 for the cut-short character after "…". It is 0
    // when there is no fault.
    std::uint64_t fault_at;
    // Counts characters, not bytes written: "e", an acute, a zero width space and an emoji store
    // only "e?" yet count 3. A refused character is a fault and is not counted.
    std::uint64_t unmappable;
  };
  const std::string thai = "\xE4\xA1\xE8";  // ไก่ in TIS-620
  const std::vector<Case> cases = {
      {"café “x”…", Unmappable::kReplace, "cafe \"x\"...", Fault::kNone, 0, 4},
      {"café “x”…", Unmappable::kSkip, "caf x", Fault::kNone, 0, 4},
      {"café “x”…", Unmappable::kRefuse, "caf", Fault::kNotTis620, 3, 0},
      {"ไก่ – Straße×2", Unmappable::kReplace, thai + " - Strassex2", Fault::kNone, 0, 3},
      {"ไก่/chicken", Unmappable::kReplace, thai + "/chicken", Fault::kNone, 0, 0},
      {"e\u0301\u200B😀", Unmappable::kReplace, "e?", Fault::kNone, 0, 3},
      // A line that is not UTF-8 is a fault whatever the way.
      {"é\xFFx", Unmappable::kReplace, "e", Fault::kNotUtf8, 2, 1},
      {"é\xFFx", Unmappable::kSkip, "", Fault::kNotUtf8, 2, 1},
      {"…\xE2\x80", Unmappable::kSkip, "", Fault::kNotUtf8, 3, 1},
  };
  const auto span = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  for (const Case& c : cases) {
    // Both ends are included, so an empty first piece and an empty second piece are tried too.
    for (std::size_t at = 0; at <= c.line.size(); ++at) {
      tis620::Utf8Decoder d(c.how);
      // Two pieces may each exceed their size by kLongestReplacement - 1, so the line's size and
      // twice the constant is room enough.
      std::string out(c.line.size() + 2 * tis620::kLongestReplacement, '\0');
      auto* put = reinterpret_cast<std::uint8_t*>(out.data());
      const std::size_t first = d.Decode(span(c.line).first(at), put);
      // The same decoder goes on where the first piece ended, perhaps inside a character. After a
      // fault in the first piece it must store nothing more, or the refused "café" would give more
      // than "caf".
      const std::size_t second = d.Decode(span(c.line).subspan(at), put + first);
      // A piece can write more than it holds when it completes a character begun earlier: "…"
      // split after two bytes leaves one byte, which writes three full stops.
      EXPECT_LE(first, at + tis620::kLongestReplacement - 1) << c.line;
      EXPECT_LE(second, c.line.size() - at + tis620::kLongestReplacement - 1) << c.line;
      // Only the end of the line shows that a character was cut short, so the fault in "…"
      // followed by E2 80 must be asked for before the results are read.
      d.Finish();
      out.resize(first + second);
      EXPECT_EQ(test::Hex(out), test::Hex(c.stored)) << c.line << ", split at " << at;
      EXPECT_EQ(d.fault(), c.fault) << c.line << ", split at " << at;
      EXPECT_EQ(d.fault_at(), c.fault_at) << c.line << ", split at " << at;
      EXPECT_EQ(d.unmappable(), c.unmappable) << c.line << ", split at " << at;
    }
    // A fresh decoder, as the one above carries its fault and count. Finish() is not called here,
    // so DecodeLine() itself must report a line that ends inside a character.
    tis620::Utf8Decoder d(c.how);
    std::string out(c.line.size(), '\0');
    // The bytes are written before resize() cuts the string to the number stored.
    out.resize(tis620::DecodeLine(span(c.line), reinterpret_cast<std::uint8_t*>(out.data()), d));
    EXPECT_EQ(test::Hex(out), test::Hex(c.stored)) << c.line;
    EXPECT_EQ(d.fault(), c.fault) << c.line;
    EXPECT_EQ(d.unmappable(), c.unmappable) << c.line;
  }
}

// A name must match in full but in either case: "RePlace" is known, while "replac" and "replaces"
// are not.
TEST(Unmappable, OptionValues) {
  struct Case {
    std::string_view name;
    bool known;
    Unmappable how;
  };
  const std::vector<Case> cases = {
      {"refuse", true, Unmappable::kRefuse}, {"replace", true, Unmappable::kReplace},
      {"skip", true, Unmappable::kSkip},     {"RePlace", true, Unmappable::kReplace},
      {"SKIP", true, Unmappable::kSkip},     {"", false, Unmappable::kRefuse},
      {"replac", false, Unmappable::kRefuse}, {"replaces", false, Unmappable::kRefuse},
      {"translit", false, Unmappable::kRefuse},
  };
  for (const Case& c : cases) {
    // Unknown names expect this same starting value, so a failed parse must not leave another
    // choice behind.
    Unmappable how = Unmappable::kRefuse;
    EXPECT_EQ(ParseUnmappable(c.name, how), c.known) << c.name;
    EXPECT_EQ(how, c.how) << c.name;
  }
}

// The line on standard error, for lines each given as {line, characters}.
TEST(Unmappable, TallyMessage) {
  using Lines = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  Lines twelve;
  for (std::uint64_t n = 1; n <= 12; ++n) twelve.push_back({n * 3, 1});
  // Ten is the longest list of line numbers printed in full; with twelve, the first ten are
  // followed by an ellipsis.
  const Lines ten(twelve.begin(), twelve.begin() + 10);
  struct Case {
    const char* name;
    Lines lines;
    Unmappable how;
    std::string message;
  };
  // The message counts characters when they are replaced, 2 + 1 + 5 = 8 on 3 lines, but lines when
  // they are left out. With kRefuse it is empty even though the tally holds a line.
  const std::vector<Case> cases = {
      {"nothing replaced", {}, Unmappable::kReplace, ""},
      {"nothing left out", {}, Unmappable::kSkip, ""},
      {"refused", {{4, 1}}, Unmappable::kRefuse, ""},
      {"one character", {{17, 1}}, Unmappable::kReplace,
       "kivrat: 1 character that TIS-620 cannot hold was replaced, on line 17\n"},
      {"one line", {{17, 3}}, Unmappable::kReplace,
       "kivrat: 3 characters that TIS-620 cannot hold were replaced, on line 17\n"},
      {"many lines", {{17, 2}, {20, 1}, {31, 5}}, Unmappable::kReplace,
       "kivrat: 8 characters that TIS-620 cannot hold were replaced, on 3 lines; the first on line 17\n"},
      {"one line left out", {{17, 2}}, Unmappable::kSkip,
       "kivrat: 1 line that holds a character TIS-620 cannot hold was left out: line 17\n"},
      {"three lines left out", {{17, 2}, {20, 1}, {31, 5}}, Unmappable::kSkip,
       "kivrat: 3 lines that hold a character TIS-620 cannot hold were left out: lines 17, 20, 31\n"},
      {"ten lines left out", ten, Unmappable::kSkip,
       "kivrat: 10 lines that hold a character TIS-620 cannot hold were left out: "
       "lines 3, 6, 9, 12, 15, 18, 21, 24, 27, 30\n"},
      {"twelve lines left out", twelve, Unmappable::kSkip,
       "kivrat: 12 lines that hold a character TIS-620 cannot hold were left out: "
       "lines 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, ...\n"},
  };
  for (const Case& c : cases) {
    UnmappableTally tally;
    // One call for each line, in rising order, which the first line and the printed list both
    // follow.
    for (const auto& [line, characters] : c.lines) tally.Add(line, characters);
    EXPECT_EQ(test::PrintedLine(tally.Message(c.how)), c.message) << c.name;
    EXPECT_EQ(tally.lines(), c.lines.size()) << c.name;
    // With nothing added, the first line is 0.
    EXPECT_EQ(tally.first_line(), c.lines.empty() ? 0 : c.lines[0].first) << c.name;
  }
}

}  // namespace
}  // namespace kivrat
