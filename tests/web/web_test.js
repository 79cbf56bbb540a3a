// The web page of build/web in a real headless Chromium, and a few of its
// tests in a headless Firefox too, driven by puppeteer-core: each word list is converted by the page, served from a
// small HTTP server on 127.0.0.1 and opened from file://, and every download
// must be byte for byte what the native kivrat makes of the same list and
// arguments; refusals and warnings must be the native run's messages. A
// screenshot of each state, at a desktop's and a phone's width, goes to the
// screenshot folder, for people to look at. The page shows a message as
// the command line says it, without "kivrat: ", and never the usage text.
//
//   node --test web_test.js     with, in the environment:
//     KIVRAT_WEB          the folder that make web fills (build/web)
//     KIVRAT_NATIVE       the native kivrat (build/release/kivrat), with kivrat-dump beside it
//     KIVRAT_WEB_MODULES  the node_modules folder that holds puppeteer-core
//     KIVRAT_SCREENSHOTS  where the screenshots go
//     CHROMIUM            the browser (else chromium on the PATH, else /usr/bin/chromium)
//     FIREFOX             Firefox, for a few of the tests (else firefox-esr on the
//                         PATH, else /usr/bin/firefox-esr; they are skipped without it)
'use strict';

const assert = require('node:assert/strict');
const {after, before, describe, it} = require('node:test');
const {execFileSync, spawnSync} = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const {pathToFileURL} = require('node:url');

const need = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return path.resolve(value);
};
const web = need('KIVRAT_WEB');
const native = need('KIVRAT_NATIVE');
const nativeDump = path.join(path.dirname(native), 'kivrat-dump');
const shots = need('KIVRAT_SCREENSHOTS');
const puppeteer = require(require.resolve('puppeteer-core', {paths: [need('KIVRAT_WEB_MODULES')]}));
const examples = path.join(__dirname, '..', '..', 'examples');

// The program `name` in a folder of PATH, or null.
function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) {
      // not in this folder
    }
  }
  return null;
}

const chromium = () => process.env.CHROMIUM || onPath('chromium') || '/usr/bin/chromium';

const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivrat-web-'));
fs.mkdirSync(shots, {recursive: true});

// Writes `bytes` as a word list named `name` in a folder of its own.
let lists = 0;
function list(name, bytes) {
  const dir = path.join(temp, `list-${++lists}`);
  fs.mkdirSync(dir);
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// What the page shows of a console: each line that ends in LF, without the
// progress echo (text that ends in CR), the Total line, Finish..., empty
// lines, the usage text and the "kivrat: " of standard error.
function consoleLines(bytes, stdout) {
  const lines = bytes.toString('utf8').split('\n').slice(0, -1).map((line) => line.replace(/^[^]*\r/, ''));
  const usage = lines.findIndex((line) => /^Kivrat v\. /.test(line));
  return (usage < 0 ? lines : lines.slice(0, usage)).map((line) => line.replace(/^kivrat: /, ''))
    .filter((line) => !(stdout && (line.trim() === '' || line === 'Finish...' || /^Total:\s+\d+ words$/.test(line))));
}

// The native kivrat run on a copy of `file` in a fresh folder with `args`
// (options, then creator, type, title and delimiter): its status, messages
// and the two databases.
let runs = 0;
function nativeRun(file, options, args) {
  const dir = path.join(temp, `native-${++runs}`);
  fs.mkdirSync(dir);
  const name = path.basename(file);
  fs.copyFileSync(file, path.join(dir, name));
  const run = spawnSync(native, [...options, '--', name, ...args], {cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30});
  const [, type, title] = args;
  const read = (f) => (fs.existsSync(path.join(dir, f)) ? fs.readFileSync(path.join(dir, f)) : null);
  return {
    status: run.status,
    stdout: consoleLines(run.stdout, true),
    stderr: consoleLines(run.stderr, false),
    files: {[`${title}.pdb`]: read(`${title}.pdb`), [`${title}_${type}.pdb`]: read(`${title}_${type}.pdb`)},
  };
}

// About 30 MB of entries, 530,000 lines; made once.
let large = null;
function largeList() {
  if (!large) {
    const lines = [];
    for (let i = 0; i < 530000; ++i) lines.push(`headword${i}/translation number ${i} of a large list`);
    large = list('large.txt', lines.join('\n') + '\n');
  }
  return large;
}

// What the status line says of a native run's data database: the number of
// records in its header.
function recordsOf(run, type, title) {
  const n = run.files[`${title}_${type}.pdb`].readUInt16BE(76);
  return new RegExp(` in ${n.toLocaleString('en')} records? \\(`);
}

// The bundled sample in UTF-16, little-endian with its byte order mark.
const sampleUtf8 = fs.readFileSync(path.join(examples, 'sample-utf8.txt'));
const sampleUtf16 = Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(sampleUtf8.toString('utf8'), 'utf16le')]);

