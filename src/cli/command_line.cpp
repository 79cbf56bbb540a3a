#include "cli/command_line.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "core/bytes.h"
#include "cli/option_table.h"
#include "platform/env.h"
#include "core/tis620.h"
#include "core/title.h"
#include "core/unmappable.h"

namespace kivrat {
namespace {

// The usage text, which a faulty command line shows.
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

// Says in one line on standard error why the command line is faulty, then
// shows the usage text.
int Fault(const std::string& why) {
  std::fprintf(stderr, "kivrat: %s\n", why.c_str());
  return Usage(kBadCommandLine);
}

CommandLine Refused(const std::string& why) { return {std::nullopt, Fault(why)}; }

// The delimiter byte of the fifth argument: its first byte, or with a UTF-8
// or UTF-16 word list the TIS-620 byte of its first character; `\t` is a
// TAB (GivenDelimiter()). A delimiter must be a byte that a line can hold: a
// CR is dropped as the word list is read, an LF ends the line, a Ctrl-Z
// ends the data. -1 after the fault is said.
int Delimiter(const char* arg, Encoding encoding) {
  const std::string given(GivenDelimiter(arg));
  std::string bytes = given;
  if (encoding == Encoding::kTis620 && !InEightBitCodePage(given.c_str(), bytes)) {
    Fault(std::string("the delimiter is no character of the system's code page: \"") + arg + "\"");
    return -1;
  }
  int byte = static_cast<unsigned char>(bytes[0]);
  if (encoding != Encoding::kTis620 && byte >= 0x80) {
    tis620::Utf8Reader reader;
    tis620::Utf8Reader::Result r = tis620::Utf8Reader::Result::kMore;
    for (const char* p = given.c_str(); *p != '\0' && r == tis620::Utf8Reader::Result::kMore; ++p)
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

// The encoding that `name` names, spelt as tools spell it ("utf-8",
// "UTF8", "windows-874", "cp874"...), in any mix of capitals; false for
// none.
bool ParseEncoding(std::string_view name, Encoding& encoding) {
  static constexpr struct {
    const char* name;
    Encoding encoding;
  } kNames[] = {
      {"utf-8", Encoding::kUtf8},          {"utf8", Encoding::kUtf8},
      {"utf-16", Encoding::kUtf16},        {"utf16", Encoding::kUtf16},
      {"tis-620", Encoding::kTis620},      {"tis620", Encoding::kTis620},
      {"cp874", Encoding::kWindows874},    {"windows-874", Encoding::kWindows874},
      {"cp1252", Encoding::kWindows1252},  {"windows-1252", Encoding::kWindows1252},
  };
  for (const auto& n : kNames) {
    if (!SameWordNoCase(name, n.name)) continue;
    encoding = n.encoding;
    return true;
  }
  return false;
}

// What the options say.
struct Switches {
  Options options;
  bool check = false;
  std::optional<std::string> folder;
  std::int64_t wait = FolderLock::kNoLimit;
  bool help = false;
  bool version = false;
};

// The seconds of --wait: a whole number, 0 to 2^31 - 1, in decimal digits
// only; false for anything else.
bool Seconds(std::string_view digits, std::int64_t& seconds) {
  constexpr std::int64_t kMost = 2147483647;
  if (digits.empty()) return false;
  seconds = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    seconds = seconds * 10 + (c - '0');
    if (seconds > kMost) return false;
  }
  return true;
}

// A flag's option: `flag` is the member of Switches that it sets.
template <bool Switches::*flag>
std::string Set(Switches& sw, std::string_view) {
  sw.*flag = true;
  return "";
}

constexpr Option<Switches> kOptions[] = {
    {"--help", "-h", "", "this text; so does /? alone", Set<&Switches::help>},
    {"--version", "", "", "prints the version, \"kivrat 1.3\"", Set<&Switches::version>},
    {"--quiet", "-q", "", "no progress echo", [](Switches& sw, std::string_view) {
       sw.options.quiet = true;
       return std::string();
     }},
    {"--check", "", "", "lists every fault of the word list; writes nothing", Set<&Switches::check>},
    {"--directory", "-C", "a folder", "converts in FOLDER; the word list is named from here",
     [](Switches& sw, std::string_view folder) {
       sw.folder = std::string(folder);
       return std::string();
     }},
    {"--wait", "", "a number of seconds", "gives up after SECONDS when the folder stays locked",
     [](Switches& sw, std::string_view s) {
       if (Seconds(s, sw.wait)) return std::string();
       return "--wait must be a whole number of seconds, 0 to 2147483647: \"" + std::string(s) + "\"";
     }},
    {"--encoding", "", "an encoding", "tis-620 (default), utf-8, utf-16, cp874, windows-1252",
     [](Switches& sw, std::string_view e) {
       if (!ParseEncoding(e, sw.options.encoding))
         return "the encoding must be utf-8, utf-16, tis-620, cp874 or windows-1252: \"" + std::string(e) + "\"";
       return std::string();
     }},
    {"--unmappable", "", "an action", "refuse (default), replace or skip what TIS-620 lacks",
     [](Switches& sw, std::string_view how) {
       if (ParseUnmappable(how, sw.options.unmappable)) return std::string();
       return "--unmappable must be refuse, replace or skip: \"" + std::string(how) + "\"";
     }},
};

// The usage text, then a line for each option, the delimiter \t and where
// the rest is told.
int Help() {
  Usage(kFinished);
  std::fputs(("\nOptions, before the five arguments:\n" + OptionLines<Switches>(kOptions) +
              "\nThe delimiter \\t, exactly those two characters, is a TAB.\n"
              "The manual tells the rest: man kivrat, or kivrat.txt beside kivrat.exe.\n")
                 .c_str(),
             stdout);
  return kFinished;
}

// Arguments after the fifth are ignored, options among them: the first
// that looks like one gets a warning.
void WarnOfLateOptions(std::span<char* const> rest) {
  for (const char* arg : rest) {
    if (arg[0] == '-' && arg[1] != '\0') {
      std::fprintf(stderr, "kivrat: warning: %s comes after the five arguments and is ignored; options go before them\n",
                   arg);
      return;
    }
  }
}

// Reads and checks the five arguments `args` (and any after them) into a
// request with what the options said.
CommandLine ReadArguments(std::span<char* const> args, const Switches& sw) {
  if (args.size() < 5) return Refused("5 arguments needed, " + std::to_string(args.size()) + " given");
  Request r;
  r.options = sw.options;
  r.check = sw.check;
  r.folder = sw.folder;
  r.wait = sw.wait;
  r.word_list = args[0];
  if (!InEightBitCodePage(args[1], r.creator))
    return Refused(std::string("the creator is not in the system's code page: \"") + args[1] + "\"");
  if (r.creator.size() != 4) return Refused(std::string("the creator must be exactly 4 bytes: \"") + args[1] + "\"");
  r.type = args[2];
  if (r.type != "EnTh" && r.type != "ThEn") return Refused("the type must be EnTh or ThEn: \"" + r.type + "\"");
  r.delimiter = Delimiter(args[4], r.options.encoding);
  if (r.delimiter < 0) return {std::nullopt, kBadCommandLine};
  r.title = args[3];
  if (!CheckTitle(args[3], r.options.encoding, r.name)) return {std::nullopt, kBadCommandLine};
  WarnOfTitle(args[3], args[2], r.options.encoding, r.name);
  WarnOfLateOptions(args.subspan(5));
  return {std::move(r), kFinished};
}

}  // namespace

CommandLine ParseCommandLine(int ari, char** arv, const Options& base) {
  if (ari == 2 && std::strcmp(arv[1], "/?") == 0) return {std::nullopt, Help()};
  const std::span<char* const> args(arv + 1, static_cast<std::size_t>(ari - 1));
  Switches sw;
  sw.options = base;
  const OptionsRead read = ReadOptions(args, "-", kOptions, sw);
  if (!read.fault.empty()) return Refused(read.fault);
  if (sw.help) return {std::nullopt, Help()};
  if (sw.version) {
    std::fputs("kivrat 1.3\n", stdout);
    return {std::nullopt, kFinished};
  }
  if (sw.options.encoding == Encoding::kTis620 && sw.options.unmappable != Unmappable::kRefuse) {
    return Refused("--unmappable=" + std::string(sw.options.unmappable == Unmappable::kReplace ? "replace" : "skip") +
                   " needs --encoding=utf-8 or --encoding=utf-16: a word list of bytes keeps every byte");
  }
  return ReadArguments(args.subspan(read.next), sw);
}

}  // namespace kivrat
