#include "cli/steps.h"

#include <cstdio>
#include <optional>
#include <string>

#include "cli/console.h"
#include "cli/file_errors.h"
#include "core/convert.h"
#include "core/telling.h"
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

// The word list's file, read under the name that messages call it by.
class WordListFile final : public ByteSource {
 public:
  explicit WordListFile(const WordList& list) : name_(list.name) {}

  std::int64_t ReadAt(std::uint64_t offset, void* data, std::size_t size) override {
    return file_.ReadAt(offset, data, size);
  }
  std::int64_t Size() const override { return file_.Size(); }
  const std::string& Error() const override { return file_.Error(); }
  const std::string& Name() const override { return name_; }

  ReadableFile& file() { return file_; }

 private:
  ReadableFile file_;
  std::string name_;
};

// Opens the word list; a failure is reported in one line.
bool OpenWordList(WordListFile& source, const WordList& list) {
  ReadableFile& file = source.file();
  if (!file.Open(list.path.c_str())) {
    ReportOpenError(list.name.c_str(), file.Error());
    return false;
  }
  if (list.copy && !IsFileWritten(file, list.path.c_str(), *list.copy)) return false;
  // The word list is read twice, and a device or a pipe may not end.
  if (const Kind kind = file.kind(); kind != Kind::kFile) {
    std::fprintf(stderr, "kivrat: the word list %s is %s a regular file\n", list.name.c_str(), KindName(kind));
    return false;
  }
  return true;
}

// Says on standard error that the copy of standard input failed.
std::optional<WordList> CopyFailed(const std::string& why) {
  std::fprintf(stderr, "kivrat: %s\n", why.c_str());
  return std::nullopt;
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

StandardInputCopy::~StandardInputCopy() {
  if (made_) DeleteLeftover(kInputCopy);
}

std::optional<WordList> StandardInputCopy::Make(const Options& options) {
  OutputFile copy(options.write_buffer);
  if (!copy.Create(kInputCopy, true)) return CopyFailed(CreateErrorText(kInputCopy, copy.Error()));
  made_ = true;
  StandardInput in;
  AlignedBuffer buffer(options.read_window);
  for (;;) {
    const std::int64_t n = in.Read(buffer.data(), options.read_window);
    if (n < 0) return CopyFailed(ReadErrorText(kStandardInput, in.Error()));
    if (n == 0) break;
    copy.Write(buffer.data(), static_cast<std::size_t>(n));
    // Standard input may not end: a copy that can take no more stops the
    // reading, and its close says why.
    if (copy.Stopped()) break;
  }
  FileId id;
  if (!copy.Close(id)) return CopyFailed(WriteErrorText(kInputCopy, copy.Error()));
  return WordList{kInputCopy, kStandardInput, id};
}

bool CreateQelTemp(const WordList& list, int delimited, FileId& entry, const Options& options,
                   RecordLines* records) {
  WordListFile source(list);
  if (!OpenWordList(source, list)) return false;
  ConsoleListener console;
  EntryFile entries(options);
  if (!WriteEntries(source, ConversionOf("", "", "", delimited, options), entries, console, nullptr, records))
    return false;
  return CloseOutput(entries.file(), kEntryFile, entry);
}

bool CheckQelTemp(const WordList& list, int delimited, const Options& options) {
  WordListFile source(list);
  if (!OpenWordList(source, list)) return false;
  ConsoleListener console;
  return CheckWordList(source, ConversionOf("", "", "", delimited, options), console);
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
    ConsoleListener console(!options.quiet, options.echo_utf8);
    if (!WriteData(entries, ConversionOf(Creator, Type, Title, 0, options), dp, console, &written.records))
      return false;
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
