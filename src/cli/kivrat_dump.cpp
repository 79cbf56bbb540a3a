// kivrat-dump: shows what a Palm database holds, or gives back the word list
// of a data database.
//
//   kivrat-dump [--encoding=utf-8] FILE...         a summary of each database
//                                                  (names and headwords in
//                                                  UTF-8 with utf-8)
//   kivrat-dump --words [--delimiter=C] [--encoding=utf-8] FILE
//                                                  the entries as a word list
//                                                  (C: one character, \t a TAB)
//   kivrat-dump --version                          "kivrat-dump 1.3"
//
// The options come first: every argument that starts with "-" and holds
// more is one, up to the first that is none, or up to and with "--"; a
// value follows "=" or is the next argument. One
// that is unknown, "-x" as much as "--bogus", is a faulty command line; a
// database whose name starts with "-" is given after "--", and a lone "-"
// is the name of a file.
//
// Exit status: 0 when every database is sound, 1 when one was refused or
// flagged, 2 for a faulty command line, 141 when standard output was a pipe
// that its reader closed (see kClosedPipeStatus).

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/dump.h"
#include "cli/option_table.h"
#include "platform/entry.h"
#include "platform/env.h"

namespace {

// The exit status when standard output is a pipe whose reader closed it
// (`kivrat-dump --words F | head`): kivrat-dump stops writing and ends
// without a word, with the status that a shell shows for a GNU tool that
// the closed pipe ended (128 plus SIGPIPE, 13), so that a pipeline's status
// tells the same as theirs.
constexpr int kClosedPipeStatus = 141;

constexpr const char* kUsage =
    "Usage: kivrat-dump [--encoding=utf-8] FILE...\n"
    "       kivrat-dump --words [--delimiter=C] [--encoding=utf-8] FILE\n"
    "       kivrat-dump --version\n"
    "Shows the header and the records of Palm databases, or writes the entries\n"
    "of a data database as a word list (headword, delimiter, translations, CR LF);\n"
    "with --encoding=utf-8 the names and headwords, or the word list, in UTF-8.\n"
    "A FILE whose name starts with - is given after --, which ends the options.\n";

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

// Standard output as the sink of a summary or a word list, which keeps the
// errno of the first write that failed.
class StandardOutput final : public kivrat::DumpSink {
 public:
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override {
    if (error_ == 0 && std::fwrite(data, 1, size, stdout) != size) error_ = errno != 0 ? errno : EIO;
  }
  bool Failed() const override { return error_ != 0; }

  // Writes out what is buffered; the errno of the first write that failed,
  // or 0.
  int Flush() {
    if (error_ == 0 && std::fflush(stdout) != 0) error_ = errno != 0 ? errno : EIO;
    return error_;
  }

 private:
  int error_ = 0;
};

// Says the fault of a database in one line on standard error.
void Fault(const std::string& fault) { std::fprintf(stderr, "kivrat-dump: %s\n", fault.c_str()); }

// Opens the database `path` into `file`; false after saying why it cannot
// be.
bool OpenDatabase(const char* path, kivrat::ReadableFile& file) {
  if (file.Open(path)) return true;
  Fault(std::string(path) + ": cannot be opened (" + file.Error() + ")");
  return false;
}

// Prints a summary of each database of `files`, with `utf8` its names
// and headwords in UTF-8; 1 when one was flagged or refused.
int Summarize(std::span<char* const> files, bool utf8) {
  StandardOutput out;
  int status = 0;
  for (std::size_t i = 0; i < files.size() && !std::ferror(stdout); ++i) {
    if (i > 0) out.Put('\n');
    kivrat::ReadableFile file;
    std::string fault;
    if (!OpenDatabase(files[i], file)) {
      status = 1;
    } else if (!kivrat::SummarizePdb(file, files[i], out, fault, utf8)) {
      if (!fault.empty()) Fault(fault);
      status = 1;
    }
  }
  return status;
}

// Writes the word list of the data database `path`: 0, or 1 after one line
// on standard error when it is refused or cannot be written;
// kClosedPipeStatus, without a word, when standard output is a pipe whose
// reader closed it.
int Words(const char* path, const Switches& sw) {
  kivrat::ReadableFile file;
  if (!OpenDatabase(path, file)) return 1;
  StandardOutput out;
  std::string fault;
  if (kivrat::DumpWords(file, path, sw.delimiter, sw.utf8, out, fault) == kivrat::Dumped::kRefused) {
    Fault(fault);
    return 1;
  }
  const int error = out.Flush();
  // A reader that went away wanted no more: the end is quiet.
  if (error == EPIPE) return kClosedPipeStatus;
  if (error != 0) {
    Fault(std::string(path) + ": its word list cannot be written (" + std::strerror(error) + ")");
    return 1;
  }
  return 0;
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
  int status = sw.words ? Words(files[0], sw) : Summarize(files, sw.utf8);
  if (status == kClosedPipeStatus) return status;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) status = errno == EPIPE ? kClosedPipeStatus : 1;
  return status;
}
