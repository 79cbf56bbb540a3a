// Characters of a UTF-8 or UTF-16 word list that TIS-620 cannot hold: what
// becomes of them (Unmappable), and the ASCII that stands for each when it
// is replaced.
//
// The table of replacements is this program's own, the same on every
// system. A replacement is printable ASCII, so TIS-620 holds every byte of
// it, and never longer than the character's UTF-8 form: a line decoded
// whole from UTF-8 still needs no more bytes than it has.
#pragma once

#include <cstddef>
#include <string_view>

namespace kivrat {

// What becomes of a character of a UTF-8 or UTF-16 word list that TIS-620
// cannot hold.
enum class Unmappable {
  kRefuse,   // the word list is refused, naming the line and the character
  kReplace,  // the character is stored as tis620::Replacement() gives it
  kSkip,     // the line that holds it is left out
};

namespace tis620 {

// The most bytes that a replacement takes.
inline constexpr std::size_t kLongestReplacement = 3;

// The ASCII stored with --unmappable=replace for `c`, a code point that
// TIS-620 cannot hold (FromCodePoint() gives -1):
//  - the single typographic quotes, primes and modifier-letter apostrophes
//    (U+2018 to U+201B, U+2032, U+2035, U+2039, U+203A, U+02B9, U+02BB,
//    U+02BC, U+02C8, and the acute accent U+00B4) become ', the double ones
//    and the guillemets (U+201C to U+201F, U+2033, U+2036, U+00AB, U+00BB,
//    U+02BA) become ";
//  - hyphens, dashes and the minus sign (U+2010 to U+2015, U+2043, U+2212,
//    U+FE58, U+FE63, U+FF0D) become -;
//  - the ellipsis U+2026 becomes ..., the two-dot leader U+2025 ..;
//  - the no-break space and the other spaces and separators (U+00A0,
//    U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) become a
//    space;
//  - characters that are not seen (the soft hyphen U+00AD, the zero-width
//    space, joiners and direction marks U+200B to U+200F, U+202A to U+202E,
//    U+2060 to U+2064, U+FEFF) and the combining accents U+0300 to U+036F
//    are dropped: the replacement is empty;
//  - Latin letters with accents, in Latin-1, Latin Extended-A, Latin
//    Extended Additional and the Romanian, Vietnamese and pinyin letters of
//    Latin Extended-B, become their base letters (é e, ł l, đ d, ø o,
//    ı i, ſ s), the ligatures and digraphs their letters (æ ae, œ oe,
//    Æ AE, Œ OE, ĳ ij, ǆ dz), ß and ẞ ss and SS, þ and Þ th and TH, ð and
//    Ð dh and DH, ŋ and Ŋ ng and NG, ŉ 'n;
//  - the phonetic alphabet of pronunciations (U+0250 to U+02A8, the
//    modifier letters, β θ χ, ᵻ ᵿ) becomes the nearest English spelling:
//    the marks of length and stress ː :, ˑ ., ˈ ', ˌ ,; the vowels
//    ə ɛ ɜ ɘ e, ɚ ɝ er, ɪ ɨ ᵻ i, ʊ ʌ ʉ ɯ ᵿ u, ɔ ɒ ɵ ɤ ɞ o, ɑ ɐ a, ʏ y,
//    ɶ oe; the consonants ŋ ng, θ th, ð dh, ʃ ɕ sh, ʒ ʑ zh, ʧ ʨ ch,
//    ʤ ʥ ʄ ʝ ɟ j, ɲ ny, ʦ ts, ʣ dz, ʔ ʕ ʡ ʢ ', the r and l sounds r and
//    l, the others their nearest letter (ɡ g, χ x, ɸ f, β b, ɱ m,
//    ɥ y, ʍ w); the superscripts ʰ ʱ h, ʷ w, ʲ y, ˠ g, ˡ l, ˤ ', ⁿ n,
//    and the rhotic hook ˞ r; its combining marks, the tie bars among
//    them, are combining accents;
//  - the multiplication sign × becomes x;
//  - anything else becomes ?.
std::string_view Replacement(char32_t c);

}  // namespace tis620

}  // namespace kivrat
