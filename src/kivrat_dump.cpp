// kivrat-dump: shows what a Palm database holds, or gives back the word list
// of a data database.
//
//   kivrat-dump FILE...                            a summary of each database
//   kivrat-dump --words [--delimiter=C] [--encoding=utf-8] FILE
//                                                  the entries as a word list
//   kivrat-dump --version                          "kivrat-dump 1.3"
//
// Exit status: 0 when every database is sound, 1 when one was refused or
// flagged, 2 for a faulty command line, 141 when standard output was a pipe
// that its reader closed (see kClosedPipeStatus).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dump.h"
#include "platform/entry.h"
#include "platform/env.h"

namespace {

constexpr const char* kUsage =
    "Usage: kivrat-dump FILE...\n"
    "       kivrat-dump --words [--delimiter=C] [--encoding=utf-8] FILE\n"
    "Shows the header and the records of Palm databases, or writes the entries\n"
    "of a data database as a word list (headword, delimiter, translations, CR LF),\n"
    "in UTF-8 with --encoding=utf-8.\n";

int Usage(int status) {
  std::fputs(kUsage, status == 0 ? stdout : stderr);
  return status;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  bool words = false;
  bool utf8 = false;
  std::string delimiter = "/";
  int first = 1;
  for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
    const char* arg = argv[first];
    if (std::strcmp(arg, "--") == 0) {
      ++first;
      break;
    }
    if (std::strcmp(arg, "--help") == 0) return Usage(0);
    if (std::strcmp(arg, "--version") == 0) {
      std::fputs("kivrat-dump 1.3\n", stdout);
      return 0;
    }
    if (std::strcmp(arg, "--words") == 0) {
      words = true;
    } else if (std::strncmp(arg, "--delimiter=", 12) == 0 && arg[12] != '\0') {
      delimiter = arg + 12;
    } else if (std::strcmp(arg, "--encoding=utf-8") == 0 || std::strcmp(arg, "--encoding=tis-620") == 0) {
      utf8 = arg[11] == 'u';
    } else {
      return Usage(2);
    }
  }
  const int files = argc - first;
  if (files == 0 || (words && files != 1)) return Usage(2);
  // The delimiter is one byte, or with --encoding=utf-8 one character.
  const auto lead = static_cast<unsigned char>(delimiter[0]);
  const std::size_t length = !utf8 || lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  if (delimiter.size() != length) return Usage(2);
  int status = 0;
  if (words) {
    status = kivrat::DumpWords(argv[first], delimiter, utf8, stdout, stderr);
  } else {
    for (int i = first; i < argc && !std::ferror(stdout); ++i) {
      if (i > first) std::fputc('\n', stdout);
      if (kivrat::SummarizePdb(argv[i], stdout, stderr) != 0) status = 1;
    }
  }
  if (status == kivrat::kClosedPipeStatus) return status;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = errno == EPIPE ? kivrat::kClosedPipeStatus : 1;
  return status;
}
