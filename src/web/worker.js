// The web page's worker: converts one word list, or reads back one
// database, with kivrat's WebAssembly module (createKivrat, which make web
// puts before this script), and posts what it made back to the page. The
// module is made as soon as the worker starts, so that a worker that the
// page starts ahead of time has it ready when the work comes. The module
// reads the user's file in pieces; the databases of a conversion go to the
// page piece by piece, each a Blob that the page makes a part of a Blob of,
// and a database read back gives its text here in pieces, parts of Blobs
// too: no copy of the whole list or of a whole database is made in the
// worker. The page talks to it only through messages:
//   page -> worker  {type: 'convert', request, file}     (see convert())
//                   {type: 'inspect', file}              (see inspect())
//   worker -> page  {type: 'ready'}                      its module is made
//                   {type: 'progress', fraction}         0 to 1
//                   {type: 'part', sink, blob}           the next bytes of the
//                                                        catalog (sink 0) or the
//                                                        data database (sink 1)
//                   {type: 'result', result}
//                   {type: 'error', message}             (the module itself failed)
// Each worker does one thing: the page starts a new one every time and
// ends it to cancel.

'use strict';

const reader = new FileReaderSync();

// A piece read and copied into the module's memory is freed at once
// (kivratDiscarder, which the page puts before this script).
const discard = kivratDiscarder();

// The bytes of `file` from `offset`, at most `size`.
function piece(file, offset, size) {
  return new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, offset + size)));
}

const kPiece = 4 << 20;

// What kivrat's --encoding is for the word list `file` when the page says
// `auto`: a byte order mark of UTF-16 or UTF-8; else UTF-8 when the first
// bytes beyond ASCII are UTF-8 (a word list in TIS-620 is as good as never
// that), or when there are none; else TIS-620. Reads the file in pieces up
// to its first bytes beyond ASCII, not the whole of it: a list whose first
// characters are UTF-8 and that holds a byte that is not is refused by the
// conversion, at that line.
function encodingOf(file) {
  const head = piece(file, 0, 3);
  if (head.length >= 2 && ((head[0] === 0xff && head[1] === 0xfe) || (head[0] === 0xfe && head[1] === 0xff))) {
    return 'utf-16';
  }
  if (head.length === 3 && head[0] === 0xef && head[1] === 0xbb && head[2] === 0xbf) return 'utf-8';
  for (let at = 0; at < file.size; at += kPiece) {
    const bytes = piece(file, at, kPiece);
    let i = 0;
    while (i < bytes.length && bytes[i] < 0x80) ++i;
    if (i === bytes.length) continue;
    // The next 64 KiB from there, a character cut at their end aside.
    const next = piece(file, at + i, 1 << 16);
    try {
      new TextDecoder('utf-8', {fatal: true}).decode(next, {stream: at + i + next.length < file.size});
      return 'utf-8';
    } catch (e) {
      return 'tis-620';
    }
  }
  return 'utf-8';
}

// TIS-620 as text: ASCII as it is, the Thai letters and signs at 0xA1 to
// 0xDA and 0xDF to 0xFB; any other byte shows as U+FFFD.
function fromTis620(bytes) {
  let text = '';
  for (let at = 0; at < bytes.length; at += 8192) {
    const codes = Array.from(bytes.subarray(at, at + 8192), (b) =>
      (b < 0x80 ? b : (b >= 0xa1 && b <= 0xda) || (b >= 0xdf && b <= 0xfb) ? b - 0xa0 + 0x0e00 : 0xfffd));
    text += String.fromCharCode(...codes);
  }
  return text;
}

// The first `most` entries of the entry file's first bytes, as the viewer
// lists them: [headword, translations] each. An entry is the headword, a
// zero byte, the translations and a zero byte; a record line ends in CR LF.
function entriesOf(bytes, most) {
  const entries = [];
  let field = [];
  let start = 0;
  for (let i = 0; i < bytes.length && entries.length < most; ++i) {
    const b = bytes[i];
    if (b === 0x0d && bytes[i + 1] === 0x0a && field.length === 0 && start === i) {
      start = (++i) + 1;
    } else if (b === 0) {
      field.push(fromTis620(bytes.subarray(start, i)));
      start = i + 1;
      if (field.length === 2) {
        entries.push(field);
        field = [];
      }
    }
  }
  return entries;
}

