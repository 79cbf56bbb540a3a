// kivrat: converts a bilingual word list into the two Palm OS databases of a
// handheld dictionary, the data database title_type.pdb and the catalog
// database title.pdb, in the current directory.
//
// Exit status: 0 when the conversion finished (or for a lone -h, --help or
// /?), 2 for a faulty command line, 1 for any failure after that.

#include "kivrat.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "pdb.h"
#include "platform/entry.h"
#include "platform/env.h"
#include "preprocess.h"
#include "rename.h"

namespace kivrat {
namespace {

constexpr int kFinished = 0;
constexpr int kFailed = 1;
constexpr int kBadCommandLine = 2;

int Usage(int status) {
  std::fputs(
      "Kivrat v. 1.3\n"
      "Copyright (C) 2026 the kivrat project; free to use, copy and change.\n\n"
      "Usage: Kivrat.exe  input  creator  type  title delimited\n"
      " - input is text input file,\n"
      " - creator is Creator of database\n"
      " - type [EnTh or ThEn]\n"
      " - title is the desired title of the PDB file\n"
      "  '<title>.pdb' and '<title>_type.pdb' is output file\n"
      " - delimited is a special charector to indicate translations of a word.\n\n"
      "Example:\n"
      "Kivrat Your.txt   Your   EnTh   MyDictionary / \n",
      stdout);
  return status;
}

bool IsHelp(const char* arg) {
  return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0 ||
         std::strcmp(arg, "/?") == 0;
}

// The run writes over its work files and deletes them, and replaces its
// outputs, so the word list must not be one of them. Prints the fault and
// returns false otherwise.
bool CheckWordList(const char* Src, const char* Type, const char* Title) {
  const std::string data_work = DataWorkName(Type);
  for (const char* work : {kEntryFile, data_work.c_str(), kDictWorkName, kScriptName}) {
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

// A delimiter must be a byte that a line can hold: a CR is dropped as the
// word list is read, an LF ends the line, a Ctrl-Z ends the data. Prints the
// fault in one line and returns false otherwise.
bool CheckDelimiter(const char* arg) {
  const char* why = nullptr;
  switch (arg[0]) {
    case '\0':
      why = "the delimiter is empty";
      break;
    case '\r':
      why = "the delimiter cannot be a CR, which is dropped from every line";
      break;
    case '\n':
      why = "the delimiter cannot be an LF, which ends every line";
      break;
    case '\x1A':
      why = "the delimiter cannot be a Ctrl-Z, which ends the word list";
      break;
    default:
      return true;
  }
  std::fprintf(stderr, "kivrat: %s\n", why);
  return false;
}

int Run(int ari, char** arv, const Options& options) {
  if (ari == 2 && IsHelp(arv[1])) return Usage(kFinished);
  if (ari < 6) return Usage(kBadCommandLine);
  const char* Src = arv[1];
  const char* Creator = arv[2];
  const char* Type = arv[3];
  const char* Title = arv[4];
  if (std::strlen(Creator) != 4) return Usage(kBadCommandLine);
  if (std::strlen(Type) != 4) return Usage(kBadCommandLine);
  if (std::strcmp(Type, "EnTh") != 0 && std::strcmp(Type, "ThEn") != 0) return Usage(kBadCommandLine);
  if (!CheckDelimiter(arv[5])) return Usage(kBadCommandLine);
  if (!CheckTitle(Title)) return kBadCommandLine;
  if (!CheckWordList(Src, Type, Title)) return kBadCommandLine;
  const int delimited = static_cast<unsigned char>(arv[5][0]);

  // One conversion at a time in a folder: its work files have fixed names.
  FolderLock lock;
  if (!lock.Lock(".", [] {
        std::fputs("kivrat: waiting for the conversion already running in this folder\n", stderr);
      })) {
    std::fprintf(stderr,
                 "kivrat: warning: this folder cannot be locked (%s); a conversion started here meanwhile "
                 "would share the work files\n",
                 lock.Error().c_str());
  }
  if (!CreateQelTemp(Src, delimited, options)) return kFailed;
  if (!CreateData(Creator, Type, Title, options)) return kFailed;
  if (!CreateDict(Creator, Title, options)) return kFailed;
  const bool renamed = CreateRunme(Type, Title, options);
  std::fputs("\nFinish...\n", stdout);
  return renamed ? kFinished : kFailed;
}

}  // namespace

int Main(int ari, char** arv, const Options& options) {
  int status = kFailed;
  try {
    status = Run(ari, arv, options);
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
