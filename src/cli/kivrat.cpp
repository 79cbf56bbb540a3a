// kivrat: converts a bilingual word list into the two Palm OS databases of a
// handheld dictionary, the data database title_type.pdb and the catalog
// database title.pdb, in the current directory.
//
//   kivrat [options] [--] input creator type title delimited
//
// Options may also stand after or among the five arguments; the input "-"
// is standard input.
//
// Exit status: 0 when the conversion finished, or a check found nothing to
// refuse, or for -h, --help, /? and --version; 2 for a faulty command line;
// 1 for any failure after that.

#include "cli/kivrat.h"

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "core/names.h"
#include "platform/entry.h"
#include "platform/env.h"
#include "cli/steps.h"
#include "cli/rename.h"

namespace kivrat {
namespace {

// The run writes over its work files and deletes them, and replaces its
// outputs, so the word list must not be one of them. Prints the fault and
// returns false otherwise.
bool CheckWordList(const char* Src, const char* Type, const char* Title) {
  const std::string data_work = DataWorkName(Type);
  for (const char* work : {kInputCopy, kEntryFile, data_work.c_str(), kDictWorkName, kScriptName}) {
    if (SameFile(Src, work)) {
      std::printf("Input error: the word list is the work file %s, which the conversion replaces\n",
                  work);
      return false;
    }
  }
  for (const std::string& output : {DictOutputName(Title), DataOutputName(Title, Type)}) {
    if (SameFile(Src, output.c_str())) {
      std::printf("Input error: the word list is the output file %s, which the conversion replaces\n",
                  output.c_str());
      return false;
    }
  }
  return true;
}

// Makes the folder of -C the current folder, or says in one line why it
// cannot be.
bool ChangeFolderOf(const Request& request) {
  std::string error;
  if (ChangeFolder(request.folder->c_str(), error)) return true;
  std::fprintf(stderr, "kivrat: cannot convert in the folder %s: %s\n", request.folder->c_str(), error.c_str());
  return false;
}

// The word list "-", standard input.
bool FromStandardInput(const Request& request) { return request.word_list == "-"; }

// The word list is named from the folder kivrat was started in; the
// conversion runs in the folder -C names. Sets `src` to the name of the
// word list from the folder of the conversion, or says in one line why
// there is none.
bool EnterFolder(const Request& request, std::string& src) {
  src = request.word_list;
  if (!request.folder) return true;
  if (FromStandardInput(request)) return ChangeFolderOf(request);
  src = FullPath(request.word_list.c_str());
  if (src.empty()) {
    std::fprintf(stderr, "kivrat: the word list %s cannot be named from another folder\n",
                 request.word_list.c_str());
    return false;
  }
  return ChangeFolderOf(request);
}

// Who holds the folder's lock, as far as the system tells: "process 4242
// (user nobody)", "process 4242", or "another process".
std::string HolderInWords(const LockHolder& holder) {
  if (holder.pid <= 0) return "another process";
  std::string words = "process " + std::to_string(holder.pid);
  if (!holder.user.empty()) words += " (user " + holder.user + ")";
  return words;
}

// One conversion at a time in a folder: its work files have fixed names.
// Waits for the folder's lock as long as --wait says, after one line that
// says who holds it and how long the run waits; false when the run gives
// up. A folder that cannot be locked at all is a warning, and the run goes
// on.
bool TakeFolderLock(FolderLock& lock, std::int64_t wait) {
  const bool locked = lock.Lock(
      ".",
      [wait](const LockHolder& holder) {
        const std::string how = wait < 0    ? "waiting until it is free"
                                : wait == 0 ? "giving up at once (--wait=0)"
                                            : "waiting at most " + std::to_string(wait) +
                                                  (wait == 1 ? " second" : " seconds") + ", then giving up";
        std::fprintf(stderr, "kivrat: this folder is locked by %s; %s\n", HolderInWords(holder).c_str(),
                     how.c_str());
      },
      wait);
  if (locked || lock.Busy()) return locked;
  std::fprintf(stderr,
               "kivrat: warning: this folder cannot be locked (%s); a conversion started here meanwhile "
               "would share the work files\n",
               lock.Error().c_str());
  return true;
}

// The options of the request with the progress echo that it asks for on
// this standard output.
Options WithEcho(const Request& request) {
  Options options = request.options;
  const bool terminal = IsTerminal(1);
  const EchoChoice echo = ChooseEcho(request.echo, terminal, terminal && TerminalShowsUtf8(), options.encoding);
  options.quiet = options.quiet || !echo.echo;
  options.echo_utf8 = echo.utf8;
  return options;
}

}  // namespace

int Convert(const Request& request) {
  std::string src;
  if (!EnterFolder(request, src)) return kBadCommandLine;
  const char* Src = src.c_str();
  const char* Creator = request.creator.c_str();
  const char* Type = request.type.c_str();
  const char* Title = request.title.c_str();
  const Options options = WithEcho(request);
  const bool from_input = FromStandardInput(request);
  if (!from_input && !CheckWordList(Src, Type, Title)) return kBadCommandLine;
  WordList list{src, src, std::nullopt};

  // Standard input is kept in a work file of the folder, so it is locked
  // for a check as well.
  FolderLock lock;
  if ((!request.check || from_input) && !TakeFolderLock(lock, request.wait)) return kFailed;
  StandardInputCopy copy;
  if (from_input) {
    std::optional<WordList> copied = copy.Make(options);
    if (!copied) return kFailed;
    list = std::move(*copied);
  }
  if (request.check) return CheckQelTemp(list, request.delimiter, options) ? kFinished : kFailed;

  // What each step wrote, the next takes from here, not from the name.
  WrittenFiles written;
  if (!CreateQelTemp(list, request.delimiter, written.entry, options, &written.records)) return kFailed;
  if (!CreateData(Creator, Type, request.name.c_str(), written, options)) return kFailed;
  if (!CreateDict(Creator, request.name.c_str(), written, options)) return kFailed;
  const bool renamed = CreateRunme(Type, Title, written, options);
  std::fputs("\nFinish...\n", stdout);
  return renamed ? kFinished : kFailed;
}

int Main(int ari, char** arv, const Options& options) {
  int status = kFailed;
  try {
    const CommandLine line = ParseCommandLine(ari, arv, options);
    status = line.request ? Convert(*line.request) : line.status;
  } catch (const std::bad_alloc&) {
    std::fputs("kivrat: out of memory\n", stderr);
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "kivrat: %s\n", e.what());
  }
  std::fflush(stdout);
  return status;
}

}  // namespace kivrat

int ProgramMain(int argc, char** argv) { return kivrat::Main(argc, argv); }
