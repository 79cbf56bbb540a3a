/*
 * Turns the command line into a Request, or into an exit status once the text for the user is
 * printed. The options are read first: the handlers in one table each write into a shared Switches
 * value and return an error text, empty when all is well. Rules that tie two options together are
 * tested only after the whole line is read, so the order of options does not matter to them. The
 * arguments left over are then counted and checked in the encoding that the options settled, which
 * is why they come last.
 */
#include "cli/command_line.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/kernels.h"
#include "core/request.h"
#include "cli/option_table.h"
#include "platform/env.h"
#include "core/unmappable.h"

namespace kivrat {
namespace {

// The system's code pages, which the command line's fields are checked
// against.
class SystemPages final : public CodePages {
 public:
  std::string_view EightBitName() const override { return "the system's code page"; }
  // The text is passed on up to its first 0x00 byte; an argument of `arv` ends there anyway, so
  // nothing of it is cut off.
  bool InEightBit(const std::string& text, std::string& bytes) const override {
    return InEightBitCodePage(text.c_str(), bytes);
  }
  // The converted text is dropped: callers get only the answer and the code page.
  bool InScript(const std::string& text, unsigned& code_page) const override {
    std::string script;
    return InScriptCodePage(text.c_str(), script, code_page);
  }
};

// The usage text, which a faulty command line shows.
int Usage(int status) {
  // Goes to standard output even after a fault, whose own line goes to standard error, so
  // redirecting one stream keeps the two apart.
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
  // The message is an argument of the format, not the format itself, because it may quote what the
  // user typed: `--wait=5%` puts a percent sign into it.
  std::fprintf(stderr, "kivrat: %s\n", why.c_str());
  return Usage(kBadCommandLine);
}

// The fault is printed while the result is being built, so a caller only has to return this value
// and must print nothing more.
CommandLine Refused(const std::string& why) { return {std::nullopt, Fault(why)}; }

// Says the fault of a field: a title's as it is, without the usage text,
// any other's as a faulty command line's.
int FieldRefused(const FieldFault& fault) {
  if (fault.field != Field::kTitle) return Fault(fault.text);
  // On standard output the line stands without the "kivrat: " prefix; the status is the same
  // either way.
  if (fault.to_stderr) {
    std::fprintf(stderr, "kivrat: %s\n", fault.text.c_str());
  } else {
    std::printf("%s\n", fault.text.c_str());
  }
  return kBadCommandLine;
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
  // The whole name must match an entry, and `encoding` is written only on a match, so a refused
  // name leaves the earlier choice standing.
  for (const auto& n : kNames) {
    if (!SameWordNoCase(name, n.name)) continue;
    encoding = n.encoding;
    return true;
  }
  return false;
}

// What the options say.
struct Switches {
  // Starts as a copy of the caller's `base`, so what no option touches keeps the caller's value.
  Options options;
  bool check = false;
  std::optional<std::string> folder;
  std::int64_t wait = FolderLock::kNoLimit;
  EchoMode echo = EchoMode::kAuto;
  // Kept apart from the column numbers, which cannot tell whether the option was given or `base`
  // already held them.
  bool columns = false;  // --columns given
  bool help = false;
  bool version = false;
};

// A whole number of an option, 0 to 2^31 - 1, in decimal digits only;
// false for anything else.
bool WholeNumber(std::string_view digits, std::int64_t& number) {
  constexpr std::int64_t kMost = 2147483647;
  // Without this test an empty value, as in `--wait=`, would pass as 0.
  if (digits.empty()) return false;
  number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    // Tested after each digit, so the next step starts from at most 2147483647 and reaches at most
    // 21474836479, far inside 64 bits however long the input is. On failure `number` may hold a
    // part: "12x" leaves 12, so use it only after true.
    if (number > kMost) return false;
  }
  return true;
}

// The columns of --columns=H,T: two whole numbers from 1, told apart by a
// comma, the headword's H and the translation's T, not the same; false
// for anything else.
bool Columns(std::string_view text, Options& options) {
  // Splits at the first comma: "1,2,3" gives "1" and "2,3", and the second is refused for its
  // comma. A missing comma must be tested before the substr calls, since npos + 1 wraps to 0.
  const std::size_t comma = text.find(',');
  std::int64_t headword = 0, translation = 0;
  if (comma == std::string_view::npos || !WholeNumber(text.substr(0, comma), headword) ||
      !WholeNumber(text.substr(comma + 1), translation) || headword < 1 || translation < 1 || headword == translation)
    return false;
  // Written only once both numbers are good, so a refused pair changes nothing; each is 1 to
  // 2147483647 here and fits the cast.
  options.headword_column = static_cast<unsigned>(headword);
  options.translation_column = static_cast<unsigned>(translation);
  return true;
}

// The echo that --echo names; false for none.
bool ParseEcho(std::string_view when, EchoMode& echo) {
  static constexpr struct {
    const char* name;
    EchoMode echo;
  } kNames[] = {{"auto", EchoMode::kAuto}, {"always", EchoMode::kAlways}, {"never", EchoMode::kNever}};
  for (const auto& n : kNames) {
    if (!SameWordNoCase(when, n.name)) continue;
    echo = n.echo;
    return true;
  }
  return false;
}

// A flag's option: `flag` is the member of Switches that it sets.
template <bool Switches::*flag>
std::string Set(Switches& sw, std::string_view) {
  sw.*flag = true;
  return "";
}

// Help() lists the options from this same table, so an entry added here shows up in the help too.
// --quiet and --echo set the same field: whichever handler runs last decides.
constexpr Option<Switches> kOptions[] = {
    {"--help", "-h", "", "this text; so does /? alone", Set<&Switches::help>},
    {"--version", "", "", "prints the version, \"kivrat 1.3\"", Set<&Switches::version>},
    {"--quiet", "-q", "", "no progress echo, as --echo=never", [](Switches& sw, std::string_view) {
       sw.echo = EchoMode::kNever;
       return std::string();
     }},
    {"--echo", "", "a mode", "auto (default: on a terminal only), always or never",
     [](Switches& sw, std::string_view when) {
       if (ParseEcho(when, sw.echo)) return std::string();
       return "--echo must be auto, always or never: \"" + std::string(when) + "\"";
     }},
    {"--check", "", "", "lists every fault of the word list; writes nothing", Set<&Switches::check>},
    {"--directory", "-C", "a folder", "converts in FOLDER; the word list is named from here",
     [](Switches& sw, std::string_view folder) {
       sw.folder = std::string(folder);
       return std::string();
     }},
    {"--wait", "", "a number of seconds", "gives up after SECONDS when the folder stays locked",
     [](Switches& sw, std::string_view s) {
       if (WholeNumber(s, sw.wait)) return std::string();
       return "--wait must be a whole number of seconds, 0 to 2147483647: \"" + std::string(s) + "\"";
     }},
    {"--encoding", "", "an encoding", "tis-620 (default), utf-8, utf-16, cp874, windows-1252",
     [](Switches& sw, std::string_view e) {
       if (!ParseEncoding(e, sw.options.encoding))
         return "the encoding must be utf-8, utf-16, tis-620, cp874 or windows-1252: \"" + std::string(e) + "\"";
       // Set only when TIS-620 is named outright; naming another encoding clears it, and without
       // --encoding the value from `base` stays.
       sw.options.bytes_on_purpose = sw.options.encoding == Encoding::kTis620;
       return std::string();
     }},
    {"--unmappable", "", "an action", "refuse (default), replace or skip what TIS-620 lacks",
     [](Switches& sw, std::string_view how) {
       if (ParseUnmappable(how, sw.options.unmappable)) return std::string();
       return "--unmappable must be refuse, replace or skip: \"" + std::string(how) + "\"";
     }},
    {"--format", "", "a format", "lines (default), or csv as spreadsheets write it",
     [](Switches& sw, std::string_view f) {
       if (SameWordNoCase(f, "lines")) {
         sw.options.format = Format::kLines;
       } else if (SameWordNoCase(f, "csv")) {
         sw.options.format = Format::kCsv;
       } else {
         return "--format must be lines or csv: \"" + std::string(f) + "\"";
       }
       return std::string();
     }},
    {"--header", "", "", "the first line names the columns and is no entry", [](Switches& sw, std::string_view) {
       sw.options.header = true;
       return std::string();
     }},
    {"--columns", "", "two columns, H,T", "with csv: the headword's column H, translation's T",
     [](Switches& sw, std::string_view c) {
       sw.columns = true;
       if (Columns(c, sw.options)) return std::string();
       return "--columns must be two different whole numbers from 1, the headword's and the translation's "
              "column: \"" + std::string(c) + "\"";
     }},
};

// The usage text, then a line for each option, the delimiter \t and where
// the rest is told.
int Help() {
  Usage(kFinished);
  // The joined string is a temporary that lives until the end of this statement, so the pointer
  // from c_str() stays valid for the whole fputs call.
  std::fputs(("\nOptions, before, after or among the five arguments:\n" + OptionLines<Switches>(kOptions) +
              "\nThe input - is standard input. The delimiter \\t, exactly those two characters,\n"
              "is a TAB.\n"
              "The manual tells the rest: man kivrat, or kivrat.txt beside kivrat.exe.\n")
                 .c_str(),
             stdout);
  return kFinished;
}

// Reads and checks the five arguments `args` into a request with what the
// options said.
CommandLine ReadArguments(std::span<char* const> args, const Switches& sw) {
  if (args.size() < 5) return Refused("5 arguments needed, " + std::to_string(args.size()) + " given");
  if (args.size() > 5) return Refused(std::to_string(args.size()) + " arguments given, 5 needed");
  Request r;
  r.options = sw.options;
  r.check = sw.check;
  r.folder = sw.folder;
  r.wait = sw.wait;
  r.echo = sw.echo;
  r.word_list = args[0];
  r.title = args[3];
  // The word list's name, args[0], is not among the fields checked. The title is: the request
  // keeps it both as typed, in `title`, and in its checked form, in `name`.
  FieldCheck check = CheckFields({args[1], args[2], args[3], args[4]}, r.options.encoding, SystemCodePages());
  if (check.fault) return {std::nullopt, FieldRefused(*check.fault)};
  r.creator = std::move(check.fields.creator);
  r.type = std::move(check.fields.type);
  r.name = std::move(check.fields.name);
  r.delimiter = check.fields.delimiter;
  // Warnings do not stop the conversion, and they are printed only when no field was at fault.
  for (const std::string& warning : check.fields.warnings) std::fprintf(stderr, "kivrat: %s\n", warning.c_str());
  return {std::move(r), kFinished};
}

}  // namespace