// A spreadsheet's CSV, as LibreOffice saves it: a header line, cells in
// quotes that hold the separator, doubled quotes and a line break, an
// empty cell at the end of a line; in UTF-8 with commas, and as "Unicode
// Text" (UTF-16 with its byte order mark, cells between TABs). Beside it
// the same entries as a word list of lines with a TAB, written by hand:
// the translation is every later cell that is not empty, joined by "; ",
// and a line break in a cell is "; " too.
const spreadsheet = (sep) => [
  ['Word', 'Meaning', 'Note'],
  ['apple', '"a fruit, red or green"', ''],
  ['"say ""hi"""', 'greet', 'informal'],
  ['bank', '"the side\r\nof a river"', ''],
  ['"cat, the animal"', 'แมว', ''],
].map((cells) => cells.join(sep) + '\r\n').join('');
const fruitCsv = list('fruit.csv', spreadsheet(','));
const fruitUnicode = list('fruit.txt', Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(spreadsheet('\t'), 'utf16le')]));
const fruitLines = list('fruit.txt', 'apple\ta fruit, red or green\r\nsay "hi"\tgreet; informal\r\n' +
                        'bank\tthe side; of a river\r\ncat, the animal\tแมว\r\n');
const fruitPreview = [['apple', 'a fruit, red or green'], ['say "hi"', 'greet; informal'],
                      ['bank', 'the side; of a river'], ['cat, the animal', 'แมว']];

