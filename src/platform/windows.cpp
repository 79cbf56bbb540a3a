// The raw services of os.h on Windows. Names and arguments are UTF-8 in the
// rest of the program and go to the system through its wide-character
// calls, so that any name a user can type names its file. Each call that a
// test seam can make fail asks Injected() right before it.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/os.h"

namespace kivrat::os {

namespace {

std::wstring Wide(const char* utf8) {
  // A name that is not UTF-8 is taken in the ANSI code page.
  for (const UINT cp : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    const DWORD flags = cp == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int n = MultiByteToWideChar(cp, flags, utf8, -1, nullptr, 0);
    if (n <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(cp, flags, utf8, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
  }
  return std::wstring();
}

}  // namespace

std::string Utf8FromWide(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(n - 1));
  return utf8;
}

namespace {

HANDLE Win(Handle h) { return reinterpret_cast<HANDLE>(h); }

Handle Ours(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(h);
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Handle OpenForReading(const char* path) {
  // CreateFile refuses a directory, as this layer promises.
  if (Injected(Call::kOpen, path)) return kNoHandle;
  return Ours(CreateFileW(Wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

Handle OpenHeld(const char* path) {
  if (Injected(Call::kOpen, path)) return kNoHandle;
  return Ours(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// `owner_only` changes nothing here: a new file takes the rights of its
// folder.
Handle CreateFresh(const char* path, bool /*owner_only*/) {
  // A link is deleted, not what it leads to; CREATE_NEW then never opens
  // what another program put in its place meanwhile.
  // The seam meets a create at its first call, as on POSIX.
  const std::wstring name = Wide(path);
  if (Injected(Call::kCreate, path) || !DeleteFileW(name.c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return kNoHandle;
  }
  return Ours(CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::int64_t ReadAt(Handle h, std::uint64_t offset, void* data, std::size_t size, const char* path) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  if (!Injected(Call::kRead, path, offset, size) && ReadFile(Win(h), data, want, &got, &at)) return got;
  const DWORD code = GetLastError();
  return code == ERROR_HANDLE_EOF || code == ERROR_BROKEN_PIPE ? 0 : -1;
}

std::int64_t ReadPiecesAt(Handle h, std::uint64_t offset, const Piece* pieces, std::size_t count, const char* path) {
  const auto read = [h, path](std::uint64_t at, void* data, std::size_t size) { return ReadAt(h, at, data, size, path); };
  return ReadPiecesInTurn(read, offset, pieces, count);
}

// A pipe whose writer closed it has ended.
std::int64_t ReadStandardInput(void* data, std::size_t size, std::uint64_t at) {
  DWORD got = 0;
  const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (!Injected(Call::kRead, "-", at, size) && ReadFile(GetStdHandle(STD_INPUT_HANDLE), data, want, &got, nullptr))
    return got;
  return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool Write(Handle h, const void* data, std::size_t size, const char* path, std::uint64_t at) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD put = 0;
    if (Injected(Call::kWrite, path, at, size) || !WriteFile(Win(h), p, want, &put, nullptr)) return false;
    if (put == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    p += put;
    at += put;
    size -= put;
  }
  return true;
}

// A close that fails has closed the handle all the same.
bool Close(Handle h, const char* path) {
  const bool injected = path != nullptr && Injected(Call::kClose, path);
  const DWORD code = GetLastError();
  const bool closed = CloseHandle(Win(h)) != 0;
  if (!injected) return closed;
  SetLastError(code);
  return false;
}

Handle Duplicate(Handle h, const char* path) {
  HANDLE copy = nullptr;
  const HANDLE self = GetCurrentProcess();
  if (Injected(Call::kDuplicate, path) || !DuplicateHandle(self, Win(h), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return kNoHandle;
  return Ours(copy);
}

// A folder's names are flushed by the file system itself.
bool SyncPath(const char* path) {
  if (KindOf(path) == Kind::kDirectory) return true;
  const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = !Injected(Call::kSync, path) && FlushFileBuffers(h) != 0;
  const DWORD code = GetLastError();
  CloseHandle(h);
  SetLastError(code);
  return ok;
}

bool SyncHandle(Handle h, const char* path) { return !Injected(Call::kSync, path) && FlushFileBuffers(Win(h)) != 0; }

// NTFS takes the room as the file grows; the writes find it there.
Allocated Allocate(Handle, const char* path, std::uint64_t bytes) {
  if (Injected(Call::kAllocate, path, 0, static_cast<std::size_t>(bytes))) return Allocated::kFailed;
  return Allocated::kUnsupported;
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

void SetError(CallError error) {
  switch (error) {
    case CallError::kNone: SetLastError(ERROR_SUCCESS); return;
    case CallError::kIo: SetLastError(ERROR_IO_DEVICE); return;
    case CallError::kNoSpace: SetLastError(ERROR_DISK_FULL); return;
    case CallError::kAccess: SetLastError(ERROR_ACCESS_DENIED); return;
    case CallError::kPermission: SetLastError(ERROR_PRIVILEGE_NOT_HELD); return;
    case CallError::kCrossDevice: SetLastError(ERROR_NOT_SAME_DEVICE); return;
    case CallError::kUnsupported: SetLastError(ERROR_INVALID_PARAMETER); return;
    case CallError::kNoSuchCall: SetLastError(ERROR_CALL_NOT_IMPLEMENTED); return;
    case CallError::kNotSupported: SetLastError(ERROR_NOT_SUPPORTED); return;
    case CallError::kExists: SetLastError(ERROR_ALREADY_EXISTS); return;
    case CallError::kTooLarge: SetLastError(ERROR_FILE_TOO_LARGE); return;
  }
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
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Kind::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::kDirectory : Kind::kFile;
}

// The volume serial number and the file index. On the FAT file systems a
// file's index may change when it is renamed, so there the time it was
// made and its size stand in for the index.
bool IdOf(Handle h, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info;
  wchar_t system[MAX_PATH + 1] = L"";
  if (!GetFileInformationByHandle(Win(h), &info)) return false;
  const bool fat =
      GetVolumeInformationByHandleW(Win(h), nullptr, 0, nullptr, nullptr, nullptr, system, MAX_PATH + 1) &&
      (std::wstring(system).starts_with(L"FAT") || std::wstring(system) == L"exFAT");
  id.volume = info.dwVolumeSerialNumber;
  const auto high_low = [](DWORD high, DWORD low) { return static_cast<std::uint64_t>(high) << 32 | low; };
  id.file = fat ? high_low(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime) ^
                      (high_low(info.nFileSizeHigh, info.nFileSizeLow) * 0x9E3779B97F4A7C15u)
                : high_low(info.nFileIndexHigh, info.nFileIndexLow);
  return true;
}

bool IdOf(const char* path, FileId& id) {
  const HANDLE h =
      CreateFileW(Wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = IdOf(reinterpret_cast<Handle>(h), id);
  const DWORD code = GetLastError();
  CloseHandle(h);
  SetLastError(code);
  return ok;
}

std::string FullPath(const char* path) {
  const std::wstring wide = Wide(path);
  wchar_t full[MAX_PATH * 2];
  const DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH * 2, full, nullptr);
  return n == 0 || n >= MAX_PATH * 2 ? std::string() : Utf8FromWide(full);
}

bool ChangeFolder(const char* path) { return SetCurrentDirectoryW(Wide(path).c_str()) != 0; }

// The attributes say whether it is a folder or read-only; an open for
// deletion asks the system the rest: the file's rights and its folder's, and
// whether another program has it open without letting it be deleted.
DeleteBar CanDelete(const char* path) {
  const std::wstring name = Wide(path);
  const DWORD attributes =
      Injected(Call::kDeletable, path) ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? DeleteBar::kNone : DeleteBar::kSystem;
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return DeleteBar::kFolder;
  if (attributes & FILE_ATTRIBUTE_READONLY) return DeleteBar::kReadOnly;
  const HANDLE h = CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return DeleteBar::kSystem;
  CloseHandle(h);
  return DeleteBar::kNone;
}

bool Remove(const char* path) {
  if (!Injected(Call::kRemove, path) && DeleteFileW(Wide(path).c_str())) return true;
  const DWORD code = GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Without MOVEFILE_REPLACE_EXISTING a taken name is refused in the same call.
bool RenameNew(const char* from, const char* to) {
  return !Injected(Call::kRename, from) && MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) != 0;
}

bool RenameOver(const char* from, const char* to) {
  return !Injected(Call::kRename, from) &&
         MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Windows has no call that swaps two names in one step.
ExchangeResult ExchangeNames(const char*, const char*) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return ExchangeResult::kUnsupported;
}

namespace {

// `text` (UTF-8) in the code page `cp`; false when the code page cannot
// hold one of its characters.
bool InCodePage(const char* text, UINT cp, std::string& bytes) {
  if (cp == CP_UTF8) {
    bytes = text;
    return true;
  }
  const std::wstring wide = Wide(text);
  BOOL lost = FALSE;
  const DWORD flags = WC_NO_BEST_FIT_CHARS;
  const int n = WideCharToMultiByte(cp, flags, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0, nullptr, &lost);
  if (n < 0 || lost) return false;
  bytes.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(cp, flags, wide.c_str(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, &lost);
  return !lost;
}

}  // namespace

bool InEightBitCodePage(const char* text, std::string& bytes) { return InCodePage(text, CP_ACP, bytes); }

bool InScriptCodePage(const char* text, std::string& bytes, unsigned& code_page) {
  // cmd.exe reads a batch file in the console's input code page, or in the
  // OEM code page when there is no console.
  code_page = GetConsoleCP();
  if (code_page == 0) code_page = GetOEMCP();
  return InCodePage(text, code_page, bytes);
}

void UseBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

// A console is what GetConsoleMode() takes: the null device, which the C
// library calls a terminal, is none.
bool IsTerminal(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

bool TerminalShowsUtf8() { return GetConsoleOutputCP() == CP_UTF8; }

// A handle that is closed is never given to a file opened later.
void OpenStandardDescriptors() {}

// There are no broken-pipe or file-size signals.
void IgnoreWriteSignals() {}

// A named mutex of the folder's identity, so that every path to one folder
// (a link, another drive letter) finds the same lock; the system releases
// it when the process ends.
LockResult LockFolder(const char* path, std::int64_t wait_ms, Handle& lock) {
  FileId folder;
  if (!os::IdOf(path, folder)) return LockResult::kFailed;
  wchar_t name[96];
  HANDLE mutex = nullptr;
  // Global names reach every session of the machine, where the system lets
  // them be made.
  for (const wchar_t* space : {L"Global", L"Local"}) {
    std::swprintf(name, 96, L"%ls\\kivrat-folder-%08llX-%016llX", space,
                  static_cast<unsigned long long>(folder.volume), static_cast<unsigned long long>(folder.file));
    mutex = Injected(Call::kLock, path) ? nullptr : CreateMutexW(nullptr, FALSE, name);
    if (mutex != nullptr || GetLastError() != ERROR_ACCESS_DENIED) break;
  }
  if (mutex == nullptr) return LockResult::kFailed;
  const DWORD got = WaitForSingleObject(mutex, wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms));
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

// A mutex does not tell which process holds it.
LockHolder LockHolderOf(const char*) { return LockHolder(); }

// The owner of a file is not looked up here.
std::string OwnerIfAnotherUser(const char*) { return std::string(); }

namespace {

BOOL WINAPI IgnoreBreaks(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

// Ctrl-C and Ctrl-Break are ignored by kivrat itself meanwhile; a command
// interpreter started then ignores Ctrl-C too.
void HoldSignals() {
  SetConsoleCtrlHandler(nullptr, TRUE);
  SetConsoleCtrlHandler(IgnoreBreaks, TRUE);
}

void ReleaseSignals() {
  SetConsoleCtrlHandler(IgnoreBreaks, FALSE);
  SetConsoleCtrlHandler(nullptr, FALSE);
}
void HoldSignalsInThisThread() {}

bool HasCommandInterpreter() { return true; }

// Runs the script through the program that COMSPEC names, with the switch
// character, "c " and the script name, and a copy of the environment. With
// COMSPEC missing, or a program that cannot be started, nothing runs.
void RunScript(const char* script) {
  const wchar_t* comspec = _wgetenv(L"COMSPEC");
  if (comspec == nullptr || *comspec == L'\0') return;
  std::wstring command = L"\"";
  command += comspec;
  command += L"\" /c ";
  command += Wide(script);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(comspec, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

// The CPUs of the affinity mask; a process whose threads run in more than
// one processor group has no mask, and every CPU counts.
int UsableCpus() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return std::popcount(static_cast<std::uint64_t>(process));
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return all > 1 ? static_cast<int>(all) : 1;
}

}  // namespace kivrat::os
