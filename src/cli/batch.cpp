#include "cli/batch.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "cli/file_errors.h"
#include "platform/env.h"

namespace kivrat {
namespace {

constexpr std::size_t kMaxLine = 1024;

// What DOS says of a command that fails.
constexpr const char* kBadCommand = "Bad command or file name";
constexpr const char* kSyntaxError = "Syntax error";
constexpr const char* kParameterMissing = "Required parameter missing";
constexpr const char* kFileNotFound = "File not found";
constexpr const char* kAccessDenied = "Access denied";
constexpr const char* kDuplicateOrNotFound = "Duplicate file name or file not found";
constexpr const char* kInsufficientMemory = "Insufficient memory";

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

std::string Quoted(const std::string& name) { return '"' + name + '"'; }

void Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

// The lines of a script as DOS reads a batch file: a text file, whose CR
// bytes are dropped, whose LF ends a line and whose Ctrl-Z ends it.
class Lines {
 public:
  explicit Lines(std::string_view script) : script_(script) {}

  // The next line, or false after the last. Of a line longer than kMaxLine
  // bytes the first kMaxLine are given, and `too_long` says so.
  bool Next(std::string_view& line, bool& too_long) {
    std::size_t len = 0;
    too_long = false;
    for (;;) {
      if (at_ == script_.size() || script_[at_] == kCtrlZ) {
        at_ = script_.size();
        if (len == 0) return false;
        break;
      }
      const char ch = script_[at_++];
      if (ch == '\n') break;
      if (ch == '\r') continue;
      if (len < kMaxLine) {
        line_[len++] = ch;
      } else {
        too_long = true;
      }
    }
    line = std::string_view(line_, len);
    return true;
  }

 private:
  std::string_view script_;
  std::size_t at_ = 0;
  char line_[kMaxLine];
};

// A script as it runs. A file that Del deletes is kept, gone to the later
// commands, until the script ends; a Ren that gives its name to another
// file swaps the two, and the name it leaves, which then holds the older
// file, is gone in its place. Every change a Ren makes is on record, its
// memory taken before it is made, so that it can be undone.
struct Run {
  bool echo = true;
  bool can_exchange = true;          // false once the system said it cannot
  BatchChecks checks;  // each is cleared once it has been called
  std::vector<std::string> deleted;  // gone to the script, still on disk
  std::vector<BatchChange> changes;  // made so far, in order
  BatchResult result;

  bool Deleted(const std::string& name) const { return std::find(deleted.begin(), deleted.end(), name) != deleted.end(); }
  bool Present(const std::string& name) const { return !Deleted(name) && Exists(name.c_str()); }

  // Calls the caller's check `check`, once; false after stopping the script
  // with what it says, as `command` would have failed.
  bool Checked(std::function<bool(std::string&)>& check, std::string command) {
    if (!check) return true;
    const std::function<bool(std::string&)> now = std::move(check);
    check = nullptr;
    std::string why;
    if (now(why)) return true;
    result.reported = why.empty();
    Stop(std::move(command), kAccessDenied, std::move(why));
    return false;
  }