// Each conversion: the list, the page's fields (those not given keep their
// defaults, or take what the page suggests for the file: `suggested`), the
// native run's options and arguments, and what the page must end in.
const cases = [
  {name: 'sample in TIS-620', file: path.join(examples, 'sample.txt'),
   fields: {title: 'Sample', delimiter: '/'}, native: [[], ['Your', 'EnTh', 'Sample', '/']],
   state: 'done', status: /^Done: 326 entries in 1 record \(read as TIS-620\)\.$/},
  {name: 'sample in TIS-620, read without a reader worker that cannot run', file: path.join(examples, 'sample.txt'),
   fields: {title: 'Sample', delimiter: '/'}, native: [[], ['Your', 'EnTh', 'Sample', '/']], readerFails: true,
   state: 'done', status: /^Done: 326 entries in 1 record \(read as TIS-620\)\.$/},
  {name: 'sample in UTF-8, encoding auto', file: path.join(examples, 'sample-utf8.txt'),
   fields: {title: 'Sample', delimiter: '/'}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Sample', '/']],
   state: 'done', status: /^Done: 326 entries in 1 record \(read as UTF-8\)\.$/, same: 'sample in TIS-620'},
  {name: 'sample in UTF-8, encoding utf-8', file: path.join(examples, 'sample-utf8.txt'),
   fields: {title: 'Sample', delimiter: '/', encoding: 'utf-8'},
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Sample', '/']], state: 'done', same: 'sample in TIS-620'},
  {name: 'Thai to English', file: path.join(examples, 'sample.txt'),
   fields: {title: 'Sample', delimiter: '/', direction: 'ThEn', creator: 'Kvrt'},
   native: [[], ['Kvrt', 'ThEn', 'Sample', '/']], state: 'done'},
  {name: 'sample in UTF-16', file: list('sample-utf16.txt', sampleUtf16),
   fields: {title: 'Sample', delimiter: '/'}, native: [['--encoding=utf-16'], ['Your', 'EnTh', 'Sample', '/']],
   state: 'done', status: /\(read as UTF-16\)\.$/, same: 'sample in TIS-620'},
  {name: 'TAB, the default delimiter, and the title from the file name',
   file: list('tab-words.txt', 'bank\tthe side of a river\r\ncat\ta small animal\r\n'),
   fields: {}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'tab-words', '\\t']], state: 'done',
   status: /^Done: 2 entries in 1 record /},
  {name: 'a character TIS-620 cannot hold, refused',
   file: list('cafe.txt', 'bank/ธนาคาร\ncafé/ร้านกาแฟ\n'), fields: {title: 'Cafe', delimiter: '/'},
   native: [['--encoding=utf-8', '--unmappable=refuse'], ['Your', 'EnTh', 'Cafe', '/']], state: 'failed',
   message: /^line 2, byte 4: U\+00E9, which TIS-620 cannot hold$/, line: 'café/ร้านกาแฟ'},
  {name: 'a character TIS-620 cannot hold, replaced',
   file: list('cafe.txt', 'bank/ธนาคาร\ncafé/ร้านกาแฟ\n'), fields: {title: 'Cafe', delimiter: '/', unmappable: 'replace'},
   native: [['--encoding=utf-8', '--unmappable=replace'], ['Your', 'EnTh', 'Cafe', '/']], state: 'done',
   message: /^1 character that TIS-620 cannot hold was replaced, on line 2$/},
  {name: 'a line too long', file: list('long.txt', `cat/chat\r\n${'a'.repeat(40000)}/b\r\n`),
   fields: {title: 'Long', delimiter: '/'}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Long', '/']],
   state: 'failed', message: /^Line 2 has 40002 bytes, more than the 32765 a line may hold$/,
   line: `${'a'.repeat(200)}…`},
  {name: 'a Thai title, stored as TIS-620', file: path.join(examples, 'sample-utf8.txt'),
   fields: {title: 'พจนานุกรม', delimiter: '/'}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'พจนานุกรม', '/']],
   state: 'done'},
  {name: 'a Thai delimiter in a UTF-8 word list', file: list('thai-delimiter.txt', 'bank๏ธนาคาร\ncat๏แมว/เหมียว\n'),
   fields: {title: 'Thai', delimiter: '๏', encoding: 'utf-8'},
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Thai', '๏']], state: 'done', status: /^Done: 2 entries in 1 record /,
   preview: [['bank', 'ธนาคาร'], ['cat', 'แมว/เหมียว']]},
  {name: 'encoding auto: UTF-8 whose first Thai comes after 5 MB of ASCII',
   file: list('late-thai.txt', Buffer.concat([Buffer.from('word/meaning\n'.repeat(400000)), Buffer.from('bank/ธนาคาร\n')])),
   fields: {title: 'Late', delimiter: '/'}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Late', '/']],
   state: 'done', status: /\(read as UTF-8\)\.$/},
  {name: 'encoding auto: UTF-8 at first, then a byte that is not',
   file: list('stray.txt', Buffer.concat([Buffer.from('bank/ธนาคาร\n' + 'word/meaning\n'.repeat(6000)),
                                          Buffer.from([0x64, 0x2f, 0xb9, 0x0a])])),
   fields: {title: 'Stray', delimiter: '/'}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Stray', '/']],
   state: 'failed', line: 'd/\ufffd'},
  {name: 'sample in Windows-874', file: path.join(examples, 'sample.txt'),
   fields: {title: 'Sample', delimiter: '/', encoding: 'windows-874'},
   native: [['--encoding=cp874'], ['Your', 'EnTh', 'Sample', '/']], state: 'done', same: 'sample in TIS-620'},
  {name: 'Windows-1252, a character TIS-620 cannot hold replaced',
   file: list('cafe-1252.txt', Buffer.from('bank/money\ncaf\xe9/coffee\n', 'latin1')),
   fields: {title: 'Cafe', delimiter: '/', encoding: 'windows-1252', unmappable: 'replace'},
   native: [['--encoding=windows-1252', '--unmappable=replace'], ['Your', 'EnTh', 'Cafe', '/']], state: 'done',
   message: /replaced, on line 2$/},
  {name: 'a title that ends in .pdb, warned of', file: path.join(examples, 'sample.txt'),
   fields: {title: 'Sample.pdb', delimiter: '/'}, native: [[], ['Your', 'EnTh', 'Sample.pdb', '/']], state: 'done',
   message: /^warning: the title ends in \.pdb/},
  {name: 'a delimiter of two characters, warned of: its first splits a line', file: path.join(examples, 'sample.txt'),
   fields: {title: 'Sample', delimiter: '//'}, native: [[], ['Your', 'EnTh', 'Sample', '//']], state: 'done',
   message: /^warning: the delimiter "\/\/" has 2 characters; only the first, "\/", splits a line$/},
  {name: 'a Thai title on a TIS-620 word list, stored as TIS-620', file: path.join(examples, 'sample.txt'),
   fields: {title: 'พจนานุกรม', delimiter: '/', encoding: 'tis-620'},
   // The command line's system code page is not TIS-620: the same title on the UTF-8 sample.
   nativeFile: path.join(examples, 'sample-utf8.txt'),
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'พจนานุกรม', '/']], state: 'done', same: 'a Thai title, stored as TIS-620'},
  {name: 'the entries of a spreadsheet, as lines with a TAB', file: fruitLines, fields: {},
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'fruit', '\\t']], state: 'done', status: /^Done: 4 entries /,
   preview: fruitPreview},
  {name: 'a spreadsheet\'s CSV in UTF-8 with a header line', file: fruitCsv, fields: {header: true},
   suggested: {format: 'csv', delimiter: ','},
   native: [['--encoding=utf-8', '--format=csv', '--header'], ['Your', 'EnTh', 'fruit', ',']], state: 'done',
   status: /^Done: 4 entries in 1 record \(read as UTF-8\)\.$/, preview: fruitPreview,
   same: 'the entries of a spreadsheet, as lines with a TAB'},
  {name: 'a spreadsheet\'s Unicode Text: UTF-16, TABs, a header line', file: fruitUnicode, fields: {header: true},
   suggested: {format: 'csv', delimiter: '\\t'},
   native: [['--encoding=utf-16', '--format=csv', '--header'], ['Your', 'EnTh', 'fruit', '\\t']], state: 'done',
   status: /\(read as UTF-16\)\.$/, preview: fruitPreview, same: 'the entries of a spreadsheet, as lines with a TAB'},
  {name: 'a spreadsheet\'s CSV, the headword in column 2', file: fruitCsv, fields: {header: true, columns: '2,1'},
   native: [['--encoding=utf-8', '--format=csv', '--header', '--columns=2,1'], ['Your', 'EnTh', 'fruit', ',']],
   state: 'done', preview: [['a fruit, red or green', 'apple'], ['greet', 'say "hi"']]},
  {name: 'a spreadsheet\'s CSV read as lines, warned of', file: fruitCsv, fields: {format: 'lines'},
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'fruit', ',']], state: 'done',
   message: /begins? with a quoted cell that holds the delimiter, as CSV does: give --format=csv$/, hint: true},
  {name: 'the sample, previewed in Thai', file: path.join(examples, 'sample-utf8.txt'),
   fields: {title: 'Sample', delimiter: '/'}, native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Sample', '/']],
   state: 'done', preview: [['able', 'สามารถ'], ['about', 'เกี่ยวกับ/ประมาณ'], ['above', 'เหนือ/ข้างบน']]},
];

