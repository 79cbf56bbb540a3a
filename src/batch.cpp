#include "batch.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "bytes.h"
#include "platform/env.h"
#include "text.h"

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

void Execute(std::string_view line, bool& echo);

// Echo Off, Echo On, a bare Echo (which says whether echo is on) or Echo
// with text, which it prints.
void Echo(std::string_view line, bool& echo) {
  std::string_view text = SkipBlanks(line);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (SameWordNoCase(text, "off")) {
    echo = false;
  } else if (SameWordNoCase(text, "on")) {
    echo = true;
  } else if (text.empty()) {
    Say(echo ? "ECHO is on" : "ECHO is off");
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

// If [Not] Exist name command.
void If(std::string_view line, bool& echo) {
  std::string test, name;
  NextWord(line, test);
  const bool negate = SameWordNoCase(test, "not");
  if (negate) NextWord(line, test);
  if (!SameWordNoCase(test, "exist") || !NextWord(line, name)) {
    Say("Syntax error");
    return;
  }
  if (Exists(name.c_str()) != negate) Execute(line, echo);
}

void Del(std::string_view line, bool&) {
  std::string name;
  if (!NextWord(line, name)) {
    Say("Required parameter missing");
  } else if (!Exists(name.c_str())) {
    Say("File not found");
  } else if (!RemoveFile(name.c_str())) {
    Say("Access denied");
  }
}

void Ren(std::string_view line, bool&) {
  std::string name, to;
  if (!NextWord(line, name) || !NextWord(line, to)) {
    Say("Required parameter missing");
  } else if (!RenameFile(name.c_str(), to.c_str())) {
    Say("Duplicate file name or file not found");
  }
}

// The commands, by their word in small letters: each carries out the rest
// of its line.
struct Command {
  std::string_view word;
  void (*run)(std::string_view rest, bool& echo);
};

constexpr Command kCommands[] = {{"echo", Echo}, {"if", If}, {"del", Del}, {"ren", Ren}};

void Execute(std::string_view line, bool& echo) {
  std::string command;
  if (!NextWord(line, command)) return;
  for (const Command& c : kCommands) {
    if (SameWordNoCase(command, c.word)) {
      c.run(line, echo);
      return;
    }
  }
  Say("Bad command or file name");
}

}  // namespace

void RunBatch(const char* script) {
  // The script is read as DOS reads a batch file: a text file, whose LF ends
  // a command.
  InputFile sp(kMaxLine);
  if (!sp.Open(script, FileMode::kText)) {
    Say("Batch file missing");
    return;
  }
  bool echo = true;
  char line[kMaxLine];
  std::size_t len = 0;
  bool too_long = false;
  for (int ch = sp.Get(); ch >= 0 || len > 0; ch = sp.Get()) {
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
    if (echo && !quiet && !text.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fputc('\n', stdout);
    }
    if (too_long) {
      Say("Bad command or file name");
    } else {
      Execute(text, echo);
    }
    too_long = false;
    if (ch < 0) break;
  }
  std::fflush(stdout);
}

}  // namespace kivrat