// The decoder of the text of a word list in `encoding`; UTF-16 by its byte
// order mark, little-endian without one; the Windows code pages as the
// browser reads them.
function textDecoderOf(file, encoding) {
  if (encoding === 'utf-8') return new TextDecoder('utf-8');
  if (encoding === 'utf-16') {
    const head = piece(file, 0, 2);
    return new TextDecoder(head[0] === 0xfe && head[1] === 0xff ? 'utf-16be' : 'utf-16le');
  }
  if (encoding === 'tis-620') return {decode: (bytes) => fromTis620(bytes)};
  return new TextDecoder(encoding);
}

// The text of line `number` (from 1) of the word list, without its line
// end, at most `longest` characters; reads the file up to that line only.
function lineOf(file, encoding, number, longest = 200) {
  const decoder = textDecoderOf(file, encoding);
  let line = 1;
  let text = '';
  for (let at = 0; at < file.size; at += kPiece) {
    const part = decoder.decode(piece(file, at, kPiece), {stream: true});
    let from = 0;
    for (;;) {
      const lf = part.indexOf('\n', from);
      if (line === number) {
        text += part.slice(from, lf < 0 ? part.length : lf);
        if (lf >= 0 || text.length > longest) return cut(text, longest);
      }
      if (lf < 0) break;
      ++line;
      from = lf + 1;
    }
  }
  return cut(text, longest);
}

function cut(text, longest) {
  text = text.replace(/^\ufeff/, '').replace(/\r$/, '');
  return text.length > longest ? text.slice(0, longest) + '…' : text;
}

// The module, made once as the worker starts; the page is told when it is
// ready.
const module = createKivrat({host: {}, print() {}, printErr() {}});
module.then(() => self.postMessage({type: 'ready'}), () => {});

// The reads of the module, done by a worker of this worker's own, the
// reader, on a thread of its own: each piece that the module asks for is
// read by the reader, and the piece after it is asked for at once, so that
// the reader reads the next piece while the module works on this one. One
// piece is read ahead, never more; one read ahead in vain is freed. Where
// a worker cannot start one of its own, the pieces are read here, as they
// are asked for.
const readerScript = () => {
  const reader = new FileReaderSync();
  self.onmessage = ({data: {id, file, offset, size}}) => {
    try {
      const buffer = reader.readAsArrayBuffer(file.slice(offset, offset + size));
      self.postMessage({id, buffer}, [buffer]);
    } catch (e) {
      self.postMessage({id, error: String(e && e.message || e)});
    }
  };
};
// Set once the reader could not run (its script refused, say), which a
// worker tells by an error, now or later; readsOf() then reads here.
let readerFailed = false;
let onReaderFailed = () => {};
const readerWorker = (() => {
  try {
    const worker = new Worker(URL.createObjectURL(new Blob([`(${readerScript})();`], {type: 'text/javascript'})));
    worker.addEventListener('error', (event) => {
      event.preventDefault();
      readerFailed = true;
      onReaderFailed();
    });
    return worker;
  } catch (e) {
    return null;
  }
})();

// Why a read failed, without the browser's "Failed to execute 'readAsArrayBuffer' on ...".
const whyNot = (e) => String(e && e.message || e).replace(/^Failed to execute '[^']*' on '[^']*': /, '');

// The bytes of a piece read, given to the module and freed: their number.
function taken(buffer, into) {
  const got = buffer.byteLength;
  into(new Uint8Array(buffer));
  discard(buffer);
  return got;
}

