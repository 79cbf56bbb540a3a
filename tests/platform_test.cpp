// The file streams: DOS text mode, positions, moves across the read buffer,
// and failures that must be reported.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "test_util.h"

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

TEST(InputFile, TextModeDropsCrAndStopsAtCtrlZ) {
  TempDir dir;
  WriteFile(dir / "a", std::string("ab\r\ncd\re\r\n\x1A" "after\r\n", 16));
  InputFile in;
  ASSERT_TRUE(in.Open((dir / "a").c_str(), FileMode::kText));
  EXPECT_EQ(ReadAll(in), "ab\ncde\n");
  EXPECT_EQ(in.Tell(), 10u);  // the offset of the Ctrl-Z
  EXPECT_FALSE(in.Failed());

  InputFile bin;
  ASSERT_TRUE(bin.Open((dir / "a").c_str(), FileMode::kBinary));
  EXPECT_EQ(ReadAll(bin), ReadFile(dir / "a"));
}

// A Ctrl-Z deep in a file is met as the text is read, and from then on it
// ends the data of every later pass, also of one that takes the bytes as
// they stand.
TEST(InputFile, CtrlZMetOnceEndsEveryLaterPass) {
  TempDir dir;
  const std::size_t at = 2'300'000;
  std::string data(3'000'000, 'x');
  data[at] = '\x1A';
  WriteFile(dir / "z", data);
  InputFile in;
  ASSERT_TRUE(in.Open((dir / "z").c_str(), FileMode::kText));
  std::size_t read = 0;
  for (auto s = in.Peek(); !s.empty(); s = in.Peek()) {
    read += s.size();
    in.Skip(s.size());
  }
  EXPECT_EQ(read, at);
  ASSERT_TRUE(in.Seek(0));
  read = 0;
  for (auto s = in.PeekRaw(); !s.empty(); s = in.PeekRaw()) {
    read += s.size();
    in.Skip(s.size());
  }
  EXPECT_EQ(read, at);
  ASSERT_TRUE(in.Seek(at + 10));
  EXPECT_TRUE(in.PeekRaw().empty());
  EXPECT_TRUE(in.Peek().empty());
  EXPECT_FALSE(in.Failed());
}

// A file several read buffers long, with CR bytes everywhere: every position
// that a move lands on, inside the buffer or outside it, reads on as the file
// does with its CR bytes left out.
TEST(InputFile, SeeksAnywhereReadOnAsTheFileDoes) {
  TempDir dir;
  std::mt19937 rng(7);
  std::string data(1'100'000, 'x');
  for (char& c : data) {
    const unsigned r = rng() % 16;
    c = r == 0 ? '\r' : r == 1 ? '\n' : static_cast<char>('a' + r);
  }
  WriteFile(dir / "big", data);
  auto expected_from = [&](std::size_t pos, std::size_t n) {
    std::string s;
    for (; pos < data.size() && s.size() < n; ++pos)
      if (data[pos] != '\r') s += data[pos];
    return s;
  };
  InputFile in;
  ASSERT_TRUE(in.Open((dir / "big").c_str(), FileMode::kText));
  std::string all = ReadAll(in);
  EXPECT_EQ(all, expected_from(0, data.size()));
  for (int i = 0; i < 200; ++i) {
    const std::size_t pos = rng() % data.size();
    const std::size_t back = rng() % 3000;
    ASSERT_TRUE(in.Seek(pos));
    std::string got;
    while (got.size() < 50) {
      const int c = in.Get();
      if (c < 0) break;
      got += static_cast<char>(c);
    }
    ASSERT_EQ(got, expected_from(pos, 50)) << "at " << pos;
    const std::size_t again = in.Tell() > back ? in.Tell() - back : 0;
    ASSERT_TRUE(in.Seek(again));
    ASSERT_EQ(in.Tell(), again);
    ASSERT_EQ(static_cast<char>(in.Get()), expected_from(again, 1)[0]);
  }
}

// What cannot be mapped, a pipe, is read through the buffer.
TEST(InputFile, PipeIsReadThroughTheBuffer) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::string data;
  for (int i = 0; data.size() < 900'000; ++i) data += "line " + std::to_string(i) + "\r\n";
  std::thread writer([&] { WriteFile(dir / "fifo", data + "\x1A" + "after"); });
  InputFile in;
  ASSERT_TRUE(in.Open((dir / "fifo").c_str(), FileMode::kText));
  std::string expected = data;
  std::erase(expected, '\r');
  EXPECT_EQ(ReadAll(in), expected);
  EXPECT_FALSE(in.Failed());
  in.Close();
  writer.join();
}

// A file cut short by another program while it is read ends the run with
// status 1 and a message, never as though the data had ended there.
TEST(InputFile, FileCutShortWhileReadEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "words", std::string(3'000'000, 'w'));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    InputFile in;
    if (!in.Open((dir / "words").c_str(), FileMode::kText)) _exit(3);
    truncate((dir / "words").c_str(), 0);
    for (int c = in.Get(); c >= 0; c = in.Get()) {
    }
    _exit(0);
  }
  close(out[1]);
  std::string said;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said, "Read error: a file failed or was cut short while it was read\n");
}

TEST(OutputFile, TextModeWritesCrLfAndBinaryNothingMore) {
  TempDir dir;
  const std::string big(700'000, '\n');
  for (const FileMode mode : {FileMode::kText, FileMode::kBinary}) {
    OutputFile out;
    ASSERT_TRUE(out.Create((dir / "o").c_str(), mode));
    out.Write("a\nb\r\x1A\n");
    out.Write(big);
    ASSERT_TRUE(out.Close());
    if (mode == FileMode::kText) {
      std::string crlf;
      for (std::size_t i = 0; i < big.size(); ++i) crlf += "\r\n";
      EXPECT_EQ(ReadFile(dir / "o"), "a\r\nb\r\x1A\r\n" + crlf);
    } else {
      EXPECT_EQ(ReadFile(dir / "o"), "a\nb\r\x1A\n" + big);
    }
  }
}

TEST(Files, FailuresAreReported) {
  TempDir dir;
  InputFile in;
  EXPECT_FALSE(in.Open((dir / "missing").c_str(), FileMode::kText));
  EXPECT_FALSE(in.Open(dir.path().c_str(), FileMode::kText)) << "a directory is no word list";

  OutputFile out;
  EXPECT_FALSE(out.Create(dir.path().c_str(), FileMode::kBinary));
  EXPECT_FALSE(out.Error().empty());

  // A full disk: the failure shows when the file is closed.
  ASSERT_TRUE(out.Create("/dev/full", FileMode::kBinary));
  out.Write("abc");
  EXPECT_FALSE(out.Close());
  EXPECT_FALSE(out.Error().empty());

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(in.Open((dir / "fifo").c_str(), FileMode::kText)) << "opening must not wait";
  EXPECT_FALSE(in.CanSeek());

  EXPECT_TRUE(RemoveFile((dir / "missing").c_str()));
  EXPECT_FALSE(RemoveFile(dir.path().c_str()));
  EXPECT_TRUE(Exists(dir.path().c_str()));
  EXPECT_FALSE(IsFile(dir.path().c_str()));
}

}  // namespace
}  // namespace kivrat
