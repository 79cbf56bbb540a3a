// How the steps of a conversion tell a Listener what they find: a
// diagnostic from its parts, or from a line as the command line prints it,
// and the progress of a reading, told as a source's bytes are taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/convert.h"

namespace kivrat {

// Tells `text`, which the command line prints on standard output.
inline void TellOut(Listener& listener, Diagnostic::Kind kind, std::string text, std::uint64_t line = 0,
                    std::uint64_t byte = 0) {
  listener.Tell({kind, false, line, byte, std::move(text)});
}

// Tells `text`, which the command line prints on standard error after
// "kivrat: ".
inline void TellErr(Listener& listener, Diagnostic::Kind kind, std::string text, std::uint64_t line = 0,
                    std::uint64_t byte = 0) {
  listener.Tell({kind, true, line, byte, std::move(text)});
}

// Tells `text` as TellErr() does, unless it is "".
inline void TellErrIfAny(Listener& listener, Diagnostic::Kind kind, std::string text) {
  if (!text.empty()) TellErr(listener, kind, std::move(text));
}

// "Read NAME file error (REASON)": reading the source `name` failed.
inline std::string ReadErrorText(std::string_view name, std::string_view reason) {
  return "Read " + std::string(name) + " file error (" + std::string(reason) + ")";
}

// A source whose reads are counted, for the progress of a reading. The
// count may be taken on another thread than the reads (a read ahead).
class WatchedSource final : public ByteSource {
 public:
  explicit WatchedSource(ByteSource& source) : source_(source) {}

  std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    return Counted(source_.ReadAt(offset, data, size));
  }
  std::int64_t ReadPiecesAt(std::uint64_t offset, const Piece* pieces, std::size_t count) override {
    return Counted(source_.ReadPiecesAt(offset, pieces, count));
  }
  std::int64_t Size() const override { return source_.Size(); }
  const std::string& Error() const override { return source_.Error(); }
  const std::string& Name() const override { return source_.Name(); }

  // Tells the listener the bytes read so far, once they are kStep more than
  // it was told last; `records` as Listener::Progress() takes them.
  void Report(Listener& listener, std::uint64_t records = 0) {
    const std::uint64_t read = read_.load(std::memory_order_relaxed);
    if (read < told_ + kStep && !(records > 0 && records != records_)) return;
    told_ = read;
    records_ = records;
    listener.Progress(read, records);
  }

  // Starts the count again, for a second reading.
  void Restart() { read_.store(0, std::memory_order_relaxed), told_ = 0; }

 private:
  static constexpr std::uint64_t kStep = 1024 * 1024;
  std::int64_t Counted(std::int64_t n) {
    if (n > 0) read_.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
    return n;
  }
  ByteSource& source_;
  std::atomic<std::uint64_t> read_{0};
  std::uint64_t told_ = 0;
  std::uint64_t records_ = 0;
};

}  // namespace kivrat
