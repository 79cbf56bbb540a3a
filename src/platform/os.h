// Raw operating-system services, one implementation per system (posix.cpp,
// windows.cpp). Only the platform layer includes this header: everything
// else goes through the buffered streams and file helpers of env.h.
//
// Handles are unbuffered. Every call that fails leaves the system's reason
// for LastError() to fetch at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivrat::os {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Opens an existing file for reading. A directory is refused. Opening never
// waits for a writer (a FIFO opens at once and then fails to seek).
Handle OpenForReading(const char* path);

// A second handle of the file that `h` has open, for a reader of its own.
Handle Duplicate(Handle h);

// Creates a file for writing, or empties it when it exists.
Handle CreateForWriting(const char* path);

// Reads up to `size` bytes: the number read, 0 at the end of the file, -1 on
// an error.
std::int64_t Read(Handle h, void* data, std::size_t size);

// Writes all `size` bytes, or returns false.
bool Write(Handle h, const void* data, std::size_t size);

// Moves the position to `offset` bytes from the start of the file. Fails on
// a stream that cannot seek, such as a pipe.
bool SeekTo(Handle h, std::uint64_t offset);

bool Close(Handle h);

// The size of an open file in bytes, or -1.
std::int64_t FileSize(Handle h);

// A read-only view of part of a file in memory.
struct View {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  void* base = nullptr;     // what the system mapped
  void* mapping = nullptr;  // the system's mapping object, where it has one
};

// What view offsets must be a multiple of.
std::size_t ViewAlignment();

// Maps `size` bytes (more than 0) of the file from `offset`, a multiple of
// ViewAlignment(). False when the file cannot be mapped; the caller then
// reads it instead.
bool MapView(Handle h, std::uint64_t offset, std::size_t size, View& view);

void UnmapView(View& view);

// The reason of the latest failure, in the system's words.
std::string LastError();

enum class Kind { kMissing, kFile, kOther };

// What stands under a name: nothing, a regular file, or anything else.
Kind KindOf(const char* path);

// True when both names lead to one and the same file.
bool SameFile(const char* a, const char* b);

// Deletes a file. A missing file is no error.
bool Remove(const char* path);

// Gives a file a new name; fails when the new name is taken.
bool RenameNew(const char* from, const char* to);

// Makes standard output untranslated, so that '\n' stays one byte where
// the system would write CR LF.
void UseBinaryStandardOutput();

// Has the command interpreter run a batch script in the current directory
// and waits until it ends. Nothing of its outcome is reported.
void RunScript(const char* script);

}  // namespace kivrat::os
