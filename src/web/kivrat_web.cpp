// The web page's converter: the functions that the page's worker calls in
// kivrat's WebAssembly module. A conversion runs the core's three steps
// over the user's file (platform/browser.h), with the entry file in memory
// and the databases handed to the worker piece by piece; what the core
// tells goes to the worker as it is told, each diagnostic with its kind,
// line and byte, and its text without the command line's "kivrat: ". A
// database read back gives kivrat-dump's summary and word list, piece by
// piece too.
//
// The worker's `host` (see platform/browser.h) takes, beside the files:
//   host.tell(kind, line, byte, text)   a warning, refusal or failure
//   host.progress(fraction)             how far the conversion is, 0 to 1
//   host.preview(bytes)                 the first bytes of the entry file
//   host.figures(entries, records, data_bytes)
//   host.field(field, text)             a field refused, and why
//   host.fault(text)                    why a database was refused
//   host.entries(bytes)                 the first bytes of its word list

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "core/convert.h"
#include "core/dump.h"
#include "core/memory_file.h"
#include "core/request.h"
#include "platform/browser.h"

namespace kivrat {
namespace {

// The worker's numbers for the databases' sinks.
constexpr int kCatalogSink = 0;
constexpr int kDataSink = 1;

// The bytes of the word list read at a time, for a list of `size` bytes.
// Each read of the user's file costs the browser a round trip of about
// 2 ms, beside about 0.9 ms a megabyte: in Chromium, pieces of 32 MB read a
// list in about half the time of 4 MB ones. The worker frees each piece as
// soon as it is copied, and the module keeps a window of the size: a
// quarter of the list, from 4 MB to 32 MB, keeps it small beside the entry
// file.
std::size_t ReadWindowFor(std::int64_t size) {
  constexpr std::size_t kLeast = 4 * 1024 * 1024;
  constexpr std::size_t kMost = 32 * 1024 * 1024;
  const auto quarter = static_cast<std::size_t>(std::max<std::int64_t>(size, 0) / 4);
  return std::clamp(quarter, kLeast, kMost);
}

// The bytes of the data database handed to the worker at a time: each
// piece costs a Blob and a message to the page, about a millisecond beside
// the copy; pieces of 4 MB keep them few.
constexpr std::size_t kDataPiece = 4 * 1024 * 1024;

// The bytes of the entry file that the page's preview is made of.
constexpr std::size_t kPreviewBytes = 16 * 1024;

EM_JS(void, kivrat_host_tell, (int kind, double line, double byte, const char* text), {
  Module.host.tell(['note', 'warning', 'refusal', 'failure'][kind], line, byte, UTF8ToString(text));
});
EM_JS(void, kivrat_host_progress, (double fraction), { Module.host.progress(fraction); });
EM_JS(void, kivrat_host_preview, (const void* data, int size), {
  Module.host.preview(HEAPU8.slice(data >>> 0, (data >>> 0) + size));
});
EM_JS(void, kivrat_host_field, (const char* field, const char* text), {
  Module.host.field(UTF8ToString(field), UTF8ToString(text));
});
EM_JS(void, kivrat_host_fault, (const char* text), { Module.host.fault(UTF8ToString(text)); });
EM_JS(void, kivrat_host_entries, (const void* data, int size), {
  Module.host.entries(HEAPU8.slice(data >>> 0, (data >>> 0) + size));
});
EM_JS(void, kivrat_host_figures, (double entries, double records, double data_bytes), {
  Module.host.figures(entries, records, data_bytes);
});

// Tells the worker what the core tells, and how far the conversion is: the
// word list is read twice and the entry file once (its record lines told by
// the writing), and the fraction is the bytes read of the three readings.
class PageListener final : public Listener {
 public:
  explicit PageListener(std::uint64_t list_bytes) : list_(list_bytes), entries_(list_bytes) {}

  void Tell(const Diagnostic& d) override {
    // A note is a figure of the conversion, which the page shows itself.
    if (d.kind == Diagnostic::Kind::kNote) return;
    kivrat_host_tell(static_cast<int>(d.kind), static_cast<double>(d.line), static_cast<double>(d.byte),
                     d.text.c_str());
  }

