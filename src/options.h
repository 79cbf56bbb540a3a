// What a conversion is given beside its five arguments, handed down to every
// step. The sizes are parameters so that the tests and the fuzzer can make
// them small, and cross windows and buffer hand-overs with a few bytes; a
// real run takes the defaults. No size changes a byte written or printed.
#pragma once

#include <cstddef>

#include "platform/env.h"
#include "text.h"

namespace kivrat {

struct Options {
  // Bytes of a file read at a time.
  std::size_t read_window = InputFile::kDefaultWindow;
  // Bytes an output file buffers before they go to the system (twice: one
  // buffer fills while the other is written).
  std::size_t write_buffer = OutputFile::kDefaultBufferSize;
};

}  // namespace kivrat