// host.read over `files`, reading ahead through the reader; once the
// reader has failed, the reads it was asked for, and every later one, are
// read here.
function readsOf(files) {
  // A piece read here: its bytes, or why they could not be read.
  const readHere = ({f, offset, size}) => {
    try {
      return reader.readAsArrayBuffer(files[f].slice(offset, offset + size));
    } catch (e) {
      return String(e && e.message || e);
    }
  };
  const given = (bytes, into) => (typeof bytes === 'string' ? whyNot(bytes) : taken(bytes, into));
  if (!readerWorker) return (f, offset, size, into) => given(readHere({f, offset, size}), into);
  const waiting = new Map();  // a read under way, by its id: its piece and its promise's resolve
  let ids = 0;
  onReaderFailed = () => {
    for (const [id, read] of waiting) {
      waiting.delete(id);
      read.resolve(readHere(read));
    }
  };
  readerWorker.onmessage = ({data: {id, buffer, error}}) => {
    const read = waiting.get(id);
    if (!read) return;
    waiting.delete(id);
    read.resolve(buffer || error);
  };
  const ask = (f, offset, size) => {
    if (readerFailed) return {f, offset, size, bytes: Promise.resolve(readHere({f, offset, size}))};
    const id = ++ids;
    readerWorker.postMessage({id, file: files[f], offset, size});
    return {f, offset, size, bytes: new Promise((resolve) => waiting.set(id, {f, offset, size, resolve}))};
  };
  let ahead = null;
  return (f, offset, size, into) => {
    let asked = ahead;
    ahead = null;
    if (!asked || asked.f !== f || asked.offset !== offset || asked.size !== size) {
      if (asked) asked.bytes.then((b) => { if (typeof b !== 'string') discard(b); });
      asked = ask(f, offset, size);
    }
    if (offset + size < files[f].size) ahead = ask(f, offset + size, size);
    return asked.bytes.then((bytes) => given(bytes, into));
  };
}

// The module, its `host` (see src/platform/browser.h and
// src/web/kivrat_web.cpp) over `files` and what `told` takes: the sinks'
// bytes (told.take) and what the module tells.
async function kivratWith(files, told) {
  const kivrat = await module;
  kivrat.host = {size: (f) => files[f].size, read: readsOf(files), ...told};
  return kivrat;
}

// Calls the module's function `name` with the numbers `args`, which may
// wait for reads: resolves to what it returns.
const call = (kivrat, name, args) => kivrat.ccall(name, 'number', args.map(() => 'number'), args, {async: true});

// A sink's bytes posted to the page as a Blob, which copies them: the
// module reuses its buffer. A Blob costs the worker less than a copy of
// the bytes transferred to the page, which the page would then make a Blob
// of, and the renderer holds no copy of them meanwhile.
function toPage(s, bytes) {
  self.postMessage({type: 'part', sink: s, blob: new Blob([bytes])});
}

// The bytes of a text in UTF-8, zero-terminated, in the module's memory
// (which goes with the worker).
function cString(kivrat, text) {
  const size = kivrat.lengthBytesUTF8(text) + 1;
  const at = kivrat._malloc(size);
  kivrat.stringToUTF8(text, at, size);
  return at;
}

