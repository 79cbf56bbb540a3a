// kivrat-floor: the least that a conversion of this design must do to its
// files, with no work on the bytes: the word list is read twice, the second
// time into a work file of the same size; the work file is read twice, the
// second time into an output of the same size; the work file is deleted.
// Reads and writes go 1 MiB at a time. The benchmark times it beside kivrat.
//
//   kivrat-floor WORDLIST
//
// Run in the folder that is to receive "floor-work.bin" and "floor-out.bin".

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t kBlock = 1024 * 1024;

[[noreturn]] void Die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Reads `from` to its end; writes each block to `to` unless `to` is -1.
void Pass(const char* from, const char* to, unsigned char* buf) {
  const int in = open(from, O_RDONLY);
  if (in < 0) Die(from);
  const int out = to == nullptr ? -1 : open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (to != nullptr && out < 0) Die(to);
  for (;;) {
    const ssize_t n = read(in, buf, kBlock);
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
  // Aligned as a careful copy program aligns its buffer: on some machines a
  // read into a buffer off a cache line takes several times as long.
  auto* buf = static_cast<unsigned char*>(std::aligned_alloc(4096, kBlock));
  if (buf == nullptr) Die("buffer");
  Pass(argv[1], nullptr, buf);
  Pass(argv[1], "floor-work.bin", buf);
  Pass("floor-work.bin", nullptr, buf);
  Pass("floor-work.bin", "floor-out.bin", buf);
  std::free(buf);
  unlink("floor-work.bin");
  return 0;
}