// Faults of a field: a message on the field, the command line's own where
// it has the same fault (its run's `native` options and arguments), and no
// conversion: the converter checks those fields before it reads a word, the
// page itself the others, before any worker starts.
const fieldFaults = [
  {name: 'a creator of 3 letters', fields: {creator: 'Abc', title: 'Sample', delimiter: '/'}, field: 'creator',
   message: /creator must be exactly 4/, native: [[], ['Abc', 'EnTh', 'Sample', '/']]},
  {name: 'an empty title', fields: {title: '', delimiter: '/'}, field: 'title', message: /title/,
   native: [[], ['Your', 'EnTh', '', '/']]},
  {name: 'a title kivrat refuses', fields: {title: 'a:b', delimiter: '/'}, field: 'title', message: /^Title error: /,
   native: [[], ['Your', 'EnTh', 'a:b', '/']]},
  {name: 'a title too long', fields: {title: 'a'.repeat(27), delimiter: '/'}, field: 'title', message: /^Title error: /,
   native: [[], ['Your', 'EnTh', 'a'.repeat(27), '/']]},
  {name: 'a delimiter TIS-620 cannot hold', file: path.join(examples, 'sample-utf8.txt'),
   fields: {title: 'Sample', delimiter: 'é', encoding: 'utf-8'}, field: 'delimiter', message: /TIS-620/,
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'Sample', 'é']]},
  {name: 'a title TIS-620 cannot hold', file: path.join(examples, 'sample-utf8.txt'),
   fields: {title: 'café', delimiter: '/', encoding: 'utf-8'}, field: 'title', message: /U\+00E9/,
   native: [['--encoding=utf-8'], ['Your', 'EnTh', 'café', '/']]},
  // Columns for CSV that are not two column numbers (the command line
  // refuses them too, in its own words).
  ...[['the same column twice', '2,2'], ['a column 0', '0,1'], ['one column', '2'], ['columns in words', 'a,b'],
      ['a column past 2^31 - 1', '1,2147483648']].map(([name, columns]) => (
    {name: `${name} for CSV`, fields: {title: 'Sample', delimiter: ',', format: 'csv', columns}, field: 'columns',
     message: new RegExp(`^the columns must be two different whole numbers from 1, .*such as 2,1: "${columns}"$`)})),
];

// Databases to read back: made by the native kivrat, or not databases at all.
let madeDatabases = null;
function database(name) {
  if (!madeDatabases) {
    madeDatabases = path.join(temp, 'databases');
    fs.mkdirSync(madeDatabases);
    fs.copyFileSync(path.join(examples, 'sample-utf8.txt'), path.join(madeDatabases, 'sample-utf8.txt'));
    const run = spawnSync(native, ['-q', '--encoding=utf-8', 'sample-utf8.txt', 'Your', 'EnTh', 'Sample', '/'],
                          {cwd: madeDatabases});
    assert.equal(run.status, 0);
  }
  return path.join(madeDatabases, name);
}
const databases = [
  {name: 'a data database', file: () => database('Sample_EnTh.pdb'), state: 'done', status: /326 entries/,
   words: 'Sample_EnTh.txt', entries: [['able', 'สามารถ'], ['about', 'เกี่ยวกับ/ประมาณ']]},
  {name: 'a catalog database', file: () => database('Sample.pdb'), state: 'done',
   status: /^Summarized, with no word list: Sample\.pdb: not a data database: its type is Dict$/},
  {name: 'a word list, which is no database', file: () => path.join(examples, 'sample.txt'), state: 'failed',
   status: /^Not read: sample\.txt: /},
];

// The browsers, by name: chromium for every test, firefox for some.
const browsers = {};
let server;
const origins = {};

