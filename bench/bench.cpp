// kivrat-bench: times whole conversions of deterministic word lists of
// about 1 MB, 30 MB and 300 MB against the design floor (kivrat-floor: the
// same reads and writes of whole files, with no work on the bytes) and cp of
// the same file, and checks the databases against reference digests. Then
// the same entries made TIS-620 throughout and turned into UTF-8: the UTF-8
// word list converted with --encoding=utf-8 against the TIS-620 one
// converted as it is, which must give the same databases.
//
//   kivrat-bench KIVRAT FLOOR WORKDIR REFERENCE [RUNS [BASELINE]]
//   kivrat-bench --lists WORKDIR MB
//
// The second form only makes the word lists of MB megabytes in WORKDIR, as
// the benchmark does (words-MBMB.txt, -tis620.txt and -utf8.txt), for
// another program's timings.
//
// For each size, on two CPUs and then on one, it prints the median and the
// least seconds of RUNS conversions (standard output sent to /dev/null),
// MB/s of word list, the peak resident memory, the median and the least
// seconds of the floor, the median seconds of cp, and the median of the
// ratios kivrat/floor and kivrat/cp taken run by run: each run times the
// floor, cp and kivrat one after another, each in an empty folder. For the
// UTF-8 word list it prints the median seconds of both conversions, the
// least of the UTF-8 one, its MB/s of UTF-8 and peak memory, and the median
// of the ratios UTF-8/TIS-620 taken run by run. With BASELINE, another
// build of kivrat (an earlier version, say), each run also converts the
// first word list with it, right after kivrat, and a third table gives both
// medians and the median of the ratios kivrat/BASELINE taken run by run.
// Every conversion runs with -q. Exits 1 when a database differs from its
// reference digest, the UTF-8 word list gives other databases than the
// TIS-620 one, or BASELINE's databases differ from kivrat's.
//
// Every timed program runs on the same CPUs (the first this one may use),
// and after the written data of earlier runs has gone to disk (an untimed
// sync), so that neither the scheduler moving a program between CPUs nor
// write-back of an earlier run lands in a timing.

#include <fcntl.h>
#include <iconv.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The word list at `from` with every byte a character of TIS-620: the four
// bytes of its translations that are none (0xDB to 0xDE) move up by four,
// to 0xDF to 0xE2.
void MakeTis620(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  char buf[1 << 16];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) {
      const auto b = static_cast<unsigned char>(buf[i]);
      if (b >= 0xDB && b <= 0xDE) buf[i] = static_cast<char>(b + 4);
    }
    out.write(buf, in.gcount());
  }
}

