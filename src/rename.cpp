#include "rename.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>

#include "batch.h"
#include "bytes.h"
#include "pdb.h"
#include "pdb_format.h"
#include "platform/env.h"
#include "preprocess.h"
#include "tis620.h"

namespace kivrat {
namespace {

// Longest title: the data database's name, the title, "_" and the direction
// code, must leave a terminating zero in its 32-byte field.
constexpr std::size_t kMaxTitle = pdb::kNameField - 1 - 5;

}  // namespace

namespace {

// The title as the databases hold it: in TIS-620 when it is UTF-8. Prints
// the fault in one line and returns false when it has a character that
// TIS-620 cannot hold.
bool DatabaseName(std::string_view title, Encoding encoding, std::string& name) {
  if (encoding == Encoding::kTis620) {
    if (InEightBitCodePage(std::string(title).c_str(), name)) return true;
    std::fputs("Title error: the title holds a character that the system's code page cannot hold\n", stdout);
    return false;
  }
  tis620::Utf8Decoder decoder;
  name.resize(title.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(title.data());
  name.resize(decoder.Decode(std::span(bytes, title.size()), reinterpret_cast<std::uint8_t*>(name.data())));
  if (decoder.Finish()) return true;
  if (decoder.fault() == tis620::Utf8Decoder::Fault::kNotTis620) {
    std::printf("Title error: the title holds %s, which TIS-620 cannot hold\n",
                tis620::CodePointName(decoder.character()).c_str());
  } else {
    std::fputs("Title error: the title is not UTF-8\n", stdout);
  }
  return false;
}

}  // namespace

bool CheckTitle(const char* Title, Encoding encoding, std::string& name) {
  const std::string_view title(Title);
  if (title.empty()) {
    std::fputs("Title error: the title is empty\n", stdout);
    return false;
  }
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      std::printf("Title error: the title holds the control byte 0x%02X\n", byte);
      return false;
    }
    if (std::strchr("\"*?<>|/\\:%", c) != nullptr) {
      std::printf("Title error: the title holds '%c', which a file name cannot hold\n", c);
      return false;
    }
  }
  if (!DatabaseName(title, encoding, name)) return false;
  std::string script;
  unsigned code_page = 0;
  if (!InScriptCodePage(Title, script, code_page)) {
    std::fprintf(stderr,
                 "kivrat: the title cannot be written in code page %u, in which the command interpreter reads "
                 "Runme.bat; chcp 65001 (UTF-8) before kivrat lets any title through\n",
                 code_page);
    return false;
  }
  if (name.size() > kMaxTitle) {
    std::printf("Title error: the title has %zu bytes, at most %zu fit the database name\n", name.size(),
                kMaxTitle);
    return false;
  }
  // Qel would make the outputs the work files; Qel_EnTh or Qel_ThEn would
  // make the catalog's name that of a data database's work file.
  for (const std::string_view work : {"qel", "qel_enth", "qel_then"}) {
    if (SameWordNoCase(title, work)) {
      std::printf("Title error: %s is the name of the work files\n", Title);
      return false;
    }
  }
  // On DOS and Windows these name devices, whatever follows the dot.
  for (const std::string_view device :
       {"con", "prn", "aux", "nul", "conin$", "conout$", "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"}) {
    if (SameWordNoCase(title, device)) {
      std::printf("Title error: %s is the name of a device\n", Title);
      return false;
    }
  }
  return true;
}

std::string DictOutputName(const char* Title) { return std::string(Title) + ".pdb"; }

std::string DataOutputName(const char* Title, const char* Type) {
  std::string name = Title;
  name += "_";
  name += Type;
  name += ".pdb";
  return name;
}

bool WriteRunme(const char* Type, const char* Title, std::string& script, const Options& options) {
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kScriptName)) {
    std::printf("Create %s file error (%s)\n", kScriptName, dp.Error().c_str());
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
      std::printf("Write %s file error (%s)\n", name, error.c_str());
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