  void Progress(std::uint64_t bytes_read, std::uint64_t) override {
    if (!in_data_ && bytes_read < last_) second_reading_ = true;
    last_ = bytes_read;
    const std::uint64_t before = in_data_ ? 2 * list_ : second_reading_ ? list_ : 0;
    const double fraction =
        static_cast<double>(before + bytes_read) / static_cast<double>(std::max<std::uint64_t>(2 * list_ + entries_, 1));
    // A thousandth at a time: a message costs the page more than a read.
    if (fraction - told_ >= 0.001 || fraction >= 1) {
      told_ = fraction;
      kivrat_host_progress(std::min(fraction, 1.0));
    }
  }

  // The data database is written from the entry file of `bytes`.
  void StartData(std::uint64_t bytes) {
    in_data_ = true;
    entries_ = bytes;
    last_ = 0;
  }

 private:
  std::uint64_t list_;
  std::uint64_t entries_;  // the entry file's bytes: until it is written, guessed as many as the list's
  std::uint64_t last_ = 0;
  bool second_reading_ = false;
  bool in_data_ = false;
  double told_ = -1;
};

// The entry file's first bytes, for the preview.
void Preview(MemoryFile& entries) {
  std::string first(kPreviewBytes, '\0');
  const std::int64_t got = entries.ReadAt(0, first.data(), first.size());
  kivrat_host_preview(first.data(), static_cast<int>(std::max<std::int64_t>(got, 0)));
}

// The entry file, in memory, made when the core asks for it.
class EntriesInMemory final : public EntrySink {
 public:
  BufferedSink* Create() override {
    file_.emplace("the entry file");
    return &*file_;
  }
  MemoryFile* file() { return file_ ? &*file_ : nullptr; }

 private:
  std::optional<MemoryFile> file_;
};

bool Convert(BrowserFile& list, const Conversion& conversion) {
  PageListener listener(static_cast<std::uint64_t>(std::max<std::int64_t>(list.Size(), 0)));
  EntriesInMemory made;
  Figures figures;
  RecordLines records;  // so that the entry file is read back once
  if (!WriteEntries(list, conversion, made, listener, &figures, &records)) return false;
  MemoryFile& entries = *made.file();
  Preview(entries);
  listener.StartData(static_cast<std::uint64_t>(entries.Size()));
  // The entry file is in memory: a window of it costs a copy, not a round
  // trip, and a small one follows the progress closely.
  Conversion from_entries = conversion;
  from_entries.options.read_window = kDefaultBufferBytes;
  BrowserSink data(kDataSink, kDataPiece);
  if (!WriteData(entries, from_entries, data, listener, &records)) return false;
  kivrat_host_progress(1);
  data.Flush();
  BrowserSink catalog(kCatalogSink);
  WriteCatalog(conversion, catalog);
  catalog.Flush();
  kivrat_host_figures(static_cast<double>(figures.lines), static_cast<double>(figures.records),
                      static_cast<double>(figures.data_bytes));
  return true;
}

// Text for the worker's sink number `sink`.
class PageText final : public DumpSink {
 public:
  explicit PageText(int sink) : sink_(sink) {}
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override { sink_.Write(data, size); }
  void Flush() { sink_.Flush(); }

