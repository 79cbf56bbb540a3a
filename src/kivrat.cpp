// kivrat: converts a bilingual word list into the two Palm OS databases of a
// handheld dictionary, the data database title_type.pdb and the catalog
// database title.pdb, in the current directory.
//
//   kivrat [options] [--] input creator type title delimited
//
// Exit status: 0 when the conversion finished, or a check found nothing to
// refuse, or for -h, --help, /? and --version; 2 for a faulty command line;
// 1 for any failure after that.

#include "kivrat.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <system_error>

#include "bytes.h"
#include "pdb.h"
#include "platform/entry.h"
#include "platform/env.h"
#include "preprocess.h"
#include "rename.h"
#include "tis620.h"
#include "title.h"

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

// Says in one line on standard error why the command line is faulty, then
// shows the usage text.
int Fault(const std::string& why) {
  std::fprintf(stderr, "kivrat: %s\n", why.c_str());
  return Usage(kBadCommandLine);
}

// The delimiter byte of the fifth argument: its first byte, or with a UTF-8
// word list the TIS-620 byte of its first character. A delimiter must be a
// byte that a line can hold: a CR is dropped as the word list is read, an
// LF ends the line, a Ctrl-Z ends the data. -1 after the fault is said.
int Delimiter(const char* arg, Encoding encoding) {
  std::string bytes = arg;
  if (encoding == Encoding::kTis620 && !InEightBitCodePage(arg, bytes)) {
    Fault(std::string("the delimiter is no character of the system's code page: \"") + arg + "\"");
    return -1;
  }
  int byte = static_cast<unsigned char>(bytes[0]);
  if (encoding == Encoding::kUtf8 && byte >= 0x80) {
    tis620::Utf8Reader reader;
    tis620::Utf8Reader::Result r = tis620::Utf8Reader::Result::kMore;
    for (const char* p = arg; *p != '\0' && r == tis620::Utf8Reader::Result::kMore; ++p)
      r = reader.Take(static_cast<std::uint8_t>(*p));
    byte = r == tis620::Utf8Reader::Result::kCodePoint ? tis620::FromCodePoint(reader.code()) : -1;
    if (byte < 0) {
      Fault(std::string("the delimiter must be one character that TIS-620 holds: \"") + arg + "\"");
      return -1;
    }
  }
  const char* why = byte == '\0'   ? "the delimiter is empty"
                    : byte == '\r' ? "the delimiter cannot be a CR, which is dropped from every line"
                    : byte == '\n' ? "the delimiter cannot be an LF, which ends every line"
                    : byte == 0x1A ? "the delimiter cannot be a Ctrl-Z, which ends the word list"
                                   : nullptr;
  if (why == nullptr) return byte;
  Fault(why);
  return -1;
}

// What comes before the five arguments.
struct Switches {
  Options options;
  bool check = false;
  const char* folder = nullptr;  // -C
  bool help = false;
  bool version = false;
};

// Reads the options from arv[1] on, up to the first argument that is none
// or "--", and returns the index of the first of the five arguments, or -1
// after the fault is said.
int ReadOptions(int ari, char** arv, Switches& sw) {
  int i = 1;
  for (; i < ari; ++i) {
    const std::string_view a = arv[i];
    if (a == "--") return i + 1;
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "-h" || a == "--help") {
      sw.help = true;
    } else if (a == "--version") {
      sw.version = true;
    } else if (a == "-q" || a == "--quiet") {
      sw.options.quiet = true;
    } else if (a == "--check") {
      sw.check = true;
    } else if (a == "-C" || a.starts_with("--directory=")) {
      if (a == "-C" && i + 1 == ari) {
        Fault("-C needs a folder");
        return -1;
      }
      sw.folder = a == "-C" ? arv[++i] : arv[i] + 12;
    } else if (a.starts_with("--encoding=")) {
      const std::string_view e = a.substr(11);
      if (SameWordNoCase(e, "utf-8")) {
        sw.options.encoding = Encoding::kUtf8;
      } else if (SameWordNoCase(e, "tis-620")) {
        sw.options.encoding = Encoding::kTis620;
      } else {
        Fault("the encoding must be utf-8 or tis-620: \"" + std::string(e) + "\"");
        return -1;
      }
    } else {
      Fault("unknown option: " + std::string(a));
      return -1;
    }
  }
  return i;
}

int Run(int ari, char** arv, const Options& base) {
  if (ari == 2 && std::strcmp(arv[1], "/?") == 0) return Usage(kFinished);
  Switches sw;
  sw.options = base;
  const int first = ReadOptions(ari, arv, sw);
  if (first < 0) return kBadCommandLine;
  if (sw.help) return Usage(kFinished);
  if (sw.version) {
    std::fputs("kivrat 1.3\n", stdout);
    return kFinished;
  }
  const Options& options = sw.options;
  const int given = ari - first;
  if (given < 5) return Fault("5 arguments needed, " + std::to_string(given) + " given");
  char** const args = arv + first;
  std::string creator;  // the bytes that the databases hold
  const bool eight_bit = InEightBitCodePage(args[1], creator);
  const char* Creator = creator.c_str();
  const char* Type = args[2];
  const char* Title = args[3];
  if (!eight_bit) return Fault(std::string("the creator is not in the system's code page: \"") + args[1] + "\"");
  if (creator.size() != 4) return Fault(std::string("the creator must be exactly 4 bytes: \"") + args[1] + "\"");
  if (std::strcmp(Type, "EnTh") != 0 && std::strcmp(Type, "ThEn") != 0)
    return Fault(std::string("the type must be EnTh or ThEn: \"") + Type + "\"");
  const int delimited = Delimiter(args[4], options.encoding);
  if (delimited < 0) return kBadCommandLine;
  std::string name;  // the title in the databases
  if (!CheckTitle(Title, options.encoding, name)) return kBadCommandLine;

  // Arguments after the fifth are ignored, options among them.
  for (int i = first + 5; i < ari; ++i) {
    if (arv[i][0] == '-' && arv[i][1] != '\0') {
      std::fprintf(stderr, "kivrat: warning: %s comes after the five arguments and is ignored; options go before them\n",
                   arv[i]);
      break;
    }
  }
  // The word list is named from the folder kivrat was started in; the
  // conversion runs in the folder -C names.
  std::string src = args[0];
  if (sw.folder != nullptr) {
    src = FullPath(args[0]);
    if (src.empty()) {
      std::fprintf(stderr, "kivrat: the word list %s cannot be named from another folder\n", args[0]);
      return kBadCommandLine;
    }
    std::string error;
    if (!ChangeFolder(sw.folder, error)) {
      std::fprintf(stderr, "kivrat: cannot convert in the folder %s: %s\n", sw.folder, error.c_str());
      return kBadCommandLine;
    }
  }
  const char* Src = src.c_str();
  if (!CheckWordList(Src, Type, Title)) return kBadCommandLine;
  if (sw.check) return CheckQelTemp(Src, delimited, options) ? kFinished : kFailed;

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
  if (!CreateData(Creator, Type, name.c_str(), options)) return kFailed;
  if (!CreateDict(Creator, name.c_str(), options)) return kFailed;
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
