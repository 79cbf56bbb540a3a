// The fuzz targets' working folder: a fresh one of their own, made the
// current directory, with standard output sent to /dev/null so that the
// converter's messages and echo cost nothing; and what a run prints, kept
// in memory where a target compares it.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace kivrat::fuzz {

// The standard error that the process started with: the fuzzer's own
// messages go there while a run's are kept.
inline std::FILE* RealStderr() {
  static std::FILE* const real = stderr;
  return real;
}

inline void EnterScratchFolder() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  RealStderr();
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
    std::fprintf(RealStderr(), "broken promise: %s\n", what);
    abort();
  }
}

// While it lives, what is printed on standard output and standard error
// is kept in memory: the C library's stdout and stderr are variables that
// a program may set, and the sanitizers' reports go to the file
// descriptor, not through them.
class CapturedOutput {
 public:
  CapturedOutput() : saved_out_(stdout), saved_err_(stderr) {
    out_ = open_memstream(&out_bytes_, &out_size_);
    err_ = open_memstream(&err_bytes_, &err_size_);
    if (out_ == nullptr || err_ == nullptr) abort();
    stdout = out_;
    stderr = err_;
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput() {
    stdout = saved_out_;
    stderr = saved_err_;
    std::fclose(out_);
    std::fclose(err_);
    free(out_bytes_);
    free(err_bytes_);
  }

  std::string Out() { return Kept(out_, out_bytes_, out_size_); }
  std::string Err() { return Kept(err_, err_bytes_, err_size_); }

 private:
  static std::string Kept(std::FILE* f, char* const& bytes, const std::size_t& size) {
    std::fflush(f);
    return std::string(bytes, size);
  }

  std::FILE* saved_out_;
  std::FILE* saved_err_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  char* out_bytes_ = nullptr;
  char* err_bytes_ = nullptr;
  std::size_t out_size_ = 0, err_size_ = 0;
};

}  // namespace kivrat::fuzz
