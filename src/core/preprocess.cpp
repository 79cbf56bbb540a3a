#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/code_page.h"
#include "core/csv_places.h"
#include "core/convert.h"
#include "core/delimiter_tally.h"
#include "core/pdb_format.h"
#include "core/lines.h"
#include "core/telling.h"
#include "core/text.h"
#include "core/tis620.h"
#include "core/unmappable.h"
#include "core/utf16.h"

namespace kivrat {
namespace {

// What the lines of the word list add up to, as both passes and a check
// take them one after another: how many there are, a fingerprint of their
// entry sizes in order, and the record lines that their entries make. An
// entry goes into the current record line while the entries there add up to
// less than kRecordBound, and starts a new one otherwise.
class Tally {
 public:
  // Where an entry goes.
  enum class Group { kSameRecord, kNewRecord, kPastLast };

  // Takes the entry of `size` bytes of a line without a fault. kPastLast,
  // taking nothing, when it would start the first record past the last one
  // that a database holds: that line is for Take() to refuse.
  Group Add(std::uint64_t size) {
    if (sum_ + size < kRecordBound) [[likely]] {
      Count(size);
      sum_ += size;
      return Group::kSameRecord;
    }
    if (records_ >= kMaxRecords && !past_last_) return Group::kPastLast;
    Count(size);
    if (lengths_ != nullptr && records_ <= kMaxRecords) lengths_[records_ - 1] = static_cast<word>(sum_);
    largest_ = std::max(largest_, sum_);
    closed_ += sum_;
    ++records_;
    sum_ = size;
    return Group::kNewRecord;
  }

  // Takes a line: counts it, and groups its entry unless it has a fault of
  // its own. Returns its fault, or kTooManyRecords for the first line that
  // starts a record past the last.
  Fault Take(const Line& line) {
    const std::uint64_t size = line.entry_size();
    if (line.fault != Fault::kNone) {
      Count(size);
      return line.fault;
    }
    if (Add(size) != Group::kPastLast) return Fault::kNone;
    past_last_ = true;
    Add(size);
    return Fault::kTooManyRecords;
  }

  // Keeps the length of each record line in `lengths`, which has room for
  // kMaxRecords; the last is kept by KeepLast().
  void KeepLengths(word* lengths) { lengths_ = lengths; }
  void KeepLast() {
    if (lengths_ != nullptr && records_ <= kMaxRecords) lengths_[records_ - 1] = static_cast<word>(sum_);
  }

  // The same lines: as many, with entries of the same sizes in order.
  bool SameLines(const Tally& o) const { return lines_ == o.lines_ && fingerprint_ == o.fingerprint_; }

  std::uint64_t lines() const { return lines_; }
  std::uint64_t records() const { return records_; }
  std::uint64_t largest() const { return std::max(largest_, sum_); }  // bytes of the largest record line
  std::uint64_t bytes() const { return closed_ + sum_; }              // of all entries grouped

 private:
  void Count(std::uint64_t size) {
    ++lines_;
    fingerprint_ = (fingerprint_ ^ size) * 0x100000001b3u;
  }

