#include "core/replacement.h"

namespace kivrat::tis620 {
namespace {

// Code points that all have one replacement, and the letters below whose
// replacement is not their one base letter, in order.
struct Same {
  char32_t first, last;
  std::string_view text;
};
constexpr Same kSame[] = {
    {0x00A0, 0x00A0, " "},      // no-break space
    {0x00AB, 0x00AB, "\""},     // «
    {0x00AD, 0x00AD, ""},       // soft hyphen
    {0x00B4, 0x00B4, "'"},      // acute accent
    {0x00BB, 0x00BB, "\""},     // »
    {0x00C6, 0x00C6, "AE"},     // Æ
    {0x00D0, 0x00D0, "DH"},     // Ð
    {0x00DE, 0x00DE, "TH"},     // Þ
    {0x00DF, 0x00DF, "ss"},     // ß
    {0x00E6, 0x00E6, "ae"},     // æ
    {0x00F0, 0x00F0, "dh"},     // ð
    {0x00FE, 0x00FE, "th"},     // þ
    {0x0132, 0x0132, "IJ"},     // Ĳ
    {0x0133, 0x0133, "ij"},     // ĳ
    {0x0149, 0x0149, "'n"},     // ŉ
    {0x014A, 0x014A, "NG"},     // Ŋ
    {0x014B, 0x014B, "ng"},     // ŋ
    {0x0152, 0x0152, "OE"},     // Œ
    {0x0153, 0x0153, "oe"},     // œ
    {0x01C4, 0x01C4, "DZ"},     // Ǆ
    {0x01C5, 0x01C5, "Dz"},     // ǅ
    {0x01C6, 0x01C6, "dz"},     // ǆ
    {0x01C7, 0x01C7, "LJ"},     // Ǉ
    {0x01C8, 0x01C8, "Lj"},     // ǈ
    {0x01C9, 0x01C9, "lj"},     // ǉ
    {0x01CA, 0x01CA, "NJ"},     // Ǌ
    {0x01CB, 0x01CB, "Nj"},     // ǋ
    {0x01CC, 0x01CC, "nj"},     // ǌ
    {0x01E2, 0x01E2, "AE"},     // Ǣ
    {0x01E3, 0x01E3, "ae"},     // ǣ
    {0x01FC, 0x01FC, "AE"},     // Ǽ
    {0x01FD, 0x01FD, "ae"},     // ǽ
    {0x0255, 0x0255, "sh"},     // ɕ
    {0x025A, 0x025A, "er"},     // ɚ
    {0x025D, 0x025D, "er"},     // ɝ
    {0x0272, 0x0272, "ny"},     // ɲ
    {0x0276, 0x0276, "oe"},     // ɶ
    {0x0283, 0x0283, "sh"},     // ʃ
    {0x0291, 0x0292, "zh"},     // ʑ ʒ
    {0x0294, 0x0295, "'"},      // ʔ ʕ, glottal stop and pharyngeal
    {0x02A1, 0x02A2, "'"},      // ʡ ʢ, epiglottals
    {0x02A3, 0x02A3, "dz"},     // ʣ
    {0x02A6, 0x02A6, "ts"},     // ʦ
    {0x02A7, 0x02A8, "ch"},     // ʧ ʨ
    {0x02B0, 0x02B1, "h"},      // ʰ ʱ, aspirated
    {0x02B2, 0x02B2, "y"},      // ʲ, palatalized
    {0x02B7, 0x02B7, "w"},      // ʷ, labialized
    {0x02B9, 0x02B9, "'"},      // modifier letter prime
    {0x02BA, 0x02BA, "\""},     // modifier letter double prime
    {0x02BB, 0x02BC, "'"},      // modifier letter turned comma, apostrophe
    {0x02C8, 0x02C8, "'"},      // modifier letter vertical line (stress)
    {0x02CC, 0x02CC, ","},      // ˌ, secondary stress
    {0x02D0, 0x02D0, ":"},      // ː, long
    {0x02D1, 0x02D1, "."},      // ˑ, half-long
    {0x02DE, 0x02DE, "r"},      // ˞, rhotic hook
    {0x02E0, 0x02E0, "g"},      // ˠ, velarized
    {0x02E1, 0x02E1, "l"},      // ˡ, lateral release
    {0x02E4, 0x02E4, "'"},      // ˤ, pharyngealized
    {0x0300, 0x036F, ""},       // combining accents and tie bars
    {0x03B2, 0x03B2, "b"},      // β
    {0x03B8, 0x03B8, "th"},     // θ
    {0x03C7, 0x03C7, "x"},      // χ
    {0x1D7B, 0x1D7B, "i"},      // ᵻ
    {0x1D7F, 0x1D7F, "u"},      // ᵿ
    {0x1E9E, 0x1E9E, "SS"},     // ẞ
    {0x1EFA, 0x1EFA, "LL"},     // Ỻ
    {0x1EFB, 0x1EFB, "ll"},     // ỻ
    {0x2000, 0x200A, " "},      // spaces of every width
    {0x200B, 0x200F, ""},       // zero-width space, joiners, direction marks
    {0x2010, 0x2015, "-"},      // hyphens and dashes
    {0x2018, 0x201B, "'"},      // single quotes
    {0x201C, 0x201F, "\""},     // double quotes
    {0x2025, 0x2025, ".."},     // two-dot leader
    {0x2026, 0x2026, "..."},    // ellipsis
    {0x2028, 0x2029, " "},      // line and paragraph separators
    {0x202A, 0x202E, ""},       // direction embeddings and overrides
    {0x202F, 0x202F, " "},      // narrow no-break space
    {0x2032, 0x2032, "'"},      // prime
    {0x2033, 0x2033, "\""},     // double prime
    {0x2035, 0x2035, "'"},      // reversed prime
    {0x2036, 0x2036, "\""},     // reversed double prime
    {0x2039, 0x203A, "'"},      // single guillemets
    {0x2043, 0x2043, "-"},      // hyphen bullet
    {0x205F, 0x205F, " "},      // medium mathematical space
    {0x2060, 0x2064, ""},       // word joiner, invisible operators
    {0x207F, 0x207F, "n"},      // ⁿ, nasal release
    {0x2212, 0x2212, "-"},      // minus sign
    {0x3000, 0x3000, " "},      // ideographic space
    {0xFE58, 0xFE58, "-"},      // small em dash
    {0xFE63, 0xFE63, "-"},      // small hyphen-minus
    {0xFEFF, 0xFEFF, ""},       // zero-width no-break space
    {0xFF0D, 0xFF0D, "-"},      // fullwidth hyphen-minus
};

constexpr bool InOrder() {
  for (std::size_t i = 1; i < std::size(kSame); ++i) {
    if (kSame[i - 1].last >= kSame[i].first || kSame[i].first > kSame[i].last) return false;
  }
  return true;
}
static_assert(InOrder(), "kSame runs in order of code point, without overlaps");

// Blocks of letters, one base letter for each code point from `first` on;
// a ? is a code point that is no letter, or one that kSame replaces.
struct Letters {
  char32_t first;
  std::string_view letters;
};
constexpr Letters kLetters[] = {
    // Latin-1, U+00C0 to U+00FF; × is an x.
    {0x00C0, "AAAAAA?CEEEEIIII?NOOOOOxOUUUUY??"
             "aaaaaa?ceeeeiiii?nooooo?ouuuuy?y"},
    // Latin Extended-A, U+0100 to U+017F.
    {0x0100, "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKkkLlLlLlLlLlNnNnNn???OoOoOo??RrRrRrSsSsSsSsTtTt"
             "TtUuUuUuUuUuUuWwYyYZzZzZzs"},
    // Latin Extended-B: ƒ, the Vietnamese ơ and ư, the pinyin ǎ to ǜ,
    // Ǻ to ǿ, the Romanian ș and ț.
    {0x0191, "Ff"},
    {0x01A0, "Oo"},
    {0x01AF, "Uu"},
    {0x01CD, "AaIiOoUuUuUuUuUu"},
    {0x01FA, "Aa??Oo"},
    {0x0218, "SsTt"},
    // The letters of the phonetic alphabet, U+0250 to U+02A5, as the
    // nearest letter of English spelling.
    {0x0250, "aaobo?ddee?ee?ojggggoyh?i?illlluwm?nno??frrr?rr?rrs?j???tuuvuwlyz????????b?ghj?l????jj"},
    // Latin Extended Additional, U+1E00 to U+1EFF.
    {0x1E00, "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFfGgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMmMmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRrSsSs"
             "SsSsSsTtTtTtTtUuUuUuUuUuVvVvWwWwWwWwWwXxXxYyZzZzZzhtwyasss??AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEeEeEeEeEeIi"
             "IiOoOoOoOoOoOoOoOoOoOoOoOoUuUuUuUuUuUuUuYyYyYyYy??VvYy"},
};

}  // namespace

std::string_view Replacement(char32_t c) {
  for (const Same& s : kSame) {
    if (c < s.first) break;
    if (c <= s.last) return s.text;
  }
  for (const Letters& l : kLetters) {
    if (c >= l.first && c - l.first < l.letters.size()) return l.letters.substr(c - l.first, 1);
  }
  return "?";
}

}  // namespace kivrat::tis620
