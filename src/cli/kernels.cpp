#include "cli/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/scan.h"

namespace kivrat {

bool UseKernelsOfEnvironment(const char* program) {
  const std::string refusal = scan::UseSetting(std::getenv("KIVRAT_SCAN"));
  if (refusal.empty()) return true;
  std::fprintf(stderr, "%s: %s\n", program, refusal.c_str());
  return false;
}

}  // namespace kivrat