  std::uint64_t lines_ = 0;
  std::uint64_t fingerprint_ = 0xcbf29ce484222325u;
  std::uint64_t sum_ = 0;  // of the current record line
  std::uint64_t records_ = 1;
  std::uint64_t largest_ = 0;
  std::uint64_t closed_ = 0;  // bytes of the record lines before the current one
  bool past_last_ = false;  // a line has started a record past the last
  word* lengths_ = nullptr;  // where the record lines' lengths are kept, if anywhere
};

// Each fault in the one line in which a conversion refuses the word list for
// it, and in what a check lists after `Line N ("headword"): `. A conversion
// says it on standard output, or on standard error prefixed "kivrat: ".
struct Wording {
  Fault fault;
  bool to_stderr;
  const char* refusal;
  const char* listing;
};

constexpr Wording kWordings[] = {
    {Fault::kTooLong, false, "Line {line} has {length} bytes, more than the {longest} a line may hold",
     "{length} bytes, more than the {longest} a line may hold"},
    {Fault::kStrayNul, false, "Line {line} holds a 0x00 byte at byte {byte}{advice}", "a 0x00 byte at byte {byte}"},
    {Fault::kNotUtf8, true, "line {line}, byte {byte}: not {encoding}", "byte {byte} is not {encoding}"},
    {Fault::kNotTis620, true, "line {line}, byte {byte}: {character}, which TIS-620 cannot hold",
     "byte {byte} begins {character}, which TIS-620 cannot hold"},
    {Fault::kTooManyRecords, false,
     "Line {line} would start record {record}, but a database holds at most {records} records",
     "would start record {record}, but a database holds at most {records} records"},
};

// What the wordings of a fault of line `n` of the file, at its byte
// `byte`, tell.
struct Told {
  std::uint64_t n;
  std::uint64_t byte;
  const Line& line;
  std::uint64_t record;  // the record that the line would start
  Encoding encoding;

  std::string Value(std::string_view name) const {
    if (name == "line") return std::to_string(n);
    if (name == "length") return std::to_string(line.length);
    if (name == "byte") return std::to_string(byte);
    if (name == "record") return std::to_string(record);
    if (name == "longest") return std::to_string(kMaxLineBytes);
    if (name == "records") return std::to_string(kMaxRecords);
    if (name == "character") return tis620::CodePointName(line.character);
    if (name == "advice")
      return encoding == Encoding::kUtf16 ? "" : " (a word list full of them is probably UTF-16: give --encoding=utf-16)";
    if (name == "encoding") return EncodingName(encoding);
    return {};
  }

  // `wording` with each {name} in it replaced by what it names.
  std::string Filled(std::string_view wording) const {
    std::string text;
    for (std::size_t at = 0; at < wording.size();) {
      const std::size_t open = std::min(wording.find('{', at), wording.size());
      text.append(wording.substr(at, open - at));
      if (open == wording.size()) break;
      const std::size_t close = wording.find('}', open);
      text += Value(wording.substr(open + 1, close - open - 1));
      at = close + 1;
    }
    return text;
  }
};

const Wording& WordingOf(Fault fault) {
  return *std::find_if(std::begin(kWordings), std::end(kWordings), [&](const Wording& w) { return w.fault == fault; });
}

// How many of the bytes kept of a line's start show its headword: up to the
// delimiter, a 0x00 or 20 bytes, and with a UTF-8 word list only whole
// characters, up to one that is not UTF-8.
std::size_t ShownHeadword(const Line& line, int delimited, Encoding encoding) {
  std::size_t head = 0;
  if (encoding == Encoding::kTis620) {
    while (head < line.head.size() && line.head[head] != delimited && line.head[head] != 0) ++head;
    return head;
  }
  tis620::Utf8Reader reader;
  for (std::size_t i = 0; i < line.head.size(); ++i) {
    const tis620::Utf8Reader::Result r = reader.Take(line.head[i]);
    if (r == tis620::Utf8Reader::Result::kMore) continue;
    if (r == tis620::Utf8Reader::Result::kInvalid || reader.code() == 0 ||
        tis620::FromCodePoint(reader.code()) == delimited)
      break;
    head = i + 1;
  }
  return head;
}

// What the first bytes of the word list `list` tell of a code page, read
// before it is counted; false when the read fails, which it tells.
bool ReadSample(ByteSource& list, Listener& listener, code_page::Sample& sample) {
  const auto bytes = UninitializedBuffer<std::uint8_t>(code_page::kSampleBytes);
  const std::int64_t n = list.ReadAt(0, bytes.get(), code_page::kSampleBytes);
  if (n < 0) {
    TellOut(listener, Diagnostic::Kind::kFailure, ReadErrorText(list.Name(), list.Error()));
    return false;
  }
  sample = code_page::Look({bytes.get(), static_cast<std::size_t>(n)});
  return true;
}

// Warns when a word list taken byte for byte, with no --encoding given,
// holds at its start a byte that TIS-620 lacks, as Windows' "ANSI" text
// does: the viewer would show it as garbage.
void WarnOfCodePage(const code_page::Sample& sample, const Options& options, Listener& listener) {
  if (options.encoding != Encoding::kTis620 || options.bytes_on_purpose) return;
  if (sample.utf8 || sample.line == 0 || sample.nuls > 0) return;
  const code_page::Named* suggested = code_page::Suggestion(sample);
  const bool western = suggested != nullptr && suggested->western;
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", sample.byte);
  TellErr(listener, Diagnostic::Kind::kWarning,
          "warning: line " + std::to_string(sample.line) + " holds the byte " + byte +
              ", which is no character of TIS-620: the word list looks like text that Windows saved as \"ANSI\"; "
              "give " + (western ? "--encoding=windows-1252 (or cp874 for a Thai list)"
                                 : "--encoding=cp874 (or windows-1252 for a Western list)") +
              ", or --encoding=tis-620 to keep its bytes as they are",
          sample.line);
}

// The delimiter of the lines read: the conversion's, or 0x00, which a CSV
// word list's lines hold between headword and translation.
int ReaderDelimiter(const Conversion& conversion) {
  return conversion.options.format == Format::kCsv ? 0 : conversion.delimiter;
}

// The lines of the file that the lines read stand at: a header line left
// out comes before them, and a record of a CSV word list may take several
// lines of the file.
class Numbering {
 public:
  Numbering(ByteSource& list, const Conversion& conversion) : header_(conversion.options.header ? 1 : 0) {
    const Options& options = conversion.options;
    if (options.format == Format::kCsv)
      places_.emplace(list, options.encoding, LayoutOf(options, conversion.delimiter), options.read_window);
  }

