#include "platform/browser.h"

#include <emscripten.h>

#include <cstdlib>

namespace kivrat {
namespace {

// Pointers and sizes come to JavaScript as signed 32-bit numbers: `>>> 0`
// makes those of a memory past 2 GiB whole again.

EM_JS(double, kivrat_host_size, (int file), { return Module.host.size(file); });

// Reads into data[0, size) from `offset`; the number of bytes read, or -1
// with the reason in a string of malloc's that *error points to. The host
// may answer later: the module waits, and the page's worker meanwhile
// takes the messages that bring the bytes (the module is built with
// emscripten's ASYNCIFY for this import alone). Nothing runs in the module
// while it waits, so its memory stays where it is.
EM_ASYNC_JS(double, kivrat_host_read, (int file, double offset, void* data, int size, char** error), {
  const into = (bytes) => HEAPU8.set(bytes.subarray(0, size >>> 0), data >>> 0);
  const got = await Module.host.read(file, offset, size >>> 0, into);
  if (typeof got === 'number') return got;
  const text = String(got);
  const length = lengthBytesUTF8(text) + 1;
  const copy = _malloc(length);
  stringToUTF8(text, copy, length);
  HEAPU32[(error >>> 0) >>> 2] = copy;
  return -1;
});

EM_JS(void, kivrat_host_take, (int sink, const void* data, int size), {
  Module.host.take(sink, HEAPU8.subarray(data >>> 0, (data >>> 0) + (size >>> 0)));
});

}  // namespace

BrowserFile::BrowserFile(int file, std::string name)
    : file_(file), size_(static_cast<std::int64_t>(kivrat_host_size(file))), name_(std::move(name)) {}

std::int64_t BrowserFile::ReadAt(std::uint64_t offset, void* data, std::size_t size) {
  // A read of at most 1 GiB, which a 32-bit size holds.
  const std::size_t piece = size < (std::size_t{1} << 30) ? size : (std::size_t{1} << 30);
  char* error = nullptr;
  const double got = kivrat_host_read(file_, static_cast<double>(offset), data, static_cast<int>(piece), &error);
  if (got >= 0) return static_cast<std::int64_t>(got);
  error_ = error != nullptr ? error : "the file could not be read";
  std::free(error);
  return -1;
}

BrowserSink::BrowserSink(int sink, std::size_t buffer)
    : sink_(sink), memory_(std::make_unique<std::uint8_t[]>(buffer)) {
  buf_ = memory_.get();
  capacity_ = buffer;
}

void BrowserSink::Drain() {
  if (len_ > 0) kivrat_host_take(sink_, buf_, static_cast<int>(len_));
  len_ = 0;
}

}  // namespace kivrat
