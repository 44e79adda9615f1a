// Reads a WARC and a WACZ back as other programs do: warcio parses every
// record (each digest checked) and indexes the WARC, the WACZ's index,
// pages and hashes are checked against it, and ReplayWeb.page, served on
// 127.0.0.1, replays each address given from both in Chromium.
// node replay_check.mjs NODE_DIR WARC WACZ CHROMIUM FRONT SECTION ARTICLE
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import http from 'node:http';
import zlib from 'node:zlib';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { CDXIndexer, WARCParser } from 'warcio';

// required, not imported: an import has node scan its bundle of some
// megabytes for the names it exports before loading it
const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const [nodeDir, warc, wacz, executable, front, section, article] = process.argv.slice(2);
// Headless, the browser still readies the popup of an address bar nobody
// sees, in a renderer of its own: a second of work, unless its features are
// left off. That --disable-features replaces the one playwright passes, so
// the list of its version 1.66 leads it; with another the popup stays.
const leftOff = require('playwright-core/package.json').version.startsWith('1.66.')
  ? ['--disable-features=' + ['AvoidUnnecessaryBeforeUnloadCheckSync', 'DestroyProfileOnBrowserClose',
    'HttpsUpgrades', 'HttpsFirstBalancedModeAutoEnable', 'LensOverlay', 'MediaRouter', 'PaintHolding',
    'SuppressFullscreenFromUnfocusedView', 'ThirdPartyStoragePartitioning',
    'AvoidCorsURLLoaderRestartOnRedirect', 'TcpPortRandomizationWin', 'OptimizationHints',
    'NetworkTimeServiceQuerying', 'AimEnabled', 'PreconnectToSearch', 'msForceBrowserSignIn',
    'msEdgeUpdateLaunchServicesPreferredVersion', 'WebUIOmniboxPopup', 'WebUIOmniboxAimPopup'].join(',')]
  : [];
// the browser starts while warcio reads
const launched = chromium.launch({
  executablePath: executable,
  // nothing but loopback resolves
  args: ['--disable-gpu', '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1', ...leftOff],
});
// a failed start is told where the browser is first needed
launched.catch(() => {});
const failures = [];
const result = { records: 0, responses: 0, indexed: 0, pages: [], replayed: [], failures };
const fail = (what) => failures.push(what);

const base32 = (bytes) => {
  const abc = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let out = '', bits = 0, value = 0;
  for (const b of bytes) {
    value = (value << 8) | b; bits += 8;
    while (bits >= 5) { out += abc[(value >>> (bits - 5)) & 31]; bits -= 5; }
  }
  if (bits > 0) out += abc[(value << (5 - bits)) & 31];
  return out;
};
const sha1 = (b) => 'sha1:' + base32(crypto.createHash('sha1').update(b).digest());
const sha256 = (b) => 'sha256:' + crypto.createHash('sha256').update(b).digest('hex');

// every record read by warcio, its digests checked
async function readRecords(file) {
  const out = [];
  for await (const record of new WARCParser(fs.createReadStream(file))) {
    const body = await record.readFully(false);
    const uri = record.warcTargetURI || record.warcType;
    const length = record.warcType === 'response' ? record.httpHeaders.headers.get('Content-Length')
      : record.warcHeader('Content-Length');
    if (body.length !== Number(length)) fail('cut short: ' + uri);
    // warcio hands a response's payload, the block of any other
    const fields = record.warcType === 'response' ? ['WARC-Payload-Digest']
      : record.warcType === 'warcinfo' ? ['WARC-Block-Digest'] : ['WARC-Block-Digest', 'WARC-Payload-Digest'];
    for (const field of fields) {
      const d = record.warcHeader(field);
      if (!d) fail(field + ' missing: ' + uri);
      else if (d !== sha1(body)) fail(field + ' wrong: ' + uri);
    }
    if (record.warcType === 'response' && record.httpHeaders.statusCode !== 200) fail('status of ' + uri);
    out.push({ type: record.warcType, uri, id: record.warcHeader('WARC-Record-ID'), date: record.warcDate });
  }
  return out;
}

const records = await readRecords(warc);
result.records = records.length;
result.responses = records.filter((r) => r.type === 'response').length;
if (new Set(records.map((r) => r.id)).size !== records.length) fail('record ids repeat');

// warcio's own index of a WARC, as its cdx-index command writes it
async function cdxIndex(file) {
  let text = '';
  await new CDXIndexer({ format: 'cdxj' }).writeAll(
    [{ filename: path.basename(file), reader: fs.createReadStream(file) }], { write: (s) => { text += s; } });
  return text;
}
const index = (await cdxIndex(warc)).trim().split('\n').filter((l) => l);
result.indexed = index.length;
if (index.length !== records.filter((r) => r.type !== 'warcinfo').length)
  fail('warcio indexed ' + index.length + ' records');