  // The place of byte `byte` (from 1; 0 for none) of line `n` read (from
  // 1), in the file.
  csv::Place At(std::uint64_t n, std::uint64_t byte) {
    if (places_) return places_->Of(n + header_, byte);
    return {n + header_, byte};
  }

  // The line of the file that line `n` read begins at.
  std::uint64_t Line(std::uint64_t n) { return At(n, 0).line; }

  // Where the cells of a CSV word list are.
  static csv::Layout LayoutOf(const Options& options, int delimiter) {
    return {static_cast<std::uint8_t>(delimiter), options.headword_column, options.translation_column};
  }

 private:
  std::uint64_t header_;
  std::optional<csv::Places> places_;
};

// Opens `sp` on the word list: a UTF-16 one, or one in a code page, is
// read as the UTF-8 that its reader makes of it, and a CSV one as the lines
// that its records make.
void OpenWordList(InputFile& sp, ByteSource& list, const Conversion& conversion) {
  const Options& options = conversion.options;
  const csv::Layout layout = Numbering::LayoutOf(options, conversion.delimiter);
  const csv::Layout* csv = options.format == Format::kCsv ? &layout : nullptr;
  OpenText(sp, list, options.encoding, csv);
}

// The lines of the word list as `conversion` reads them.
LineReader LinesOf(InputFile& sp, const Conversion& conversion, bool sniff = false) {
  const Options& options = conversion.options;
  return LineReader(sp, ReaderDelimiter(conversion), options.encoding, options.unmappable, sniff, options.header,
                    options.format == Format::kCsv);
}

// Tells the faults of the lines: a conversion refuses the word list for the
// first; a check lists each, with the start of the line's headword, and goes
// on.
class Faults {
 public:
  Faults(Listener& listener, Numbering& numbering, const code_page::Sample& sample, bool listing, int delimited,
         Encoding encoding)
      : listener_(listener),
        numbering_(numbering),
        sample_(sample),
        listing_(listing),
        delimited_(delimited),
        encoding_(encoding) {}

