// kivrat-bench: times whole conversions of deterministic word lists of
// about 1 MB, 30 MB and 300 MB against the design floor (kivrat-floor: the
// same reads and writes of whole files, with no work on the bytes) and cp of
// the same file, and checks the databases against reference digests.
//
//   kivrat-bench KIVRAT FLOOR WORKDIR REFERENCE [RUNS]
//
// For each size, on two CPUs and then on one, it prints the median seconds
// of RUNS conversions (standard output sent to /dev/null), MB/s of word
// list, the peak resident memory, the median seconds of the floor and of
// cp, and the median of the ratios kivrat/floor and kivrat/cp taken run by
// run: each run times the floor, cp and kivrat one after another, each in an
// empty folder. Exits 1 when a database differs from its reference digest.
//
// Every timed program runs on the same CPUs (the first this one may use),
// and after the written data of earlier runs has gone to disk (an untimed
// sync), so that neither the scheduler moving a program between CPUs nor
// write-back of an earlier run lands in a timing.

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

// The first `n` CPUs this program may run on (fewer, where there are fewer).
cpu_set_t FirstCpus(int n) {
  cpu_set_t allowed, first;
  CPU_ZERO(&first);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return first;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &first);
      ++taken;
    }
  }
  return first;
}

Timed Run(const fs::path& dir, const std::vector<std::string>& args, const cpu_set_t& cpus) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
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
  if (argc < 5) {
    std::fprintf(stderr, "usage: kivrat-bench KIVRAT FLOOR WORKDIR REFERENCE [RUNS]\n");
    return 2;
  }
  const std::string kivrat = fs::absolute(argv[1]).string();
  const std::string floor = fs::absolute(argv[2]).string();
  const fs::path work = fs::absolute(argv[3]);
  const fs::path reference = argv[4];
  const int runs = argc > 5 ? std::max(7, std::atoi(argv[5])) : 7;
  fs::create_directories(work);

  std::map<std::string, std::string> expected;
  {
    std::ifstream in(reference);
    std::string size, digests;
    while (in >> size >> digests) expected[size] = digests;
  }

  bool all_match = true;
  std::printf("%-6s %4s %11s %7s %9s %10s %6s %8s %6s  %s\n", "words", "cpus", "kivrat (s)", "MB/s",
              "peak RSS", "floor (s)", "ratio", "cp (s)", "ratio", "databases");
  for (const int ncpus : {2, 1}) {
    const cpu_set_t cpus = FirstCpus(ncpus);
    for (const std::uint64_t mb : {1, 30, 300}) {
      const std::string name = std::to_string(mb) + "MB";
      const fs::path words = work / ("words-" + name + ".txt");
      if (!fs::exists(words)) Generate(words, mb * 1000 * 1000);
      const double size_mb = static_cast<double>(fs::file_size(words)) / 1e6;
      const fs::path dir = work / "run";
      std::vector<double> conversion, floors, copies, to_floor, to_copy;
      long peak = 0;
      std::string digests;
      for (int i = 0; i <= runs; ++i) {  // run 0 warms the caches and is not counted
        // Each program runs in an empty folder, so that none pays for what
        // the one before left behind.
        const auto fresh = [&] {
          fs::remove_all(dir);
          fs::create_directories(dir);
          return dir;
        };
        const Timed f = Run(fresh(), {floor, words.string()}, cpus);
        const Timed c = Run(fresh(), {"cp", words.string(), (dir / "copy.txt").string()}, cpus);
        const Timed t = Run(fresh(), {kivrat, words.string(), "Bnch", "EnTh", "Bench", "/"}, cpus);
        if (t.status != 0) {
          std::fprintf(stderr, "kivrat ended with status %d on %s\n", t.status, words.c_str());
          return 1;
        }
        if (f.status != 0 || c.status != 0) {
          std::fprintf(stderr, "the floor or cp failed on %s\n", words.c_str());
          return 1;
        }
        if (i == 0) {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%016llx,%016llx",
                        static_cast<unsigned long long>(Digest(dir / "Bench_EnTh.pdb")),
                        static_cast<unsigned long long>(Digest(dir / "Bench.pdb")));
          digests = buf;
          continue;
        }
        conversion.push_back(t.seconds);
        floors.push_back(f.seconds);
        copies.push_back(c.seconds);
        to_floor.push_back(t.seconds / f.seconds);
        to_copy.push_back(t.seconds / c.seconds);
        peak = std::max(peak, t.max_rss_kib);
      }
      fs::remove_all(dir);
      const bool match = expected.count(name) && expected[name] == digests;
      all_match = all_match && match;
      const double secs = Median(conversion);
      std::printf("%-6s %4d %11.3f %7.1f %5.1f MiB %10.3f %6.2f %8.3f %6.2f  %s\n", name.c_str(),
                  CPU_COUNT(&cpus), secs, size_mb / secs, static_cast<double>(peak) / 1024,
                  Median(floors), Median(to_floor), Median(copies), Median(to_copy),
                  match ? "match the reference" : ("DIFFER: " + digests).c_str());
      std::fflush(stdout);
    }
  }
  return all_match ? 0 : 1;
}