const CodePages& SystemCodePages() {
  // Built at the first call and kept until the program ends, so the reference returned stays valid
  // for callers that hold on to it.
  static const SystemPages pages;
  return pages;
}

CommandLine ParseCommandLine(int ari, char** arv, const Options& base) {
  // Taken as help only when it is the sole argument; beside others, "/?" is read like any other
  // argument.
  if (ari == 2 && std::strcmp(arv[1], "/?") == 0) return {std::nullopt, Help()};
  // Needs `ari` to be at least 1: the program's name is skipped, and the count is converted to an
  // unsigned type.
  const std::span<char* const> args(arv + 1, static_cast<std::size_t>(ari - 1));
  Switches sw;
  sw.options = base;
  std::vector<char*> operands;
  if (const std::string fault = ReadPermuted(args, "-", kOptions, sw, operands); !fault.empty())
    return Refused(fault);
  // Comes before the rules on combinations and the argument count, so `--help --columns=1,2` shows
  // the help although csv was not chosen. An option that could not be read has already been
  // refused above.
  if (sw.help) return {std::nullopt, Help()};
  if (sw.version) {
    std::printf("kivrat 1.3\nkernels: %s\n", kernels::Chosen().name);
    return {std::nullopt, kFinished};
  }
  // Looks at the values finally in force, those from `base` included, so `--unmappable=skip
  // --encoding=utf-8` passes in either order.
  if (sw.options.encoding == Encoding::kTis620 && sw.options.unmappable != Unmappable::kRefuse) {
    return Refused("--unmappable=" + std::string(sw.options.unmappable == Unmappable::kReplace ? "replace" : "skip") +
                   " needs --encoding=utf-8 or --encoding=utf-16: a word list of bytes keeps every byte");
  }
  if (sw.columns && sw.options.format != Format::kCsv)
    return Refused("--columns needs --format=csv: the lines of a word list have no columns");
  return ReadArguments(operands, sw);
}

}  // namespace kivrat
