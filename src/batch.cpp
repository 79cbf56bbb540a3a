#include "batch.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "platform/env.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxLine = 1024;

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// Takes the next word off `line`. A word that opens with a double quote runs
// to the closing one and may hold blanks; the quotes are not part of it.
bool NextWord(std::string_view& line, std::string& word) {
  line = SkipBlanks(line);
  word.clear();
  if (line.empty()) return false;
  if (line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    word.assign(line.substr(0, close));
    line.remove_prefix(close == std::string_view::npos ? line.size() : close + 1);
    return true;
  }
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  word.assign(line.substr(0, end));
  line.remove_prefix(end);
  return true;
}

void Say(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
}

// A script as it runs. A file that Del deletes is kept until a later Ren
// gives its name to another file, which then takes its place in one step,
// so that the name always holds a file; the files that no Ren replaces go
// when the script ends. To the commands in between, a file deleted so is
// gone.
struct Run {
  bool echo = true;
  std::vector<std::string> deleted;  // deleted by Del, still on disk

  bool Deleted(const std::string& name) const { return std::ranges::find(deleted, name) != deleted.end(); }
  bool Present(const std::string& name) const { return !Deleted(name) && Exists(name.c_str()); }
};

void Execute(std::string_view line, Run& run);

// Echo Off, Echo On, a bare Echo (which says whether echo is on) or Echo
// with text, which it prints.
void Echo(std::string_view line, Run& run) {
  std::string_view text = SkipBlanks(line);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (SameWordNoCase(text, "off")) {
    run.echo = false;
  } else if (SameWordNoCase(text, "on")) {
    run.echo = true;
  } else if (text.empty()) {
    Say(run.echo ? "ECHO is on" : "ECHO is off");
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

// If [Not] Exist name command.
void If(std::string_view line, Run& run) {
  std::string test, name;
  NextWord(line, test);
  const bool negate = SameWordNoCase(test, "not");
  if (negate) NextWord(line, test);
  if (!SameWordNoCase(test, "exist") || !NextWord(line, name)) {
    Say("Syntax error");
    return;
  }
  if (run.Present(name) != negate) Execute(line, run);
}

void Del(std::string_view line, Run& run) {
  std::string name, why;
  if (!NextWord(line, name)) {
    Say("Required parameter missing");
  } else if (!run.Present(name)) {
    Say("File not found");
  } else if (!CanDelete(name.c_str(), why)) {
    Say("Access denied");
  } else {
    run.deleted.push_back(name);
  }
}

void Ren(std::string_view line, Run& run) {
  std::string name, to;
  if (!NextWord(line, name) || !NextWord(line, to)) {
    Say("Required parameter missing");
  } else if (!run.Present(name) ||
             !(run.Deleted(to) ? ReplaceFile(name.c_str(), to.c_str()) : RenameFile(name.c_str(), to.c_str()))) {
    Say("Duplicate file name or file not found");
  } else {
    std::erase(run.deleted, to);
  }
}

// The commands, by their word in small letters: each carries out the rest
// of its line.
struct Command {
  std::string_view word;
  void (*run)(std::string_view rest, Run& run);
};

constexpr Command kCommands[] = {{"echo", Echo}, {"if", If}, {"del", Del}, {"ren", Ren}};

void Execute(std::string_view line, Run& run) {
  std::string command;
  if (!NextWord(line, command)) return;
  for (const Command& c : kCommands) {
    if (SameWordNoCase(command, c.word)) {
      c.run(line, run);
      return;
    }
  }
  Say("Bad command or file name");
}

}  // namespace

void RunBatch(std::string_view script) {
  // The script is taken as DOS reads a batch file: a text file, whose CR
  // bytes are dropped, whose LF ends a command and whose Ctrl-Z ends it.
  Run run;
  char line[kMaxLine];
  std::size_t len = 0;
  bool too_long = false;
  for (std::size_t at = 0;; ++at) {
    const int ch = at < script.size() && script[at] != 0x1A ? static_cast<unsigned char>(script[at]) : -1;
    if (ch < 0 && len == 0) break;
    if (ch == '\r') continue;
    if (ch >= 0 && ch != '\n') {
      if (len < kMaxLine) {
        line[len++] = static_cast<char>(ch);
      } else {
        too_long = true;
      }
      continue;
    }
    std::string_view text(line, len);
    len = 0;
    text = SkipBlanks(text);
    const bool quiet = !text.empty() && text.front() == '@';
    if (quiet) text.remove_prefix(1);
    if (run.echo && !quiet && !text.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
    }
    if (too_long) {
      Say("Bad command or file name");
    } else {
      Execute(text, run);
    }
    too_long = false;
    if (ch < 0) break;
  }
  for (const std::string& name : run.deleted) {
    if (!RemoveFile(name.c_str())) Say("Access denied");
  }
  std::fflush(stdout);
}

}  // namespace kivrat