// the WACZ: unpacked by another zip reader, each part as its package says
const unpacked = fs.mkdtempSync(path.join(os.tmpdir(), 'wacz-'));
execFileSync('unzip', ['-q', wacz, '-d', unpacked]);
const listing = execFileSync('zipinfo', ['-v', wacz], { encoding: 'utf8' });
const warcEntry = listing.split('Central directory entry').find((e) => e.includes('archive/data.warc.gz'));
if (!warcEntry || !/compression method:\s+none \(stored\)/.test(warcEntry)) fail('the WARC is not stored as it is');
const pkg = JSON.parse(fs.readFileSync(path.join(unpacked, 'datapackage.json'), 'utf8'));
if (pkg.profile !== 'data-package' || !String(pkg.wacz_version).startsWith('1.1')) fail('datapackage.json: ' + JSON.stringify(pkg).slice(0, 200));
for (const part of ['archive/data.warc.gz', 'indexes/index.cdxj', 'pages/pages.jsonl']) {
  const r = (pkg.resources || []).find((x) => x.path === part);
  const bytes = fs.readFileSync(path.join(unpacked, part));
  if (!r) fail('datapackage.json does not name ' + part);
  else if (r.hash !== sha256(bytes) || r.bytes !== bytes.length) fail('hash or size of ' + part);
}
const digestFile = JSON.parse(fs.readFileSync(path.join(unpacked, 'datapackage-digest.json'), 'utf8'));
if (digestFile.hash !== sha256(fs.readFileSync(path.join(unpacked, 'datapackage.json')))) fail('datapackage-digest.json');
const inner = path.join(unpacked, 'archive/data.warc.gz');
await readRecords(inner);
const data = fs.readFileSync(inner);
const own = fs.readFileSync(path.join(unpacked, 'indexes/index.cdxj'), 'utf8').trim().split('\n');
const theirs = new Map((await cdxIndex(inner))
  .trim().split('\n').map((l) => {
    const j = JSON.parse(l.slice(l.indexOf('{')));
    j.key = l.slice(0, l.indexOf(' {'));
    return [j.url + ' ' + j.offset, j];
  }));
