#include "rename.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "batch.h"
#include "bytes.h"
#include "pdb.h"
#include "pdb_format.h"
#include "platform/env.h"
#include "preprocess.h"

namespace kivrat {
namespace {

// Longest title: the data database's name, the title, "_" and the direction
// code, must leave a terminating zero in its 32-byte field.
constexpr std::size_t kMaxTitle = pdb::kNameField - 1 - 5;

}  // namespace

bool CheckTitle(const char* Title) {
  const std::string_view title(Title);
  if (title.empty()) {
    std::fputs("Title error: the title is empty\n", stdout);
    return false;
  }
  if (title.size() > kMaxTitle) {
    std::printf("Title error: the title has %zu bytes, at most %zu fit the database name\n",
                title.size(), kMaxTitle);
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
  // Qel would make the outputs the work files; Qel_EnTh or Qel_ThEn would
  // make the catalog's name that of a data database's work file.
  for (const std::string_view work : {"qel", "qel_enth", "qel_then"}) {
    if (SameWordNoCase(title, work)) {
      std::printf("Title error: %s is the name of the work files\n", Title);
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

bool WriteRunme(const char* Type, const char* Title, const Options& options) {
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kScriptName)) {
    std::printf("Create %s file error (%s)\n", kScriptName, dp.Error().c_str());
    return false;
  }
  char szBuf[100];
  // A DOS text file: each line ends with CR LF.
  dp.Write("@Echo Off\r\n");
  std::snprintf(szBuf, sizeof szBuf, "If Exist \"%s.pdb\" Del \"%s.pdb\" \r\n", Title, Title);
  dp.Write(szBuf);
  std::snprintf(szBuf, sizeof szBuf, "If Exist \"%s_%s.pdb\" Del \"%s_%s.pdb\" \r\n", Title, Type,
                Title, Type);
  dp.Write(szBuf);
  std::snprintf(szBuf, sizeof szBuf, "Ren Qel.pdb  \"%s.pdb\" \r\n", Title);
  dp.Write(szBuf);
  std::snprintf(szBuf, sizeof szBuf, "Ren Qel_%s.pdb  \"%s_%s.pdb\" \r\n", Type, Title, Type);
  dp.Write(szBuf);
  return CloseOutput(dp, kScriptName);
}

namespace {

// True when the work file is gone and a file stands under the final name.
bool Renamed(const std::string& work, const std::string& final_name) {
  return !Exists(work.c_str()) && IsFile(final_name.c_str());
}

// Checks that both databases carry their final names; otherwise names the
// ones that kept their work names.
bool CheckOutputs(const char* Type, const char* Title) {
  const std::string data_work = DataWorkName(Type);
  const bool dict_ok = Renamed(kDictWorkName, DictOutputName(Title));
  const bool data_ok = Renamed(data_work, DataOutputName(Title, Type));
  if (dict_ok && data_ok) return true;
  if (!dict_ok && !data_ok) {
    std::printf("Rename error: %s and %s kept their work names\n", kDictWorkName,
                data_work.c_str());
  } else {
    std::printf("Rename error: %s kept its work name\n",
                dict_ok ? data_work.c_str() : kDictWorkName);
  }
  return false;
}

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

}  // namespace

bool CreateRunme(const char* Type, const char* Title, const Options& options) {
  const bool older = Exists(DictOutputName(Title).c_str()) || Exists(DataOutputName(Title, Type).c_str());
  const bool ok = WriteRunme(Type, Title, options) && (!older || SyncWorkDatabases(Type));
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
  return ok && CheckOutputs(Type, Title);
}

}  // namespace kivrat
