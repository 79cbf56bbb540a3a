// The platform layer as the converter sees it: files read by offset and
// written front to back, file names and their owners, the folder's lock and
// who holds it, and the command interpreter. It moves bytes and runs
// processes, and tells facts of the system; what a line, an entry or DOS
// text mode is, it does not know (see text.h for that), and it words no
// message.
//
// Promises:
//  - a file is read by offset: reads never share a position, so any number
//    of readers may read one file at once, and a failed read is reported,
//    never taken for the end of the file;
//  - an output file reaches the disk in the order written; a full buffer
//    is written by a thread of its own while the next one fills, or by the
//    caller where no thread can be started, and a failed write, on that
//    thread or not, is reported by Close();
//  - a thread that cannot be started never ends the process: its work is
//    done by the thread that asked for it; what a thread's job throws (for
//    want of memory) is thrown on the thread that waits for the job;
//  - the platform starts threads of its own (a read ahead, an output
//    file's writer) only when the process may run on more than one CPU;
//  - memory use depends on the buffer sizes the caller gives, never on the
//    size of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/byte_io.h"
#include "platform/facts.h"

namespace kivrat {

// Bytes in memory aligned for the system's copies: on some machines a read
// into a buffer that is not on a cache line takes several times as long.
// The memory of a buffer that goes is kept, a few blocks at most, for the
// next buffer that it can hold: fresh memory costs a page fault for each
// of its pages at their first use, a good part of a small conversion.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t size = 0);
  ~AlignedBuffer();
  AlignedBuffer(AlignedBuffer&& o) noexcept : data_(o.data_), size_(o.size_) {
    o.data_ = nullptr;
    o.size_ = 0;
  }
  AlignedBuffer& operator=(AlignedBuffer&& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(size_, o.size_);
    return *this;
  }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  // At least the size asked for.
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Bytes of a file read at a time, unless the reader asks for another size.
inline constexpr std::size_t kDefaultReadSize = 1024 * 1024;

// A file read by offset.
class ReadableFile final : public ByteSource {
 public:
  ReadableFile() = default;
  ~ReadableFile() { Close(); }
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;

  // False when the file cannot be opened (a directory cannot); Error() says
  // why. A file opened with `hold` cannot be written, renamed or deleted by
  // anyone while it stays open, on Windows; elsewhere there is no such hold.
  bool Open(const char* path, bool hold = false);

  // Reads up to `size` bytes from the file offset `offset`: the number
  // read, 0 at the end of the file, -1 after a failure (Error() says why).
  std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override;
  std::int64_t ReadPiecesAt(std::uint64_t offset, const Piece* pieces, std::size_t count) override;

  // The size of the file in bytes, or -1 when the system cannot tell.
  std::int64_t Size() const override;

  // What the open file is: a regular file, a FIFO, a device.
  Kind kind() const;

  // The identity of the open file, whatever name it has now; false, with
  // Error() saying why, when the system cannot tell.
  bool Id(FileId& id);

  const std::string& path() const { return path_; }
  const std::string& Name() const override { return path_; }
  const std::string& Error() const override { return error_; }

  void Close();

 private:
  std::intptr_t handle_ = -1;
  std::string path_;
  std::string error_;
};

// Standard input, read front to back, whatever it is: a pipe, a terminal,
// a file. A failed read is reported, never taken for its end. The test
// seam sees its reads as reads of the file "-".
class StandardInput {
 public:
  // Reads up to `size` bytes: the number read, 0 at the end, -1 after a
  // failure (Error() says why).
  std::int64_t Read(void* data, std::size_t size);
  const std::string& Error() const { return error_; }

 private:
  std::uint64_t read_ = 0;  // bytes read so far
  std::string error_;
};

class JobThread;  // a thread that does its owner's jobs one at a time

// A read of a source by offset done by a thread of its own, so that the caller
// can look at other bytes meanwhile. One read is under way at a time.
class BackgroundRead {
 public:
  BackgroundRead();
  ~BackgroundRead();
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;

  // Starts reading up to `size` bytes of `file` from `offset` into `data`,
  // which stay the caller's to keep as they are until Wait(). False when
  // no thread can be started, or the process may run on one CPU only: the
  // caller then reads itself.
  bool Start(ByteSource& file, std::uint64_t offset, void* data, std::size_t size);

  // Waits for the read started last and returns what ReadAt() returned.
  std::int64_t Wait();

  bool pending() const { return pending_; }
  std::uint64_t offset() const { return offset_; }

