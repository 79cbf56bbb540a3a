// The raw services of os.h on Windows.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os.h"

namespace kivrat::os {
namespace {

HANDLE Win(Handle h) { return reinterpret_cast<HANDLE>(h); }

Handle Ours(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Handle OpenForReading(const char* path) {
  // CreateFile refuses a directory, as this layer promises.
  return Ours(CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

Handle CreateForWriting(const char* path) {
  return Ours(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t Read(Handle h, void* data, std::size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (ReadFile(Win(h), data, want, &got, nullptr)) return got;
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool Write(Handle h, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (!WriteFile(Win(h), p, want, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += put;
    size -= put;
  }
  return true;
}

Handle Duplicate(Handle h) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Win(h), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return kNoHandle;
  return reinterpret_cast<Handle>(copy);
}

bool SeekTo(Handle h, std::uint64_t offset) {
  // A pipe or a device has no position to move.
  if (GetFileType(Win(h)) != FILE_TYPE_DISK) {
    SetLastError(ERROR_SEEK_ON_DEVICE);
    return false;
  }
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(Win(h), to, nullptr, FILE_BEGIN) != 0;
}

bool Close(Handle h) { return CloseHandle(Win(h)) != 0; }

std::int64_t FileSize(Handle h) {
  LARGE_INTEGER size;
  return GetFileSizeEx(Win(h), &size) ? size.QuadPart : -1;
}

std::string LastError() {
  const DWORD code = GetLastError();
  char buf[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == '.' ||
                   buf[n - 1] == ' '))
    --n;
  if (n > 0) return std::string(buf, n);
  std::string text = "error ";
  text += std::to_string(code);
  return text;
}

Kind KindOf(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kOther : Kind::kFile;
}

bool SameFile(const char* a, const char* b) {
  const auto identify = [](const char* path, BY_HANDLE_FILE_INFORMATION& info) {
    const HANDLE h = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identify(a, ia) && identify(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool Remove(const char* path) {
  if (DeleteFileA(path)) return true;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool RenameNew(const char* from, const char* to) { return MoveFileExA(from, to, 0) != 0; }

namespace {

// A mapped file that fails to read (an I/O error, a network drive gone)
// raises EXCEPTION_IN_PAGE_ERROR where the bytes are touched. The run cannot
// go on, and must not end looking like a success.
LONG WINAPI OnPageError(EXCEPTION_POINTERS* info) {
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_IN_PAGE_ERROR) return EXCEPTION_CONTINUE_SEARCH;
  static const char kMessage[] = "Read error: a file failed or was cut short while it was read\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kMessage, sizeof kMessage - 1, &written, nullptr);
  ExitProcess(1);
}

void CatchPageErrors() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  AddVectoredExceptionHandler(1, OnPageError);
}

}  // namespace

std::size_t ViewAlignment() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

bool MapView(Handle h, std::uint64_t offset, std::size_t size, View& view) {
  CatchPageErrors();
  HANDLE mapping = CreateFileMappingA(Win(h), nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping == nullptr) return false;
  void* p = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                          static_cast<DWORD>(offset & 0xFFFFFFFFu), size);
  if (p == nullptr) {
    CloseHandle(mapping);
    return false;
  }
  view.base = p;
  view.mapping = mapping;
  view.data = static_cast<const std::uint8_t*>(p);
  view.size = size;
  return true;
}

void UnmapView(View& view) {
  if (view.base != nullptr) UnmapViewOfFile(view.base);
  if (view.mapping != nullptr) CloseHandle(view.mapping);
  view = View();
}

void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

// Runs the script through the program that COMSPEC names, with the switch
// character, "c " and the script name, and a copy of the environment. With
// COMSPEC missing, or a program that cannot be started, nothing runs.
void RunScript(const char* script) {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec == nullptr || *comspec == '\0') return;
  std::string command = "\"";
  command += comspec;
  command += "\" /c ";
  command += script;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(comspec, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

}  // namespace kivrat::os
