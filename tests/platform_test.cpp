// The platform's files and the text streams over them: DOS text mode,
// positions, moves across read windows, writes across buffer hand-overs,
// and failures that must be reported.

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/test_helper.h"
#include "test_util.h"
#include "core/tis620.h"
#include "core/text.h"

namespace kivrat {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string ReadAll(InputFile& in) {
  std::string s;
  for (int c = in.Get(); c >= 0; c = in.Get()) s += static_cast<char>(c);
  return s;
}

using Seams = test::WithHooks;

TEST(InputFile, TextModeDropsCrAndStopsAtCtrlZ) {
  TempDir dir;
  WriteFile(dir / "a", std::string("ab\r\ncd\re\r\n\x1A" "after\r\n", 16));
  for (const std::size_t window : {InputFile::kDefaultWindow, std::size_t{1}, std::size_t{3}}) {
    InputFile in(window);
    ASSERT_TRUE(in.Open((dir / "a").c_str(), FileMode::kText));
    EXPECT_EQ(ReadAll(in), "ab\ncde\n") << window;
    EXPECT_EQ(in.Tell(), 10u);  // the offset of the Ctrl-Z
    EXPECT_FALSE(in.Failed());

    InputFile bin(window);
    ASSERT_TRUE(bin.Open((dir / "a").c_str(), FileMode::kBinary));
    EXPECT_EQ(ReadAll(bin), ReadFile(dir / "a"));
  }
}

// A Ctrl-Z deep in a file is met as the text is read, and from then on it
// ends the data of every later pass, also of one that takes the bytes as
// they stand.
TEST(InputFile, CtrlZMetOnceEndsEveryLaterPass) {
  TempDir dir;
  const std::size_t at = 23'000;
  std::string data(30'000, 'x');
  data[at] = '\x1A';
  WriteFile(dir / "z", data);
  InputFile in(1000);
  ASSERT_TRUE(in.Open((dir / "z").c_str(), FileMode::kText));
  std::size_t read = 0;
  for (auto s = in.Peek(); !s.empty(); s = in.Peek()) {
    read += s.size();
    in.Skip(s.size());
  }
  EXPECT_EQ(read, at);
  in.Seek(0);
  read = 0;
  for (auto s = in.PeekRaw(); !s.empty(); s = in.PeekRaw()) {
    read += s.size();
    in.Skip(s.size());
  }
  EXPECT_EQ(read, at);
  in.Seek(at + 10);
  EXPECT_TRUE(in.PeekRaw().empty());
  EXPECT_TRUE(in.Peek().empty());
  EXPECT_FALSE(in.Failed());
}

// A file many windows long, with CR bytes everywhere: every position that a
// move lands on, inside the window or outside it, reads on as the file does
// with its CR bytes left out. A UTF-16 file reads as its UTF-8 does, with
// positions in the UTF-8.
TEST(InputFile, SeeksAnywhereReadOnAsTheFileDoes) {
  TempDir dir;
  std::mt19937 rng(7);
  std::u16string units(50'000, u'x');
  for (char16_t& c : units) {
    const auto r = rng() % 18;
    c = r == 0 ? u'\r' : r == 1 ? u'\n' : r == 2 ? u'ก' : r == 3 ? u'\u20AC' : static_cast<char16_t>(u'a' + r);
  }
  std::string data;  // the UTF-8 of the units
  for (const char16_t c : units) tis620::AppendUtf8(c, data);
  auto expected_from = [&](std::size_t pos, std::size_t n) {
    std::string s;
    for (; pos < data.size() && s.size() < n; ++pos)
      if (data[pos] != '\r') s += data[pos];
    return s;
  };
  for (const FileMode mode : {FileMode::kText, FileMode::kUtf16Text}) {
    SCOPED_TRACE(mode == FileMode::kText ? "UTF-8 as text" : "UTF-16");
    WriteFile(dir / "big", mode == FileMode::kText ? data : test::Utf16(units));
    InputFile in(4096);
    ASSERT_TRUE(in.Open((dir / "big").c_str(), mode));
    EXPECT_EQ(ReadAll(in), expected_from(0, data.size()));
    // A move outside the window of UTF-16 reads from the start again.
    for (int i = 0; i < (mode == FileMode::kText ? 500 : 100); ++i) {
      const std::size_t pos = rng() % data.size();
      const std::size_t back = rng() % 6000;
      in.Seek(pos);
      std::string got;
      while (got.size() < 50) {
        const int c = in.Get();
        if (c < 0) break;
        got += static_cast<char>(c);
      }
      ASSERT_EQ(got, expected_from(pos, 50)) << "at " << pos;
      const std::size_t again = in.Tell() > back ? in.Tell() - back : 0;
      in.Seek(again);
      ASSERT_EQ(in.Tell(), again);
      ASSERT_EQ(static_cast<char>(in.Get()), expected_from(again, 1)[0]);
    }
  }
}

// A UTF-16 file in text mode: its byte order mark, big-endian or
// little-endian, becomes that of UTF-8, its CR and Ctrl-Z units are dropped
// and end the data as their bytes do, and what is not UTF-16 becomes bytes
// that are not UTF-8; at any window.
TEST(InputFile, Utf16TextIsReadAsItsUtf8) {
  TempDir dir;
  struct Case {
    std::string file;
    std::string text;
  };
  using utf16::ByteOrder;
  const std::vector<Case> cases = {
      {test::Utf16(u"\uFEFFab\r\nไก่😀\r\n\x1A" "after"), "\xEF\xBB\xBF" "ab\nไก่😀\n"},
      {test::Utf16(u"\uFEFFab\r\nไก่😀\r\n\x1A" "after", ByteOrder::kBigEndian), "\xEF\xBB\xBF" "ab\nไก่😀\n"},
      {test::Utf16(u"a\xD800" "b\r\n") + "c", "a\xFF" "b\n\xFE"},
      {"", ""},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "u", c.file);
    for (const std::size_t window : {InputFile::kDefaultWindow, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      InputFile in(window);
      ASSERT_TRUE(in.Open((dir / "u").c_str(), FileMode::kUtf16Text));
      EXPECT_EQ(test::Hex(ReadAll(in)), test::Hex(c.text)) << window;
      EXPECT_FALSE(in.Failed());
    }
  }
}

// Writes the numbers from 0 on, each followed by a comma, at least `size`
// bytes of them, to the file `path`; returns them.
std::string NumbersFile(const std::filesystem::path& path, std::size_t size) {
  std::string data;
  for (int i = 0; data.size() < size; ++i) data += std::to_string(i) + ",";
  WriteFile(path, data);
  return data;
}

// One file read by two threads at once, each at offsets of its own: reads
// by offset share no position.
TEST(ReadableFile, ReadsNeverShareAPosition) {
  TempDir dir;
  const std::string data = NumbersFile(dir / "f", 200'000);
  ReadableFile file;
  ASSERT_TRUE(file.Open((dir / "f").c_str()));
  const auto read_all = [&](std::size_t step, std::string& got) {
    std::vector<char> buf(step);
    for (std::uint64_t at = 0;;) {
      const std::int64_t n = file.ReadAt(at, buf.data(), step);
      if (n <= 0) return;
      got.append(buf.data(), static_cast<std::size_t>(n));
      at += static_cast<std::uint64_t>(n);
    }
  };
  std::string a, b;
  std::thread other([&] { read_all(7, a); });
  read_all(13, b);
  other.join();
  EXPECT_TRUE(a == data);
  EXPECT_TRUE(b == data);
}

// Pieces are filled in turn as one read of their bytes end to end would
// fill them, many pieces to a call of the system and more than one call
// can take, pieces of no bytes among them, up to the end of the file; a
// read that fails on the way is reported. A source of its own reads them
// one by one, and gives the same.
TEST_F(Seams, PiecesAreFilledAsOneReadWould) {
  TempDir dir;
  const std::string data = NumbersFile(dir / "f", 5'000);
  ReadableFile file;
  ASSERT_TRUE(file.Open((dir / "f").c_str()));
  struct OneByOne final : ByteSource {
    explicit OneByOne(ReadableFile& f) : file(f) {}
    std::int64_t ReadAt(std::uint64_t offset, void* out, std::size_t size) override {
      return file.ReadAt(offset, out, std::min<std::size_t>(size, 3));
    }
    std::int64_t Size() const override { return file.Size(); }
    const std::string& Error() const override { return file.Error(); }
    const std::string& Name() const override { return file.Name(); }
    ReadableFile& file;
  } one_by_one(file);
  for (ByteSource* source : {static_cast<ByteSource*>(&file), static_cast<ByteSource*>(&one_by_one)}) {
    for (const std::uint64_t from : {std::uint64_t{0}, std::uint64_t{17}, std::uint64_t{4'000}}) {
      // 300 pieces of 0 to 20 bytes: about 3,000 bytes, past the end from 4,000.
      std::vector<std::string> held(300);
      std::vector<Piece> pieces;
      for (std::size_t i = 0; i < held.size(); ++i) {
        held[i].assign(i * 7 % 21, '-');
        pieces.push_back({held[i].data(), held[i].size()});
      }
      const std::int64_t n = source->ReadPiecesAt(from, pieces.data(), pieces.size());
      std::string got;
      for (const std::string& h : held) got += h;
      const std::string want = data.substr(from, got.size());
      ASSERT_EQ(n, static_cast<std::int64_t>(want.size())) << from;
      EXPECT_TRUE(got.substr(0, want.size()) == want) << from;
    }
  }
  PlatformTestHelper::Hooks().read = [](const std::string&, std::uint64_t offset, std::size_t) {
    return offset >= 1000 ? CallError::kIo : CallError::kNone;
  };
  std::vector<char> a(600), b(600);
  const Piece two[] = {{a.data(), a.size()}, {b.data(), b.size()}};
  EXPECT_EQ(one_by_one.ReadPiecesAt(0, two, 2), -1);
  EXPECT_EQ(file.ReadPiecesAt(1000, two, 2), -1);
  EXPECT_EQ(file.Error(), "Input/output error");
}

// The memory of a buffer that goes serves the next buffer that it can
// hold, and never one that it cannot; every buffer is aligned. The memory
// kept is the whole process's, and earlier tests leave blocks in it: the
// sizes here are larger than any of theirs.
TEST(AlignedBuffer, MemoryIsKeptForTheNextBufferThatFits) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  const auto aligned = [](const AlignedBuffer& b) { return reinterpret_cast<std::uintptr_t>(b.data()) % 4096 == 0; };
  const std::uint8_t* kept = nullptr;
  {
    AlignedBuffer gone(kSize);
    kept = gone.data();
    EXPECT_EQ(gone.size(), kSize);
    EXPECT_TRUE(aligned(gone));
  }
  const AlignedBuffer larger(kSize + 1);
  EXPECT_NE(larger.data(), kept);
  EXPECT_TRUE(aligned(larger));
  AlignedBuffer smaller(kSize - 1);
  EXPECT_EQ(smaller.data(), kept);
  EXPECT_EQ(smaller.size(), kSize);
  // A buffer moved on takes its memory with it.
  AlignedBuffer moved(std::move(smaller));
  EXPECT_EQ(moved.data(), kept);
  EXPECT_EQ(smaller.data(), nullptr);
}

// A read that fails ends the data and is reported, never taken for the end
// of the file.
TEST_F(Seams, FailedReadIsReported) {
  TempDir dir;
  PlatformTestHelper::Hooks().read = [](const std::string&, std::uint64_t offset, std::size_t) {
    return offset >= 3000 ? CallError::kIo : CallError::kNone;
  };
  struct Case {
    FileMode mode;
    std::string file;
    std::size_t read;  // bytes read before the failed read
  };
  // UTF-16 is read 666 bytes at a time in a window of 1000: the read at
  // 3330 fails, after 1665 units.
  for (const Case& c : {Case{FileMode::kText, std::string(5000, 'x'), 3000},
                        Case{FileMode::kUtf16Text, test::Utf16(std::u16string(5000, u'x')), 1665}}) {
    WriteFile(dir / "f", c.file);
    InputFile in(1000);
    ASSERT_TRUE(in.Open((dir / "f").c_str(), c.mode));
    EXPECT_EQ(ReadAll(in).size(), c.read);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.Error(), "Input/output error");
  }
}

// Bytes reach the file in the order written, across buffer hand-overs to
// the writer thread and without one when it cannot start; a failed write
// on that thread is reported by Close().
TEST_F(Seams, OutputFileWritesInOrderAndReportsFailures) {
  TempDir dir;
  std::string data;
  for (int i = 0; data.size() < 50'000; ++i) data += std::to_string(i) + (i % 7 == 0 ? "\n" : " ");
  for (const bool thread : {true, false}) {
    int starts = 0;
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      if (call != Call::kThreadStart) return CallError::kNone;
      EXPECT_EQ(path, (dir / "o").string());
      ++starts;
      return thread ? CallError::kNone : CallError::kIo;
    };
    OutputFile out(97);
    ASSERT_TRUE(out.Create((dir / "o").c_str()));
    for (std::size_t at = 0; at < data.size(); at += 301) out.Write(data.substr(at, 301));
    out.Put('!');
    std::memcpy(out.Reserve(3), "end", 3);
    out.Commit(3);
    ASSERT_TRUE(out.Close());
    EXPECT_TRUE(ReadFile(dir / "o") == data + "!end") << thread;
    EXPECT_EQ(starts, 1) << "a thread is asked for once";
  }
  PlatformTestHelper::Reset();
  PlatformTestHelper::Hooks().write = [](const std::string&, std::uint64_t offset, std::size_t) {
    return offset >= 1000 ? CallError::kIo : CallError::kNone;
  };
  OutputFile out(100);
  ASSERT_TRUE(out.Create((dir / "o").c_str()));
  out.Write(data);
  EXPECT_FALSE(out.Close());
  EXPECT_EQ(out.Error(), "Input/output error");
  EXPECT_EQ(ReadFile(dir / "o"), data.substr(0, 1000));
}

// The command interpreter is started on a script only when the file holds
// the very bytes written, read back through the handle that holds it.
TEST_F(Seams, AScriptRunsOnlyWhenItHoldsTheBytesWritten) {
  const std::string written = "@Echo Off\r\nRen a b\r\n";
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // nothing when the file is missing
    bool open_fails;
    const char* error;  // "" when the script runs
  };
  for (const Case& c : {Case{"the bytes written", written, false, ""},
                        Case{"other bytes", "@Echo Off\r\nDel x\r\n", false, "it is no longer the script written"},
                        Case{"the bytes written and more", written + "Del x\r\n", false,
                             "it is no longer the script written"},
                        Case{"fewer bytes", written.substr(0, 10), false, "it is no longer the script written"},
                        Case{"a missing file", std::nullopt, false, "No such file or directory"},
                        Case{"an open that fails", written, true, "Input/output error"}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string script = (dir / "s.bat").string();
    if (c.on_disk) WriteFile(script, *c.on_disk);
    int started = 0;
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      if (call == Call::kInterpreter && path == script) ++started;
      return c.open_fails && call == Call::kOpen ? CallError::kIo : CallError::kNone;
    };
    std::string error;
    EXPECT_EQ(RunScript(script.c_str(), written, error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(started, *c.error == '\0' ? 1 : 0);
  }
}

// The CPUs of the affinity mask, or what the test hook says.
TEST_F(Seams, UsableCpusAreThoseOfTheAffinityMask) {
  KIVRAT_TEST_NEEDS(test::Need::kAffinityMask);
  const int all = UsableCpus();
  {
    const test::OnOneCpu one;
    EXPECT_EQ(all, one.before());
    EXPECT_EQ(UsableCpus(), 1);
    PlatformTestHelper::Hooks().usable_cpus = [] { return 3; };
    EXPECT_EQ(UsableCpus(), 3);
  }
  PlatformTestHelper::Reset();
  EXPECT_EQ(UsableCpus(), all);
}

TEST(Files, FailuresAreReported) {
  TempDir dir;
  InputFile in;
  EXPECT_FALSE(in.Open((dir / "missing").c_str(), FileMode::kText));
  EXPECT_EQ(in.Error(), "No such file or directory");
  EXPECT_FALSE(in.Open(dir.path().c_str(), FileMode::kText)) << "a directory is no word list";
  EXPECT_EQ(in.Error(), "Is a directory");

  OutputFile out;
  EXPECT_FALSE(out.Create(dir.path().c_str()));
  EXPECT_FALSE(out.Error().empty());


  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(in.Open((dir / "fifo").c_str(), FileMode::kText)) << "opening must not wait";
  EXPECT_EQ(in.kind(), Kind::kFifo);

  std::string error;
  EXPECT_TRUE(RemoveFile((dir / "missing").c_str(), error));
  EXPECT_FALSE(RemoveFile(dir.path().c_str(), error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_TRUE(Exists(dir.path().c_str()));
  EXPECT_FALSE(IsFile(dir.path().c_str()));
}

// A file is given a free name in one call that never replaces: a file that
// another program puts under the name right before that call stays, and
// the rename is refused. Where the kernel or the file system refuses the
// call, the name is looked at, then given, in a second call; any other
// failure of the call is the rename's.
TEST_F(Seams, ARenameNeverReplacesTheFileThatHasTheName) {
  struct Case {
    const char* name;
    bool taken;        // the name holds a file before the rename
    bool meanwhile;    // another program puts one there right before the call
    CallError error;   // of the call that never replaces
    const char* why;   // "" when the file gets the name
    int calls;         // renames the seam sees
  };
  for (const Case& c : {
           Case{"a free name", false, false, CallError::kNone, "", 1},
           Case{"a taken name", true, false, CallError::kNone, "File exists", 1},
           Case{"a name taken right before the call", false, true, CallError::kNone, "File exists", 1},
           Case{"a free name, the flag refused (EINVAL)", false, false, CallError::kUnsupported, "", 2},
           Case{"a free name, a kernel without the call (ENOSYS)", false, false, CallError::kNoSuchCall, "", 2},
           Case{"a free name, a file system without it (ENOTSUP)", false, false, CallError::kNotSupported, "", 2},
           Case{"a taken name, the flag refused (EINVAL)", true, false, CallError::kUnsupported, "File exists", 1},
           Case{"across file systems (EXDEV)", false, false, CallError::kCrossDevice, "Invalid cross-device link", 1},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string from = (dir / "from").string(), to = (dir / "to").string();
    WriteFile(from, "new");
    if (c.taken) WriteFile(to, "taken");
    int calls = 0;
    PlatformTestHelper::Hooks().fail = [&](Call call, const std::string& path) {
      if (call != Call::kRename || path != from || calls++ > 0) return CallError::kNone;
      if (c.meanwhile) WriteFile(to, "taken");
      return c.error;
    };
    std::string error;
    EXPECT_EQ(RenameFile(from.c_str(), to.c_str(), error), *c.why == '\0');
    EXPECT_EQ(error, c.why);
    EXPECT_EQ(calls, c.calls);
    const bool renamed = *c.why == '\0';
    EXPECT_EQ(ReadFile(from), renamed ? "<missing>" : "new");
    EXPECT_EQ(ReadFile(to), renamed ? "new" : c.taken || c.meanwhile ? "taken" : "<missing>");
  }
}

// Two names swap their files in one step, and a second exchange swaps them
// back; a name that holds nothing cannot be swapped. A link, even one that
// leads nowhere, stands under its name, and is no regular file.
TEST(Files, TwoNamesSwapTheirFilesAndLinksAreSeenThemselves) {
  TempDir dir;
  const std::string a = (dir / "a").string(), b = (dir / "b").string(), link = (dir / "link").string();
  WriteFile(a, "A");
  WriteFile(b, "B");
  std::string error;
  const ExchangeResult swapped = ExchangeFiles(a.c_str(), b.c_str(), error);
  if (swapped == ExchangeResult::kUnsupported) GTEST_SKIP() << "this file system cannot swap two names";
  ASSERT_EQ(swapped, ExchangeResult::kDone);
  EXPECT_EQ(ReadFile(a), "B");
  EXPECT_EQ(ReadFile(b), "A");
  ASSERT_EQ(ExchangeFiles(a.c_str(), b.c_str(), error), ExchangeResult::kDone);
  EXPECT_EQ(ReadFile(a), "A");
  EXPECT_EQ(ReadFile(b), "B");
  EXPECT_EQ(ExchangeFiles(a.c_str(), (dir / "missing").c_str(), error), ExchangeResult::kFailed);
  EXPECT_EQ(error, "No such file or directory");

  std::filesystem::create_symlink("nowhere", link);
  EXPECT_TRUE(Exists(link.c_str()));
  EXPECT_FALSE(IsFile(link.c_str()));
  std::filesystem::remove(link);
  std::filesystem::create_symlink(a, link);
  EXPECT_FALSE(IsFile(link.c_str())) << "a link to a file is not the file";
}

}  // namespace
}  // namespace kivrat
