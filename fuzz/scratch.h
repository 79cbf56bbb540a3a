// The fuzz targets' working folder: a fresh one of their own, made the
// current directory, with standard output sent to /dev/null so that the
// converter's messages and echo cost nothing.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kivrat::fuzz {

inline void EnterScratchFolder() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  std::string dir = (std::filesystem::temp_directory_path() / "kivrat-fuzz-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) abort();
  if (std::freopen("/dev/null", "w", stdout) == nullptr) abort();
}

// Empties the current folder.
inline void ClearScratchFolder() {
  for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
}

inline void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    abort();
  }
}

}  // namespace kivrat::fuzz