  bool Stopped() const { return !result.ok; }
  void Stop(std::string command, const char* message, std::string why = {}) {
    result.ok = false;
    result.command = std::move(command);
    result.message = message;
    result.why = std::move(why);
  }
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
  } else {
    Print(!text.empty() ? text : run.echo ? "ECHO is on" : "ECHO is off");
  }
}

// If [Not] Exist name command.
void If(std::string_view line, Run& run) {
  std::string test, name;
  NextWord(line, test);
  const bool negate = SameWordNoCase(test, "not");
  if (negate) NextWord(line, test);
  if (!SameWordNoCase(test, "exist") || !NextWord(line, name)) return run.Stop("If", kSyntaxError);
  if (run.Present(name) != negate) Execute(line, run);
}

void Del(std::string_view line, Run& run) {
  std::string name, why;
  if (!NextWord(line, name)) return run.Stop("Del", kParameterMissing);
  if (!run.Present(name)) return run.Stop("Del " + Quoted(name), kFileNotFound);
  if (!CanDelete(name.c_str(), why)) return run.Stop("Del " + Quoted(name), kAccessDenied, std::move(why));
  if (!run.Checked(run.checks.before_delete, "Del " + Quoted(name))) return;
  run.deleted.push_back(std::move(name));
}

// Gives the file `from` the free name `to`.
bool Rename(Run& run, const std::string& from, const std::string& to, std::string& why) {
  BatchChange change{BatchChange::kRenamed, from, to};
  run.changes.reserve(run.changes.size() + 1);
  if (!RenameFile(from.c_str(), to.c_str(), why)) return false;
  run.changes.push_back(std::move(change));
  return true;
}

// Gives the file `from` the name `to` of a file that Del deleted: the two
// swap names, so that `to` holds the older file or this one at every
// instant, and the older one, under `from`, is gone to the script in its
// place (which takes `from` away). Where the system cannot swap them, the
// older file goes at once.
bool Replace(Run& run, std::string& from, const std::string& to, std::string& why) {
  BatchChange change{BatchChange::kExchanged, from, to};
  run.changes.reserve(run.changes.size() + 1);
  const ExchangeResult swapped =
      run.can_exchange ? ExchangeFiles(from.c_str(), to.c_str(), why) : ExchangeResult::kUnsupported;
  if (swapped == ExchangeResult::kFailed) return false;
  const auto older = std::find(run.deleted.begin(), run.deleted.end(), to);
  if (swapped == ExchangeResult::kDone) {
    *older = std::move(from);  // a move, which needs no memory
  } else {
    run.can_exchange = false;
    if (run.checks.before_replace && !run.checks.before_replace(from, why)) return false;
    if (!ReplaceFile(from.c_str(), to.c_str(), why)) return false;
    change.how = BatchChange::kReplaced;
    run.deleted.erase(older);
  }
  run.changes.push_back(std::move(change));
  return true;
}

void Ren(std::string_view line, Run& run) {
  std::string from, to;
  if (!NextWord(line, from) || !NextWord(line, to)) return run.Stop("Ren", kParameterMissing);
  std::string command = "Ren " + Quoted(from) + " " + Quoted(to);
  std::string why;
  if (run.Present(from) && (run.Deleted(to) ? Replace(run, from, to, why) : Rename(run, from, to, why))) return;
  run.Stop(std::move(command), kDuplicateOrNotFound, std::move(why));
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
  run.Stop(std::move(command), kBadCommand);
}

// Carries out the lines of the script up to its end, or up to the command
// that fails.
void CarryOut(std::string_view script, Run& run) {
  Lines lines(script);
  std::string_view text;
  bool too_long = false;
  while (!run.Stopped() && lines.Next(text, too_long)) {
    text = SkipBlanks(text);
    const bool quiet = !text.empty() && text.front() == '@';
    if (quiet) text.remove_prefix(1);
    if (run.echo && !quiet && !text.empty()) Print(text);
    if (too_long) {
      std::string word;
      NextWord(text, word);
      run.Stop(std::move(word), kBadCommand);
    } else {
      Execute(text, run);
    }
  }
}

// Takes a change back; false when it cannot be. Memory that the reason of
// a failure cannot have leaves the change as it is.
bool TakeBack(const BatchChange& change) {
  std::string why;
  try {
    switch (change.how) {
      case BatchChange::kExchanged:
        return ExchangeFiles(change.from.c_str(), change.to.c_str(), why) == ExchangeResult::kDone;
      case BatchChange::kRenamed: return RenameFile(change.to.c_str(), change.from.c_str(), why);
      case BatchChange::kReplaced: return false;
    }
  } catch (const std::bad_alloc&) {
  }
  return false;
}

// The script stopped: its changes are taken back, the latest first, and
// those that cannot be are left on record.
void Undo(Run& run) {
  for (std::size_t i = run.changes.size(); i-- > 0;) {
    if (TakeBack(run.changes[i])) run.changes.erase(run.changes.begin() + static_cast<std::ptrdiff_t>(i));
  }
  run.result.left = std::move(run.changes);
}

// The script ran to its end: the files it deleted go.
void Finish(const Run& run) {
  for (const std::string& name : run.deleted) {
    const auto swapped = std::find_if(
        run.changes.begin(), run.changes.end(), [&](const BatchChange& c) { return c.how == BatchChange::kExchanged && c.from == name; });
    DeleteLeftover(name.c_str(), swapped != run.changes.end() ? swapped->to.c_str() : nullptr);
  }
}

}  // namespace

BatchResult RunBatch(std::string_view script, const BatchChecks& checks) {
  Run run;
  try {
    run.checks = checks;
    CarryOut(script, run);
    if (!run.Stopped() && !run.Checked(run.checks.before_finish, std::string())) run.result.at_end = true;
  } catch (const std::bad_alloc&) {
    // Memory runs out before a change is made or after it is on record.
    run.Stop(std::string(), kInsufficientMemory, "out of memory");
  }
  std::fflush(stdout);
  if (run.Stopped()) {
    Undo(run);
  } else {
    Finish(run);
  }
  return std::move(run.result);
}

}  // namespace kivrat
