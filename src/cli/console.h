// The command line's listener: prints what a conversion tells where the
// command line has always printed it (standard output as it is, standard
// error after "kivrat: "), and, while the data database is written, the
// progress echo: up to 20 bytes of each headword on standard output, each
// followed by a blanking text that a CR ends.
#pragma once

#include <cstddef>
#include <memory>

#include "core/convert.h"

namespace kivrat {

class ConsoleListener final : public Listener {
 public:
  // With `echo`, the records handed over are echoed.
  explicit ConsoleListener(bool echo = false);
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
