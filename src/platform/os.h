// Raw operating-system services, one implementation per system (posix.cpp
// for Linux, macOS and FreeBSD; windows.cpp). Only the platform layer
// includes this header: everything else goes through env.h.
//
// Handles are unbuffered, and files are read by offset, so that two readers
// of one handle never disturb each other. Every call that fails leaves the
// system's reason for LastError() to fetch at once.
//
// The test seams of test_helper.h are asked at the system calls themselves
// (Injected()): an error they give is met as the system's own error, by the
// same decisions. A call on a handle takes the file's name for them alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/byte_io.h"
#include "platform/facts.h"
#include "platform/test_helper.h"

namespace kivrat::os {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Opens an existing file for reading. A directory is refused. Opening never
// waits for a writer (a FIFO opens at once).
Handle OpenForReading(const char* path);

// Opens an existing file for reading so that, while the handle is open,
// nobody can write, rename or delete it: on Windows, by sharing it for
// reading only, and the name itself, never what a link leads to. POSIX has
// no such hold: the file is opened as OpenForReading() opens it.
Handle OpenHeld(const char* path);

// Creates a new file for writing under `path`: whatever entry stands there
// (a file, a link) is removed first, and the file is then created
// exclusively, never through a link. On POSIX it gets mode 0666 less the
// umask, or 0600 with `owner_only`, so that no other user can change it.
Handle CreateFresh(const char* path, bool owner_only);

// Reads up to `size` bytes from the file offset `offset` of the file
// `path`: the number read, 0 at the end of the file, -1 on an error. The
// handle has no position.
std::int64_t ReadAt(Handle h, std::uint64_t offset, void* data, std::size_t size, const char* path);

// Reads the file `path` from `offset` on into `pieces` in turn, until they
// are full, the file ends or a read fails: the number read, fewer only at
// the end of the file, -1 on an error. On POSIX a call of preadv() fills
// many pieces; elsewhere each is read on its own.
std::int64_t ReadPiecesAt(Handle h, std::uint64_t offset, const Piece* pieces, std::size_t count, const char* path);

// Reads up to `size` bytes of standard input, front to back, of which `at`
// bytes were read before (for the test seam, which names it "-"): the
// number read, 0 at its end, -1 on an error.
std::int64_t ReadStandardInput(void* data, std::size_t size, std::uint64_t at);

// Writes all `size` bytes at the end of what was written, which is the file
// offset `at` of the file `path`, or returns false.
bool Write(Handle h, const void* data, std::size_t size, const char* path, std::uint64_t at);

// Closes a handle; with the file's name `path`, the test seam sees the
// close (the handle is closed however it fails).
bool Close(Handle h, const char* path = nullptr);

// A second handle of the open file `h`, which stays open when `h` is closed.
Handle Duplicate(Handle h, const char* path);

// Flushes the file, or on POSIX the folder, under `path` to stable storage:
// to the drive's own medium, past its cache, on macOS too (F_FULLFSYNC,
// where the file system takes it; fsync() elsewhere).
bool SyncPath(const char* path);

// Flushes the open file `path` to stable storage, as SyncPath() does.
bool SyncHandle(Handle h, const char* path);

// Takes room for `bytes` bytes of the open output file `path` on disk, its
// size left as it is, so that the writes that follow find their blocks
// taken. kUnsupported where the system or the file system has no such call
// (nothing is changed then); kFailed, with the reason in LastError(), when
// it fails (a full disk).
enum class Allocated { kDone, kUnsupported, kFailed };
Allocated Allocate(Handle h, const char* path, std::uint64_t bytes);

// The identity of an open file.
bool IdOf(Handle h, FileId& id);

// The size of an open file in bytes, or -1.
std::int64_t FileSize(Handle h);

// What an open handle is.
Kind KindOf(Handle h);

// The reason of the latest failure, in the system's words.
std::string LastError();

// The test seam at a system call (file.cpp): true when the hooks of
// test_helper.h make the call of the kind `call` on the file `path` (that
// reads or writes `size` bytes at `offset`) fail; the system's code for
// their error is then set, as that call would set it, and the caller goes
// on as after the call's own failure. False, allocating nothing, when no
// hook is set.
bool Injected(Call call, const char* path, std::uint64_t offset = 0, std::size_t size = 0);

// Sets the system's code for `error` as the latest failure, for LastError()
// and for the decisions that look at it.
void SetError(CallError error);

// What stands under a name itself: a link is not followed (kOther), even
// one that leads nowhere.
Kind KindOf(const char* path);

// The identity of the file under a name.
bool IdOf(const char* path, FileId& id);

// `text`, UTF-8, in the system's 8-bit code page (see env.h).
bool InEightBitCodePage(const char* text, std::string& bytes);

// `text`, UTF-8, in the code page that the command interpreter reads a
// batch script in (see env.h).
bool InScriptCodePage(const char* text, std::string& bytes, unsigned& code_page);

// The path that names `path` from any folder: itself when it is absolute,
// else joined to the current folder.
std::string FullPath(const char* path);

// Makes `path` the current folder.
bool ChangeFolder(const char* path);

// What keeps this process from deleting the file under `path` (see env.h):
// kSystem and kFolderDenies leave the system's reason for LastError().
enum class DeleteBar { kNone, kFolder, kReadOnly, kFolderDenies, kSticky, kSystem };
DeleteBar CanDelete(const char* path);

// Deletes a file. A missing file is no error.
bool Remove(const char* path);

// Gives a file a new name; fails, with the system's "exists", when the new
// name is taken. In one call that never replaces where the system has one
// (renameat2(RENAME_NOREPLACE) on Linux, renamex_np(RENAME_EXCL) on macOS,
// MoveFileEx on Windows); where the kernel or the file system lacks it, or
// on another system (FreeBSD), the name is looked at first, then given.
bool RenameNew(const char* from, const char* to);

// Gives a file a new name in place of the file that has it, atomically
// where the system can (rename(2); MoveFileEx on Windows).
bool RenameOver(const char* from, const char* to);

// Swaps the files under two names in one step (see env.h):
// renameat2(RENAME_EXCHANGE) on Linux, renamex_np(RENAME_SWAP) on macOS.
// kUnsupported, with nothing changed, where the system (FreeBSD) or the
// file system has no such call.
ExchangeResult ExchangeNames(const char* a, const char* b);

// Whether a standard descriptor is a terminal (see env.h).
bool IsTerminal(int fd);

// Whether the terminal shows UTF-8 (see env.h).
bool TerminalShowsUtf8();

// Makes standard output untranslated, so that '\n' stays one byte where
// the system would write CR LF.
void UseBinaryStandardOutput();

// Opens the null device on each of the standard descriptors that is closed,
// so that no file opened later takes its place.
void OpenStandardDescriptors();

// A write to a closed pipe, or past the largest file the process may write
// (ulimit -f), fails as a write, on every thread, and does not end the
// process.
void IgnoreWriteSignals();

// Takes an exclusive lock on the folder `path` that the system drops when
// the process ends: kLocked, or kBusy when another process holds it still
// after `wait_ms` milliseconds (0: at once; -1: waits without end). On
// POSIX, whose lock has no time limit, a limited wait tries once more when
// the time has passed: a lock freed meanwhile is taken then.
enum class LockResult { kLocked, kBusy, kFailed };
LockResult LockFolder(const char* path, std::int64_t wait_ms, Handle& lock);
void UnlockFolder(Handle lock);

// The process that holds a lock on the folder `path`, as far as the system
// tells (see LockHolder): on Linux the FLOCK lock of /proc/locks on the
// folder's device and inode, and the owner of the process; nothing on
// macOS and FreeBSD, which list no locks.
LockHolder LockHolderOf(const char* path);

// The owner of the file under `path` when it is another user (see env.h).
std::string OwnerIfAnotherUser(const char* path);

// Holds every signal that would end the process and can be held (on POSIX
// all but SIGKILL and the faults of the program itself; on Windows Ctrl-C
// and Ctrl-Break) until ReleaseSignals(), which lets any that came take
// effect. In a thread of the platform's own, they are held for good.
void HoldSignals();
void ReleaseSignals();
void HoldSignalsInThisThread();

// Whether there is a DOS command interpreter (see env.h).
bool HasCommandInterpreter();

// Has the command interpreter run a batch script in the current directory
// and waits until it ends. Nothing of its outcome is reported.
void RunScript(const char* script);

// Windows only: text in wide characters, as UTF-8.
std::string Utf8FromWide(const wchar_t* text);

// How many CPUs the process may run on, at least 1: those of its affinity
// mask on Linux and FreeBSD (cpuset), every CPU online on macOS, which has
// no such mask, and wherever the mask cannot be read.
int UsableCpus();

}  // namespace kivrat::os
