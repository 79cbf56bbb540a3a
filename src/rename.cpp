#include "rename.h"

#include <cstdio>
#include <string>
#include <tuple>

#include "batch.h"
#include "file_errors.h"
#include "names.h"
#include "platform/env.h"

namespace kivrat {

bool WriteRunme(const char* Type, const char* Title, const Options& options) {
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
  dp.Write("@Echo Off\r\n");
  dp.Write("If Exist \"" + dict + "\" Del \"" + dict + "\" \r\n");
  dp.Write("If Exist \"" + data + "\" Del \"" + data + "\" \r\n");
  dp.Write("Ren " + std::string(kDictWorkName) + "  \"" + dict + "\" \r\n");
  dp.Write("Ren " + DataWorkName(Type) + "  \"" + data + "\" \r\n");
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

}  // namespace

bool CreateRunme(const char* Type, const char* Title, const Options& options) {
  const bool older = Exists(DictOutputName(Title).c_str()) || Exists(DataOutputName(Title, Type).c_str());
  // What the outputs must be after the script: the files written now.
  FileId dict, data;
  const std::string data_work = DataWorkName(Type);
  const char* gone = !IdOf(kDictWorkName, dict) ? kDictWorkName : !IdOf(data_work.c_str(), data) ? data_work.c_str() : nullptr;
  if (gone != nullptr) std::printf("Rename error: %s is gone before the rename\n", gone);
  const bool ok = gone == nullptr && WriteRunme(Type, Title, options) && (!older || SyncWorkDatabases(Type));
  std::fflush(stdout);
  // A signal that comes from here on takes effect once the outputs have
  // their names and the work files are gone.
  const HeldSignals held;
  if (ok && HasCommandInterpreter()) {
    RunScript(kScriptName);
  } else if (ok) {
    RunBatch(kScriptName);
  }
  RemoveFile(kScriptName);
  RemoveFile(kEntryFile);
  if (ok && older) {
    std::string error;
    SyncToDisk(".", error);
  }
  return ok && CheckOutputs(Type, Title, dict, data);
}

}  // namespace kivrat
