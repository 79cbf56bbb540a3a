#include "rename.h"

#include <cstdio>
#include <string>
#include <tuple>

#include "batch.h"
#include "file_errors.h"
#include "names.h"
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
  return CloseOutput(dp, kScriptName);
}

namespace {

// What became of a work database: it has its final name, it kept its work
// name, or it went and the final name holds another file.
enum class Outcome { kRenamed, kKept, kLost };

Outcome RenameOutcome(const std::string& work, const FileId& written, const std::string& final_name) {
  if (Exists(work.c_str())) return Outcome::kKept;
  FileId now;
  return IsFile(final_name.c_str()) && IdOf(final_name.c_str(), now) && now == written ? Outcome::kRenamed
                                                                                       : Outcome::kLost;
}

}  // namespace

bool CheckOutputs(const char* Type, const char* Title, const FileId& dict, const FileId& data) {
  const std::string data_work = DataWorkName(Type);
  const std::string dict_final = DictOutputName(Title), data_final = DataOutputName(Title, Type);
  const Outcome d = RenameOutcome(kDictWorkName, dict, dict_final);
  const Outcome t = RenameOutcome(data_work, data, data_final);
  if (d == Outcome::kRenamed && t == Outcome::kRenamed) return true;
  std::string what;
  if (d == Outcome::kKept && t == Outcome::kKept) {
    what = std::string(kDictWorkName) + " and " + data_work + " kept their work names";
  } else {
    for (const auto& [outcome, work, final_name] :
         {std::tuple{d, std::string(kDictWorkName), dict_final}, std::tuple{t, data_work, data_final}}) {
      if (outcome == Outcome::kRenamed) continue;
      if (!what.empty()) what += "; ";
      what += outcome == Outcome::kKept ? work + " kept its work name" : work + " did not become " + final_name;
    }
  }
  std::printf("Rename error: %s\n", what.c_str());
  return false;
}

namespace {

// When the script is to delete older outputs, the new databases must be on
// disk first, or a power cut could leave neither. Reports a failure in one
// line.
bool SyncWorkDatabases(const char* Type) {
  const std::string data_work = DataWorkName(Type);
  for (const char* name : {kDictWorkName, data_work.c_str()}) {
    std::string error;
    if (!SyncToDisk(name, error)) {
      ReportWriteError(name, error);
      return false;
    }
  }
  return true;
}

// The script deletes each older output before it renames the work
// databases: one that it could not delete would keep its older file while
// the other took the new one. Says in one line which cannot be deleted and
// why.
bool OlderOutputsDeletable(const std::string& dict, const std::string& data) {
  for (const std::string* name : {&dict, &data}) {
    std::string why;
    if (!CanDelete(name->c_str(), why)) {
      std::fprintf(stderr, "kivrat: the older %s cannot be replaced (%s)\n", name->c_str(), why.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool CreateRunme(const char* Type, const char* Title, const Options& options) {
  const std::string dict_final = DictOutputName(Title), data_final = DataOutputName(Title, Type);
  const bool older = Exists(dict_final.c_str()) || Exists(data_final.c_str());
  // What the outputs must be after the script: the files written now.
  FileId dict, data;
  const std::string data_work = DataWorkName(Type);
  const char* gone = !IdOf(kDictWorkName, dict) ? kDictWorkName : !IdOf(data_work.c_str(), data) ? data_work.c_str() : nullptr;
  if (gone != nullptr) std::printf("Rename error: %s is gone before the rename\n", gone);
  const bool deletable = gone == nullptr && OlderOutputsDeletable(dict_final, data_final);
  std::string script;
  const bool ok = deletable && WriteRunme(Type, Title, script, options) && (!older || SyncWorkDatabases(Type));
  std::fflush(stdout);
  // A signal that comes from here on takes effect once the outputs have
  // their names and the work files are gone.
  const HeldSignals held;
  bool ran = ok;
  if (ok && HasCommandInterpreter()) {
    std::string error;
    ran = RunScript(kScriptName, script, error);
    if (!ran) std::fprintf(stderr, "kivrat: %s cannot be run (%s)\n", kScriptName, error.c_str());
  } else if (ok) {
    RunBatch(script);
  }
  RemoveFile(kScriptName);
  RemoveFile(kEntryFile);
  if (gone == nullptr && !deletable) {
    // Nothing of the run is left: the folder is as it was before it.
    RemoveFile(kDictWorkName);
    RemoveFile(data_work.c_str());
  }
  if (ok && older) {
    std::string error;
    SyncToDisk(".", error);
  }
  return ran && CheckOutputs(Type, Title, dict, data);
}

}  // namespace kivrat
