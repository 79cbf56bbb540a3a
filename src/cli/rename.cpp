#include "cli/rename.h"

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>

#include "cli/batch.h"
#include "cli/file_errors.h"
#include "core/names.h"
#include "platform/env.h"

namespace kivrat {

bool WriteRunme(const char* Type, const char* Title, std::string& script, const Options& options) {
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kScriptName)) {
    ReportCreateError(kScriptName, dp.Error());
    return false;
  }
  // A DOS text file: each line ends with CR LF. The title is written in the
  // code page that the command interpreter reads the script in, and in
  // UTF-8 may take three bytes a character, so the lines are built to the
  // length they need.
  std::string title;
  unsigned code_page = 0;
  if (!InScriptCodePage(Title, title, code_page)) title = Title;
  const std::string dict = DictOutputName(title.c_str()), data = DataOutputName(title.c_str(), Type);
  script = "@Echo Off\r\n";
  script += "If Exist \"" + dict + "\" Del \"" + dict + "\" \r\n";
  script += "If Exist \"" + data + "\" Del \"" + data + "\" \r\n";
  script += "Ren " + std::string(kDictWorkName) + "  \"" + dict + "\" \r\n";
  script += "Ren " + DataWorkName(Type) + "  \"" + data + "\" \r\n";
  dp.Write(script);
  if (CloseOutput(dp, kScriptName)) return true;
  // What was written of it goes: it is never run.
  DeleteLeftover(kScriptName);
  return false;
}

namespace {

// Whether an older output of the title stands in the folder now.
bool OlderOutputsExist(const DatabaseNames& names) {
  return Exists(names.dict_final.c_str()) || Exists(names.data_final.c_str());
}

// Whether the name holds the very file `written`.
bool Holds(const std::string& name, const FileId& written) {
  FileId now;
  return IdOf(name.c_str(), now) && now == written;
}

// What became of a work database: it has its final name, it kept its work
// name, or it is at neither, and the final name holds another file or
// nothing.
enum class Outcome { kRenamed, kKept, kTaken, kLost };

Outcome RenameOutcome(const std::string& work, const FileId& written, const std::string& final_name) {
  if (Holds(final_name, written) && IsFile(final_name.c_str())) return Outcome::kRenamed;
  if (Holds(work, written)) return Outcome::kKept;
  FileId other;
  return IdOf(final_name.c_str(), other) ? Outcome::kTaken : Outcome::kLost;
}

}  // namespace

bool CheckOutputs(const DatabaseNames& names, const FileId& dict, const FileId& data, const OlderOutputs& older) {
  const Outcome d = RenameOutcome(names.dict_work, dict, names.dict_final);
  const Outcome t = RenameOutcome(names.data_work, data, names.data_final);
  if (d == Outcome::kRenamed && t == Outcome::kRenamed) return true;
  std::string what;
  if (d == Outcome::kKept && t == Outcome::kKept) {
    what = names.dict_work + " and " + names.data_work + " kept their work names";
  } else {
    for (const auto& [outcome, work, final_name, had_older] :
         {std::tuple{d, &names.dict_work, &names.dict_final, older.dict},
          std::tuple{t, &names.data_work, &names.data_final, older.data}}) {
      if (outcome == Outcome::kRenamed) continue;
      if (!what.empty()) what += "; ";
      switch (outcome) {
        case Outcome::kKept: what += *work + " kept its work name"; break;
        case Outcome::kTaken:
          what += *final_name + " holds a file that kivrat did not write, which another program put in place of " +
                  *work;
          break;
        default: what += *work + " did not become " + *final_name; break;
      }
      // Neither name holds the database written, so the script went past
      // the deletion of the older output.
      if (outcome != Outcome::kKept && had_older) what += ", and the older " + *final_name + " is gone";
    }
  }
  std::printf("Rename error: %s\n", what.c_str());
  return false;
}

