// main() of each program, which sets up the process and hands over to
// ProgramMain() with the arguments in UTF-8: on Windows they are taken in
// wide characters, so that any name a user can type reaches the program.

#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/env.h"

#ifdef _WIN32
#include "platform/os.h"

int wmain(int argc, wchar_t** wargv) {
  kivrat::PrepareProcess();
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(kivrat::os::Utf8FromWide(wargv[i]));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ProgramMain(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  kivrat::PrepareProcess();
  return ProgramMain(argc, argv);
}
#endif
