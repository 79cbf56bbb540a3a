// What a conversion is given beside its five arguments, handed down to every
// step: how the word list is encoded and what becomes of the characters that
// TIS-620 cannot hold, whether to echo, and the sizes of the buffers. The
// sizes are parameters so that the tests and the fuzzer can make them
// small, and cross windows and buffer hand-overs with a few bytes; a real
// run takes the defaults. No size changes a byte written or printed.
#pragma once

#include <cstddef>

#include "platform/env.h"
#include "core/unmappable.h"

namespace kivrat {

enum class Encoding {
  kTis620,  // the word list's bytes are stored as they are
  kUtf8,    // the word list is UTF-8 and is stored as TIS-620
  kUtf16,   // the word list is UTF-16 and is stored as TIS-620; the title is UTF-8 as with kUtf8
};

struct Options {
  Encoding encoding = Encoding::kTis620;
  // What becomes of a character that TIS-620 cannot hold, with kUtf8 and
  // kUtf16; always kRefuse with kTis620.
  Unmappable unmappable = Unmappable::kRefuse;
  // No progress echo.
  bool quiet = false;
  // Bytes of a file read at a time.
  std::size_t read_window = kDefaultReadSize;
  // Bytes an output file buffers before they go to the system (twice: one
  // buffer fills while the other is written).
  std::size_t write_buffer = OutputFile::kDefaultBufferSize;
};

}  // namespace kivrat
