// Times the web page against the native kivrat on the benchmark's word
// lists, and measures the page's memory. Each list is converted in rounds
// (KIVRAT_WEB_BENCH_ROUNDS, 5 unless told), each round a native run in a
// fresh folder, then a conversion in a fresh headless Chromium (the page
// opened from its file, clicked once it says that the converter is ready,
// as a person sees it), so that the two sides meet the same state of the
// machine; the table gives the median of the rounds. The page is timed
// twice: from outside, from the click to the moment the page's result says
// done (watched by the page itself, not polled), and by the page's own
// clock, from the click to the moment its downloads are ready (its result's
// data-seconds). The page's memory is told twice, at its most over the
// rounds: what the browser's renderer processes, where the page's worker
// runs, took beyond what they held before the conversion (their peak
// resident size, VmHWM, or the most of their resident size looked at every
// 20 ms), and the size of the WebAssembly module's memory at its end, which
// only grows. The data database that the page made is checked against the
// native one by its SHA-256, every round. Not a test: it prints figures.
//
//   node web_bench.js LIST...     with, in the environment:
//     KIVRAT_WEB          the folder that make web fills (build/web)
//     KIVRAT_NATIVE       the native kivrat (build/release/kivrat)
//     KIVRAT_WEB_MODULES  the node_modules folder that holds puppeteer-core
//     KIVRAT_WEB_BENCH_ROUNDS  the rounds of each list (5)
//     CHROMIUM            the browser (else /usr/bin/chromium)
// A list whose name ends in -utf8.txt is converted as UTF-8, any other as
// TIS-620; each with the delimiter /.
'use strict';

const {spawnSync} = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {pathToFileURL} = require('node:url');

const need = (name) => {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  return path.resolve(process.env[name]);
};
const web = need('KIVRAT_WEB');
const native = need('KIVRAT_NATIVE');
const puppeteer = require(require.resolve('puppeteer-core', {paths: [need('KIVRAT_WEB_MODULES')]}));
const temp = fs.mkdtempSync(path.join(os.tmpdir(), 'kivrat-web-bench-'));

// The resident size and its peak, in bytes, of each process of the
// browser `root` whose command line says it is a renderer, by its id.
function renderers(root) {
  const all = fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d));
  const children = new Map();
  for (const pid of all) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(pid));
    } catch (e) {
      // gone meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) || []) {
      found.push(child);
      walk(child);
    }
  };
  walk(root);
  const sizes = new Map();
  for (const pid of found) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      sizes.set(pid, {rss: Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024,
                      peak: Number(/VmHWM:\s+(\d+)/.exec(status)[1]) * 1024});
    } catch (e) {
      // gone meanwhile
    }
  }
  return sizes;
}

// What the renderers took at their peak beyond what they held `before`.
function grown(before, after) {
  let bytes = 0;
  for (const [pid, {peak}] of after) bytes += peak - (before.has(pid) ? before.get(pid).rss : 0);
  return bytes;
}