namespace {

// Each work name must still hold the very database written: a file that
// another user moved there would take an output's name. Says in one line
// which does not.
bool WorkDatabasesAsWritten(const DatabaseNames& names, const WrittenFiles& written) {
  for (const auto& [name, id] :
       {std::pair{&names.dict_work, &written.dict}, std::pair{&names.data_work, &written.data}}) {
    FileId now;
    if (!IdOf(name->c_str(), now)) {
      std::printf("Rename error: %s is gone before the rename\n", name->c_str());
      return false;
    }
    if (!(now == *id)) {
      std::printf("Rename error: %s is no longer the file kivrat wrote\n", name->c_str());
      return false;
    }
  }
  return true;
}

// The script deletes each older output before it renames the work
// databases: one that it could not delete would keep its older file while
// the other took the new one. Says in one line which cannot be deleted and
// why, and whose file it is when it is another user's.
bool OlderOutputsDeletable(const DatabaseNames& names) {
  for (const std::string* name : {&names.dict_final, &names.data_final}) {
    std::string why;
    if (!CanDelete(name->c_str(), why)) {
      std::fprintf(stderr, "kivrat: the older %s cannot be replaced (%s)\n", name->c_str(),
                   WithOwner(name->c_str(), why).c_str());
      return false;
    }
  }
  return true;
}

// The built-in interpreter stopped at a command that failed and undid what
// it could: says so in one line, with what it could not undo.
void ReportStop(const BatchResult& r, const DatabaseNames& names) {
  std::fputs("kivrat: the rename script stopped", stderr);
  if (!r.command.empty()) std::fprintf(stderr, " at %s", r.command.c_str());
  std::fprintf(stderr, " (%s)", r.why.empty() ? r.message : r.why.c_str());
  if (r.left.empty() && r.at_end) {
    // A work name may hold another program's file, and no longer the
    // database written.
    std::fputs(" and was undone: the older outputs are as they were\n", stderr);
    return;
  }
  if (r.left.empty()) {
    std::fprintf(stderr,
                 " and was undone: the older outputs are as they were, the new databases keep their work names %s "
                 "and %s\n",
                 names.dict_work.c_str(), names.data_work.c_str());
    return;
  }
  std::fputs(" and could not all be undone:", stderr);
  const char* separator = " ";
  for (const BatchChange& c : r.left) {
    const char* from = c.from.c_str();
    const char* to = c.to.c_str();
    switch (c.how) {
      case BatchChange::kExchanged:
        std::fprintf(stderr, "%s%s is the new one and %s its older file", separator, to, from);
        break;
      case BatchChange::kRenamed: std::fprintf(stderr, "%s%s became %s", separator, from, to); break;
      case BatchChange::kReplaced:
        std::fprintf(stderr, "%s%s became %s, whose older file is gone", separator, from, to);
        break;
    }
    separator = "; ";
  }
  std::fputc('\n', stderr);
}

// Once the script has renamed the work databases, each final name must
// hold the very database written: another program that moved a file of its
// own under a work name meanwhile would have it take an output's name. Says
// in `why` which does not.
bool OutputsInPlace(const DatabaseNames& names, const WrittenFiles& written, std::string& why) {
  for (const auto& [final_name, work, id] : {std::tuple{&names.dict_final, &names.dict_work, &written.dict},
                                            std::tuple{&names.data_final, &names.data_work, &written.data}}) {
    if (Holds(*final_name, *id)) continue;
    why = Exists(final_name->c_str())
              ? *final_name + " would hold a file that kivrat did not write, which another program put in place of " +
                    *work
              : *final_name + " would hold nothing: another program took " + *work + " away";
    return false;
  }
  return true;
}

// Flushes both new databases to disk through the descriptors that wrote
// them, the data database first, so that a power cut after an older output
// goes cannot leave neither. Says in one line which cannot be flushed.
bool FlushDatabases(WrittenFiles& written, const DatabaseNames& names) {
  for (const auto& [file, name] :
       {std::pair{&written.data_file, &names.data_work}, std::pair{&written.dict_file, &names.dict_work}}) {
    std::string error;
    if (!file->Sync(error)) {
      ReportWriteError(name->c_str(), error);
      return false;
    }
  }
  return true;
}

// Has the script carried out: by the command interpreter where the system
// has one, else by the built-in one, as a whole or not at all. The new
// databases are flushed to disk before an older output goes, whenever that
// output appeared: the built-in interpreter says when it is about to delete
// one; cmd.exe cannot, so for it they are flushed when an older output
// stands there as it starts. `flushed` says whether they were. False, after
// one line, when the script did not run, or stopped.
bool CarryOutScript(const std::string& script, const DatabaseNames& names, WrittenFiles& written, bool& flushed) {
  if (HasCommandInterpreter()) {
    if (OlderOutputsExist(names) && !(flushed = FlushDatabases(written, names))) return false;
    // cmd.exe cannot rename a file that is open.
    written.dict_file.Release();
    written.data_file.Release();
    std::string error;
    if (RunScript(kScriptName, script, error)) return true;
    std::fprintf(stderr, "kivrat: %s cannot be run (%s)\n", kScriptName, error.c_str());
    return false;
  }
  BatchChecks checks;
  checks.before_delete = [&](std::string&) { return flushed = FlushDatabases(written, names); };
  checks.before_finish = [&](std::string& why) { return OutputsInPlace(names, written, why); };
  checks.before_replace = [&](const std::string& from, std::string& why) {
    if (Holds(from, from == names.dict_work ? written.dict : written.data)) return true;
    why = from + " is no longer the file kivrat wrote";
    return false;
  };
  const BatchResult r = RunBatch(script, checks);
  if (!r.ok && !(r.reported && r.left.empty())) ReportStop(r, names);
  return r.ok;
}

// After the renames the folder is flushed, so that they outlast a power
// cut. When that fails the databases stand as they are, with a warning.
void FlushFolder() {
  std::string error;
  if (SyncToDisk(".", error)) return;
  std::fprintf(stderr,
               "kivrat: warning: the folder cannot be flushed to disk (%s): a power cut before the system writes "
               "it could bring back the older outputs\n",
               error.c_str());
}

}  // namespace

bool CreateRunme(const char* Type, const char* Title, WrittenFiles& written, const Options& options) {
  // Every name is made here, so that nothing after the script needs memory
  // when all goes well.
  const DatabaseNames names(Type, Title);
  const OlderOutputs older{Exists(names.dict_final.c_str()), Exists(names.data_final.c_str())};
  const bool deletable = OlderOutputsDeletable(names);
  std::string script;
  const bool scripted = deletable && WriteRunme(Type, Title, script, options);
  // Looked at last before the script runs, when the work names are what
  // it will rename.
  const bool ok = scripted && WorkDatabasesAsWritten(names, written);
  std::fflush(stdout);
  // A signal that comes from here on takes effect once the outputs have
  // their names and the work files are gone.
  const HeldSignals held;
  bool flushed = false;
  const bool ran = ok && CarryOutScript(script, names, written, flushed);
  // Where an open file cannot be deleted (Windows), the work databases
  // below could not be.
  written.dict_file.Release();
  written.data_file.Release();
  if (scripted) DeleteLeftover(kScriptName);
  DeleteLeftover(kEntryFile);
  if (!deletable) {
    // Nothing of the run is left: the folder is as it was before it.
    DeleteLeftover(names.dict_work.c_str());
    DeleteLeftover(names.data_work.c_str());
  }
  if (ran && flushed) FlushFolder();
  return ran && CheckOutputs(names, written.dict, written.data, older);
}

}  // namespace kivrat
