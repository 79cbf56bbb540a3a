// The system's entry point of each program: main() sets up the process and
// calls the program's own ProgramMain() with its arguments.
#pragma once

// Defined by each program; returns its exit status.
int ProgramMain(int argc, char** argv);
