#include "cli/console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/bytes.h"
#include "core/scan.h"
#include "core/tis620.h"

namespace kivrat {
namespace {

constexpr std::size_t kEchoBytes = 20;
constexpr char kBlanking[] = "                    \r";

}  // namespace

// The progress echo: up to 20 bytes of each headword, and the blanking text
// at the end of each entry, from a two-state machine over the 0x00 bytes;
// with `utf8`, up to 20 bytes of the headword's UTF-8, whole characters.
// Its buffer is on the heap: a stack may be as small as a few pages.
class ConsoleListener::Echo {
 public:
  explicit Echo(bool utf8) : utf8_(utf8) {}
  Echo(const Echo&) = delete;
  Echo& operator=(const Echo&) = delete;
  ~Echo() { Flush(); }

  // Takes bytes of the records, none of them a line end. They are looked
  // at a chunk of kChunk bytes at a time: the places of its 0x00
  // bytes are listed from the bits that mark them, and the list is taken a
  // headword and its entry's end at a time, each text put out with one
  // move of kMove bytes, of which only the text's count. The state is kept
  // in locals meanwhile, which the writes to the buffer cannot change.
  void Feed(Bytes s) {
    const std::uint8_t* const end = s.data() + s.size();
    const std::uint8_t* from = s.data();  // first byte of the current string
    char* const buf = buf_.get();
    std::size_t len = len_, ich = ich_;
    int inull = inull_;
    const bool utf8 = utf8_;
    const auto headword = [utf8, end](const std::uint8_t* first, const std::uint8_t* last, std::size_t& echoed,
                                      char* out) {
      return utf8 ? Utf8Headword(first, last, echoed, out) : Headword(first, last, end, echoed, out);
    };
    for (std::size_t c = 0; c < s.size(); c += kChunk) {
      const std::uint8_t* const chunk = s.data() + c;
      const std::size_t count = scan::ListNuls(chunk, std::min(kChunk, s.size() - c), places_.get());
      if (len + kChunkEcho > kBufferSize) len = Flush(len);
      std::size_t k = 0;
      if (inull == 1 && count > 0) {  // the end of an entry begun before
        len += Blank(buf + len);
        from = chunk + places_[0] + 1;
        ich = 0;
        inull = 0;
        k = 1;
      }
      for (; k + 1 < count; k += 2) {
        len += headword(from, chunk + places_[k], ich, buf + len);
        len += Blank(buf + len);
        from = chunk + places_[k + 1] + 1;
        ich = 0;
      }
      if (k < count) {  // a headword whose entry ends later
        len += headword(from, chunk + places_[k], ich, buf + len);
        from = chunk + places_[k] + 1;
        ich = 0;
        inull = 1;
      }
    }
    if (inull == 0) {
      if (len + kMove > kBufferSize) len = Flush(len);
      len += headword(from, end, ich, buf + len);
    }
    len_ = len;
    ich_ = ich;
    inull_ = inull;
  }

  void Flush() { len_ = Flush(len_); }

 private:
  static constexpr std::size_t kBlankingSize = sizeof kBlanking - 1;
  static constexpr std::size_t kBufferSize = 64 * 1024;
  // Bytes whose 0x00 bytes are listed at a time.
  static constexpr std::size_t kChunk = 2048;
  static_assert(kChunk <= scan::kChunk);
  // Bytes of one move: a headword's 20 or a blanking text, and more.
  static constexpr std::size_t kMove = 32;
  static_assert(kMove >= kEchoBytes && kMove >= kBlankingSize);
  // The blanking text, and 0x00 bytes up to kMove.
  static constexpr std::array<char, kMove> kBlankingMove = [] {
    std::array<char, kMove> move{};
    for (std::size_t i = 0; i < kBlankingSize; ++i) move[i] = kBlanking[i];
    return move;
  }();
  // The most that a chunk puts out: 20 bytes of a headword begun before it
  // and its own bytes, a blanking text for each two of its bytes and one
  // more, and the overshoot of the last move. In UTF-8 a headword puts out
  // up to three bytes for each of its bytes, but each headword and blanking
  // text take two 0x00 bytes more of the chunk, whose blanking texts are
  // counted for each two bytes: the sum holds them too.
  static constexpr std::size_t kChunkEcho = kEchoBytes + kChunk + (kChunk / 2 + 1) * kBlankingSize + kMove;
  static_assert(kChunkEcho <= kBufferSize);
  // Puts the blanking text at `out`, which has room for kMove bytes;
  // returns its size.
  static std::size_t Blank(char* out) {
    std::memcpy(out, kBlankingMove.data(), kMove);
    return kBlankingSize;
  }

