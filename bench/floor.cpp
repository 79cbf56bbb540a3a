// kivrat-floor: the least that a conversion of this design must do to its
// files, with no work on the bytes: the word list is read twice, the second
// time into a work file of the same size; the work file is read twice, the
// second time into an output of the same size; the work file is deleted.
//
// Reads go a read window of kivrat's at a time. Writes go in the sizes and
// at the offsets that kivrat's own take: its entry file leaves the output
// buffer a few KB short of full (the buffer goes out when the room for the
// next entries no longer fits), so its blocks are a little under the
// buffer's size and stand at offsets that are no multiple of it; its data
// database fills the buffer, and goes out in blocks of exactly its size
// from the start of the file. The benchmark times it beside kivrat.
//
//   kivrat-floor WORDLIST
//
// Run in the folder that is to receive "floor-work.bin" and "floor-out.bin".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/env.h"
#include "core/text.h"

namespace {

constexpr std::size_t kWindow = kivrat::InputFile::kDefaultWindow;
constexpr std::size_t kBuffer = kivrat::OutputFile::kDefaultBufferSize;
// About the size of the blocks of kivrat's entry file: the 1 MiB buffer
// less some 4 to 5 KB (1,043,313 to 1,043,992 bytes for the benchmark's
// word lists).
constexpr std::size_t kEntryBlock = kBuffer - 4097;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Reads `from` to its end, `block` bytes at a time; writes each block to
// `to` unless `to` is null, which first takes the room of `from`'s size on
// disk, as kivrat's outputs take theirs.
void Pass(const char* from, const char* to, std::size_t block, unsigned char* buf) {
  const int in = open(from, O_RDONLY);
  if (in < 0) Die(from);
  const int out = to == nullptr ? -1 : open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (to != nullptr && out < 0) Die(to);
  struct stat st;
  if (out >= 0 && fstat(in, &st) == 0 && st.st_size > 0) fallocate(out, FALLOC_FL_KEEP_SIZE, 0, st.st_size);
  for (;;) {
    const ssize_t n = read(in, buf, block);
    if (n < 0) Die(from);
    if (n == 0) break;
    if (out >= 0 && write(out, buf, static_cast<std::size_t>(n)) != n) Die(to);
  }
  close(in);
  if (out >= 0 && close(out) != 0) Die(to);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kivrat-floor WORDLIST\n");
    return 2;
  }
  static_assert(kWindow >= kEntryBlock && kWindow >= kBuffer);
  // Aligned as kivrat aligns its buffers: on some machines a read into a
  // buffer off a cache line takes several times as long.
  auto* buf = static_cast<unsigned char*>(std::aligned_alloc(4096, kWindow));
  if (buf == nullptr) Die("buffer");
  Pass(argv[1], nullptr, kWindow, buf);
  Pass(argv[1], "floor-work.bin", kEntryBlock, buf);
  Pass("floor-work.bin", nullptr, kWindow, buf);
  Pass("floor-work.bin", "floor-out.bin", kBuffer, buf);
  std::free(buf);
  unlink("floor-work.bin");
  return 0;
}
