// The web page's worker: converts one word list with kivrat's WebAssembly
// module (createKivrat, which make web puts before this script) and posts
// what it made back to the page. The page talks to convert() only through
// the worker's messages:
//   page -> worker  {request, file}
//   worker -> page  {type: 'progress', done, total}
//                   {type: 'result', result}      (see convert())
//                   {type: 'error', message}      (the module itself failed)
// Each worker converts once: the page starts a new one for every conversion
// and ends it to cancel.

'use strict';

// What kivrat's --encoding is for a word list of these bytes when the page
// says `auto`: a byte order mark of UTF-16 or UTF-8, then valid UTF-8 (plain
// ASCII included), else TIS-620.
function encodingOf(bytes) {
  if (bytes.length >= 2 && ((bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes[0] === 0xfe && bytes[1] === 0xff))) {
    return 'utf-16';
  }
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 'utf-8';
  const decoder = new TextDecoder('utf-8', {fatal: true});
  const block = 1 << 20;
  try {
    // In blocks, so that no string of the whole list is made.
    for (let at = 0; at < bytes.length; at += block) {
      decoder.decode(bytes.subarray(at, at + block), {stream: at + block < bytes.length});
    }
    return 'utf-8';
  } catch (e) {
    return 'tis-620';
  }
}

// The console of one stream of the program, read as it is written: each
// line that ends in LF becomes a message, the progress echo (text that a CR
// ends) is counted and dropped. Keeps at most `longest` bytes of a line.
class Console {
  constructor(name, onLine, onEcho) {
    this.name = name;
    this.onLine = onLine;
    this.onEcho = onEcho;
    this.longest = 4096;
    this.line = new Uint8Array(this.longest);
    this.size = 0;
    this.decoder = new TextDecoder('utf-8');
  }

  write(bytes) {
    for (let i = 0; i < bytes.length; ++i) {
      const b = bytes[i];
      if (b === 0x0a) {
        this.onLine(this.name, this.decoder.decode(this.line.subarray(0, this.size)));
        this.size = 0;
      } else if (b === 0x0d) {
        this.size = 0;
        this.onEcho();
      } else if (this.size < this.longest) {
        this.line[this.size++] = b;
      }
    }
  }

  end() {
    if (this.size > 0) this.onLine(this.name, this.decoder.decode(this.line.subarray(0, this.size)));
    this.size = 0;
  }
}

// Puts `console` under the file descriptor `fd` of the module's file system,
// in place of emscripten's terminal, which holds a whole line, progress echo
// and all, as an array of numbers.
function redirect(FS, fd, major, console) {
  const device = FS.makedev(major, 0);
  FS.registerDevice(device, {
    open() {},
    close() {},
    read() { return 0; },
    write(stream, buffer, offset, length) {
      console.write(new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length));
      return length;
    },
  });
  const path = '/dev/kivrat-' + console.name;
  FS.mkdev(path, device);
  FS.close(FS.streams[fd]);
  const stream = FS.open(path, 'w');
  if (stream.fd !== fd) throw new Error('the module\'s ' + console.name + ' could not be replaced');
}

// Converts the word list `file` (a File or Blob) as the command line would:
//   request = {creator, direction ('EnTh'|'ThEn'), title, delimiter (as the
//              command line takes it: '\t' for a TAB), encoding ('auto',
//              'tis-620', 'utf-8', 'utf-16'), unmappable ('refuse',
//              'replace', 'skip')}
// onProgress(done, total) is called now and then while the entries are
// written. Resolves to
//   {status (kivrat's exit status), encoding (the one used),
//    entries (kivrat's Total, or null), records (of the data database),
//    catalog, data ({name, bytes} each, or null when status is not 0),
//    messages ([{stream: 'stdout'|'stderr', text}], in the order written)}
async function convert(request, file, onProgress) {
  const list = new Uint8Array(await file.arrayBuffer());
  const encoding = request.encoding === 'auto' ? encodingOf(list) : request.encoding;
  const name = file.name || 'wordlist.txt';

  const kivrat = await createKivrat({print() {}, printErr() {}});
  const FS = kivrat.FS;
  const messages = [];
  let entries = null;
  let echoed = 0;
  let reported = 0;
  const onLine = (stream, text) => {
    const total = /^Total:\s+(\d+) words$/.exec(text);
    if (stream === 'stdout' && total) {
      entries = Number(total[1]);
    } else if (!(stream === 'stdout' && (text.trim() === '' || text === 'Finish...'))) {
      messages.push({stream, text});
    }
  };
  const onEcho = () => {
    ++echoed;
    const now = Date.now();
    if (entries !== null && now - reported >= 100) {
      reported = now;
      onProgress(echoed, entries);
    }
  };
  const out = new Console('stdout', onLine, onEcho);
  const err = new Console('stderr', onLine, () => {});
  redirect(FS, 1, 64, out);
  redirect(FS, 2, 65, err);

  FS.mkdir('/conversion');
  FS.chdir('/conversion');
  FS.writeFile(name, list);
  const args = ['--encoding=' + encoding];
  if (encoding !== 'tis-620') args.push('--unmappable=' + request.unmappable);
  args.push('--', name, request.creator, request.direction, request.title, request.delimiter);
  const status = kivrat.callMain(args);
  out.end();
  err.end();
  if (entries !== null) onProgress(echoed, entries);

  const result = {status, encoding, entries, records: null, catalog: null, data: null, messages};
  if (status === 0) {
    const read = (fileName) => ({name: fileName, bytes: FS.readFile(fileName)});
    result.catalog = read(request.title + '.pdb');
    result.data = read(request.title + '_' + request.direction + '.pdb');
    // The number of records, in the database header's last field.
    const header = result.data.bytes;
    result.records = (header[76] << 8) | header[77];
  }
  return result;
}

self.onmessage = (event) => {
  const {request, file} = event.data;
  convert(request, file, (done, total) => self.postMessage({type: 'progress', done, total}))
    .then((result) => {
      const transfer = [result.catalog, result.data].filter(Boolean).map((f) => f.bytes.buffer);
      self.postMessage({type: 'result', result}, transfer);
    })
    .catch((e) => self.postMessage({type: 'error', message: String(e && e.message || e)}));
};