  // Writes the first `len` bytes of the buffer; returns 0, its new length.
  std::size_t Flush(std::size_t len) {
    if (len > 0) std::fwrite(buf_.get(), 1, len, stdout);
    return 0;
  }

  // Echoes the bytes of a headword from `from` to `to` at `out`, while fewer
  // than 20 of it are, `ich` of them already, which it counts on; bytes up
  // to `end` can be read. `out` has room for kMove bytes. Returns how many
  // it echoed.
  static std::size_t Headword(const std::uint8_t* from, const std::uint8_t* to, const std::uint8_t* end,
                              std::size_t& ich, char* out) {
    const std::size_t n = std::min(static_cast<std::size_t>(to - from), kEchoBytes - ich);
    // A move of fixed size, of which only n bytes count, costs less than
    // one of n bytes.
    if (static_cast<std::size_t>(end - from) >= kMove) {
      std::memcpy(out, from, kMove);
    } else {
      std::memcpy(out, from, n);
    }
    ich += n;
    return n;
  }

  // Echoes the TIS-620 of a headword from `from` to `to` at `out` as
  // UTF-8, whole characters while they keep to 20 bytes, `ich` of them
  // echoed already, which it counts on; a character that no longer fits
  // ends the echo of the headword (`ich` is then 20). A byte that is no
  // character of TIS-620 shows as U+FFFD. Returns how many bytes it wrote.
  static std::size_t Utf8Headword(const std::uint8_t* from, const std::uint8_t* to, std::size_t& ich, char* out) {
    std::size_t n = 0;
    for (; from < to && ich < kEchoBytes; ++from) {
      const long code = tis620::ToCodePoint(*from);
      std::uint8_t bytes[4];
      const std::size_t k = tis620::PutUtf8(code < 0 ? U'\uFFFD' : static_cast<char32_t>(code), bytes);
      if (ich + k > kEchoBytes) {
        ich = kEchoBytes;
        break;
      }
      std::memcpy(out + n, bytes, k);
      n += k;
      ich += k;
    }
    return n;
  }

  // Where the 0x00 bytes of a chunk stand.
  const std::unique_ptr<std::uint16_t[]> places_ = UninitializedBuffer<std::uint16_t>(kChunk + scan::kListSlack);
  int inull_ = 0;        // 0 while in a headword, 1 while in translations
  std::size_t ich_ = 0;  // bytes echoed since the last 0x00
  const std::unique_ptr<char[]> buf_ = UninitializedBuffer<char>(kBufferSize);
  std::size_t len_ = 0;
  const bool utf8_;
};

EchoChoice ChooseEcho(EchoMode mode, bool terminal, bool utf8_terminal, Encoding encoding) {
  const bool echo = mode == EchoMode::kAlways || (mode == EchoMode::kAuto && terminal);
  return {echo, echo && terminal && utf8_terminal && encoding != Encoding::kTis620};
}

ConsoleListener::ConsoleListener(bool echo, bool utf8) : echo_(echo ? std::make_unique<Echo>(utf8) : nullptr) {}

ConsoleListener::~ConsoleListener() = default;

void ConsoleListener::Tell(const Diagnostic& d) {
  if (echo_) echo_->Flush();
  if (d.to_stderr) {
    std::fprintf(stderr, "kivrat: %s\n", d.text.c_str());
  } else {
    std::fwrite(d.text.data(), 1, d.text.size(), stdout);
    std::fputc('\n', stdout);
  }
}

void ConsoleListener::Records(Bytes bytes) {
  if (echo_) echo_->Feed(bytes);
}

}  // namespace kivrat
