// kivrat-bench: times whole conversions of deterministic word lists of
// about 1 MB, 30 MB and 300 MB against cp of the same file, and checks the
// databases against reference digests.
//
//   kivrat-bench KIVRAT WORKDIR REFERENCE [RUNS]
//
// For each size it prints the median seconds of RUNS conversions (standard
// output sent to /dev/null), MB/s of word list, the peak resident memory,
// the median seconds of cp, paired run by run, and the ratio of the two.
// Exits 1 when a database differs from its reference digest.
//
// Every timed program runs on the same two CPUs (the first two this one may
// use), as on the two-core machines the project is built for, and after the
// written data of earlier runs has gone to disk, so that neither the
// scheduler moving a program between CPUs nor write-back of an earlier run
// lands in a timing.

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A word list of about `bytes` bytes: English-like headwords, one to three
// TIS-620 translations, CR LF line ends; the same bytes on every run.
void Generate(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string line;
  std::uint64_t written = 0;
  for (std::uint64_t n = 0; written < bytes; ++n) {
    line.clear();
    const int head = 3 + static_cast<int>(next() % 12);
    for (int i = 0; i < head; ++i) line += static_cast<char>('a' + next() % 26);
    line += std::to_string(n % 1000);
    const int translations = 1 + static_cast<int>(next() % 3);
    for (int t = 0; t < translations; ++t) {
      line += '/';
      const int len = 4 + static_cast<int>(next() % 24);
      for (int i = 0; i < len; ++i) line += static_cast<char>(0xA1 + next() % 0x4E);
      if (next() % 4 == 0) line += " (n.)";
    }
    line += "\r\n";
    out << line;
    written += line.size();
  }
}

std::uint64_t Digest(const fs::path& path) {  // FNV-1a, 64 bits
  std::ifstream in(path, std::ios::binary);
  std::uint64_t h = 0xcbf29ce484222325ull;
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      h ^= static_cast<unsigned char>(buf[i]);
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

struct Timed {
  double seconds;
  long max_rss_kib;
  int status;
};

// The first two CPUs this program may run on (one, where there is only one).
cpu_set_t TwoCpus() {
  cpu_set_t allowed, two;
  CPU_ZERO(&two);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return two;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  }
  return two;
}

Timed Run(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  static const cpu_set_t cpus = TwoCpus();
  sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (CPU_COUNT(&cpus) > 0) sched_setaffinity(0, sizeof cpus, &cpus);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: kivrat-bench KIVRAT WORKDIR REFERENCE [RUNS]\n");
    return 2;
  }
  const std::string kivrat = fs::absolute(argv[1]).string();
  const fs::path work = fs::absolute(argv[2]);
  const fs::path reference = argv[3];
  const int runs = argc > 4 ? std::max(3, std::atoi(argv[4])) : 3;
  fs::create_directories(work);

  std::map<std::string, std::string> expected;
  {
    std::ifstream in(reference);
    std::string size, digests;
    while (in >> size >> digests) expected[size] = digests;
  }

  bool all_match = true;
  std::printf("%-8s %12s %9s %10s %10s %8s  %s\n", "words", "kivrat (s)", "MB/s", "peak RSS", "cp (s)",
              "ratio", "databases");
  for (const std::uint64_t mb : {1, 30, 300}) {
    const std::string name = std::to_string(mb) + "MB";
    const fs::path words = work / ("words-" + name + ".txt");
    if (!fs::exists(words)) Generate(words, mb * 1000 * 1000);
    const double size_mb = static_cast<double>(fs::file_size(words)) / 1e6;
    const fs::path dir = work / "run";
    std::vector<double> conversion, copy;
    long peak = 0;
    std::string digests;
    for (int i = 0; i <= runs; ++i) {  // run 0 warms the caches and is not counted
      fs::remove_all(dir);
      fs::create_directories(dir);
      const Timed t = Run(dir, {kivrat, words.string(), "Bnch", "EnTh", "Bench", "/"});
      if (t.status != 0) {
        std::fprintf(stderr, "kivrat ended with status %d on %s\n", t.status, words.c_str());
        return 1;
      }
      const Timed c = Run(dir, {"cp", words.string(), (dir / "copy.txt").string()});
      if (i == 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%016llx,%016llx",
                      static_cast<unsigned long long>(Digest(dir / "Bench_EnTh.pdb")),
                      static_cast<unsigned long long>(Digest(dir / "Bench.pdb")));
        digests = buf;
        continue;
      }
      conversion.push_back(t.seconds);
      copy.push_back(c.seconds);
      peak = std::max(peak, t.max_rss_kib);
    }
    fs::remove_all(dir);
    const bool match = expected.count(name) && expected[name] == digests;
    all_match = all_match && match;
    const double secs = Median(conversion), cp = Median(copy);
    std::printf("%-8s %12.3f %9.1f %7.1f MiB %10.3f %8.2f  %s\n", name.c_str(), secs, size_mb / secs,
                static_cast<double>(peak) / 1024, cp, secs / cp,
                match ? "match the reference" : ("DIFFER: " + digests).c_str());
    std::fflush(stdout);
  }
  return all_match ? 0 : 1;
}
