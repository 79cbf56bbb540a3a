// The names of the files that a conversion makes, and the titles that
// would clash with them: the copy of a word list read from standard input
// "QelInput.txt", the entry file "QelTemp.txt", the work databases
// "Qel.pdb" and "Qel_" + type + ".pdb", the rename script "Runme.bat", and
// the outputs title.pdb and title_type.pdb. Every step takes them from
// here.
#pragma once

#include <string>
#include <string_view>

namespace kivrat {

// The copy of a word list read from standard input, which the passes over
// the word list read; the intermediate entry file, the catalog database's
// work file and the rename script.
inline constexpr const char* kInputCopy = "QelInput.txt";
inline constexpr const char* kEntryFile = "QelTemp.txt";
inline constexpr const char* kDictWorkName = "Qel.pdb";
inline constexpr const char* kScriptName = "Runme.bat";

// The data database's work file: "Qel_" + Type + ".pdb".
std::string DataWorkName(std::string_view Type);

// The final names of the catalog database (title.pdb) and of the data
// database (title_type.pdb).
std::string DictOutputName(const char* Title);
std::string DataOutputName(const char* Title, const char* Type);

// The work names and the final names of both databases, for the direction
// code `Type` and the title `Title`: made once, before the files are
// touched.
struct DatabaseNames {
  DatabaseNames(const char* Type, const char* Title);
  std::string dict_work, dict_final, data_work, data_final;
};

// Whether a title, in any mix of capitals, would give outputs that are work
// files: Qel would make the outputs the work databases, and Qel_EnTh or
// Qel_ThEn would make the catalog's name that of a data database's work
// file.
bool NamesWorkFiles(std::string_view title);

// Whether a title, in any mix of capitals, names a device on DOS and
// Windows (CON, NUL, COM1, ...), which it does whatever follows the dot.
bool NamesDevice(std::string_view title);

}  // namespace kivrat
