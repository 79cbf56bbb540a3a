/*
 * Joins title and direction code into the databases' file names, and checks a title against fixed
 * lists of names its outputs would clash with.
 */
#include "core/names.h"

#include "core/bytes.h"

namespace kivrat {

std::string DataWorkName(std::string_view Type) {
  std::string name = "Qel_";
  name += Type;
  name += ".pdb";
  return name;
}

std::string DictOutputName(const char* Title) { return std::string(Title) + ".pdb"; }

std::string DataOutputName(const char* Title, const char* Type) {
  std::string name = Title;
  name += "_";
  name += Type;
  name += ".pdb";
  return name;
}

// Type comes first here but last in DataOutputName(); both are const char*, so a swap compiles
// unnoticed.
DatabaseNames::DatabaseNames(const char* Type, const char* Title)
    : dict_work(kDictWorkName),
      dict_final(DictOutputName(Title)),
      data_work(DataWorkName(Type)),
      data_final(DataOutputName(Title, Type)) {}

bool NamesWorkFiles(std::string_view title) {
  // Work names without ".pdb": the title Qel_EnTh gives the catalog Qel_EnTh.pdb, which is also
  // DataWorkName("EnTh").
  for (const std::string_view work : {"qel", "qel_enth", "qel_then"}) {
    if (SameWordNoCase(title, work)) return true;
  }
  return false;
}

// Only the catalog's name matters: con gives con.pdb, but the data database's con_EnTh.pdb names
// no device.
bool NamesDevice(std::string_view title) {
  for (const std::string_view device :
       {"con", "prn", "aux", "nul", "conin$", "conout$", "com1", "com2", "com3", "com4", "com5", "com6", "com7",
        "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"}) {
    if (SameWordNoCase(title, device)) return true;
  }
  return false;
}

}  // namespace kivrat
