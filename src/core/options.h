// What a conversion is given beside its five arguments, handed down to every
// step: how the word list is encoded and what becomes of the characters that
// TIS-620 cannot hold, whether to echo, and the sizes of the buffers. The
// sizes are parameters so that the tests and the fuzzer can make them
// small, and cross windows and buffer hand-overs with a few bytes; a real
// run takes the defaults. No size changes a byte written or printed.
#pragma once

#include <cstddef>

#include "core/replacement.h"

namespace kivrat {

enum class Encoding {
  kTis620,  // the word list's bytes are stored as they are
  kUtf8,    // the word list is UTF-8 and is stored as TIS-620
  kUtf16,   // the word list is UTF-16 and is stored as TIS-620; the title is UTF-8 as with kUtf8
  kWindows874,   // the word list is in Windows code page 874 and is stored as TIS-620, as with kUtf16
  kWindows1252,  // the word list is in Windows code page 1252 and is stored as TIS-620, as with kUtf16
};

// Whether a word list in `encoding` is read as the UTF-8 that a transcoder
// makes of it: UTF-16 and the code pages.
constexpr bool IsTranscoded(Encoding encoding) {
  return encoding == Encoding::kUtf16 || encoding == Encoding::kWindows874 || encoding == Encoding::kWindows1252;
}

// The encoding's name in messages: "UTF-8", "UTF-16", "windows-874"...
constexpr const char* EncodingName(Encoding encoding) {
  switch (encoding) {
    case Encoding::kTis620:
      return "TIS-620";
    case Encoding::kUtf8:
      return "UTF-8";
    case Encoding::kUtf16:
      return "UTF-16";
    case Encoding::kWindows874:
      return "windows-874";
    case Encoding::kWindows1252:
      return "windows-1252";
  }
  return "";
}

// How the lines of the word list hold an entry.
enum class Format {
  kLines,  // the headword, the delimiter, the translations: the delimiter's first place splits them
  kCsv,    // cells as spreadsheets write CSV (RFC 4180), the delimiter between them
};

// Bytes read or buffered at a time unless a test asks for fewer: those of
// the platform's files (kDefaultReadSize, OutputFile::kDefaultBufferSize).
inline constexpr std::size_t kDefaultBufferBytes = 1024 * 1024;

struct Options {
  Encoding encoding = Encoding::kTis620;
  Format format = Format::kLines;
  // --header: the first line names the columns and is no entry.
  bool header = false;
  // --columns=H,T: with kCsv, the column of the headword and that of the
  // translation, from 1; translation_column 0 takes every cell after the
  // headword's that is not empty, joined by "; ".
  unsigned headword_column = 1;
  unsigned translation_column = 0;
  // What becomes of a character that TIS-620 cannot hold, with kUtf8 and
  // kUtf16; always kRefuse with kTis620.
  Unmappable unmappable = Unmappable::kRefuse;
  // The word list is taken byte for byte on purpose (--encoding=tis-620
  // given): bytes that TIS-620 lacks are not warned of.
  bool bytes_on_purpose = false;
  // No progress echo.
  bool quiet = false;
  // The progress echo's headwords in UTF-8, for a terminal that shows it.
  bool echo_utf8 = false;
  // Bytes of a file read at a time.
  std::size_t read_window = kDefaultBufferBytes;
  // Bytes an output file buffers before they go to the system (twice: one
  // buffer fills while the other is written).
  std::size_t write_buffer = kDefaultBufferBytes;
};

}  // namespace kivrat