  // Tells `fault` of line `n` read, the line that `tally` took last; false
  // when the pass stops there.
  bool Tell(Fault fault, const Line& line, std::uint64_t read, const Tally& tally) {
    ++count_;
    const Wording& wording = WordingOf(fault);
    const bool at_byte = fault == Fault::kStrayNul || fault == Fault::kNotUtf8 || fault == Fault::kNotTis620;
    const csv::Place place = numbering_.At(read, at_byte ? line.fault_at : 0);
    const std::uint64_t n = place.line;
    const std::uint64_t byte = place.byte;
    const Told told{n, byte, line, tally.records(), encoding_};
    if (!listing_) {
      listener_.Tell(
          {Diagnostic::Kind::kRefusal, wording.to_stderr, n, byte, told.Filled(wording.refusal) + CodePageHint(fault)});
      return false;
    }
    const std::string head = Escaped(line.head.first(ShownHeadword(line, delimited_, encoding_)));
    TellOut(listener_, Diagnostic::Kind::kRefusal,
            "Line " + std::to_string(n) + " (\"" + head + "\"): " + told.Filled(wording.listing), n, byte);
    return true;
  }

  std::uint64_t count() const { return count_; }

 private:
  // What a refusal of a word list read as UTF-8 or UTF-16 adds when the
  // bytes at its start read as a Windows code page, more often not UTF-8
  // than UTF-8, or with no 0x00 byte as UTF-16 has: "; its bytes read as
  // Windows code page 874 (Thai): give --encoding=cp874".
  std::string CodePageHint(Fault fault) const {
    const bool utf8 = encoding_ == Encoding::kUtf8 && fault == Fault::kNotUtf8;
    const bool utf16 = encoding_ == Encoding::kUtf16 && (fault == Fault::kNotUtf8 || fault == Fault::kNotTis620);
    if (!utf8 && !utf16) return "";
    const code_page::Sample& sample = sample_;
    const code_page::Named* suggested = code_page::Suggestion(sample);
    if (suggested == nullptr || (utf8 && sample.not_utf8 <= sample.utf8_characters) || (utf16 && sample.nuls > 0))
      return "";
    return std::string("; its bytes read as Windows code page ") + suggested->words + ": give --encoding=" +
           suggested->option;
  }

  Listener& listener_;
  Numbering& numbering_;
  const code_page::Sample& sample_;
  bool listing_;
  int delimited_;
  Encoding encoding_;
  std::uint64_t count_ = 0;
};

void WarnUtf8(Listener& listener, std::uint64_t n) {
  TellErr(listener, Diagnostic::Kind::kWarning,
          "warning: the word list looks like UTF-8 (line " + std::to_string(n) +
              "); its bytes are kept; give --encoding=utf-8 to store Thai as TIS-620",
          n);
}

// What the counting pass finds: the tally of the lines kept, what became of
// the characters that TIS-620 cannot hold, the lines left out for them, and
// a look at the delimiter.
struct Counted {
  explicit Counted(int delimited) : delimiters(delimited) {}

