#include "core/kernels.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/scan.h"
#include "core/utf8_scan.h"
#include "core/vector_policy.h"

namespace kivrat::kernels {
namespace {

// The name of each version, in the order of the sets, of every build.
constexpr const char* kNames[] = {"plain", "sse2", "avx2", "avx512", "neon", "simd128"};
constexpr std::size_t kSets = std::size(kNames);
static_assert(static_cast<std::size_t>(Set::kSimd128) + 1 == kSets);

// Whether this processor runs the kernels built for `set`.
bool Runs([[maybe_unused]] Set set) {
#if KIVRAT_X86_SCAN
  if (set == Set::kAvx2) return vec::Has(vec::Sets::kAvx2);
  if (set == Set::kAvx512) return vec::Has(vec::Sets::kAvx512);
#endif
  return true;
}

// Every version that this build holds, the plain twin first, and of them
// those that this processor runs.
struct Versions {
  std::array<Version, kSets> built{};
  std::vector<const Version*> available;

  Versions() {
    for (std::size_t i = 0; i < kSets; ++i) {
      const auto set = static_cast<Set>(i);
      const Scan* scan = scan::BuiltFor(set);
      const Utf8* utf8 = utf8::BuiltFor(set);
      if (scan == nullptr || utf8 == nullptr || !Runs(set)) continue;
      built[i] = {kNames[i], *scan, *utf8};
      available.push_back(&built[i]);
    }
  }
};

const Versions& All() {
  static const Versions all;
  return all;
}

// The version in use.
const Version*& InUse() {
  static const Version* in_use = Available().back();
  return in_use;
}

}  // namespace

const Version& Plain() { return *Available().front(); }

std::span<const Version* const> Available() { return All().available; }

const Version& Chosen() { return *InUse(); }

void Use(const Version& v) { InUse() = &v; }

bool UseNamed(const char* name) {
  if (name == nullptr) return false;
  for (const Version* v : Available()) {
    if (std::strcmp(v->name, name) != 0) continue;
    Use(*v);
    return true;
  }
  return false;
}

std::string AvailableNames() {
  std::string names;
  for (const Version* v : Available()) names += (names.empty() ? "" : ", ") + std::string(v->name);
  return names;
}

std::string UseSetting(const char* setting) {
  if (setting == nullptr || *setting == '\0' || UseNamed(setting)) return "";
  bool known = false;
  for (const char* name : kNames) known = known || std::strcmp(name, setting) == 0;
  return "KIVRAT_SCAN=" + std::string(setting) +
         (known ? " names a version of the kernels that this processor cannot run (it can run: "
                : " names no version of the kernels (this processor can run: ") +
         AvailableNames() + ")";
}

}  // namespace kivrat::kernels