async function inPage(list, encoding) {
  const home = fs.mkdtempSync(path.join(temp, 'home-'));
  const args = ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
    userDataDir: path.join(home, 'profile'), env: {...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache')},
  });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(web, 'index.html')).href, {waitUntil: 'load'});
    await (await page.$('#wordlist')).uploadFile(list);
    await page.$eval('#title', (el) => { el.value = 'Bench'; });
    await page.$eval('#creator', (el) => { el.value = 'Bnch'; });
    await page.$eval('#delimiter', (el) => { el.value = '/'; });
    await page.select('#encoding', encoding);
    // As a person would: once the page says that its converter is ready.
    await page.waitForFunction(() => document.querySelector('#convert').dataset.ready === 'yes', {timeout: 0, polling: 'mutation'});
    const before = renderers(browser.process().pid);
    // The renderers' resident size, looked at every 20 ms, at its most.
    let most = 0;
    const sum = (sizes) => [...sizes.values()].reduce((n, {rss}) => n + rss, 0);
    const watch = setInterval(() => { most = Math.max(most, sum(renderers(browser.process().pid))); }, 20);
    // The page tells the end itself, as soon as the result's state changes.
    await page.evaluate(() => {
      const result = document.querySelector('#result');
      window.ended = new Promise((resolve) => {
        new MutationObserver(() => { if (['done', 'failed'].includes(result.dataset.state)) resolve(); })
          .observe(result, {attributes: true, attributeFilter: ['data-state']});
      });
    });
    const start = process.hrtime.bigint();
    await page.click('#convert');
    await page.evaluate(() => window.ended);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const own = Number(await page.$eval('#result', (el) => el.dataset.seconds));
    clearInterval(watch);
    const after = renderers(browser.process().pid);
    const heap = Number(await page.$eval('#result', (el) => el.dataset.heap));
    const state = await page.$eval('#result', (el) => el.dataset.state);
    if (state !== 'done') throw new Error(`${list}: ${await page.$eval('#result', (el) => el.textContent)}`);
    const digest = await page.evaluate(async () => {
      const a = [...document.querySelectorAll('#downloads a')].find((x) => x.download.endsWith('_EnTh.pdb'));
      const bytes = await (await fetch(a.href)).arrayBuffer();
      return [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
    });
    return {seconds, own, memory: Math.max(grown(before, after), most - sum(before)), heap, digest};
  } finally {
    await browser.close();
  }
}

function nativeRun(list, encoding) {
  const dir = fs.mkdtempSync(path.join(temp, 'native-'));
  const start = process.hrtime.bigint();
  const run = spawnSync(native, [`--encoding=${encoding}`, '-q', '--', list, 'Bnch', 'EnTh', 'Bench', '/'],
                        {cwd: dir, stdio: ['ignore', 'ignore', 'inherit']});
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (run.status !== 0) throw new Error(`native kivrat ended with ${run.status} on ${list}`);
  const data = fs.readFileSync(path.join(dir, 'Bench_EnTh.pdb'));
  fs.rmSync(dir, {recursive: true, force: true});
  return {seconds, digest: crypto.createHash('sha256').update(data).digest('hex'), bytes: data.length};
}

const mb = (n) => (n / 1e6).toFixed(1);
const median = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const m = sorted.length >> 1;
  return sorted.length % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
};
const rounds = Number(process.env.KIVRAT_WEB_BENCH_ROUNDS || 5);

(async () => {
  const rows = [];
  for (const list of process.argv.slice(2)) {
    const encoding = list.endsWith('-utf8.txt') ? 'utf-8' : 'tis-620';
    const wants = [], gots = [];
    for (let round = 0; round < rounds; ++round) {
      wants.push(nativeRun(path.resolve(list), encoding));
      gots.push(await inPage(path.resolve(list), encoding));
    }
    const size = fs.statSync(list).size;
    const native = median(wants.map((w) => w.seconds)), page = median(gots.map((g) => g.seconds));
    const same = gots.every((g, i) => g.digest === wants[i].digest);
    rows.push([path.basename(list), mb(size), native.toFixed(3), page.toFixed(3), median(gots.map((g) => g.own)).toFixed(3),
               (page / native).toFixed(2), mb(Math.max(...gots.map((g) => g.memory))), mb(Math.max(...gots.map((g) => g.heap))),
               mb(size + wants[0].bytes), same ? 'same' : 'DIFFERS']);
  }
  const head = ['word list', 'MB', 'native s', 'page s', 'page\'s own s', 'page/native', 'renderers MB', 'module MB',
                'list+entries MB', 'data db'];
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  console.log(`the median of ${rounds} rounds; memory at its most`);
  for (const r of [head, ...rows]) console.log(r.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  '));
  fs.rmSync(temp, {recursive: true, force: true});
  if (rows.some((r) => r[r.length - 1] !== 'same')) process.exitCode = 1;
})().catch((e) => {
  console.error(e);
  fs.rmSync(temp, {recursive: true, force: true});
  process.exitCode = 1;
});
