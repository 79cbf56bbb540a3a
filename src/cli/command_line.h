// kivrat's command line: the options and the five arguments, read as GNU
// tools read them (an option anywhere, its value after "=" or in the next
// argument, "--" the end of the options) and checked into a request before
// any file is touched. A fault is said here, in one line, with the usage
// text where the command line is faulty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/console.h"
#include "core/options.h"
#include "core/request.h"
#include "platform/env.h"

namespace kivrat {

// The exit statuses.
inline constexpr int kFinished = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadCommandLine = 2;

// What a command line asks for: the conversion, or with --check the check,
// of one word list.
struct Request {
  std::string word_list;              // as given, named from the folder kivrat was started in
  std::optional<std::string> folder;  // -C: the folder to convert in
  std::string creator;                // the four bytes that the databases hold
  std::string type;                   // the direction code, "EnTh" or "ThEn"
  std::string title;                  // as given: it names the files
  std::string name;                   // the title as the databases hold it
  int delimiter = 0;                  // the delimiter byte, 0 to 255
  bool check = false;                 // --check
  std::int64_t wait = FolderLock::kNoLimit;  // --wait: the most seconds to wait for the folder's lock
  EchoMode echo = EchoMode::kAuto;            // --echo, -q
  Options options;
};

// The command line read: a request, or else the status to exit with once
// the usage text, the version or the fault has been printed.
struct CommandLine {
  std::optional<Request> request;
  int status = kFinished;
};

// The system's code pages (platform calls), which the command line checks
// its fields against.
const CodePages& SystemCodePages();

// Reads the command line `arv`, whose conversion takes the sizes of `base`.
CommandLine ParseCommandLine(int ari, char** arv, const Options& base);

}  // namespace kivrat