 private:
  BrowserSink sink_;
};

// The first bytes of a text, up to kPreviewBytes: then it takes no more.
class FirstBytes final : public DumpSink {
 public:
  using ByteSink::Write;
  void Write(const void* data, std::size_t size) override {
    const std::size_t room = kPreviewBytes - bytes_.size();
    bytes_.append(static_cast<const char*>(data), std::min(size, room));
    full_ = full_ || size >= room;
  }
  bool Failed() const override { return full_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  bool full_ = false;
};

// The databases' sinks of a database read back.
constexpr int kSummarySink = 0;
constexpr int kWordsSink = 1;

}  // namespace
}  // namespace kivrat

extern "C" {

// Converts the word list that the worker holds as file 0, named
// `list_name`, into the databases of sinks 0 (the catalog) and 1 (the
// data database), with the fields as the page has them, in UTF-8: the
// creator, the type, the title and the delimiter (`\t` a TAB; with CSV,
// the separator of its cells), checked as the command line checks its
// arguments, against TIS-620 for the system's code page; `encoding` 0
// TIS-620, 1 UTF-8, 2 UTF-16, 3 Windows-874, 4 Windows-1252 (as Encoding
// numbers them); `unmappable` 0 refuse, 1 replace, 2 skip; `format` 0
// lines, 1 CSV (as Format numbers them); `header` 1 when the first line
// names the columns; with CSV, the columns of the headword and the
// translation, from 1 (checked by the page), the translation's 0 for every
// cell after the headword's. 1 when the databases were written; 0 after
// telling why not; 2 for a field refused, which host.field(field, text)
// names ('creator', 'type', 'delimiter' or 'title').
EMSCRIPTEN_KEEPALIVE int kivrat_convert(const char* list_name, const char* creator, const char* type,
                                        const char* title, const char* delimiter, int encoding, int unmappable,
                                        int format, int header, int headword_column, int translation_column) {
  using namespace kivrat;
  try {
    Conversion conversion;
    conversion.options.encoding = static_cast<Encoding>(encoding);
    conversion.options.unmappable = static_cast<Unmappable>(unmappable);
    conversion.options.format = static_cast<Format>(format);
    conversion.options.header = header != 0;
    conversion.options.headword_column = static_cast<unsigned>(std::max(headword_column, 1));
    conversion.options.translation_column = static_cast<unsigned>(std::max(translation_column, 0));
    conversion.options.quiet = true;
    BrowserFile list(0, list_name);
    conversion.options.read_window = ReadWindowFor(list.Size());
    FieldCheck check = CheckFields({creator, type, title, delimiter}, conversion.options.encoding, Tis620CodePages());
    if (check.fault) {
      static constexpr const char* kFields[] = {"creator", "type", "delimiter", "title"};
      kivrat_host_field(kFields[static_cast<int>(check.fault->field)], check.fault->text.c_str());
      return 2;
    }
    for (const std::string& warning : check.fields.warnings) {
      kivrat_host_tell(static_cast<int>(Diagnostic::Kind::kWarning), 0, 0, warning.c_str());
    }
    conversion.creator = std::move(check.fields.creator);
    conversion.type = std::move(check.fields.type);
    conversion.name = std::move(check.fields.name);
    conversion.delimiter = check.fields.delimiter;
    return Convert(list, conversion) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    kivrat_host_tell(static_cast<int>(Diagnostic::Kind::kFailure), 0, 0,
                     "the browser gave the converter no more memory");
    return 0;
  }
}

// Reads the database that the worker holds as file 0, named `name` in
// what it says: kivrat-dump's summary of it goes to sink 0 and, for a data
// database, kivrat-dump's --words --encoding=utf-8 to sink 1 and the first
// entries, the headword and translations split by a TAB, to
// host.entries(). 2 when both were written, 1 for a summary alone (of a
// database that is not a data database, with host.fault() saying why), 0
// for a file refused (host.fault() says why).
EMSCRIPTEN_KEEPALIVE int kivrat_inspect(const char* name) {
  using namespace kivrat;
  try {
    BrowserFile database(0, name);
    PageText summary(kSummarySink);
    std::string fault;
    const bool sound = SummarizePdb(database, name, summary, fault);
    summary.Flush();
    if (!sound && !fault.empty()) {
      kivrat_host_fault(fault.c_str());
      return 0;
    }
    FirstBytes first;
    if (DumpWords(database, name, "\t", true, first, fault) == Dumped::kRefused) {
      kivrat_host_fault(fault.c_str());
      return 1;
    }
    kivrat_host_entries(first.bytes().data(), static_cast<int>(first.bytes().size()));
    PageText words(kWordsSink);
    if (DumpWords(database, name, "/", true, words, fault) != Dumped::kWhole) {
      kivrat_host_fault(fault.c_str());
      return 0;
    }
    words.Flush();
    return 2;
  } catch (const std::bad_alloc&) {
    kivrat_host_fault("the browser gave the reader no more memory");
    return 0;
  }
}

}  // extern "C"