before(async () => {
  server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(web, path.normalize(name));
    if (!file.startsWith(web + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const type = file.endsWith('.html') ? 'text/html; charset=utf-8' : 'text/javascript; charset=utf-8';
    res.writeHead(200, {'Content-Type': type}).end(fs.readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origins.http = `http://127.0.0.1:${server.address().port}/index.html`;
  origins.file = pathToFileURL(path.join(web, 'index.html')).href;

  const home = path.join(temp, 'home');
  fs.mkdirSync(home);
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browsers.chromium = await puppeteer.launch({
    executablePath: chromium(), headless: true, args, userDataDir: path.join(temp, 'profile'),
    // The browser's caches and its certificate store stay in the temporary folder.
    env: {...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config')},
  });
});

after(async () => {
  if (browsers.chromium) await browsers.chromium.close();
  if (server) server.close();
  fs.rmSync(temp, {recursive: true, force: true});
});

const desktop = {width: 1100, height: 900};
// A phone's width; isMobile would reload the page.
const phone = {width: 390, height: 844};

// A fresh page at `origin` whose workers are counted (those started, those
// given work and those ended), and whose results are
// held back while window.holdResults is set (so that a conversion is still
// running, for the page, whenever the test says so). With `readerFails`,
// a worker that the converter starts fails as one whose script cannot load
// does, by an error once it is given work.
async function open(origin, name = 'chromium', readerFails = false) {
  const page = await browsers[name].newPage();
  await page.setViewport(desktop);
  await page.evaluateOnNewDocument((readerFails) => {
    if (readerFails) {
      const failing = `self.Worker = class extends EventTarget {
        postMessage() { setTimeout(() => this.dispatchEvent(new Event('error', {cancelable: true})), 0); }
        terminate() {}
      };\n`;
      const RealBlob = window.Blob;
      window.Blob = class extends RealBlob {
        constructor(parts, options) {
          super(options && options.type === 'text/javascript' ? [failing, ...parts] : parts, options);
        }
      };
    }
    window.workersStarted = 0;
    window.workersGiven = 0;
    window.workersEnded = 0;
    window.progressFractions = [];
    window.holdResults = false;
    const Real = window.Worker;
    window.Worker = class extends Real {
      constructor(...args) {
        super(...args);
        ++window.workersStarted;
      }
      set onmessage(handler) {
        super.onmessage = (e) => {
          if (e.data.type === 'progress') window.progressFractions.push(e.data.fraction);
          if (!(window.holdResults && e.data.type === 'result')) handler(e);
        };
      }
      postMessage(...args) {
        ++window.workersGiven;
        super.postMessage(...args);
      }
      terminate() {
        ++window.workersEnded;
        super.terminate();
      }
    };
  }, readerFails);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('requestfailed', (r) => errors.push(`request failed: ${r.url()}`));
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith('http://127.0.0.1') && !url.startsWith('file:') && !url.startsWith('blob:') && !url.startsWith('data:')) {
      errors.push(`network request: ${url}`);
    }
  });
  await page.goto(origin, {waitUntil: 'load'});
  return {page, errors};
}

async function fill(page, file, fields) {
  if (file) await (await page.$('#wordlist')).uploadFile(file);
  for (const [id, value] of Object.entries(fields)) {
    const handle = await page.$(`#${id}`);
    if ((await handle.evaluate((el) => el.tagName)) === 'SELECT') {
      await page.select(`#${id}`, value);
    } else if ((await handle.evaluate((el) => el.type)) === 'checkbox') {
      await handle.evaluate((el, v) => { el.checked = v; }, value);
    } else {
      await handle.evaluate((el, v) => { el.value = v; }, value);
    }
  }
}

// Waits until `predicate` holds in the page, looked at every 20 ms (not at
// each frame, which a browser may hold back in a page it does not show).
const until = (page, predicate) => page.waitForFunction(predicate, {polling: 20, timeout: 120000});

const ended = (page) => until(
  page, () => ['done', 'failed', 'invalid', 'cancelled'].includes(document.querySelector('#result').dataset.state));

// What the page shows once the conversion ended: the state, the status line,
// the messages and each download's name and bytes.
async function shown(page) {
  return page.evaluate(async () => {
    const base64 = (blob) => new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result.replace(/^[^,]*,/, ''));
      reader.readAsDataURL(blob);
    });
    const downloads = {};
    for (const a of document.querySelectorAll('#result a[download]')) {
      downloads[a.download] = await base64(await (await fetch(a.href)).blob());
    }
    return {
      state: document.querySelector('#result').dataset.state,
      status: document.querySelector('#status').textContent,
      messages: [...document.querySelectorAll('#messages li .text')].map((el) => el.textContent),
      hints: document.querySelectorAll('#messages li.hint').length,
      lines: [...document.querySelectorAll('#messages li q')].map((el) => el.textContent),
      preview: [...document.querySelectorAll('#preview tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
      previewShown: !document.querySelector('#preview').hidden,
      figures: document.querySelector('#figures').textContent,
      downloads,
      workersStarted: window.workersStarted,
      workersGiven: window.workersGiven,
      progressMessages: window.progressFractions.length,
    };
  });
}

// A screenshot of a state of the page served over HTTP; Firefox's named so.
async function shot(page, browserName, key, name) {
  if (key === 'http') await screenshot(page, browserName === 'chromium' ? name : `${browserName} ${name}`);
}

async function screenshot(page, name) {
  const file = name.replace(/[^a-z0-9]+/gi, '-').toLowerCase();
  await page.screenshot({path: path.join(shots, `${file}-desktop.png`), fullPage: true});
  await page.setViewport(phone);
  await page.screenshot({path: path.join(shots, `${file}-phone.png`), fullPage: true});
  await page.setViewport(desktop);
}

