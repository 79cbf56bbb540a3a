#include "batch.h"

#include <cstdio>
#include <string>
#include <string_view>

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

void Execute(std::string_view line, bool& echo) {
  std::string command;
  if (!NextWord(line, command)) return;
  std::string name;
  if (SameWordNoCase(command, "echo")) {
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
  } else if (SameWordNoCase(command, "if")) {
    std::string test;
    NextWord(line, test);
    const bool negate = SameWordNoCase(test, "not");
    if (negate) NextWord(line, test);
    if (!SameWordNoCase(test, "exist") || !NextWord(line, name)) {
      Say("Syntax error");
      return;
    }
    if (Exists(name.c_str()) != negate) Execute(line, echo);
  } else if (SameWordNoCase(command, "del")) {
    if (!NextWord(line, name)) {
      Say("Required parameter missing");
    } else if (!Exists(name.c_str())) {
      Say("File not found");
    } else if (!RemoveFile(name.c_str())) {
      Say("Access denied");
    }
  } else if (SameWordNoCase(command, "ren")) {
    std::string to;
    if (!NextWord(line, name) || !NextWord(line, to)) {
      Say("Required parameter missing");
    } else if (!RenameFile(name.c_str(), to.c_str())) {
      Say("Duplicate file name or file not found");
    }
  } else {
    Say("Bad command or file name");
  }
}

}  // namespace

void RunBatch(std::string_view script) {
  // The script is taken as DOS reads a batch file: a text file, whose CR
  // bytes are dropped, whose LF ends a command and whose Ctrl-Z ends it.
  bool echo = true;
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