// Converts the word list `file` (a File or Blob) as the command line would:
//   request = {creator, direction ('EnTh'|'ThEn'), title, delimiter (as
//              the command line takes it: '\t' for a TAB), encoding
//              ('auto', 'tis-620', 'utf-8', 'utf-16', 'windows-874',
//              'windows-1252'), unmappable ('refuse', 'replace', 'skip'),
//              format ('lines', 'csv'), header (the first line names the
//              columns), columns ([headword's, translation's] with CSV, from
//              1; the translation's 0 for every cell after the headword's)}
// checking the fields first as the command line checks its arguments.
// onProgress(fraction) is called as it goes. Resolves to
//   {ok, encoding (the one used), entries, records, dataBytes (or null
//    unless ok), preview ([headword, translations] of the first entries),
//    catalog, data ({name} each, or null unless ok: their bytes came as
//    'part' messages),
//    heap (the bytes of the module's memory at its most),
//    field ({field: 'creator'|'type'|'delimiter'|'title', text} for a field
//    refused, or null), messages ([{kind: 'warning'|'refusal'|'failure',
//    line, byte, text, lineText (the line's text when it names one)}])}
async function convert(request, file, onProgress) {
  let encoding = request.encoding;
  if (encoding === 'auto') {
    try {
      encoding = encodingOf(file);
    } catch (e) {
      // A file that cannot be read: the conversion meets it too, and says so.
      encoding = 'tis-620';
    }
  }
  const result = {ok: false, encoding, entries: null, records: null, dataBytes: null, preview: [],
                  catalog: null, data: null, field: null, messages: []};
  const kivrat = await kivratWith([file], {
    take: toPage,
    tell: (kind, line, byte, text) => result.messages.push({kind, line, byte, text}),
    field: (field, text) => { result.field = {field, text}; },
    progress: onProgress,
    preview: (bytes) => { result.preview = entriesOf(bytes, 20); },
    figures(entries, records, dataBytes) {
      Object.assign(result, {entries, records, dataBytes});
    },
  });
  const strings = [file.name || 'wordlist.txt', request.creator, request.direction, request.title, request.delimiter]
    .map((s) => cString(kivrat, s));
  // As kivrat_convert() numbers them.
  const encodings = ['tis-620', 'utf-8', 'utf-16', 'windows-874', 'windows-1252'];
  const actions = ['refuse', 'replace', 'skip'];
  const [headword, translation] = request.columns || [1, 0];
  result.ok = await call(kivrat, 'kivrat_convert',
                         [...strings, encodings.indexOf(encoding), encoding === 'tis-620' ? 0 : actions.indexOf(request.unmappable),
                          request.format === 'csv' ? 1 : 0, request.header ? 1 : 0, headword, translation]) === 1;
  // The module's memory, which only grows: its most over the conversion.
  result.heap = kivrat.HEAPU8.length;
  for (const m of result.messages) {
    try {
      if (m.line > 0) m.lineText = lineOf(file, encoding, m.line);
    } catch (e) {
      // The line cannot be read again: the message alone.
    }
  }
  if (result.ok) {
    result.catalog = {name: `${request.title}.pdb`};
    result.data = {name: `${request.title}_${request.direction}.pdb`};
  }
  return result;
}

// Reads the database `file` back as kivrat-dump does. Resolves to
//   {ok (false when the file was refused), summary (kivrat-dump's, as
//    text), fault (why it was refused, or why it has no word list, or ''),
//    entries ([headword, translations] of the first entries), count (of
//    its entries), words ({name, blob}: kivrat-dump --words
//    --encoding=utf-8, or null)}
async function inspect(file) {
  const sinks = [[], []];
  const result = {ok: false, summary: '', fault: '', entries: [], count: 0, words: null};
  const kivrat = await kivratWith([file], {
    fault: (text) => { result.fault = text; },
    take(s, bytes) {
      // Each entry of the word list is a line that ends in CR LF.
      if (s === 1) for (let i = 0; i < bytes.length; ++i) result.count += bytes[i] === 0x0a;
      // The Blob copies the bytes, which the module reuses.
      sinks[s].push(new Blob([bytes]));
    },
    entries(bytes) {
      const lines = new TextDecoder('utf-8').decode(bytes).split('\r\n').slice(0, -1);
      result.entries = lines.slice(0, 20).map((line) => {
        const tab = line.indexOf('\t');
        return [line.slice(0, tab), line.slice(tab + 1)];
      });
    },
  });
  const name = cString(kivrat, file.name || 'database.pdb');
  const outcome = await call(kivrat, 'kivrat_inspect', [name]);
  result.ok = outcome > 0;
  result.summary = fromTis620(new Uint8Array(await new Blob(sinks[0]).arrayBuffer()));
  if (outcome === 2) {
    const words = new Blob(sinks[1], {type: 'text/plain;charset=utf-8'});
    result.words = {name: `${(file.name || 'database').replace(/\.pdb$/i, '')}.txt`, blob: words};
  }
  return result;
}

self.onmessage = (event) => {
  const {type, request, file} = event.data;
  const work = type === 'inspect' ? inspect(file) :
    convert(request, file, (fraction) => self.postMessage({type: 'progress', fraction}));
  work.then((result) => self.postMessage({type: 'result', result}))
    .catch((e) => self.postMessage({type: 'error', message: String(e && e.message || e)}));
};
