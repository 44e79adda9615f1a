// Reads an export back as other programs do: the WARC file with the warcio
// reader, and every page of the exported folder in headless Chromium with
// the network off, each of its images shown.
// node export_check.mjs EXPORT_DIR WARC_FILE CHROMIUM
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { WARCParser } from 'warcio';
import { chromium } from 'playwright-core';

const [dir, warc, executable] = process.argv.slice(2);
const result = { records: {}, resources: 0, pages: 0, unshown: [] };

for await (const record of new WARCParser(fs.createReadStream(warc))) {
  const type = record.warcType;
  result.records[type] = (result.records[type] || 0) + 1;
  const body = await record.readFully(false);
  if (type === 'resource') {
    if (body.length !== Number(record.warcHeader('Content-Length')))
      throw new Error('a record cut short: ' + record.warcTargetURI);
    result.resources++;
  }
}

const pages = [];
const walk = (d) => {
  for (const e of fs.readdirSync(d, { withFileTypes: true })) {
    const p = path.join(d, e.name);
    if (e.isDirectory()) walk(p);
    else if (p.endsWith('.html')) pages.push(p);
  }
};
walk(dir);
const browser = await chromium.launch({ executablePath: executable, args: ['--disable-gpu'] });
const context = await browser.newContext({ offline: true });
// nothing but the disk: any other request fails
await context.route('**/*', (route) =>
  route.request().url().startsWith('file:') ? route.continue() : route.abort());
// a few tabs at once, each taking the next page left
const left = [...pages];
await Promise.all(Array.from({ length: 4 }, async () => {
  const page = await context.newPage();
  for (let p; (p = left.shift()) !== undefined;) {
    await page.goto(pathToFileURL(p).href, { waitUntil: 'load' });
    const unshown = await page.evaluate(() =>
      Array.from(document.images).filter((i) => !(i.complete && i.naturalWidth > 0)).map((i) => i.src));
    result.pages++;
    for (const u of unshown) result.unshown.push(p + ': ' + u);
  }
}));
await browser.close();
console.log(JSON.stringify(result));
