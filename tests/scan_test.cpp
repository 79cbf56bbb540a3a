// Every version of the block scan against its plain twin, at every offset
// from an aligned address and every length, with the bytes that matter.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/scan.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxOffset = 64;
constexpr std::size_t kMaxLength = 130;
constexpr std::uint8_t kDelimiter = '/';
// LF, CR, the delimiter, 0x00, Ctrl-Z, high bytes, and a plain letter.
constexpr std::uint8_t kBytes[] = {0x0A, 0x0D, kDelimiter, 0x00, 0x1A, 0x80, 0xFF, 0xE0, 'a'};
// Delimiters, the usual one and others that a scan must not mix up.
constexpr std::uint8_t kDelimiters[] = {kDelimiter, 0xB7, 0x80, 0xFF, 0x00, 0x0A, 0x0D, 0x1A, 'a'};

constexpr std::size_t kBlocks = (kMaxLength + 63) / 64;

struct Results {
  std::size_t stop;
  scan::LineMarks lines[kBlocks];  // readable: the length
  scan::LineMarks more[kBlocks];   // readable: one more byte
  scan::LineMarks block[kBlocks];  // readable: a block more, the last block of fewer bytes marked whole
  std::size_t nul_count;
  std::uint16_t nuls[kMaxLength + scan::kListSlack];
  // The lines found from `lines`, without the high bytes and with them:
  // whether a byte that is not plain cuts them, and for each line, and for
  // the bytes after the last unless cut, its end, delimiter and high byte.
  bool cut[2];
  std::vector<std::array<std::uint16_t, 3>> listed[2];

  bool operator==(const Results& o) const {
    if (stop != o.stop) return false;
    for (std::size_t i = 0; i < kBlocks; ++i) {
      for (const auto& [m, n] : {std::pair{&lines[i], &o.lines[i]}, std::pair{&more[i], &o.more[i]},
                                 std::pair{&block[i], &o.block[i]}}) {
        if (m->lf != n->lf || m->delimiter != n->delimiter || m->unplain != n->unplain || m->high != n->high)
          return false;
      }
    }
    if (cut[0] != o.cut[0] || cut[1] != o.cut[1] || listed[0] != o.listed[0] || listed[1] != o.listed[1]) return false;
    return nul_count == o.nul_count && std::equal(nuls, nuls + nul_count, o.nuls);
  }
};

Results Scan(const kernels::Scan& s, const std::uint8_t* p, std::size_t n, std::uint8_t delimiter = kDelimiter) {
  Results r{};
  r.stop = s.find_text_stop(p, n);
  s.mark_lines(p, n, n, delimiter, true, r.lines);
  s.mark_lines(p, n, n + 1, delimiter, false, r.more);
  s.mark_lines(p, n, n + 64, delimiter, true, r.block);
  r.nul_count = s.list_nuls(p, n, r.nuls);
  // Two blocks of marks after the last that are 0, as a run gives them.
  scan::LineMarks marks[kBlocks + 2] = {};
  std::copy(r.lines, r.lines + (n + 63) / 64, marks);
  static scan::LineList list;
  for (const bool high : {false, true}) {
    s.list_lines(marks, n, high, list);
    r.cut[high] = list.cut;
    for (std::size_t k = 0; k < list.count + (list.cut ? 0 : 1); ++k)
      r.listed[high].push_back({list.end[k], list.delimiter[k], high ? list.high[k] : std::uint16_t{0}});
  }
  return r;
}

std::string Show(const std::uint8_t* p, std::size_t n) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

// What the plain twin must find, checked once by hand.
TEST(Scan, PlainTwinMarksWhatMatters) {
  const std::string text("a/b\r\nc\r\0\x1A/\n", 11);
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  scan::LineMarks m;
  kernels::Plain().scan.mark_lines(p, text.size(), text.size(), kDelimiter, true, &m);
  EXPECT_EQ(m.lf, (1u << 4) | (1u << 10));
  EXPECT_EQ(m.delimiter, (1u << 1) | (1u << 9));
  EXPECT_EQ(m.unplain, (1u << 6) | (1u << 7) | (1u << 8));  // the lone CR, 0x00, Ctrl-Z
  EXPECT_EQ(m.high, 0u);
  EXPECT_EQ(kernels::Plain().scan.find_text_stop(p, text.size()), 3u);
  std::uint16_t nuls[1 + scan::kListSlack];
  EXPECT_EQ(kernels::Plain().scan.list_nuls(p, text.size(), nuls), 1u);
  EXPECT_EQ(nuls[0], 7u);
  // A CR at the last byte that can be read counts as lone.
  kernels::Plain().scan.mark_lines(p, 4, 4, kDelimiter, false, &m);
  EXPECT_EQ(m.unplain, 1u << 3);
  kernels::Plain().scan.mark_lines(p, 4, 5, kDelimiter, false, &m);
  EXPECT_EQ(m.unplain, 0u);
}