  Tally tally;
  UnmappableTally unmappable;
  std::uint64_t skipped = 0;  // lines left out (Unmappable::kSkip)
  DelimiterTally delimiters;
};

// Counts the lines of a run up to one whose entry would start a record past
// the last, with the tally in registers; with kSample, while the delimiter
// tally is not full, it takes them too. Returns how many it counted.
template <bool kSample>
[[gnu::noinline, gnu::flatten]] std::size_t CountRun(const LineBatch& batch, Tally& tally,
                                                     DelimiterTally& delimiters) {
  Tally t = tally;
  const std::size_t counted = batch.Take([&](const Line& line) {
    if (t.Add(line.entry_size()) == Tally::Group::kPastLast) return false;
    if constexpr (kSample) delimiters.Add(Bytes(line.data, line.length), line.delimiter < line.length);
    return true;
  });
  tally = t;
  return counted;
}

// The byte order of a byte order mark of UTF-16 that `mark` tells of.
utf16::ByteOrder Utf16Order(LineReader::Mark mark) {
  return mark == LineReader::Mark::kUtf16LittleEndian ? utf16::ByteOrder::kLittleEndian
         : mark == LineReader::Mark::kUtf16BigEndian  ? utf16::ByteOrder::kBigEndian
                                                      : utf16::ByteOrder::kNone;
}

// What a reading of the word list works with: the word list, read through
// `sp`, its reads counted by `source` for the progress; the conversion; and
// where it tells what it finds.
struct Reading {
  InputFile& sp;
  WatchedSource& source;
  const Conversion& conversion;
  Listener& listener;
  Numbering& numbering;
};

// Hands each line of `lines` to a pass, in order: the lines of a batch to
// `run(batch)`, which takes those it can in a loop of its own and returns
// how many, and the line after those, when there is one, to
// `one(const Line&)`, which takes any line, and is false where the pass
// stops. False where `one` stops it.
template <typename Run, typename One>
bool PassLines(Reading& r, LineReader& lines, Run run, One one) {
  for (;;) {
    r.source.Report(r.listener);
    const LineBatch batch = lines.Pull();
    if (batch.empty()) return true;
    std::size_t taken = run(batch);
    if (taken < batch.size()) {
      if (!one(batch[taken])) return false;
      ++taken;
    }
    lines.Consume(taken);
  }
}

// A line without a fault that holds characters that TIS-620 cannot hold,
// replaced or left out.
bool HoldsUnmappable(const Line& line) { return line.unmappable > 0 && line.fault == Fault::kNone; }

// A line that neither pass takes: one that holds such a character, with
// --unmappable=skip.
bool LeftOut(const Line& line, const Options& options) {
  return options.unmappable == Unmappable::kSkip && HoldsUnmappable(line);
}

// The counting pass: counts the lines and checks that the data database can
// hold their entries, grouping them exactly as the converting pass will, and
// tells each fault to `faults`; a line that holds a character TIS-620 cannot
// hold is left out with --unmappable=skip. Warns once when a word list taken
// as it is looks like UTF-8. False where `faults` stops it, and for a word
// list that begins with the byte order mark of UTF-16 but is not read as
// UTF-16, which it says.
bool CountLines(Reading& r, Counted& counted, Faults& faults) {
  const Options& options = r.conversion.options;
  LineReader lines = LinesOf(r.sp, r.conversion, true);
  if (const utf16::ByteOrder order = Utf16Order(lines.mark()); order != utf16::ByteOrder::kNone) {
    TellErrIfAny(r.listener, Diagnostic::Kind::kRefusal, utf16::MarkMessage(order));
    return false;
  }
  if (options.encoding == Encoding::kTis620 && lines.mark() == LineReader::Mark::kUtf8)
    WarnUtf8(r.listener, r.numbering.Line(1));
  Tally& tally = counted.tally;
  return PassLines(
      r, lines,
      [&](const LineBatch& batch) {
        if (counted.delimiters.full()) [[likely]]
          return CountRun<false>(batch, tally, counted.delimiters);
        return CountRun<true>(batch, tally, counted.delimiters);
      },
      [&](const Line& line) {
        const std::uint64_t n = tally.lines() + counted.skipped + 1;
        if (line.looks_utf8) WarnUtf8(r.listener, r.numbering.Line(n));
        if (HoldsUnmappable(line)) counted.unmappable.Add(r.numbering.Line(n), line.unmappable);
        if (LeftOut(line, options)) {
          ++counted.skipped;
          return true;
        }
        // Of a faulty line only some bytes may be known: the delimiter
        // tally takes the sound ones.
        const Fault fault = tally.Take(line);
        if (fault == Fault::kNone) {
          counted.delimiters.Add(Bytes(line.data, line.length), line.delimiter < line.length);
          return true;
        }
        return faults.Tell(fault, line, n, tally);
      });
}

// Tells that reading the word list failed, when it did; true when it did.
bool ReadFailed(const Reading& r) {
  if (!r.sp.Failed()) return false;
  TellOut(r.listener, Diagnostic::Kind::kFailure, ReadErrorText(r.source.Name(), r.sp.Error()));
  return true;
}

// Counts the word list and says what stops a conversion: a failed read,
// faults (a check lists them all), or no line at all. Once every line is
// counted, says what became of the characters that TIS-620 cannot hold,
// and warns of a delimiter that few lines hold. True when nothing stops a
// conversion.
bool CountWordList(Reading& r, bool listing, Counted& counted) {
  const Options& options = r.conversion.options;
  code_page::Sample sample;
  if (!ReadSample(r.source, r.listener, sample)) return false;
  Faults faults(r.listener, r.numbering, sample, listing, ReaderDelimiter(r.conversion), options.encoding);
  if (!CountLines(r, counted, faults)) return false;
  if (ReadFailed(r)) return false;
  WarnOfCodePage(sample, options, r.listener);
  TellErrIfAny(r.listener, Diagnostic::Kind::kWarning, counted.unmappable.Message(options.unmappable));
  TellErrIfAny(r.listener, Diagnostic::Kind::kWarning, counted.delimiters.Message(options));
  if (options.format == Format::kLines)
    TellErrIfAny(r.listener, Diagnostic::Kind::kWarning, counted.delimiters.QuotedMessage());
  // An empty dictionary would replace a good older one for nothing.
  if (counted.tally.lines() == 0 && counted.unmappable.lines() > 0 && options.unmappable == Unmappable::kSkip) {
    TellErr(r.listener, Diagnostic::Kind::kRefusal, "every line of the word list was left out: nothing to convert");
    return false;
  }
  if (counted.tally.lines() == 0) {
    TellOut(r.listener, Diagnostic::Kind::kRefusal, "The word list holds no line: nothing to convert");
    return false;
  }
  return faults.count() == 0;
}

// The figures of the lines that `tally` took.
Figures FiguresOf(const Tally& tally) {
  return {tally.lines(), tally.records(), tally.largest(), pdb::DatabaseSize(tally.records(), tally.bytes())};
}

// Lines shorter than this are copied with one move of this fixed size,
// which costs less than a move of their exact size.
constexpr std::size_t kShortLine = 64;

// Writes the entry of `line` at `out`, which has room for its bytes and
// kShortLine more, and returns its size.
[[gnu::always_inline]] inline std::size_t PutEntry(std::uint8_t* out, const Line& line) {
  if (line.length < kShortLine && line.room >= kShortLine) {
    std::memcpy(out, line.data, kShortLine);
  } else {
    std::memcpy(out, line.data, line.length);
  }
  out[line.delimiter] = 0;
  out[line.length] = 0;
  out[line.length + 1] = 0;
  // The entry was just written in memory: its size is a size of memory.
  return static_cast<std::size_t>(line.entry_size());
}

// Writes the entry of a line handed over on its own, after the record break
// that it starts, if any.
void WriteEntry(BufferedSink& dp, const Line& line, bool starts_record) {
  if (starts_record) dp.Write("\r\n", 2);
  if (line.length + kShortLine <= dp.capacity()) {
    dp.Commit(PutEntry(dp.Reserve(line.length + kShortLine), line));
    return;
  }
  // A buffer too small for one move takes the entry in pieces.
  dp.Write(line.data, line.delimiter);
  dp.Put(0);
  if (line.delimiter < line.length) dp.Write(line.data + line.delimiter + 1, line.length - line.delimiter - 1);
  dp.Put(0);
}

// Writes the entries of the lines of a run, each after the record break that
// it starts, up to one that needs more than the output room or would start a
// record past the last, and returns how many it wrote. Meanwhile the tally
// and the output position are kept in locals, and the output room is taken
// for many entries at once.
[[gnu::noinline, gnu::flatten]] std::size_t WriteRun(const LineBatch& batch, BufferedSink& dp, Tally& tally) {
  const std::size_t room = std::min<std::size_t>(dp.capacity(), 16 * 1024);
  constexpr std::size_t kMore = 2 + kShortLine;  // room for a record break and a move of fixed size
  if (room < kMore) return 0;  // every line goes on its own
  Tally t = tally;
  // The room is taken at the first line, so that a run that takes none
  // sends nothing buffered to the file.
  std::uint8_t* base = nullptr;
  std::uint8_t* out = nullptr;
  std::uint8_t* limit = nullptr;
  const std::size_t written = batch.Take([&](const Line& line) {
    if (line.length > room - kMore) return false;
    if (static_cast<std::size_t>(limit - out) < line.length + kMore) {
      dp.Commit(static_cast<std::size_t>(out - base));
      base = out = dp.Reserve(room);
      limit = base + room;
    }
    const Tally::Group group = t.Add(line.entry_size());
    if (group == Tally::Group::kPastLast) return false;
    if (group == Tally::Group::kNewRecord) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
    out += PutEntry(out, line);
    return true;
  });
  dp.Commit(static_cast<std::size_t>(out - base));
  tally = t;
  return written;
}

// The converting pass: writes the entry of every line that `lines` hands
// over but those left out, checking each against the limits as it goes.
// False at a fault.
bool ConvertLines(Reading& r, LineReader& lines, BufferedSink& dp, Tally& tally) {
  const Options& options = r.conversion.options;
  return PassLines(
      r, lines, [&](const LineBatch& batch) { return WriteRun(batch, dp, tally); },
      [&](const Line& line) {
        if (LeftOut(line, options)) return true;
        const std::uint64_t records = tally.records();
        if (tally.Take(line) != Fault::kNone) return false;
        WriteEntry(dp, line, tally.records() > records);
        return true;
      });
}

}  // namespace

bool WriteEntries(ByteSource& list, const Conversion& conversion, EntrySink& entries, Listener& listener,
                  Figures* figures, RecordLines* records) {
  const Options& options = conversion.options;
  WatchedSource source(list);
  InputFile sp(options.read_window);
  OpenWordList(sp, source, conversion);
  Numbering numbering(list, conversion);
  Reading r{sp, source, conversion, listener, numbering};
  Counted counted(conversion.delimiter);
  if (!CountWordList(r, false, counted)) return false;
  TellOut(listener, Diagnostic::Kind::kNote,
          "Total:  " + std::to_string(static_cast<unsigned long>(counted.tally.lines())) + " words");
  if (figures != nullptr) *figures = FiguresOf(counted.tally);

  source.Restart();
  LineReader lines = LinesOf(sp, conversion);
  BufferedSink* const made = entries.Create();
  if (made == nullptr) return false;
  BufferedSink& dp = *made;
  // Each record line ends with CR LF.
  dp.Expect(counted.tally.bytes() + 2 * counted.tally.records());
  Tally converted;
  if (records != nullptr) {
    if (!records->lengths) records->lengths = std::make_unique<word[]>(kMaxRecords);
    converted.KeepLengths(records->lengths.get());
  }
  const bool whole = ConvertLines(r, lines, dp, converted);
  dp.Write("\r\n", 2);
  if (ReadFailed(r)) return false;
  if (!whole || !converted.SameLines(counted.tally)) {
    TellOut(listener, Diagnostic::Kind::kFailure, "Input error: the word list changed while it was converted");
    return false;
  }
  if (records != nullptr) {
    converted.KeepLast();
    records->count = converted.records();
  }
  return true;
}

bool CheckWordList(ByteSource& list, const Conversion& conversion, Listener& listener) {
  WatchedSource source(list);
  InputFile sp(conversion.options.read_window);
  OpenWordList(sp, source, conversion);
  Numbering numbering(list, conversion);
  Reading r{sp, source, conversion, listener, numbering};
  Counted counted(conversion.delimiter);
  const bool ok = CountWordList(r, true, counted);
  const Tally& tally = counted.tally;
  if (tally.lines() == 0 || sp.Failed()) return false;
  const Figures f = FiguresOf(tally);
  const auto note = [&](std::string text) { TellOut(listener, Diagnostic::Kind::kNote, std::move(text)); };
  note("Lines: " + std::to_string(f.lines));
  note("Records: " + std::to_string(f.records));
  note("Largest record: " + std::to_string(f.largest) + " bytes");
  note("Data database: " + std::to_string(f.data_bytes) + " bytes");
  return ok;
}

}  // namespace kivrat
