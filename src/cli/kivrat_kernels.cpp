// kivrat-kernels: names the versions of the kernels that this processor can
// run, one a line, the plain twin first and the fastest last: the values
// that KIVRAT_SCAN may take here, as the programs' own test of the
// processor finds them. For the build's own use (make test-scans,
// bench/run.sh); not installed.

#include <cstdio>

#include "core/kernels.h"
#include "platform/entry.h"

int ProgramMain(int, char**) {
  for (const kivrat::kernels::Version* v : kivrat::kernels::Available()) std::printf("%s\n", v->name);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
