// The web page's own script: the form, its checks and what it suggests for
// a file, the conversion's progress and results, and the database read
// back. The work is done by a worker (kivratWorker, of kivrat-web.js) that
// the page starts ahead of each conversion or database, gives it to, and
// ends when it is done or cancelled; the data database comes from it in
// parts, Blobs each, which the page makes one Blob of.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const form = $('form'), wordlist = $('wordlist'), drop = $('drop'), title = $('title');
  const result = $('result'), status = $('status'), progress = $('progress');
  const downloads = $('downloads'), messages = $('messages'), figures = $('figures'), preview = $('preview');
  const convertButton = $('convert'), cancelButton = $('cancel');
  let worker = null;
  let links = [];
  let defaultTitle = '';

  // The title that the file's name gives: its name without the extension.
  const titleOf = (name) => name.replace(/\.[^.]*$/, '') || name;

  // The format and the delimiter that a word list calls for: CSV and a
  // comma for a .csv file, CSV and a TAB for a .tsv file or for "Unicode
  // Text" as spreadsheets save it (UTF-16 with a byte order mark, cells
  // between TABs, some of them in quotes); else the defaults. `why` says
  // what was seen.
  const defaults = {format: 'lines', delimiter: '\\t', why: ''};
  async function suggestionFor(file) {
    const name = file.name.toLowerCase();
    if (name.endsWith('.csv')) return {format: 'csv', delimiter: ',', why: 'CSV and , suggested for a .csv file'};
    if (name.endsWith('.tsv')) return {format: 'csv', delimiter: '\\t', why: 'CSV and \\t suggested for a .tsv file'};
    const head = new Uint8Array(await file.slice(0, 64 * 1024).arrayBuffer());
    const le = head[0] === 0xff && head[1] === 0xfe, be = head[0] === 0xfe && head[1] === 0xff;
    if (le || be) {
      const text = new TextDecoder(le ? 'utf-16le' : 'utf-16be').decode(head);
      if (text.includes('\t') && /(^|[\t\n])"/.test(text.slice(1))) {
        return {format: 'csv', delimiter: '\\t',
                why: 'CSV and \\t suggested: UTF-16 text with TABs and cells in quotes, as a spreadsheet saves "Unicode Text"'};
      }
    }
    return defaults;
  }

  // What the page put in the format and the delimiter last: a field that
  // still holds it follows the next suggestion, one the user changed keeps
  // its value.
  let suggested = defaults;
  let choices = 0;
  function suggest(s) {
    for (const id of ['format', 'delimiter']) {
      if ($(id).value === suggested[id]) $(id).value = s[id];
    }
    suggested = s;
    $('format-suggested').textContent = s.why;
    formatChanged();
  }

  // Columns are CSV's.
  function formatChanged() {
    const columns = $('columns');
    columns.disabled = $('format').value !== 'csv';
  }
  $('format').addEventListener('change', formatChanged);

  function chosen() {
    const file = wordlist.files[0];
    if (!file) return;
    // A title typed by the user is kept; the one taken from the last file is not.
    if (title.value === '' || title.value === defaultTitle) title.value = defaultTitle = titleOf(file.name);
    // Unless another file was chosen, or a conversion started, meanwhile.
    const choice = ++choices;
    suggestionFor(file).then((s) => { if (choice === choices) suggest(s); }, () => {});
  }

  // Lets `zone` take a file dropped on it into `input`, then calls `then`.
  function dropZone(zone, input, then) {
    for (const type of ['dragenter', 'dragover']) {
      zone.addEventListener(type, (e) => { e.preventDefault(); zone.classList.add('over'); });
    }
    zone.addEventListener('dragleave', () => zone.classList.remove('over'));
    zone.addEventListener('drop', (e) => {
      e.preventDefault();
      zone.classList.remove('over');
      if (e.dataTransfer.files.length) {
        input.files = e.dataTransfer.files;
        then();
      }
    });
    input.addEventListener('change', then);
  }
  dropZone(drop, wordlist, chosen);

  // A whole number with a comma between each three digits, as English
  // writes it: by hand, since the browser's toLocaleString costs the first
  // result it shows tens of milliseconds to load its locale data.
  const digits = (n) => String(n).replace(/\B(?=(\d{3})+$)/g, ',');
  const count = (n, one, more) => `${digits(n)} ${n === 1 ? one : more}`;

  // The columns of the field `text` for CSV: [headword's, translation's],
  // two whole numbers from 1 told apart by a comma, not the same; [1, 0]
  // (the first cell, and every later one) for an empty field; null for
  // anything else.
  function columnsOf(text) {
    if (text.trim() === '') return [1, 0];
    const m = /^\s*(\d{1,10}),(\d{1,10})\s*$/.exec(text);
    if (!m) return null;
    const [headword, translation] = [Number(m[1]), Number(m[2])];
    const fits = (n) => n >= 1 && n <= 2147483647;
    return fits(headword) && fits(translation) && headword !== translation ? [headword, translation] : null;
  }

  // The fault of a field that the page finds itself: columns that are not
  // two column numbers. The converter checks the rest, as the command line
  // does, and warns as it does of a delimiter of more than one character,
  // whose first alone splits a line.
  function pageFault(request) {
    if (request.format === 'csv' && !request.columns) {
      return {field: 'columns',
              text: `the columns must be two different whole numbers from 1, the headword's and the translation's, ` +
                    `such as 2,1: "${$('columns').value}"`};
    }
    return null;
  }

  // Shows the fault of a field, on the field.
  function refuseField(fault) {
    const field = $(fault.field === 'type' ? 'direction' : fault.field);
    show('invalid', 'Nothing was converted: a field needs a change.');
    say(fault.text, 'fault page');
    field.setAttribute('aria-invalid', 'true');
    const slot = $(`${field.id}-fault`);
    if (slot) slot.textContent = fault.text;
    field.focus();
  }

  function show(state, text) {
    result.dataset.state = state;
    status.textContent = text;
  }

  // A message beside the result: its text, and for a line the line's own.
  function say(text, kind, lineText) {
    const li = document.createElement('li');
    const span = document.createElement('span');
    span.className = 'text';
    span.textContent = text;
    li.append(span);
    if (lineText !== undefined) {
      const q = document.createElement('q');
      q.textContent = lineText;
      q.setAttribute('aria-label', 'the line');
      li.append(q);
    }
    if (kind) li.className = kind;
    messages.append(li);
  }

  function clear() {
    for (const url of links) URL.revokeObjectURL(url);
    links = [];
    for (const list of [downloads, messages, figures, preview.tBodies[0]]) list.replaceChildren();
    preview.hidden = true;
    delete result.dataset.seconds;
    for (const el of form.querySelectorAll('[aria-invalid]')) el.removeAttribute('aria-invalid');
    for (const el of form.querySelectorAll('small.fault')) el.textContent = '';
  }

  // A worker of its own, from this page's own script (kivrat-web.js:
  // kivratDiscarder and kivratWorker), so that the page runs from a file as
  // well as from a web host. One is
  // started ahead of the work, and makes its module while the user fills
  // the form; each job takes it and starts the next once it is done.
  // The script's URL is made once, for the page's life.
  let spare = null;
  let source = null;
  function newWorker() {
    source = source || URL.createObjectURL(new Blob([`${kivratDiscarder}\n(${kivratWorker})();`], {type: 'text/javascript'}));
    return new Worker(source);
  }
  // Beside the buttons, what the user may know: whether the spare worker
  // has its module yet (the Convert button's data-ready, yes or no, says
  // so too), so that a conversion starts at once.
  const readiness = $('readiness');
  function ready(yes) {
    convertButton.dataset.ready = yes ? 'yes' : 'no';
    readiness.textContent = yes ? 'The converter is ready.' : spare ? 'Getting the converter ready…' : '';
  }
  // After what the page shows now.
  function prepare() {
    setTimeout(() => {
      if (spare) return;
      const w = spare = newWorker();
      ready(false);
      w.onmessage = (m) => { if (m.data.type === 'ready' && w === spare) ready(true); };
    });
  }

  // The spare worker, given a job: its messages go to `onResult` (with the
  // result, whose catalog and data get the blobs of the parts it posted)
  // and `onFailure`.
  function startWorker(onResult, onFailure) {
    const w = spare || newWorker();
    spare = null;
    ready(false);
    const parts = [[], []];
    w.onmessage = (m) => {
      if (m.data.type === 'part') {
        // Parts of parts, so that the Blob at the end is quickly made.
        const list = parts[m.data.sink];
        list.push(m.data.blob);
        if (list.length === 64) list.splice(0, 64, new Blob(list));
      } else if (m.data.type === 'progress') {
        progress.value = Math.max(progress.value || 0, m.data.fraction);
        status.textContent = `Converting: ${Math.floor(progress.value * 100)}%…`;
      } else if (m.data.type === 'ready') {
        // Its module, made before the job came or while it waited.
      } else if (m.data.type === 'result') {
        const r = m.data.result;
        for (const [made, sink] of [[r.catalog, 0], [r.data, 1]]) {
          if (made) made.blob = new Blob(parts[sink], {type: 'application/octet-stream'});
        }
        onResult(r);
      } else {
        onFailure(m.data.message);
      }
    };
    w.onerror = (m) => {
      m.preventDefault();
      onFailure(m.message || 'The worker failed.');
    };
    return w;
  }

  function finish() {
    if (worker) worker.terminate();
    worker = null;
    convertButton.disabled = false;
    cancelButton.disabled = true;
    progress.hidden = true;
    prepare();
  }

  // A download of `file` ({name, blob}) in `list`, its URL kept in `urls`.
  function offer(list, file, urls) {
    const url = URL.createObjectURL(file.blob);
    urls.push(url);
    const a = document.createElement('a');
    a.href = url;
    a.download = file.name;
    a.textContent = file.name;
    const li = document.createElement('li');
    li.append(a, ` (${count(file.blob.size, 'byte', 'bytes')})`);
    list.append(li);
  }

  function rows(table, entries) {
    const body = table.tBodies[0];
    body.replaceChildren();
    for (const [headword, translations] of entries) {
      const tr = document.createElement('tr');
      for (const text of [headword, translations]) {
        const td = document.createElement('td');
        td.textContent = text;
        td.lang = /[\u0e00-\u0e7f]/.test(text) ? 'th' : 'en';
        tr.append(td);
      }
      body.append(tr);
    }
    table.hidden = entries.length === 0;
  }

  // Beside the warning of cells in quotes, in a list read as lines: the
  // page's own way to read it as CSV.
  function offerCsv() {
    const li = document.createElement('li');
    li.className = 'page hint';
    const text = document.createElement('span');
    text.textContent = 'To read its cells as the spreadsheet wrote them, choose CSV under Format and convert again.';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Choose CSV';
    button.addEventListener('click', () => {
      $('format').value = 'csv';
      formatChanged();
      $('format').focus();
    });
    li.append(text, document.createElement('br'), button);
    messages.append(li);
  }

  // When the Convert button was last pressed, by the page's clock.
  let clicked = 0;

  function done(r) {
    finish();
    // For the curious and for make web-bench: the converter's memory.
    result.dataset.heap = r.heap;
    if (r.field) {
      refuseField(r.field);
      return;
    }
    for (const m of r.messages) {
      const lineText = m.line > 0 ? m.lineText : undefined;
      say(m.text, m.kind === 'warning' ? 'warning' : 'fault', lineText);
      if (/give --format=csv$/.test(m.text) && $('format').value !== 'csv') offerCsv();
    }
    if (r.ok) {
      show('done', `Done: ${count(r.entries, 'entry', 'entries')} in ${count(r.records, 'record', 'records')}` +
           ` (read as ${r.encoding.toUpperCase()}).`);
      offer(downloads, r.catalog, links);
      offer(downloads, r.data, links);
      const size = r.catalog.blob.size + r.data.blob.size;
      for (const [term, value] of [['Entries', digits(r.entries)], ['Records', digits(r.records)],
                                   ['Database size', count(r.data.blob.size, 'byte', 'bytes')],
                                   ['Both databases', count(size, 'byte', 'bytes')]]) {
        const dt = document.createElement('dt');
        dt.textContent = term;
        const dd = document.createElement('dd');
        dd.textContent = value;
        figures.append(dt, dd);
      }
      rows(preview, r.preview);
      // For the curious and for make web-bench: the seconds from the click
      // to the downloads.
      result.dataset.seconds = ((performance.now() - clicked) / 1000).toFixed(3);
    } else {
      show('failed', 'The word list was not converted.');
      if (!r.messages.length) say('The converter stopped without saying why.', 'fault page');
    }
  }

  form.addEventListener('submit', (e) => {
    e.preventDefault();
    if (worker) return;
    clicked = performance.now();
    clear();
    if (!wordlist.files[0]) {
      show('invalid', 'Nothing was converted: a field needs a change.');
      say('Choose a word list first.', 'fault page');
      wordlist.focus();
      return;
    }
    ++choices;
    const format = $('format').value;
    const request = {
      creator: $('creator').value, direction: $('direction').value, title: title.value,
      delimiter: $('delimiter').value, encoding: $('encoding').value, unmappable: $('unmappable').value,
      format, header: $('header').checked, columns: format === 'csv' ? columnsOf($('columns').value) : [1, 0],
    };
    const fault = pageFault(request);
    if (fault) {
      refuseField(fault);
      return;
    }
    show('running', 'Converting…');
    progress.hidden = false;
    progress.value = 0;
    convertButton.disabled = true;
    cancelButton.disabled = false;
    worker = startWorker(done, (message) => {
      finish();
      show('failed', 'The converter stopped.');
      say(message, 'fault page');
    });
    worker.postMessage({type: 'convert', request, file: wordlist.files[0]});
  });

  cancelButton.addEventListener('click', () => {
    if (!worker) return;
    finish();
    show('cancelled', 'Cancelled: nothing was converted.');
    convertButton.focus();
  });

  // A database read back: what kivrat-dump summarizes, its first entries
  // and its word list as a download.
  const inspect = $('inspect'), database = $('database');
  const inspectStatus = $('inspect-status'), summary = $('summary'), inspectEntries = $('inspect-entries');
  const inspectDownloads = $('inspect-downloads');
  let inspector = null;
  let inspectLinks = [];

  function inspectDatabase() {
    const file = database.files[0];
    if (!file) return;
    if (inspector) inspector.terminate();
    for (const url of inspectLinks) URL.revokeObjectURL(url);
    inspectLinks = [];
    inspectDownloads.replaceChildren();
    summary.hidden = true;
    inspectEntries.hidden = true;
    inspect.dataset.state = 'running';
    inspectStatus.textContent = `Reading ${file.name}…`;
    const end = (state, text) => {
      inspector.terminate();
      inspector = null;
      prepare();
      inspect.dataset.state = state;
      inspectStatus.textContent = text;
    };
    inspector = startWorker((r) => {
      summary.textContent = r.summary;
      summary.hidden = r.summary === '';
      if (!r.ok) {
        end('failed', `Not read: ${r.fault}`);
        return;
      }
      rows(inspectEntries, r.entries);
      if (r.words) offer(inspectDownloads, r.words, inspectLinks);
      end('done', r.words ? `${file.name}: ${count(r.count, 'entry', 'entries')}; its word list, in UTF-8:` :
                            `Summarized, with no word list: ${r.fault}`);
    }, (message) => end('failed', `Not read: ${file.name}: ${message}`));
    inspector.postMessage({type: 'inspect', file});
  }
  dropZone($('drop-database'), database, inspectDatabase);
  prepare();
})();
