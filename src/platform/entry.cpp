// main() of each program, which hands over to ProgramMain().

#include "platform/entry.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