// Each conversion of `c` in the browser `name` at the origin `key`,
// against the native run; what it made goes to `made`, by the case's name.
async function convertsAsNative(c, key, made, name) {
  const {page, errors} = await open(origins[key], name, c.readerFails);
  await fill(page, c.file, c.fields);
  if (c.suggested) {
    await until(page, () => document.querySelector('#format-suggested').textContent !== '');
    assert.deepEqual(await page.evaluate(() => ({format: document.querySelector('#format').value,
                                                delimiter: document.querySelector('#delimiter').value})),
                     c.suggested);
  }
  await page.click('#convert');
  await ended(page);
  const got = await shown(page);
  await shot(page, name, key, c.name);
  if (c.hint) {
    // The page's own way to CSV, beside the warning.
    await page.click('#messages li.hint button');
    assert.deepEqual(await page.evaluate(() => [document.querySelector('#format').value,
                                                document.querySelector('#columns').disabled]), ['csv', false]);
  }
  await page.close();

  const want = nativeRun(c.nativeFile || c.file, ...c.native);
  assert.equal(got.state, c.state, got.messages.join('\n'));
  assert.equal(want.status === 0 ? 'done' : 'failed', c.state, 'the native run');
  if (c.status) assert.match(got.status, c.status);
  // The messages are the native run's, standard output's and standard error's.
  const messages = [...want.stdout, ...want.stderr];
  assert.deepEqual([...got.messages].sort(), messages.sort());
  if (c.message) assert.ok(got.messages.some((m) => c.message.test(m)), got.messages.join('\n'));
  for (const m of got.messages) assert.doesNotMatch(m, /^kivrat: |Usage:/);
  if (c.line) assert.deepEqual(got.lines, [c.line]);
  assert.equal(got.hints, c.hint ? 1 : 0);
  if (c.preview) {
    assert.ok(got.previewShown);
    assert.deepEqual(got.preview.slice(0, c.preview.length), c.preview);
  }
  if (c.state === 'done') {
    assert.deepEqual(Object.keys(got.downloads).sort(), Object.keys(want.files).sort());
    for (const [name, bytes] of Object.entries(want.files)) {
      assert.ok(bytes, `the native run made ${name}`);
      assert.ok(Buffer.from(got.downloads[name], 'base64').equals(bytes), `${name} differs from the native one`);
    }
    assert.match(got.status, recordsOf(want, c.native[1][1], c.native[1][2]));
    const data = want.files[`${c.native[1][2]}_${c.native[1][1]}.pdb`];
    assert.match(got.figures, new RegExp(`Database size${data.length.toLocaleString('en')} bytes`));
    made[c.name] = got.downloads;
    if (c.same) assert.deepEqual(got.downloads, made[c.same]);
  } else {
    assert.deepEqual(got.downloads, {});
  }
  assert.deepEqual(errors, []);
}

// Each fault of a field `f`.
async function refusesField(f, key, name) {
  const {page, errors} = await open(origins[key], name);
  const file = f.file || path.join(examples, 'sample.txt');
  await fill(page, file, f.fields);
  await page.click('#convert');
  await ended(page);
  const got = await shown(page);
  const onField = await page.$eval(`#${f.field}`, (el) => [el.getAttribute('aria-invalid'),
    document.getElementById(`${el.id}-fault`).textContent, document.activeElement === el]);
  await shot(page, name, key, f.name);
  await page.close();
  assert.equal(got.state, 'invalid');
  assert.equal(got.messages.length, 1);
  assert.match(got.messages[0], f.message);
  assert.doesNotMatch(got.messages[0], /^kivrat: |Usage:/);
  assert.deepEqual(onField, ['true', got.messages[0], true]);
  if (f.native) {
    const want = nativeRun(file, ...f.native);
    assert.equal(want.status, 2, 'the native run refuses it too');
    assert.deepEqual(got.messages, [...want.stdout, ...want.stderr]);
  }
  assert.equal(got.workersGiven, f.native ? 1 : 0);
  assert.equal(got.progressMessages, 0);
  assert.deepEqual(errors, []);
}

// Each database `d` read back.
async function readsBack(d, key, name) {
  const file = d.file();
  const {page, errors} = await open(origins[key], name);
  await (await page.$('#database')).uploadFile(file);
  await until(page, () => ['done', 'failed'].includes(document.querySelector('#inspect').dataset.state));
  const got = await page.evaluate(async () => {
    const a = document.querySelector('#inspect a[download]');
    const bytes = a ? new Uint8Array(await (await fetch(a.href)).arrayBuffer()) : null;
    return {
      state: document.querySelector('#inspect').dataset.state,
      status: document.querySelector('#inspect-status').textContent,
      summary: document.querySelector('#summary').hidden ? null : document.querySelector('#summary').textContent,
      entries: [...document.querySelectorAll('#inspect-entries tbody tr')].map((tr) => [...tr.cells].map((td) => td.textContent)),
      download: a ? {name: a.download, bytes: [...bytes]} : null,
    };
  });
  await shot(page, name, key, `database ${d.name}`);
  await page.close();
  // Named as the page names it, by the file's name.
  const cwd = path.dirname(file);
  const summary = spawnSync(nativeDump, [path.basename(file)], {cwd, encoding: 'latin1'});
  const words = spawnSync(nativeDump, ['--words', '--encoding=utf-8', path.basename(file)], {cwd});
  assert.equal(got.state, d.state, got.status);
  if (d.state === 'failed') {
    assert.equal(summary.status, 1);
    assert.match(got.status, d.status);
    assert.ok(got.status.endsWith(summary.stderr.trim().replace(/^kivrat-dump: /, '')), got.status);
    assert.equal(got.download, null);
  } else {
    // The summary as kivrat-dump prints it, its names read as TIS-620.
    assert.equal(got.summary.replace(/[^\x00-\x7f]/g, '?'), summary.stdout.replace(/[^\x00-\x7f]/g, '?'));
    assert.match(got.status, d.status);
    if (d.words) {
      assert.equal(words.status, 0);
      assert.equal(got.download.name, d.words);
      assert.ok(Buffer.from(got.download.bytes).equals(words.stdout), 'the word list differs from kivrat-dump\'s');
      assert.deepEqual(got.entries.slice(0, d.entries.length), d.entries);
    } else {
      assert.equal(got.download, null);
    }
  }
  assert.deepEqual(errors, []);
}

