// measure.mjs -- the playground's figures in the machine's headless
// Chromium: the page's and the module's size (raw and gzip), the time from
// opening the page to its first run drawn, and from a click on a running
// lane to the new run drawn and painted.
//
//   node tools/web/measure.mjs MODULE_DIR [LOADS] [CLICKS]
//
// MODULE_DIR holds the web module's three files (bobbin.js, bobbin-web.js,
// bobbin-web.wasm); PLAYWRIGHT_MODULES the node_modules of
// tests/playground (see tests/playground/harness.mjs).
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { clickTick, drawn, launch, open, runningAt, serve } from '../../tests/playground/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const [moduleDir, loadsArg, clicksArg] = process.argv.slice(2);
if (!moduleDir) {
  console.error('usage: node tools/web/measure.mjs MODULE_DIR [LOADS] [CLICKS]');
  process.exit(2);
}
const loads = Number(loadsArg || 15), clicks = Number(clicksArg || 20);
const web = path.join(root, 'web');

function size(files) {
  let raw = 0, gz = 0;
  for (const f of files) {
    const bytes = readFileSync(f);
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  return (raw / 1024).toFixed(1) + ' KiB (' + (gz / 1024).toFixed(1) + ' KiB gzip)';
}

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}
const range = (v) => 'median ' + median(v).toFixed(1) + ' ms (min ' + Math.min(...v).toFixed(1) + ', max ' + Math.max(...v).toFixed(1) + ', n=' + v.length + ')';

const pageFiles = readdirSync(web).filter((f) => /\.(html|js|css|json)$/.test(f) && f !== 'bobbin.js')
  .map((f) => path.join(web, f));
console.log('page (' + pageFiles.map((f) => path.basename(f)).join(' ') + '): ' + size(pageFiles));
console.log('module (bobbin.js bobbin-web.js bobbin-web.wasm): ' +
  size(['bobbin.js', 'bobbin-web.js', 'bobbin-web.wasm'].map((f) => path.join(moduleDir, f))));

const server = await serve([moduleDir, web]);
const browser = await launch();

// A fresh page each time: when the kernel was ready and the first run
// drawn, counted from the start of the navigation (the page's own clock).
async function firstDrawn(hash) {
  const drawnAt = [], kernelAt = [];
  for (let k = 0; k < loads; k++) {
    const context = await browser.newContext({ viewport: { width: 1500, height: 1000 } });
    const page = await open(context, server.url, hash);
    const [first, kernel] = await page.evaluate(() => ['data-first-drawn-ms', 'data-kernel-ms']
      .map((name) => Number(document.documentElement.getAttribute(name))));
    drawnAt.push(first);
    kernelAt.push(kernel);
    await context.close();
  }
  return { drawnAt, kernelAt };
}

// clicked() is the time from the mouse's press on a running lane (zoomed
// in, as a pick is made) to the frame after the new run is drawn, a pick
// and its undo in turn.
async function clicked(hash, tick) {
  const context = await browser.newContext({ viewport: { width: 1500, height: 1000 } });
  const page = await open(context, server.url, hash);
  await page.click('#zoom-in');
  await page.click('#zoom-in');
  await page.evaluate(() => {
    document.getElementById('lanes').addEventListener('mousedown', () => { window.pressedAt = performance.now(); }, true);
  });
  const thread = await runningAt(page, tick);
  const times = [];
  for (let k = 0; k < clicks; k++) {
    const runs = Number(await page.evaluate(() => document.documentElement.getAttribute('data-runs')));
    if (!(await clickTick(page, thread, tick))) throw new Error('thread ' + thread + ' does not run at ' + tick);
    await drawn(page, runs + 1);
    times.push(await page.evaluate(() => new Promise((done) => {
      requestAnimationFrame(() => done(performance.now() - window.pressedAt));
    })));
    await page.click('#undo');
    await drawn(page, runs + 2);
  }
  await context.close();
  return times;
}

for (const [what, hash, tick] of [['counter_broken (4 threads, 980 ticks)', 'program=counter_broken&seed=0', 80],
                                  ['menu choice 4, the bridge (36 threads)', 'program=4&seed=7', 1000]]) {
  const first = await firstDrawn(hash);
  console.log(what + ': the kernel loaded ' + range(first.kernelAt) + ' after the page was opened');
  console.log(what + ': the first run drawn ' + range(first.drawnAt) + ' after the page was opened');
  console.log(what + ': a click to its run redrawn and painted ' + range(await clicked(hash, tick)));
}
await browser.close();
server.close();