TEST(Scan, EveryVersionAgreesWithThePlainTwin) {
  ASSERT_GE(kernels::Available().size(), 1u);
  EXPECT_EQ(kernels::Available().front(), &kernels::Plain());
  alignas(64) std::uint8_t buf[kMaxOffset + kMaxLength + 64];
  std::mt19937 rng(1);
  for (const kernels::Version* v : kernels::Available()) {
    SCOPED_TRACE(v->name);
    for (std::size_t offset = 0; offset <= kMaxOffset; ++offset) {
      for (std::size_t n = 0; n <= kMaxLength; ++n) {
        std::uint8_t* p = buf + offset;
        const auto check = [&](std::uint8_t delimiter = kDelimiter) {
          // The byte after the last, for `readable` one more: an LF after
          // every other length, so that a CR at the end is lone or not.
          p[n] = n % 2 == 0 ? 0x0A : 'a';
          ASSERT_TRUE(Scan(v->scan, p, n, delimiter) == Scan(kernels::Plain().scan, p, n, delimiter))
              << "offset " << offset << ", length " << n << ", delimiter " << int{delimiter} << ": " << Show(p, n);
        };
        // Each byte that matters alone in plain letters, first and last,
        // and before an LF (a CR LF pair); at every place for one offset
        // and length of each block size.
        const bool every_place = offset % 16 == 1 && n % 64 == 63;
        for (std::size_t at = 0; at < n; at = every_place || at + 2 >= n ? at + 1 : n - 2) {
          for (const std::uint8_t b : kBytes) {
            std::fill(p, p + n, 'a');
            p[at] = b;
            check();
            if (at + 1 < n) {
              p[at + 1] = 0x0A;
              check();
            }
          }
        }
        // Bytes that matter, densely mixed, with each delimiter.
        for (const std::uint8_t delimiter : kDelimiters) {
          for (int k = 0; k < 2; ++k) {
            for (std::size_t i = 0; i < n; ++i) p[i] = kBytes[rng() % std::size(kBytes)];
            check(delimiter);
          }
        }
      }
    }
  }
}

// Whole chunks, as a run and the echo give them: dense bytes that matter,
// every byte a 0x00 or an LF, many lines to a block and lines of many
// blocks, at a few offsets, with a chunk's length and one less.
TEST(Scan, WholeChunksAgreeWithThePlainTwin) {
  constexpr std::size_t kBlocksOfChunk = scan::kBlocksPerCall;
  alignas(64) static std::uint8_t buf[64 + scan::kChunk + 64];
  std::mt19937 rng(2);
  const auto fill = [&](std::uint8_t* p, std::size_t n, int kind) {
    for (std::size_t i = 0; i < n; ++i) {
      switch (kind) {
        case 0: p[i] = kBytes[rng() % std::size(kBytes)]; break;
        case 1: p[i] = 0x00; break;
        case 2: p[i] = 0x0A; break;
        case 3: p[i] = i % 3 == 2 ? 0x0A : i % 3 == 1 ? kDelimiter : 'a'; break;  // many lines to a block
        default: p[i] = i % 700 == 699 ? 0x0A : i % 1400 == 1000 ? kDelimiter : 0xE0; break;  // lines of many blocks
      }
    }
  };
  struct Found {
    scan::LineMarks marks[kBlocksOfChunk + 2] = {};
    std::vector<std::array<std::uint16_t, 3>> lines[2];
    bool cut[2] = {};
    std::vector<std::uint16_t> nuls;
  };
  const auto find = [](const kernels::Scan& s, const std::uint8_t* p, std::size_t n) {
    static Found f;
    static scan::LineList list;
    static std::uint16_t nuls[scan::kChunk + scan::kListSlack];
    f = Found{};
    s.mark_lines(p, n, n + 1, kDelimiter, true, f.marks);
    for (const bool high : {false, true}) {
      s.list_lines(f.marks, n, high, list);
      f.cut[high] = list.cut;
      for (std::size_t k = 0; k < list.count + (list.cut ? 0 : 1); ++k)
        f.lines[high].push_back({list.end[k], list.delimiter[k], high ? list.high[k] : std::uint16_t{0}});
    }
    f.nuls.assign(nuls, nuls + s.list_nuls(p, n, nuls));
    return f;
  };
  for (const kernels::Version* v : kernels::Available()) {
    SCOPED_TRACE(v->name);
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{33}}) {
      for (const std::size_t n : {scan::kChunk - 1, scan::kChunk}) {
        for (int kind = 0; kind < 5; ++kind) {
          std::uint8_t* p = buf + offset;
          fill(p, n, kind);
          p[n] = 0x0A;
          const Found plain = find(kernels::Plain().scan, p, n);
          const Found found = find(v->scan, p, n);
          for (std::size_t b = 0; b < kBlocksOfChunk; ++b) {
            ASSERT_EQ(found.marks[b].lf, plain.marks[b].lf);
            ASSERT_EQ(found.marks[b].delimiter, plain.marks[b].delimiter);
            ASSERT_EQ(found.marks[b].unplain, plain.marks[b].unplain);
            ASSERT_EQ(found.marks[b].high, plain.marks[b].high);
          }
          for (const int high : {0, 1}) {
            ASSERT_EQ(found.cut[high], plain.cut[high]) << "kind " << kind << ", offset " << offset << ", length " << n;
            ASSERT_EQ(found.lines[high], plain.lines[high]) << "kind " << kind << ", offset " << offset << ", length " << n;
          }
          ASSERT_EQ(found.nuls, plain.nuls) << "kind " << kind << ", offset " << offset << ", length " << n;
        }
      }
    }
  }
}

// The tests, like the programs, run with the version that KIVRAT_SCAN
// names, chosen before any test runs.
const bool kScanNamed = kernels::UseNamed(std::getenv("KIVRAT_SCAN"));

// A run with KIVRAT_SCAN set uses the version it names, so that a run of
// the tests for each version does test that version: a name that this
// processor cannot run fails here rather than passing with another. Without
// it (or with it empty), a run uses the fastest.
TEST(Scan, TheVersionInUseIsTheOneKivratScanNames) {
  const char* name = std::getenv("KIVRAT_SCAN");
  if (name == nullptr || *name == '\0') {
    EXPECT_FALSE(kScanNamed);
    EXPECT_EQ(&kernels::Chosen(), kernels::Available().back());
  } else {
    EXPECT_TRUE(kScanNamed) << "this processor cannot run " << name;
    EXPECT_STREQ(kernels::Chosen().name, name);
  }
}

}  // namespace
}  // namespace kivrat
