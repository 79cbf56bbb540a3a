// A stand-in command interpreter for the wine tests: it keeps a copy of the
// script it is asked to run and of its command line, then has the real
// cmd.exe run the script with the same command line and waits for it. With
// KIVRAT_HOLD naming a file, it first waits until that file exists, so that
// a test can keep a conversion in its rename step, its folder locked, for
// as long as it needs. With KIVRAT_MOVE_OVER naming a script, it first
// tries, as another user of the folder would, to move that script over
// Runme.bat, to open Runme.bat for writing and to delete it, and says on
// standard error how each went.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  if (const char* hold = std::getenv("KIVRAT_HOLD"); hold != nullptr && *hold != '\0') {
    std::FILE* mark = std::fopen("held.txt", "wb");
    if (mark != nullptr) std::fclose(mark);
    while (GetFileAttributesA(hold) == INVALID_FILE_ATTRIBUTES) Sleep(10);
  }
  if (const char* other = std::getenv("KIVRAT_MOVE_OVER"); other != nullptr && *other != '\0') {
    const bool moved = MoveFileExA(other, "Runme.bat", MOVEFILE_REPLACE_EXISTING) != 0;
    const HANDLE h = CreateFileA("Runme.bat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    const bool deleted = DeleteFileA("Runme.bat") != 0;
    std::fprintf(stderr, "move over Runme.bat: %s\nopen Runme.bat for writing: %s\ndelete Runme.bat: %s\n",
                 moved ? "done" : "refused", h != INVALID_HANDLE_VALUE ? "done" : "refused",
                 deleted ? "done" : "refused");
  }
  std::string rest = GetCommandLineA();
  // Skip the program name, quoted or not.
  std::size_t at = 0;
  if (!rest.empty() && rest[0] == '"') {
    at = rest.find('"', 1);
    at = at == std::string::npos ? rest.size() : at + 1;
  } else {
    at = rest.find(' ');
    if (at == std::string::npos) at = rest.size();
  }
  rest = rest.substr(at);
  if (FILE* f = std::fopen("comspec-args.txt", "wb")) {
    std::fputs(rest.c_str(), f);
    std::fclose(f);
  }
  CopyFileA("Runme.bat", "Runme-copy.bat", FALSE);
  std::string command = "cmd.exe" + rest;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA("C:\\windows\\system32\\cmd.exe", command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &si, &pi))
    return 9;
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  return static_cast<int>(code);
}