// The TIS-620 word list at `from` in UTF-8, by the C library's iconv; false
// when iconv cannot.
bool MakeUtf8(const fs::path& from, const fs::path& to) {
  iconv_t cd = iconv_open("UTF-8", "TIS-620");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  char buf[1 << 16], converted[3 << 16];
  bool ok = true;
  while (ok && (in.read(buf, sizeof buf) || in.gcount() > 0)) {
    char* inp = buf;
    char* put = converted;
    std::size_t in_left = static_cast<std::size_t>(in.gcount()), out_left = sizeof converted;
    ok = iconv(cd, &inp, &in_left, &put, &out_left) != static_cast<std::size_t>(-1);
    out.write(converted, put - converted);
  }
  iconv_close(cd);
  return ok && out.good();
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

// The word lists of `mb` megabytes in `work`, those that are not there
// yet: words-NMB.txt, its TIS-620 twin and that twin in UTF-8. False when
// iconv cannot make the UTF-8 one.
bool MakeLists(const fs::path& work, std::uint64_t mb) {
  const std::string name = std::to_string(mb) + "MB";
  const fs::path words = work / ("words-" + name + ".txt");
  const fs::path thai = work / ("words-" + name + "-tis620.txt");
  const fs::path utf8 = work / ("words-" + name + "-utf8.txt");
  if (!fs::exists(words)) Generate(words, mb * 1000 * 1000);
  if (!fs::exists(thai)) MakeTis620(words, thai);
  if (!fs::exists(utf8) && !MakeUtf8(thai, utf8)) {
    fs::remove(utf8);
    std::fprintf(stderr, "iconv cannot turn %s into UTF-8\n", thai.c_str());
    return false;
  }
  return true;
}

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--lists") {
    fs::create_directories(argv[2]);
    return MakeLists(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
  }
  if (argc < 5) {
    std::fprintf(stderr, "usage: kivrat-bench KIVRAT FLOOR WORKDIR REFERENCE [RUNS [BASELINE]]\n"
                         "       kivrat-bench --lists WORKDIR MB\n");
    return 2;
  }
  const std::string kivrat = fs::absolute(argv[1]).string();
  const std::string floor = fs::absolute(argv[2]).string();
  const fs::path work = fs::absolute(argv[3]);
  const fs::path reference = argv[4];
  const int runs = argc > 5 ? std::max(11, std::atoi(argv[5])) : 11;
  const std::string baseline = argc > 6 ? fs::absolute(argv[6]).string() : "";
  fs::create_directories(work);

  std::map<std::string, std::string> expected;
  {
    std::ifstream in(reference);
    std::string size, digests;
    while (in >> size >> digests) expected[size] = digests;
  }

  bool all_match = true;
  const auto digests_of = [](const fs::path& dir) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%016llx,%016llx",
                  static_cast<unsigned long long>(Digest(dir / "Bench_EnTh.pdb")),
                  static_cast<unsigned long long>(Digest(dir / "Bench.pdb")));
    return std::string(buf);
  };
  std::string utf8_rows, baseline_rows;
  // A conversion of `list` by `program`, as every run makes it.
  const auto convert = [](const std::string& program, const char* encoding, const fs::path& list) {
    return std::vector<std::string>{program, "-q", encoding, list.string(), "Bnch", "EnTh", "Bench", "/"};
  };
  std::printf("%-6s %4s %11s %8s %7s %9s %10s %8s %6s %8s %6s  %s\n", "words", "cpus", "kivrat (s)", "min (s)",
              "MB/s", "peak RSS", "floor (s)", "min (s)", "ratio", "cp (s)", "ratio", "databases");
  for (const int ncpus : {2, 1}) {
    const cpu_set_t cpus = FirstCpus(ncpus);
    for (const std::uint64_t mb : {1, 30, 300}) {
      const std::string name = std::to_string(mb) + "MB";
      const fs::path words = work / ("words-" + name + ".txt");
      const fs::path thai = work / ("words-" + name + "-tis620.txt");
      const fs::path utf8 = work / ("words-" + name + "-utf8.txt");
      if (!MakeLists(work, mb)) return 1;
      const double size_mb = static_cast<double>(fs::file_size(words)) / 1e6;
      const double utf8_mb = static_cast<double>(fs::file_size(utf8)) / 1e6;
      const fs::path dir = work / "run";
      std::vector<double> conversion, floors, copies, to_floor, to_copy, tis620s, utf8s, to_tis620, bases, to_base;
      long peak = 0, utf8_peak = 0;
      std::string digests, thai_digests, utf8_digests, base_digests;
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
        // The word lists hold bytes that TIS-620 leaves out: taken as bytes on
        // purpose, without the warning of a code page.
        const Timed t = Run(fresh(), convert(kivrat, "--encoding=tis-620", words), cpus);
        if (i == 0) digests = digests_of(dir);
        const Timed b = baseline.empty() ? Timed{1, 0, 0} : Run(fresh(), convert(baseline, "--encoding=tis-620", words), cpus);
        if (i == 0 && !baseline.empty()) base_digests = digests_of(dir);
        const Timed a = Run(fresh(), convert(kivrat, "--encoding=tis-620", thai), cpus);
        if (i == 0) thai_digests = digests_of(dir);
        const Timed u = Run(fresh(), convert(kivrat, "--encoding=utf-8", utf8), cpus);
        if (i == 0) utf8_digests = digests_of(dir);
        if (t.status != 0 || a.status != 0 || u.status != 0 || b.status != 0) {
          std::fprintf(stderr, "kivrat ended with status %d, %d, %d (the baseline %d) on the word lists of %s\n",
                       t.status, a.status, u.status, b.status, name.c_str());
          return 1;
        }
        if (f.status != 0 || c.status != 0) {
          std::fprintf(stderr, "the floor or cp failed on %s\n", words.c_str());
          return 1;
        }
        if (i == 0) continue;
        conversion.push_back(t.seconds);
        floors.push_back(f.seconds);
        copies.push_back(c.seconds);
        to_floor.push_back(t.seconds / f.seconds);
        to_copy.push_back(t.seconds / c.seconds);
        tis620s.push_back(a.seconds);
        utf8s.push_back(u.seconds);
        to_tis620.push_back(u.seconds / a.seconds);
        bases.push_back(b.seconds);
        to_base.push_back(t.seconds / b.seconds);
        peak = std::max(peak, t.max_rss_kib);
        utf8_peak = std::max(utf8_peak, u.max_rss_kib);
      }
      fs::remove_all(dir);
      const bool match = expected.count(name) && expected[name] == digests;
      const bool thai_match = expected.count(name + "-tis620") && expected[name + "-tis620"] == thai_digests;
      const bool same = utf8_digests == thai_digests;
      const bool base_same = baseline.empty() || base_digests == digests;
      all_match = all_match && match && thai_match && same && base_same;
      const double secs = Median(conversion);
      std::printf("%-6s %4d %11.3f %8.3f %7.1f %5.1f MiB %10.3f %8.3f %6.2f %8.3f %6.2f  %s\n", name.c_str(),
                  CPU_COUNT(&cpus), secs, Least(conversion), size_mb / secs, static_cast<double>(peak) / 1024,
                  Median(floors), Least(floors), Median(to_floor), Median(copies), Median(to_copy),
                  match ? "match the reference" : ("DIFFER: " + digests).c_str());
      std::fflush(stdout);
      char row[256];
      const double utf8_secs = Median(utf8s);
      std::snprintf(row, sizeof row, "%-6s %4d %8.1f %12.3f %10.3f %8.3f %7.1f %5.1f MiB %6.2f  %s%s\n",
                    name.c_str(), CPU_COUNT(&cpus), utf8_mb, Median(tis620s), utf8_secs, Least(utf8s),
                    utf8_mb / utf8_secs, static_cast<double>(utf8_peak) / 1024, Median(to_tis620),
                    same ? "the same as TIS-620's" : ("DIFFER: " + utf8_digests).c_str(),
                    thai_match ? ", which match the reference" : (", TIS-620's DIFFER: " + thai_digests).c_str());
      utf8_rows += row;
      std::snprintf(row, sizeof row, "%-6s %4d %11.3f %9.3f %6.2f  %s\n", name.c_str(), CPU_COUNT(&cpus), secs,
                    Median(bases), Median(to_base), base_same ? "the same" : ("DIFFER: " + base_digests).c_str());
      baseline_rows += row;
    }
  }
  std::printf("\nThe same entries, every byte TIS-620, and in UTF-8 (--encoding=utf-8):\n");
  std::printf("%-6s %4s %8s %12s %10s %8s %7s %9s %6s  %s\n", "words", "cpus", "UTF-8 MB", "TIS-620 (s)",
              "UTF-8 (s)", "min (s)", "MB/s", "peak RSS", "ratio", "databases");
  std::fputs(utf8_rows.c_str(), stdout);
  if (!baseline.empty()) {
    std::printf("\nAgainst %s, the first word list:\n", baseline.c_str());
    std::printf("%-6s %4s %11s %9s %6s  %s\n", "words", "cpus", "kivrat (s)", "base (s)", "ratio", "databases");
    std::fputs(baseline_rows.c_str(), stdout);
  }
  return all_match ? 0 : 1;
}
