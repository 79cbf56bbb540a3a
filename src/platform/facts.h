// Facts of the system that the platform's calls tell and its users take:
// the identity of a file, what stands under a name, who holds a lock,
// what came of an exchange of names. Plain
// values; this header includes nothing of the project.
#pragma once

#include <cstdint>
#include <string>

namespace kivrat {

// The identity of a file, whatever name it has: the device and inode on
// POSIX, the volume serial number and file index on Windows.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileId&) const = default;
};

// What stands under a name, or what an open file is.
enum class Kind { kMissing, kFile, kDirectory, kCharacterDevice, kBlockDevice, kFifo, kSocket, kOther };

// What the system tells of the process that holds a lock: its process id,
// 0 where the system does not tell (all but Linux), and the name of the
// user it runs as (the user's number where the user has no name), "" when
// that cannot be told.
struct LockHolder {
  std::int64_t pid = 0;
  std::string user;
};

// What came of an exchange of two files' names (see ExchangeFiles()).
enum class ExchangeResult { kDone, kUnsupported, kFailed };

}  // namespace kivrat
