#include "cli/steps.h"

#include <cstdio>
#include <string>

#include "cli/console.h"
#include "cli/file_errors.h"
#include "core/convert.h"
#include "core/text.h"

namespace kivrat {
namespace {

// What the word list is instead of a regular file: "a FIFO, not a regular
// file".
const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kFifo:
      return "a FIFO, not";
    case Kind::kCharacterDevice:
      return "a character device, not";
    case Kind::kBlockDevice:
      return "a block device, not";
    case Kind::kSocket:
      return "a socket, not";
    default:
      return "not";
  }
}

// Opens the word list; a failure is reported in one line.
bool OpenWordList(ReadableFile& file, const char* Src) {
  if (!file.Open(Src)) {
    ReportOpenError(Src, file.Error());
    return false;
  }
  // The word list is read twice, and a device or a pipe may not end.
  if (const Kind kind = file.kind(); kind != Kind::kFile) {
    std::fprintf(stderr, "kivrat: the word list %s is %s a regular file\n", Src, KindName(kind));
    return false;
  }
  return true;
}

// The conversion that the command line's arguments ask for.
Conversion ConversionOf(const char* Creator, const char* Type, const char* Title, int delimited,
                        const Options& options) {
  return {Creator, Type, Title, delimited, options};
}

// The entry file "QelTemp.txt", created once the word list is counted.
class EntryFile final : public EntrySink {
 public:
  explicit EntryFile(const Options& options) : dp_(options.write_buffer) {}

  BufferedSink* Create() override {
    if (dp_.Create(kEntryFile, true)) return &dp_;
    ReportCreateError("QelTemp", kEntryFile, dp_.Error());
    return nullptr;
  }

  OutputFile& file() { return dp_; }

 private:
  OutputFile dp_;
};

}  // namespace

bool CreateQelTemp(const char* Src, int delimited, FileId& entry, const Options& options) {
  ReadableFile list;
  if (!OpenWordList(list, Src)) return false;
  ConsoleListener console;
  EntryFile entries(options);
  if (!WriteEntries(list, ConversionOf("", "", "", delimited, options), entries, console)) return false;
  return CloseOutput(entries.file(), kEntryFile, entry);
}

bool CheckQelTemp(const char* Src, int delimited, const Options& options) {
  ReadableFile list;
  if (!OpenWordList(list, Src)) return false;
  ConsoleListener console;
  return CheckWordList(list, ConversionOf("", "", "", delimited, options), console);
}

bool CreateData(const char* Creator, const char* Type, const char* Title, WrittenFiles& written,
                const Options& options) {
  const std::string Des = DataWorkName(Type);
  ReadableFile entries;
  if (!entries.Open(kEntryFile)) {
    ReportOpenError(kEntryFile, entries.Error());
    return false;
  }
  // Nobody else can change the entry file in place, so once it is the one
  // written its bytes are this run's.
  if (!IsFileWritten(entries, kEntryFile, written.entry)) return false;
  OutputFile dp(options.write_buffer);
  if (!dp.Create(Des.c_str())) {
    ReportCreateError("output", Des.c_str(), dp.Error());
    return false;
  }
  {
    ConsoleListener console(!options.quiet);
    if (!WriteData(entries, ConversionOf(Creator, Type, Title, 0, options), dp, console)) return false;
  }
  return CloseOutput(dp, Des.c_str(), written.data, &written.data_file);
}

bool CreateDict(const char* Creator, const char* Title, WrittenFiles& written, const Options& options) {
  OutputFile dp(options.write_buffer);
  if (!dp.Create(kDictWorkName)) {
    ReportCreateError(kDictWorkName, dp.Error());
    return false;
  }
  WriteCatalog(ConversionOf(Creator, "", Title, 0, options), dp);
  return CloseOutput(dp, kDictWorkName, written.dict, &written.dict_file);
}

}  // namespace kivrat