 private:
  std::unique_ptr<JobThread> worker_;
  std::int64_t result_ = 0;  // of the read, set by the worker
  bool pending_ = false;
  bool no_thread_ = false;
  std::uint64_t offset_ = 0;
};

// An output file written whole and closed, still open through a descriptor
// of its own so that a later step can flush it to stable storage whatever
// name it has by then. The descriptor writes nothing; it is closed when the
// object goes, or by Release().
class KeptFile {
 public:
  KeptFile() = default;
  ~KeptFile() { Release(); }
  KeptFile(KeptFile&& o) noexcept : handle_(o.handle_), path_(std::move(o.path_)), error_(std::move(o.error_)) {
    o.handle_ = -1;
  }
  KeptFile& operator=(KeptFile&& o) noexcept {
    std::swap(handle_, o.handle_);
    std::swap(path_, o.path_);
    std::swap(error_, o.error_);
    return *this;
  }

  // Flushes the file to stable storage; false, with the reason in `error`,
  // when that fails or no file is kept (a descriptor that could not be
  // kept gives the reason it could not).
  bool Sync(std::string& error);

  // Lets the file go: where an open file cannot be renamed (Windows), before
  // another program renames it.
  void Release();

 private:
  friend class OutputFile;
  std::intptr_t handle_ = -1;
  std::string path_;
  std::string error_;  // why no descriptor could be kept
};

// A file written front to back, byte for byte.
class OutputFile final : public BufferedSink {
 public:
  static constexpr std::size_t kDefaultBufferSize = 1024 * 1024;

  // Buffers `buffer_size` bytes (at least 1), twice: one buffer fills
  // while the other is written.
  explicit OutputFile(std::size_t buffer_size = kDefaultBufferSize);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file anew: whatever stands under the name (a file left by
  // an earlier run, a link) is removed first, and the file is created
  // exclusively, never written through a link; with `owner_only` no other
  // user may change it (POSIX mode 0600), else it is made as any file is
  // (0666 less the umask). False when that fails; Error() says why.
  bool Create(const char* path, bool owner_only = false);

  // Takes the room of `bytes` bytes on disk, where the file system can: a
  // full disk is then a failed write, reported by Close().
  void Expect(std::uint64_t bytes) override;

  // Writes out what is buffered and closes the file. False when this or any
  // earlier write failed; Error() says why.
  bool Close();

  // Closes the file as Close() does, and first takes its identity into
  // `id`, for a later step to know that a name still holds this very file,
  // and, when `kept` is given, a descriptor of it there, for a later step to
  // flush it to stable storage through that, never by its name.
  bool Close(FileId& id, KeptFile* kept = nullptr) { return Close(&id, kept); }

  const std::string& Error() const { return error_; }

 private:
  bool Close(FileId* id, KeptFile* kept);
  void Drain() override;
  bool WriteBlock(const std::uint8_t* data, std::size_t size, std::uint64_t at, std::string& error);
  void WriteNow(const std::uint8_t* data, std::size_t size);
  void WaitForWriter();

  std::intptr_t handle_ = -1;
  std::string path_;
  AlignedBuffer block_;  // the buffer being filled, at buf_
  AlignedBuffer spare_;  // the buffer being written out
  std::unique_ptr<JobThread> writer_;  // started by the first full buffer
  bool no_writer_ = false;             // none could be started
  bool writer_failed_ = false;         // a write of the writer failed ...
  std::string writer_error_;           // ... for this reason
  std::uint64_t handed_ = 0;  // bytes handed to the system so far
  bool failed_ = false;
  std::string error_;
};

// An exclusive lock on a folder, which the system drops when the process
// ends, however it ends.
class FolderLock {
 public:
  // A wait for the lock without end.
  static constexpr std::int64_t kNoLimit = -1;

  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock on `folder`; when another process holds it, calls
  // `waiting(holder)` with what the system tells of that process, and
  // waits: without end with kNoLimit, else at most `seconds` seconds (0 to
  // 2^31 - 1; 0 gives up at once). False when the lock was not taken:
  // Busy() then says that another process still held it when the wait
  // ended; else the folder cannot be locked at all, and Error() says why.
  template <typename F>
  bool Lock(const char* folder, F waiting, std::int64_t seconds = kNoLimit) {
    if (TryLock(folder, 0)) return true;
    if (!busy_) return false;
    waiting(Holder(folder));
    return Wait(folder, seconds);
  }

  bool Busy() const { return busy_; }
  const std::string& Error() const { return error_; }

 private:
  // One try, which waits `wait_ms` milliseconds at most (-1: without end).
  bool TryLock(const char* folder, std::int64_t wait_ms);
  bool Wait(const char* folder, std::int64_t seconds);
  static LockHolder Holder(const char* folder);

