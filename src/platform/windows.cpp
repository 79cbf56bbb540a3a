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

Handle CreateFresh(const char* path) {
  // A link is deleted, not what it leads to; CREATE_NEW then never opens
  // what another program put in its place meanwhile.
  if (!DeleteFileA(path)) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return kNoHandle;
  }
  return Ours(CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t ReadAt(Handle h, std::uint64_t offset, void* data, std::size_t size) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (ReadFile(Win(h), data, want, &got, &at)) return got;
  const DWORD code = GetLastError();
  return code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE ? 0 : -1;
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

bool Close(Handle h) { return CloseHandle(Win(h)) != 0; }

bool Sync(Handle h) { return FlushFileBuffers(Win(h)) != 0; }

// A folder's names are flushed by the file system itself.
bool SyncPath(const char* path) {
  if (KindOf(path) == Kind::kDirectory) return true;
  const HANDLE h = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  const DWORD code = GetLastError();
  CloseHandle(h);
  SetLastError(code);
  return ok;
}

std::int64_t FileSize(Handle h) {
  LARGE_INTEGER size;
  return GetFileSizeEx(Win(h), &size) ? size.QuadPart : -1;
}

Kind KindOf(Handle h) {
  LARGE_INTEGER size;
  switch (GetFileType(Win(h))) {
    case FILE_TYPE_DISK:
      // A volume or a whole disk has no size as a file has.
      return GetFileSizeEx(Win(h), &size) ? Kind::kFile : Kind::kBlockDevice;
    case FILE_TYPE_CHAR:
      return Kind::kCharacterDevice;
    case FILE_TYPE_PIPE:
      return Kind::kFifo;
    default:
      return Kind::kOther;
  }
}

void SetInjectedError() { SetLastError(ERROR_IO_DEVICE); }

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
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kDirectory : Kind::kFile;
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

std::string FullPath(const char* path) {
  char full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  return n == 0 || n >= sizeof full ? std::string(path) : std::string(full, n);
}

bool ChangeFolder(const char* path) { return SetCurrentDirectoryA(path) != 0; }

bool Remove(const char* path) {
  if (DeleteFileA(path)) return true;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool RenameNew(const char* from, const char* to) { return MoveFileExA(from, to, 0) != 0; }

void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

// A handle that is closed is never given to a file opened later.
void OpenStandardDescriptors() {}

// There are no broken-pipe signals.
void IgnoreBrokenPipe() {}

// A named mutex of the folder's full path, which the system releases when
// the process ends.
LockResult LockFolder(const char* path, bool wait, Handle& lock) {
  char full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return LockResult::kFailed;
  std::string name = "Local\\kivrat:";
  for (DWORD i = 0; i < n; ++i) {
    const char c = full[i];
    name += c == '\\' ? '/' : (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return LockResult::kFailed;
  const DWORD got = WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) {
    lock = reinterpret_cast<Handle>(mutex);
    return LockResult::kLocked;
  }
  CloseHandle(mutex);
  return got == WAIT_TIMEOUT ? LockResult::kBusy : LockResult::kFailed;
}

void UnlockFolder(Handle lock) {
  ReleaseMutex(Win(lock));
  CloseHandle(Win(lock));
}

// Ctrl-C and Ctrl-Break are ignored by kivrat itself meanwhile.
void HoldSignals() { SetConsoleCtrlHandler(nullptr, TRUE); }
void ReleaseSignals() { SetConsoleCtrlHandler(nullptr, FALSE); }
void HoldSignalsInThisThread() {}

bool HasCommandInterpreter() { return true; }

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