let last = '';
for (const line of own) {
  const key = line.slice(0, line.indexOf(' {'));
  if (key < last) fail('index out of order: ' + key);
  last = key;
  const j = JSON.parse(line.slice(line.indexOf('{')));
  const member = zlib.gunzipSync(data.subarray(Number(j.offset), Number(j.offset) + Number(j.length)));
  if (!member.toString('latin1').includes('\r\nWARC-Target-URI: ' + j.url + '\r\n')) fail('index points elsewhere: ' + j.url);
  const t = theirs.get(j.url + ' ' + j.offset);
  if (!t || t.key !== key || t.length !== j.length || t.digest !== j.digest || t.mime !== j.mime ||
      t.status !== j.status)
    fail('warcio indexes ' + j.url + ' otherwise: ' + JSON.stringify(t));
}
if (own.length !== theirs.size) fail('the index holds ' + own.length + ' of ' + theirs.size + ' records');
const pages = fs.readFileSync(path.join(unpacked, 'pages/pages.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
result.pages = pages.slice(1).map((p) => p.url + ' ' + p.title);
for (const u of [front, section, article])
  if (!pages.some((p) => p.url === u && p.title)) fail('pages.jsonl lacks ' + u);

// ReplayWeb.page and the two files, on loopback
const replay = path.join(nodeDir, 'replaywebpage');
const types = { '.js': 'text/javascript', '.html': 'text/html', '.json': 'application/json', '.wasm': 'application/wasm', '.css': 'text/css' };
const server = http.createServer((req, res) => {
  const u = new URL(req.url, 'http://127.0.0.1');
  let file = null;
  if (u.pathname === '/archive.warc.gz') file = warc;
  else if (u.pathname === '/archive.wacz') file = wacz;
  else if (u.pathname.startsWith('/replay/')) {
    const rel = path.normalize(decodeURIComponent(u.pathname.slice('/replay/'.length)) || 'index.html');
    if (!rel.startsWith('..')) file = path.join(replay, rel);
  } else if (u.pathname === '/embed.html') {
    // the service worker reads each archive itself, not a worker started
    // for it each time the replay tool's frame loads
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!doctype html><html><body><script src="/replay/ui.js"></script>' +
      '<replay-web-page style="display:block;width:1000px;height:700px" replayBase="/replay/" embed="replayonly" noWebWorker source="' +
      u.searchParams.get('source') + '" url="' + u.searchParams.get('url') + '"></replay-web-page></body></html>');
    return;
  }
  if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) { res.writeHead(404); res.end(); return; }
  const bytes = fs.readFileSync(file);
  const range = req.headers.range && /bytes=(\d+)-(\d*)/.exec(req.headers.range);
  const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Accept-Ranges': 'bytes', 'Service-Worker-Allowed': '/' };
  if (range) {
    const from = Number(range[1]), to = range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
    res.writeHead(206, { ...headers, 'Content-Range': `bytes ${from}-${to}/${bytes.length}`, 'Content-Length': to - from + 1 });
    res.end(req.method === 'HEAD' ? undefined : bytes.subarray(from, to + 1));
  } else {
    res.writeHead(200, { ...headers, 'Content-Length': bytes.length });
    res.end(req.method === 'HEAD' ? undefined : bytes);
  }
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = 'http://127.0.0.1:' + server.address().port;

const browser = await launched;
// the replayed page's frame, once the replay has taken it to url
const replayed = (page, url) =>
  page.waitForEvent('framenavigated', { predicate: (f) => f.url().endsWith('mp_/' + url) });

async function inspect(frame) {
  await frame.waitForLoadState('load');
  return frame.evaluate(async () => {
    await new Promise((r) => (document.readyState === 'complete' ? r() : addEventListener('load', r)));
    await document.fonts.ready;
    const load = (src) => new Promise((r) => { const i = new Image(); i.onload = () => r(i.naturalWidth > 0); i.onerror = () => r(false); i.src = src; });
    const backgrounds = [];
    for (const el of document.querySelectorAll('*')) {
      const m = /url\("?([^")]+)"?\)/.exec(getComputedStyle(el).backgroundImage);
      if (m) backgrounds.push({ url: m[1], shown: await load(m[1]) });
    }
    return {
      title: document.title,
      h1: (document.querySelector('h1') || {}).textContent || '',
      images: Array.from(document.images).map((i) => ({ src: i.src, shown: i.complete && i.naturalWidth > 0 })),
      backgrounds,
      fonts: Array.from(document.fonts).map((f) => f.family.replace(/"/g, '') + ':' + f.status),
    };
  });
}

const context = await browser.newContext();
context.setDefaultTimeout(60000);
await context.route('**/*', (route) =>
  new URL(route.request().url()).hostname === '127.0.0.1' ? route.continue() : route.abort());
// one embed for every replay: a new address or source on it replays in the
// same page, with the service worker and each collection loaded once
const page = await context.newPage();
let embedded = false;
for (const [name, source] of [['warc', '/archive.warc.gz'], ['wacz', '/archive.wacz']]) {
  for (const url of [front, section, article]) {
    const what = name + ' ' + url;
    try {
      const shown = replayed(page, url);
      if (!embedded) {
        await page.goto(origin + '/embed.html?source=' + encodeURIComponent(origin + source) + '&url=' + encodeURIComponent(url));
        embedded = true;
      } else {
        await page.evaluate(([s, u]) => {
          const embed = document.querySelector('replay-web-page');
          embed.setAttribute('source', s);
          embed.setAttribute('url', u);
        }, [origin + source, url]);
      }
      const frame = await shown;
      const seen = await inspect(frame);
      result.replayed.push({ what, seen });
      if (!seen.h1 || /not found/i.test(seen.title + seen.h1)) fail(what + ': not found (' + seen.title + ')');
      if (!seen.images.length || seen.images.some((i) => !i.shown)) fail(what + ': pictures ' + JSON.stringify(seen.images));
      if (!seen.backgrounds.length || seen.backgrounds.some((b) => !b.shown)) fail(what + ': backgrounds ' + JSON.stringify(seen.backgrounds));
      if (!seen.fonts.includes('Kestrel:loaded')) fail(what + ': font ' + JSON.stringify(seen.fonts));
      if (url === article) {
        const home = replayed(page, front);
        await frame.click('a:text("Home")');
        const h = await inspect(await home);
        if (!/Kestrel Times/.test(h.h1)) fail(what + ': Home opened ' + JSON.stringify(h.title));
      }
    } catch (e) {
      fail(what + ': ' + e.message.split('\n')[0]);
    }
  }
}
// the package's list of pages, as the replay tool shows it
try {
  await page.goto(origin + '/replay/index.html?source=' + encodeURIComponent(origin + '/archive.wacz') + '#view=pages');
  const wanted = pages.slice(1).map((p) => p.title);
  // the texts shown, through the app's shadow roots
  const texts = await (await page.waitForFunction((wanted) => {
    const texts = [];
    const walk = (n) => {
      if (n.nodeType === Node.TEXT_NODE && n.textContent.trim()) texts.push(n.textContent.trim());
      if (n.shadowRoot) walk(n.shadowRoot);
      for (const c of n.childNodes) walk(c);
    };
    walk(document.documentElement);
    return wanted.every((w) => texts.includes(w)) && texts;
  }, wanted, { polling: 100 })).jsonValue();
  result.listed = wanted.filter((w) => texts.includes(w)).length;
} catch (e) {
  fail('the list of pages: ' + e.message.split('\n')[0]);
}
await context.close();
await browser.close();
server.close();
fs.rmSync(unpacked, { recursive: true, force: true });
console.log(JSON.stringify(result));
