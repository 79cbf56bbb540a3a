// The driver of a conversion: reads the command line into a request
// (command_line.h), then runs the request's steps in order and prints the
// closing message. Main() is the whole program but for the system's entry
// point (platform/entry.h), so that tests can run a conversion in their own
// process with sizes of their own.
#pragma once

#include "cli/command_line.h"
#include "core/options.h"

namespace kivrat {

// Runs the steps of `request` in the folder it names: the check of the
// word list, or the conversion and the rename of its outputs; returns the
// exit status.
int Convert(const Request& request);

// Runs kivrat with the command line `arv` and returns its exit status: 0
// when the conversion finished, or with --check when a conversion would go
// through, or for -h, --help, /? (the only argument) and --version; 2 for a
// faulty command line, title errors included; 1 for any failure after that,
// and with --check for a fault that would refuse the word list.
int Main(int ari, char** arv, const Options& options = {});

}  // namespace kivrat
