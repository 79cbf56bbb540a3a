// Arbitrary bytes as a Palm database: the reader must refuse or describe
// them without reading outside the file.

#include <cstdint>
#include <cstdio>
#include <fstream>

#include "core/dump.h"
#include "scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kivrat::fuzz::EnterScratchFolder();
  {
    std::ofstream out("x.pdb", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::FILE* sink = std::fopen("/dev/null", "w");
  kivrat::SummarizePdb("x.pdb", sink, sink);
  kivrat::DumpWords("x.pdb", "/", false, sink, sink);
  kivrat::DumpWords("x.pdb", "/", true, sink, sink);
  std::fclose(sink);
  return 0;
}