  std::intptr_t handle_ = -1;
  bool busy_ = false;
  std::string error_;
};

// While one of these lives, every signal that would end the process and
// can be held is held (interrupt, termination, hang-up, quit, the user
// signals, the timers and the CPU time limit, the real-time ones...; not
// SIGKILL, nor a fault of the program itself; Ctrl-C and Ctrl-Break on
// Windows); when it goes, any that came take effect.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// Sets up the process before anything else: every standard descriptor that
// is closed is opened on the null device, so that no file takes its place;
// a write to a closed pipe, or past the largest file the process may write
// (ulimit -f), fails as a write, on whichever thread makes it, instead of
// ending the process; standard output is untranslated.
void PrepareProcess();

// Whether the standard descriptor `fd` (0 input, 1 output, 2 error) is a
// terminal: on Windows, a console; a file, a pipe or the null device is
// none.
bool IsTerminal(int fd);

// Whether the terminal shows text in UTF-8: on POSIX when the character set
// of the user's locale (LC_ALL, LC_CTYPE, LANG) is UTF-8, the program
// itself staying in the "C" locale; on Windows when the console's output
// code page is 65001.
bool TerminalShowsUtf8();

// Flushes the file or folder under `path` to stable storage; false, with
// the reason in `error`, when that fails.
bool SyncToDisk(const char* path, std::string& error);

// The path that names `path` from any folder, or "" when the system cannot
// tell the current folder.
std::string FullPath(const char* path);

// Makes `folder` the current folder; false, with the reason in `error`,
// when that fails.
bool ChangeFolder(const char* folder, std::string& error);

// True when a regular file itself stands under the name, not a link to one.
bool IsFile(const char* path);

// True when anything stands under the name: a file, a directory, a link,
// even one that leads nowhere (which a deletion would remove).
bool Exists(const char* path);

// True when both names lead to one and the same file.
bool SameFile(const char* a, const char* b);

// The identity of the file under a name; false when there is none.
bool IdOf(const char* path, FileId& id);

// The bytes of a command-line argument, which reaches the program in UTF-8,
// in the system's 8-bit code page: on Windows the ANSI code page, as the
// program's 8-bit calls would have seen it; elsewhere the bytes as given.
// False when the code page cannot hold one of its characters.
bool InEightBitCodePage(const char* text, std::string& bytes);

// `text`, UTF-8, in the code page that the command interpreter reads a
// batch script in: on Windows the console's input code page (the OEM code
// page without a console), which `code_page` then names; elsewhere the
// bytes as given, with `code_page` 0. False when the code page cannot hold
// one of its characters.
bool InScriptCodePage(const char* text, std::string& bytes, unsigned& code_page);

// Whether this process may delete the file under `path`: true when it may,
// or when nothing stands there. False, with the reason in `why`, for a
// folder, a read-only file (Windows), or a file whose folder does not let
// this user delete it: no write or search permission, or on POSIX a folder
// with the sticky bit, where only the owner of the file or of the folder,
// or a privileged process, may (on Windows, whatever keeps the file from
// being opened for deletion: its rights, another program that has it open).
bool CanDelete(const char* path, std::string& why);

// The user who owns the file under `path` itself (a link is not followed),
// when that is another user than the one this process runs as: the user's
// name, or the user's number where the user has none. "" when the file is
// this user's, when nothing stands there, when its folder does not let
// this user make or delete files (then the folder, not the file, is in
// the way), or where the system does not tell (Windows).
std::string OwnerIfAnotherUser(const char* path);

// Deletes a file; a missing file is no error. False, with the reason in
// `error`, when it cannot be deleted.
bool RemoveFile(const char* path, std::string& error);

// Gives a file a new name; fails when the new name is taken, never
// replacing the file that has it: in one call where the system has one,
// else by looking at the name first. False, with the reason in `error`,
// when that fails.
bool RenameFile(const char* from, const char* to, std::string& error);

// Gives a file a new name in place of the file that has it, in one step:
// the name holds the older file or this one at every instant; the older
// file goes. False, with the reason in `error`, when that fails.
bool ReplaceFile(const char* from, const char* to, std::string& error);

// Swaps the files under two names in one step: each name holds one of the
// two files at every instant, and a second exchange takes the first back.
// kUnsupported, with nothing changed, where the system or its file system
// has no such call (Linux before 3.15, NFS, systems other than Linux and
// macOS, Windows); kFailed, with the reason in `error`, when it fails.
ExchangeResult ExchangeFiles(const char* a, const char* b, std::string& error);

// How many CPUs this process may run on, at least 1: those of its affinity
// mask (`taskset -c 0` makes it 1). On one CPU a thread that reads ahead or
// writes behind only takes turns with the thread that waits for it.
int UsableCpus();

// Whether the system has a DOS command interpreter to run batch scripts:
// Windows has, the one that COMSPEC names. Elsewhere the caller carries out
// a script's commands itself.
bool HasCommandInterpreter();

// Has the command interpreter run the batch script `script` of the current
// directory, whose bytes were written as `bytes`, and waits until it ends.
// The interpreter reads the script by name, so the script is held open
// meanwhile (see ReadableFile::Open) and read back first: it runs only when
// it holds exactly `bytes`. False, with the reason in `error`, when it does
// not run for that; the interpreter's own outcome is not reported.
bool RunScript(const char* script, std::string_view bytes, std::string& error);


}  // namespace kivrat
