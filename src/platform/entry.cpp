// main() of each program, which sets up the process and hands over to
// ProgramMain().

#include "platform/entry.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  kivrat::PrepareProcess();
  return ProgramMain(argc, argv);
}
