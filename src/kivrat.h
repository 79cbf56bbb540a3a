// The driver of a conversion: reads the command line, runs the steps in
// order and prints the closing message. Main() is the whole program but
// for the system's entry point (platform/entry.h), so that tests can run a
// conversion in their own process with sizes of their own.
#pragma once

#include "options.h"

namespace kivrat {

// Runs kivrat with the command line `arv` and returns its exit status: 0
// when the conversion finished (or for a lone -h, --help or /?), 2 for a
// faulty command line, 1 for any failure after that.
int Main(int ari, char** arv, const Options& options = {});

}  // namespace kivrat
