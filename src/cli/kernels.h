// The version of the kernels that each program runs with: at its start,
// the one that the environment variable KIVRAT_SCAN names is put in use
// (kernels::UseSetting()), or the program is refused in one line.
#pragma once

namespace kivrat {

// Puts in use the version of the kernels that KIVRAT_SCAN names, or the
// fastest where it is unset or empty, and returns true; or says on
// standard error, after "PROGRAM: ", that this processor cannot run what
// it names, and returns false: the program then ends with status 2.
bool UseKernelsOfEnvironment(const char* program);

}  // namespace kivrat
