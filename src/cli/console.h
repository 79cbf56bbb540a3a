// The command line's listener: prints what a conversion tells where the
// command line has always printed it (standard output as it is, standard
// error after "kivrat: "), and, while the data database is written, the
// progress echo: up to 20 bytes of each headword on standard output, each
// followed by a blanking text that a CR ends; the headwords' TIS-620 as it
// is, or for a terminal that shows UTF-8 as UTF-8, cut on a whole
// character. Whether to echo, and how, is chosen here too (ChooseEcho).
#pragma once

#include <cstddef>
#include <memory>

#include "core/convert.h"
#include "core/options.h"

namespace kivrat {

// When the progress echo is wanted (--echo).
enum class EchoMode {
  kAuto,    // when standard output is a terminal
  kAlways,  // wherever standard output goes
  kNever,   // never (-q)
};

// The progress echo chosen.
struct EchoChoice {
  bool echo = false;  // the headwords are echoed
  bool utf8 = false;  // as UTF-8
  bool operator==(const EchoChoice&) const = default;
};

// The echo that `mode` asks for when standard output is a terminal or not
// (`terminal`) that shows UTF-8 or not (`utf8_terminal`), for a word list
// in `encoding`: auto echoes on a terminal only; the headwords are UTF-8
// on a terminal that shows UTF-8 unless the word list is taken as bytes
// (kTis620), whose bytes are echoed as they are, as they are anywhere else.
EchoChoice ChooseEcho(EchoMode mode, bool terminal, bool utf8_terminal, Encoding encoding);

class ConsoleListener final : public Listener {
 public:
  // With `echo`, the records handed over are echoed; with `utf8`, their
  // TIS-620 as UTF-8.
  explicit ConsoleListener(bool echo = false, bool utf8 = false);
  ~ConsoleListener();
  ConsoleListener(const ConsoleListener&) = delete;
  ConsoleListener& operator=(const ConsoleListener&) = delete;

  // Prints the diagnostic in one line, after what is echoed so far.
  void Tell(const Diagnostic& diagnostic) override;
  void Records(Bytes bytes) override;

 private:
  class Echo;
  std::unique_ptr<Echo> echo_;
};

}  // namespace kivrat