for (const [where, key] of [['served over HTTP', 'http'], ['opened from a file', 'file']]) {
  describe(`the page ${where}`, () => {
    const made = {};

    it('shows its form before anything runs', async () => {
      const {page, errors} = await open(origins[key]);
      assert.equal(await page.$eval('#result', (el) => el.dataset.state), 'idle');
      assert.equal(await page.$eval('#creator', (el) => el.value), 'Your');
      assert.equal(await page.$eval('#delimiter', (el) => el.value), '\\t');
      assert.deepEqual(await page.$$eval('#delimiters option', (o) => o.map((x) => x.value)), ['\\t', ',', ';', '|', '/', ':']);
      // Every field has its label.
      const unlabelled = await page.$$eval('input, select', (els) => els.filter((el) => !el.labels.length).map((el) => el.id));
      assert.deepEqual(unlabelled, []);
      if (key === 'http') await screenshot(page, 'start');
      // A worker is started ahead of the first conversion, and given nothing yet.
      await until(page, () => window.workersStarted > 0);
      assert.deepEqual(await page.evaluate(() => [window.workersStarted, window.workersGiven]), [1, 0]);
      assert.deepEqual(errors, []);
      await page.close();
    });

    for (const c of cases) {
      it(`converts ${c.name} as the command line does`, () => convertsAsNative(c, key, made, 'chromium'));
    }

    for (const f of fieldFaults) {
      it(`refuses ${f.name} before anything runs`, () => refusesField(f, key, 'chromium'));
    }

    for (const d of databases) {
      it(`reads back ${d.name} as kivrat-dump does`, () => readsBack(d, key, 'chromium'));
    }

    for (const encoding of ['auto', 'utf-8']) {
      it(`tells that a word list changed after it was chosen (encoding ${encoding})`, async () => {
        const file = list('changed.txt', 'bank/money\ncat/animal\n');
        const {page, errors} = await open(origins[key]);
        await fill(page, file, {title: 'Changed', delimiter: '/', encoding});
        // The browser reads a chosen file only as it was chosen.
        fs.appendFileSync(file, 'dog/animal\n');
        fs.utimesSync(file, new Date(), new Date(Date.now() + 10000));
        await page.click('#convert');
        await ended(page);
        const got = await shown(page);
        if (key === 'http' && encoding === 'auto') await screenshot(page, 'a word list changed after it was chosen');
        await page.close();
        assert.equal(got.state, 'failed');
        assert.equal(got.messages.length, 1, got.messages.join('\n'));
        assert.match(got.messages[0], /^Read changed\.txt file error \([A-Z][^']+\)$/);
        assert.deepEqual(got.downloads, {});
        assert.deepEqual(errors, []);
      });
    }

    it('suggests CSV for a spreadsheet\'s file, keeps what the user chose, and offers columns only with CSV', async () => {
      const {page, errors} = await open(origins[key]);
      const form = () => page.evaluate(() => ['format', 'delimiter', 'columns', 'format-suggested'].map((id) => {
        const el = document.getElementById(id);
        return id === 'columns' ? el.disabled : id === 'format-suggested' ? el.textContent !== '' : el.value;
      }));
      assert.deepEqual(await form(), ['lines', '\\t', true, false]);
      await (await page.$('#wordlist')).uploadFile(fruitCsv);
      await until(page, () => document.querySelector('#format-suggested').textContent !== '');
      assert.deepEqual(await form(), ['csv', ',', false, true]);
      // The user's delimiter stays; the format that the page suggested goes with the next file.
      await page.$eval('#delimiter', (el) => { el.value = ';'; });
      await (await page.$('#wordlist')).uploadFile(path.join(examples, 'sample.txt'));
      await until(page, () => document.querySelector('#format-suggested').textContent === '');
      assert.deepEqual(await form(), ['lines', ';', true, false]);
      await page.select('#format', 'csv');
      assert.deepEqual(await form(), ['csv', ';', false, false]);
      if (key === 'http') await screenshot(page, 'csv chosen');
      await page.close();
      assert.deepEqual(errors, []);
    });

    it('takes a word list dropped onto it, titled by its name', async () => {
      const {page, errors} = await open(origins[key]);
      const bytes = fs.readFileSync(path.join(examples, 'sample.txt')).toString('base64');
      await page.evaluate((b64) => {
        const file = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'Sample.txt', {type: 'text/plain'});
        const data = new DataTransfer();
        data.items.add(file);
        document.querySelector('#drop').dispatchEvent(new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));
      }, bytes);
      assert.equal(await page.$eval('#title', (el) => el.value), 'Sample');
      await fill(page, null, {delimiter: '/'});
      await page.click('#convert');
      await ended(page);
      const got = await shown(page);
      await page.close();
      assert.equal(got.state, 'done', got.messages.join('\n'));
      const want = nativeRun(path.join(examples, 'sample.txt'), [], ['Your', 'EnTh', 'Sample', '/']);
      for (const [name, b] of Object.entries(want.files)) assert.ok(Buffer.from(got.downloads[name], 'base64').equals(b), name);
      assert.deepEqual(errors, []);
    });

    it('converts a large word list as the command line does, and times both', async (t) => {
      const {page, errors} = await open(origins[key]);
      await fill(page, largeList(), {title: 'Large', delimiter: '/'});
      const start = process.hrtime.bigint();
      await page.click('#convert');
      await ended(page);
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      const got = await shown(page);
      const fractions = await page.evaluate(() => window.progressFractions);
      await page.close();
      const nativeStart = process.hrtime.bigint();
      const want = nativeRun(largeList(), ['--encoding=utf-8'], ['Your', 'EnTh', 'Large', '/']);
      const nativeSeconds = Number(process.hrtime.bigint() - nativeStart) / 1e9;
      t.diagnostic(`${(fs.statSync(largeList()).size / 1e6).toFixed(1)} MB: ${seconds.toFixed(3)} s in the page ` +
                   `(from the click to the downloads), ${nativeSeconds.toFixed(3)} s native (copy and run)`);
      assert.equal(got.state, 'done', got.messages.join('\n'));
      assert.match(got.status, recordsOf(want, 'EnTh', 'Large'));
      // The progress over the three readings: many steps, forward only, to the end.
      assert.ok(fractions.length > 10, `${fractions.length} steps`);
      assert.ok(fractions.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f >= fractions[i - 1])), String(fractions));
      assert.ok(fractions[fractions.length - 1] > 0.99, String(fractions));
      for (const [name, bytes] of Object.entries(want.files)) {
        assert.ok(Buffer.from(got.downloads[name], 'base64').equals(bytes), `${name} differs from the native one`);
      }
      assert.deepEqual(errors, []);
    });

    it('cancels the conversion of a large word list', async () => {
      const {page, errors} = await open(origins[key]);
      await fill(page, largeList(), {title: 'Large', delimiter: '/'});
      await page.evaluate(() => { window.holdResults = true; });
      await page.click('#convert');
      // Running: the progress shows how far the conversion is.
      await until(page, () => document.querySelector('#progress').value > 0);
      assert.equal(await page.$eval('#result', (el) => el.dataset.state), 'running');
      assert.match(await page.$eval('#status', (el) => el.textContent), /^Converting: \d+%/);
      if (key === 'http') await screenshot(page, 'running');
      await page.click('#cancel');
      await ended(page);
      const got = await shown(page);
      if (key === 'http') await screenshot(page, 'cancelled');
      const workersEnded = await page.evaluate(() => window.workersEnded);
      await page.close();
      assert.equal(got.state, 'cancelled');
      assert.match(got.status, /[Cc]ancelled/);
      assert.deepEqual(got.downloads, {});
      assert.equal(workersEnded, 1);
      assert.deepEqual(errors, []);
    });
  });
}

