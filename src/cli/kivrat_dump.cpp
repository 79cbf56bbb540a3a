// kivrat-dump: shows what a Palm database holds, or gives back the word list
// of a data database.
//
//   kivrat-dump FILE...                            a summary of each database
//   kivrat-dump --words [--delimiter=C] [--encoding=utf-8] FILE
//                                                  the entries as a word list
//                                                  (C: one character, \t a TAB)
//   kivrat-dump --version                          "kivrat-dump 1.3"
//
// The options come first: every argument that starts with "-" and holds
// more is one, up to the first that is none, or up to and with "--". One
// that is unknown, "-x" as much as "--bogus", is a faulty command line; a
// database whose name starts with "-" is given after "--", and a lone "-"
// is the name of a file.
//
// Exit status: 0 when every database is sound, 1 when one was refused or
// flagged, 2 for a faulty command line, 141 when standard output was a pipe
// that its reader closed (see kClosedPipeStatus).

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/dump.h"
#include "cli/option_table.h"
#include "platform/entry.h"
#include "platform/env.h"

namespace {

constexpr const char* kUsage =
    "Usage: kivrat-dump FILE...\n"
    "       kivrat-dump --words [--delimiter=C] [--encoding=utf-8] FILE\n"
    "       kivrat-dump --version\n"
    "Shows the header and the records of Palm databases, or writes the entries\n"
    "of a data database as a word list (headword, delimiter, translations, CR LF),\n"
    "in UTF-8 with --encoding=utf-8. A FILE whose name starts with - is given\n"
    "after --, which ends the options.\n";

int Usage(int status) {
  std::fputs(kUsage, status == 0 ? stdout : stderr);
  return status;
}

// What the options say.
struct Switches {
  bool help = false;
  bool version = false;
  bool words = false;
  bool utf8 = false;
  std::string delimiter = "/";
};

// The options, each a long spelling only, listed by the usage text. --help
// ends them: whatever follows, the usage text is shown.
constexpr kivrat::Option<Switches> kOptions[] = {
    {"--help", "", "", "", [](Switches& sw, std::string_view) {
       sw.help = true;
       return std::string();
     }, true},
    {"--version", "", "", "", [](Switches& sw, std::string_view) {
       sw.version = true;
       return std::string();
     }, true},
    {"--words", "", "", "", [](Switches& sw, std::string_view) {
       sw.words = true;
       return std::string();
     }},
    {"--delimiter", "", "a character", "", [](Switches& sw, std::string_view c) {
       if (c.empty()) return std::string("the delimiter is empty");
       sw.delimiter = kivrat::GivenDelimiter(c);
       return std::string();
     }},
    {"--encoding", "", "an encoding", "", [](Switches& sw, std::string_view e) {
       if (!kivrat::SameWordNoCase(e, "utf-8") && !kivrat::SameWordNoCase(e, "tis-620"))
         return "the encoding must be utf-8 or tis-620: \"" + std::string(e) + "\"";
       sw.utf8 = kivrat::SameWordNoCase(e, "utf-8");
       return std::string();
     }},
};

// The delimiter is one byte, or with --encoding=utf-8 one character.
bool OneCharacter(const std::string& delimiter, bool utf8) {
  const auto lead = static_cast<unsigned char>(delimiter[0]);
  const std::size_t length = !utf8 || lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return delimiter.size() == length;
}

// What is wrong with the files and the delimiter that the options leave,
// or "".
std::string ArgumentsFault(const Switches& sw, std::size_t files) {
  if (files == 0) return sw.words ? "--words needs the data database" : "no database given";
  if (sw.words && files != 1) return "--words takes one database, " + std::to_string(files) + " given";
  if (!OneCharacter(sw.delimiter, sw.utf8))
    return "the delimiter must be one " + std::string(sw.utf8 ? "character" : "byte") + ": \"" + sw.delimiter + "\"";
  return std::string();
}

// Prints a summary of each database of `files`; 1 when one was flagged or
// refused.
int Summarize(std::span<char* const> files) {
  int status = 0;
  for (std::size_t i = 0; i < files.size() && !std::ferror(stdout); ++i) {
    if (i > 0) std::fputc('\n', stdout);
    if (kivrat::SummarizePdb(files[i], stdout, stderr) != 0) status = 1;
  }
  return status;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  Switches sw;
  // A fault of the command line is named in one line, then the usage text
  // is shown.
  const kivrat::OptionsRead read = kivrat::ReadOptions(args, "-", kOptions, sw);
  const auto fault = [](const std::string& why) {
    std::fprintf(stderr, "kivrat-dump: %s\n", why.c_str());
    return Usage(2);
  };
  if (!read.fault.empty()) return fault(read.fault);
  if (sw.help) return Usage(0);
  if (sw.version) {
    std::fputs("kivrat-dump 1.3\n", stdout);
    return 0;
  }
  const std::span<char* const> files = args.subspan(read.next);
  if (const std::string why = ArgumentsFault(sw, files.size()); !why.empty()) return fault(why);
  int status = sw.words ? kivrat::DumpWords(files[0], sw.delimiter, sw.utf8, stdout, stderr) : Summarize(files);
  if (status == kivrat::kClosedPipeStatus) return status;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = errno == EPIPE ? kivrat::kClosedPipeStatus : 1;
  return status;
}
