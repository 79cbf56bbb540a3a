// Every version of the UTF-8 kernels against their plain twin, and the plain
// twin against the plain decoder (tis620::Utf8Decoder) and iconv: at every
// offset and length around the edges of a block, with every class of byte.

#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/tis620.h"
#include "core/utf8_scan.h"

namespace kivrat {
namespace {

using namespace std::string_literals;
using Text = std::vector<std::uint8_t>;

constexpr std::size_t kMaxOffset = 70;
constexpr std::size_t kMaxLength = 200;

// Bytes of every class that a word list in UTF-8 may hold, each one
// character or one fault, beside the ASCII and Thai around them.
const std::string kProbes[] = {
    "\xE0\xB8\x81"s, "\xE0\xB8\xBA"s, "\xE0\xB8\xBF"s,  // Thai: U+0E01, U+0E3A, U+0E3F
    "\xE0\xB9\x80"s, "\xE0\xB9\x9B"s,                   // ... U+0E40, U+0E5B
    "\xE0\xB8\x80"s, "\xE0\xB8\xBB"s, "\xE0\xB8\xBE"s,  // no character of TIS-620: U+0E00, U+0E3B, U+0E3E
    "\xE0\xB9\x9C"s, "\xE0\xB9\xBF"s,                   // ... U+0E5C, U+0E7F
    "\xE0\xB8\xC0"s, "\xE0\xB8"s, "\xE0"s, "\xE0\xB8\x41"s, "\xE0\xE0\xB8\x81"s,  // cut short, or not UTF-8
    "\xB8"s, "\xB9\x81"s, "\x80"s, "\xBF"s, "\xC0\x80"s, "\xC1\xBF"s, "\xF5\x80\x80\x80"s, "\xFF"s,
    "\xE0\x80\x80"s, "\xE0\x9F\xBF"s,                    // overlong
    "\xED\xA0\x80"s, "\xED\xBF\xBF"s,                    // surrogates
    "\xEF\xBB\xBF"s,                                     // the byte order mark
    "\xC3\xA9"s, "\xDF\xBF"s, "\xE2\x82\xAC"s, "\xE0\xA4\x85"s, "\xEF\xBF\xBF"s,  // other characters
    "\xF0\x9F\x98\x80"s, "\xF4\x8F\xBF\xBF"s, "\xF4\x90\x80\x80"s,
    "\x00"s, "\x7F"s, "/"s, "\r\n"s,
};

// ASCII and Thai, mixed as in an English-Thai word list.
std::string Background(std::mt19937& rng, std::size_t size) {
  std::string text;
  while (text.size() < size) {
    const auto run = 1 + rng() % 9;
    const bool thai = rng() % 2 == 0;
    for (std::size_t i = 0; i < run; ++i) {
      if (thai) {
        const std::uint8_t t = static_cast<std::uint8_t>(0xA1 + rng() % 91);
        const long c = tis620::ToCodePoint(t);
        if (c >= 0) tis620::AppendUtf8(static_cast<char32_t>(c), text);
      } else {
        text += static_cast<char>('a' + rng() % 26);
      }
    }
  }
  return text;
}

Text Bytes(const std::string& s) { return Text(s.begin(), s.end()); }

std::string Show(const Text& t) {
  std::string s;
  char b[4];
  for (const std::uint8_t c : t) {
    std::snprintf(b, sizeof b, "%02X ", c);
    s += b;
  }
  return s;
}

// What a kernel gives, with its output cut to what it stored.
struct Result {
  utf8::Taken measured, converted;
  Text out;
  bool operator==(const Result&) const = default;
};

// What a kernel gives for the first n bytes of `in`, all of which it may
// read, with room for `room` bytes of output; the output cut to what it
// stored. `in` and the output are exactly as long as that, so that the
// sanitizer catches a kernel that reads or writes past them.
Result Take(const kernels::Utf8& k, const Text& in, std::size_t n, std::size_t room) {
  Result r;
  r.measured = k.measure(in.data(), n, in.size());
  std::vector<std::uint8_t> out(room);
  r.converted = k.convert(in.data(), n, in.size(), out.data(), room);
  if (r.converted.stored <= out.size()) r.out.assign(out.begin(), out.begin() + static_cast<long>(r.converted.stored));
  return r;
}

Result Take(const kernels::Utf8& k, const Text& in) { return Take(k, in, in.size(), in.size()); }

// The plain twin takes what the plain decoder decodes before its fault,
// the same bytes, and all of `in` when the decoder finds none.
void ExpectPlainDecoderAgrees(const Text& in, const Result& plain) {
  tis620::Utf8Decoder d;
  Text out(in.size());
  out.resize(d.Decode(in, out.data()));
  const bool whole = d.Finish();
  ASSERT_EQ(plain.out, out) << Show(in);
  ASSERT_EQ(plain.measured, plain.converted) << Show(in);
  ASSERT_EQ(plain.converted.stored, out.size()) << Show(in);
  ASSERT_EQ(plain.converted.bytes, whole ? in.size() : d.fault_at()) << Show(in);
}

// Every kernel takes the first n bytes of `readable` as the plain twin
// does: when it can read no further, with no more room than n, and when it
// can read on and has room for 64 more.
void ExpectAllAgree(const Text& readable, std::size_t n) {
  const Text in(readable.begin(), readable.begin() + static_cast<long>(n));
  const Result plain = Take(kernels::Plain().utf8, in);
  ExpectPlainDecoderAgrees(in, plain);
  for (const kernels::Version* v : kernels::Available()) {
    ASSERT_TRUE(Take(v->utf8, in) == plain) << v->name << ": " << Show(in);
    ASSERT_TRUE(Take(v->utf8, readable, n, n + 64) == plain)
        << v->name << ", " << readable.size() - n << " more bytes readable: " << Show(in);
  }
}

// Each probe amid ASCII and Thai, cut at every offset and length: the
// probe meets every place in a block, and the ends of the bytes cut
// characters short. One test for each probe.
class Utf8ScanAroundBlockEdges : public ::testing::TestWithParam<std::string> {};

TEST_P(Utf8ScanAroundBlockEdges, EveryKernelAgreesWithThePlainTwin) {
  ASSERT_GE(kernels::Available().size(), 1u);
  EXPECT_EQ(kernels::Available().front(), &kernels::Plain());
  std::mt19937 rng(7);
  const Text text = Bytes(Background(rng, 100) + GetParam() + Background(rng, 2 * kMaxOffset + kMaxLength));
  for (std::size_t offset = 0; offset <= kMaxOffset; ++offset) {
    for (std::size_t n = 0; n <= kMaxLength; ++n) {
      const auto from = text.begin() + static_cast<long>(offset);
      ExpectAllAgree(Text(from, from + static_cast<long>(n + offset)), n);
      if (HasFatalFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Probes, Utf8ScanAroundBlockEdges, ::testing::ValuesIn(kProbes),
                         [](const ::testing::TestParamInfo<std::string>& probe) {
                           std::string name;
                           char b[4];
                           for (const char c : probe.param) {
                             std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
                             name += b;
                           }
                           return name;
                         });

// Long runs of ASCII only and of Thai only, and the probes densely mixed.
TEST(Utf8Scan, EveryKernelAgreesWithThePlainTwinOnRandomText) {
  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const std::size_t size = rng() % 700;
    const auto mix = rng() % 4;  // 0: ASCII, 1: Thai, 2: both, 3: probes densely
    while (text.size() < size) {
      if (mix == 0) {
        text += static_cast<char>(rng() % 128);
      } else if (mix == 3 || rng() % 200 == 0) {
        text += kProbes[rng() % std::size(kProbes)];
      } else if (mix == 1) {
        tis620::AppendUtf8(static_cast<char32_t>(0x0E01 + rng() % 0x3A), text);
      } else {
        text += Background(rng, 1 + rng() % 80);
      }
    }
    const std::size_t n = text.size();
    while (text.size() < n + 80) text += kProbes[rng() % std::size(kProbes)];
    ExpectAllAgree(Bytes(text), n);
    if (HasFatalFailure()) return;
  }
}

// Every character of the Basic Multilingual Plane and some beyond it, alone
// and between Thai: a kernel takes it exactly when iconv turns it into one
// TIS-620 byte, and stores that byte.
TEST(Utf8Scan, EveryKernelStoresWhatIconvDoes) {
  iconv_t cd = iconv_open("TIS-620", "UTF-8");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // Whether iconv turns the UTF-8 of one character into one TIS-620 byte,
  // at out[0].
  char out[8];
  const auto held_by_iconv = [&](std::string utf8) {
    char* in = utf8.data();
    char* put = out;
    std::size_t in_left = utf8.size(), out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &in, &in_left, &put, &out_left) != static_cast<std::size_t>(-1) && out_left == sizeof out - 1;
  };
  // An iconv that writes a stand-in for a character that TIS-620 cannot
  // hold (musl's, the C library of a WebAssembly build, writes '*') refuses
  // nothing, and tells nothing of what a kernel must refuse.
  if (held_by_iconv("\xC2\xA1")) {
    iconv_close(cd);
    GTEST_SKIP() << "this iconv writes a stand-in for U+00A1, which TIS-620 cannot hold";
  }
  const std::string thai = "\xE0\xB8\x81\xE0\xB9\x9B"s;  // two TIS-620 bytes
  struct Around {
    std::string before, after;
    std::size_t stored_before;
  };
  const Around kAround[] = {{"", "", 0}, {thai, thai, 2}, {std::string(60, 'a'), thai, 60}};
  for (char32_t c = 0; c <= 0x10FFFF; c = c < 0xFFFF ? c + 1 : c + 0x1001) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8;
    tis620::AppendUtf8(c, utf8);
    const bool held = held_by_iconv(utf8);
    for (const kernels::Version* v : kernels::Available()) {
      for (const Around& a : kAround) {
        const Text text = Bytes(a.before + utf8 + a.after);
        const Result r = Take(v->utf8, text);
        SCOPED_TRACE(std::string(v->name) + " " + tis620::CodePointName(c) + ": " + Show(text));
        ASSERT_EQ(r.measured, r.converted);
        if (held) {
          ASSERT_EQ(r.converted.bytes, text.size());
          ASSERT_EQ(r.out.at(a.stored_before), static_cast<std::uint8_t>(out[0]));
        } else {
          ASSERT_EQ(r.converted.bytes, a.before.size());
        }
      }
    }
  }
  iconv_close(cd);
}

// A line decoded whole gives the same bytes and fault as the plain way.
// With every choice for a character that TIS-620 cannot hold: a refusal,
// and the line decoded on past the characters replaced or left out.
void ExpectSameLine(const Text& in) {
  for (const Unmappable how : {Unmappable::kRefuse, Unmappable::kReplace, Unmappable::kSkip}) {
    tis620::Utf8Decoder plain_fault(how), fault(how);
    Text plain_out(in.size()), out(in.size());
    plain_out.resize(tis620::DecodeLine(in, plain_out.data(), plain_fault));
    out.resize(utf8::DecodeLine(in, out.data(), fault));
    ASSERT_EQ(out, plain_out) << Show(in);
    ASSERT_EQ(fault.fault(), plain_fault.fault()) << Show(in);
    ASSERT_EQ(fault.fault_at(), plain_fault.fault_at()) << Show(in);
    ASSERT_EQ(fault.character(), plain_fault.character()) << Show(in);
    ASSERT_EQ(fault.unmappable(), plain_fault.unmappable()) << Show(in);
  }
}

// Each probe after ASCII and Thai that may end in a character cut short,
// and after lines of any length: every line decodes as the plain way.
TEST(Utf8Scan, LinesDecodeAsThePlainDecoderDoes) {
  std::mt19937 rng(5);
  for (const std::string& probe : kProbes) {
    for (const std::size_t before : {0u, 1u, 2u, 61u, 62u, 63u, 64u, 100u}) {
      std::string head = Background(rng, before);
      head.resize(before);  // may cut a Thai character short: one more fault
      const Text text = Bytes(head + probe + Background(rng, 90));
      ExpectSameLine(text);
      if (HasFatalFailure()) return;
    }
  }
  // One to three probes in a line, the kernels taking over again after
  // each character that is replaced or left out.
  for (int round = 0; round < 500; ++round) {
    std::string line = Background(rng, rng() % 300);
    for (std::size_t probes = 1 + rng() % 3; probes > 0; --probes)
      line.append(kProbes[rng() % std::size(kProbes)]).append(Background(rng, rng() % 100));
    ExpectSameLine(Bytes(line));
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace kivrat
