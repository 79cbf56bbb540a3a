// Arbitrary bytes as a Palm database: the reader must refuse or describe
// them without reading outside them.

#include <cstdint>
#include <string>

#include "core/dump.h"
#include "core/memory_file.h"

namespace {

// Takes the text and drops it.
class NullSink final : public kivrat::DumpSink {
 public:
  using ByteSink::Write;
  void Write(const void*, std::size_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kivrat::MemoryFile database("x.pdb", size);
  database.Write(data, size);
  NullSink sink;
  std::string fault;
  kivrat::SummarizePdb(database, database.Name(), sink, fault);
  kivrat::DumpWords(database, database.Name(), "/", false, sink, fault);
  kivrat::DumpWords(database, database.Name(), "/", true, sink, fault);
  return 0;
}
