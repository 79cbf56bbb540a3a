// kivrat-utf8-kernels: how fast the UTF-8 kernels and the plain decoders
// turn a UTF-8 word list into TIS-620, in MB/s of UTF-8: line by line, each
// line without its line end, as a line that comes on its own is decoded,
// and in parts of whole lines of at most kConvertPart bytes, as a run of
// the line reader hands a UTF-8 word list to the kernels. The best of five
// rounds; the word list is in memory, and nothing is read or written
// meanwhile.
//
//   kivrat-utf8-kernels WORDLIST

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/kernels.h"
#include "core/lines.h"
#include "core/tis620.h"
#include "core/utf8_scan.h"

namespace {

using kivrat::tis620::Utf8Decoder;
using Bytes = std::span<const std::uint8_t>;

struct Line {
  std::size_t start, length;
};

// The best MB/s of five rounds of `f` over `bytes` bytes; `check` is what
// each round must return.
double Best(std::size_t bytes, std::size_t check, const std::function<std::size_t()>& f) {
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t got = f();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (got != check) {
      std::fprintf(stderr, "a round gave %zu TIS-620 bytes instead of %zu\n", got, check);
      std::exit(1);
    }
    best = std::max(best, static_cast<double>(bytes) / 1e6 / s);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivrat-utf8-kernels WORDLIST\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Line> lines;
  std::size_t line_bytes = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto* lf = static_cast<const std::uint8_t*>(std::memchr(text.data() + at, '\n', text.size() - at));
    const std::size_t end = lf != nullptr ? static_cast<std::size_t>(lf - text.data()) : text.size();
    const std::size_t length = end - at - (end > at && text[end - 1] == '\r' ? 1 : 0);
    lines.push_back({at, length});
    line_bytes += length;
    at = end + 1;
  }
  std::vector<std::uint8_t> out(text.size());
  const auto line = [&](const Line& l) { return Bytes(text.data() + l.start, l.length); };

  // What every way must give: the TIS-620 bytes of all lines.
  std::size_t stored = 0;
  for (const Line& l : lines) {
    Utf8Decoder d;
    stored += kivrat::tis620::DecodeLine(line(l), out.data(), d);
    if (d.fault() != Utf8Decoder::Fault::kNone) {
      std::fprintf(stderr, "%s holds a line that is not ASCII and Thai\n", argv[1]);
      return 1;
    }
  }
  std::printf("%s: %.1f MB of UTF-8 in %zu lines, %.1f MB in TIS-620; MB/s of UTF-8, the best of 5\n", argv[1],
              static_cast<double>(text.size()) / 1e6, lines.size(), static_cast<double>(stored) / 1e6);
  const std::string parts_of = std::to_string(kivrat::kConvertPart / 1024) + " KiB parts";
  std::printf("%-34s %14s %14s\n", "", "line by line", parts_of.c_str());

  const auto by_lines = [&](const std::function<std::size_t(Bytes)>& f) {
    return Best(line_bytes, stored, [&] {
      std::size_t n = 0;
      for (const Line& l : lines) n += f(line(l));
      return n;
    });
  };
  // The parts are cut at line ends, and the line ends are kept: ASCII,
  // they add their own bytes to what is stored.
  std::vector<Line> parts;
  std::size_t part_stored = 0;
  const auto end_of = [&](std::size_t l) { return l < lines.size() ? lines[l].start : text.size(); };
  for (std::size_t first = 0; first < lines.size();) {
    std::size_t last = first + 1;
    while (last < lines.size() && end_of(last + 1) - lines[first].start <= kivrat::kConvertPart) ++last;
    parts.push_back({lines[first].start, end_of(last) - lines[first].start});
    first = last;
  }
  for (const Line& w : parts)
    part_stored += kivrat::kernels::Plain().utf8.measure(text.data() + w.start, w.length, w.length).stored;
  const auto by_parts = [&](const std::function<std::size_t(Bytes)>& f) {
    return Best(text.size(), part_stored, [&] {
      std::size_t n = 0;
      for (const Line& w : parts) n += f(line(w));
      return n;
    });
  };

  const auto row = [](const char* name, double lines_mbs, double parts_mbs) {
    if (parts_mbs > 0)
      std::printf("%-34s %14.0f %14.0f\n", name, lines_mbs, parts_mbs);
    else
      std::printf("%-34s %14.0f %14s\n", name, lines_mbs, "");
  };
  row("tis620::DecodeLine", by_lines([&](Bytes b) {
        Utf8Decoder d;
        return kivrat::tis620::DecodeLine(b, out.data(), d);
      }),
      0);
  row("tis620::Utf8Decoder", by_lines([&](Bytes b) {
        Utf8Decoder d;
        const std::size_t n = d.Decode(b, out.data());
        d.Finish();
        return n;
      }),
      by_parts([&](Bytes b) {
        Utf8Decoder d;
        return d.Decode(b, out.data());
      }));
  row("utf8::DecodeLine", by_lines([&](Bytes b) {
        Utf8Decoder d;
        return kivrat::utf8::DecodeLine(b, out.data(), d);
      }),
      0);
  // As a pass calls them: the bytes after a line, up to the end of the
  // window, can be read, and the output has room to spare.
  const auto readable = [&](Bytes b) { return static_cast<std::size_t>(text.data() + text.size() - b.data()); };
  for (const kivrat::kernels::Version* v : kivrat::kernels::Available()) {
    const kivrat::kernels::Utf8* k = &v->utf8;
    const std::string measure = std::string(v->name) + " measure";
    const std::string convert = std::string(v->name) + " convert";
    row(measure.c_str(), by_lines([&](Bytes b) { return k->measure(b.data(), b.size(), readable(b)).stored; }),
        by_parts([&](Bytes b) { return k->measure(b.data(), b.size(), b.size()).stored; }));
    row(convert.c_str(), by_lines([&](Bytes b) {
          return k->convert(b.data(), b.size(), readable(b), out.data(), out.size()).stored;
        }),
        by_parts([&](Bytes b) { return k->convert(b.data(), b.size(), b.size(), out.data(), b.size()).stored; }));
  }
  return 0;
}
