/*
 * Hands KIVRAT_SCAN, null when unset, to kernels::UseSetting(), whose empty answer means success
 * and any other text the refusal.
 */
#include "cli/kernels.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/kernels.h"

namespace kivrat {

bool UseKernelsOfEnvironment(const char* program) {
  const std::string refusal = kernels::UseSetting(std::getenv("KIVRAT_SCAN"));
  if (refusal.empty()) return true;
  std::fprintf(stderr, "%s: %s\n", program, refusal.c_str());
  return false;
}

}  // namespace kivrat
