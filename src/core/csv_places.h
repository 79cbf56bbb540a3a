// Where a byte of the lines that a CSV word list makes (csv::Records)
// stands in the file: its line of the file and its byte in that line, so
// that a message names what the user sees in the file. The file is read
// again, from the start, only as far as the places asked for; memory is
// fixed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "core/csv.h"
#include "core/options.h"
#include "core/text.h"

namespace kivrat::csv {

// A place in the file: its line, from 1, and the byte of the word list in
// that line, from 1 (CR bytes left out), 0 for none.
struct Place {
  std::uint64_t line = 1;
  std::uint64_t byte = 0;
};

class Places {
 public:
  // The CSV word list `list` in `encoding`, laid out as `layout`.
  Places(ByteSource& list, Encoding encoding, const Layout& layout, std::size_t window);

  // Where byte `byte` (from 1) of made line `n` (from 1) stands; with
  // `byte` 0, or past the line's end, the line of the file where the made
  // line begins.
  Place Of(std::uint64_t n, std::uint64_t byte);

 private:
  // The place that Of() looks for: byte `byte` of made line `n`, and where
  // it stands once found.
  struct Sought {
    std::uint64_t n = 0;
    std::uint64_t byte = 0;
    std::optional<Place> found;
  };
  // Hands each byte that records_ makes to Made().
  struct Sink {
    Places* places;
    void operator()(std::uint8_t b, const Place& at) const { places->Made(b, at); }
  };

  void Restart();
  // Whether the made lines are to be read further: up to the byte sought,
  // or to the end of the line before when its start is sought.
  bool Seeking() const;
  // Counts the byte `b` made at `at`, and notes it when it is the one sought.
  void Made(std::uint8_t b, const Place& at);
  // Reads the bytes `s` of the file while Seeking(); returns how many it took.
  std::size_t TakeBytes(std::span<const std::uint8_t> s);
  // Takes `b` while a byte order mark may still be at the start; true when
  // it is a byte of the mark.
  bool TakeMark(std::uint8_t b);
  // The end of the file: a mark begun there is bytes of the list.
  void EndOfFile();

  ByteSource& list_;
  Encoding encoding_;
  Layout layout_;
  InputFile in_;
  std::optional<Records<Place>> records_;
  MarkAtStart mark_;
  Place here_;                  // of the next byte of the file
  std::uint64_t made_ = 0;      // made lines ended so far
  std::uint64_t in_line_ = 0;   // bytes made of the line begun
  std::uint64_t begins_ = 1;    // the line of the file where the next made line begins
  std::uint64_t ended_begins_ = 1;  // ... where the made line ended last began
  bool ended_ = false;
  Sought sought_;
};

}  // namespace kivrat::csv