// Firefox (Debian's firefox-esr, driven over WebDriver BiDi): a few of the
// same tests, from a file and over HTTP: the sample and a spreadsheet's
// Unicode Text converted (against the same entries as lines), a line refused, a field refused by the converter
// and a database read back.
const firefox = process.env.FIREFOX || onPath('firefox-esr') || '/usr/bin/firefox-esr';
const hasFirefox = (() => {
  try {
    fs.accessSync(firefox, fs.constants.X_OK);
    return true;
  } catch (e) {
    return false;
  }
})();
const inFirefox = {
  cases: ['sample in TIS-620', 'a character TIS-620 cannot hold, refused',
          'the entries of a spreadsheet, as lines with a TAB', 'a spreadsheet\'s Unicode Text: UTF-16, TABs, a header line'],
  fieldFaults: ['a creator of 3 letters'],
  databases: ['a data database'],
};
const named = (list, names) => names.map((n) => {
  const found = list.find((x) => x.name === n);
  assert.ok(found, n);
  return found;
});

describe('the page in Firefox', {skip: hasFirefox ? false : `no Firefox at ${firefox}`}, () => {
  before(async () => {
    const home = path.join(temp, 'firefox-home');
    fs.mkdirSync(home);
    browsers.firefox = await puppeteer.launch({
      browser: 'firefox', executablePath: firefox, headless: true, protocolTimeout: 60000, userDataDir: path.join(temp, 'firefox-profile'),
      // No look for a captive portal, a connection, pushes or prefetches: the page alone reaches the network.
      extraPrefsFirefox: {
        'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
        'dom.push.connection.enabled': false, 'network.dns.disablePrefetch': true, 'network.prefetch-next': false,
      },
      env: {...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache'), XDG_CONFIG_HOME: path.join(home, 'config')},
    });
  });
  after(async () => {
    if (browsers.firefox) await browsers.firefox.close();
    delete browsers.firefox;
  });

  for (const [where, key] of [['served over HTTP', 'http'], ['opened from a file', 'file']]) {
    describe(where, () => {
      const made = {};
      for (const c of named(cases, inFirefox.cases)) {
        it(`converts ${c.name} as the command line does`, () => convertsAsNative(c, key, made, 'firefox'));
      }
      for (const f of named(fieldFaults, inFirefox.fieldFaults)) {
        it(`refuses ${f.name} before anything runs`, () => refusesField(f, key, 'firefox'));
      }
      for (const d of named(databases, inFirefox.databases)) {
        it(`reads back ${d.name} as kivrat-dump does`, () => readsBack(d, key, 'firefox'));
      }
    });
  }
});
