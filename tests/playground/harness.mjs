// harness.mjs -- the playground served on localhost and opened in the
// machine's own headless Chromium (the one on PATH; none is downloaded),
// for the browser test, the measurements and the screenshots.
//
// PLAYGROUND_DIRS: the directories served, the first that has a file wins
// (web/, then the built module's directory); PLAYWRIGHT_MODULES: the
// node_modules that npm ci filled from tests/playground/package-lock.json.
import { createRequire } from 'node:module';
import { accessSync, constants, createReadStream, statSync } from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
  '.json': 'application/json', '.wasm': 'application/wasm', '.schedule': 'text/plain' };

// browserPath() is the Chromium found on PATH, or null.
export function browserPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch (e) { /* not here */ }
    }
  }
  return null;
}

// serve() serves dirs on a free port of 127.0.0.1; it resolves to the
// server, whose url is its address.
export function serve(dirs) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const relative = path.normalize(name === '/' ? '/index.html' : name).replace(/^(\.\.[/\\])+/, '');
    for (const dir of dirs) {
      const file = path.join(dir, relative);
      let stat = null;
      try { stat = statSync(file); } catch (e) { continue; }
      if (!stat.isFile()) continue;
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
                           'content-length': stat.size, 'cache-control': 'no-store' });
      createReadStream(file).pipe(res);
      return;
    }
    res.writeHead(404);
    res.end();
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      server.url = 'http://127.0.0.1:' + server.address().port + '/';
      resolve(server);
    });
  });
}

export function playwright() {
  const modules = process.env.PLAYWRIGHT_MODULES;
  const require = createRequire(path.join(path.resolve(modules || path.join(import.meta.dirname, 'node_modules')), 'x.js'));
  return require('playwright-core');
}

// launch() starts the browser: a fresh profile, no sandbox for root (which
// the browser refuses otherwise).
export async function launch() {
  const args = ['--disable-gpu', '--disable-dev-shm-usage', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return playwright().chromium.launch({ executablePath: browserPath(), args, headless: true });
}

// open() opens the playground at hash in a new page and waits for its first
// run to be drawn; the page's script errors are collected in page.errors.
export async function open(browser, url, hash, viewport) {
  const page = await browser.newPage({ viewport: viewport || { width: 1500, height: 1000 }, acceptDownloads: true });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(url + (hash ? '#' + hash : ''));
  await page.waitForSelector('html[data-ready="yes"], html[data-script-error]', { timeout: 60000 });
  return page;
}

// clickTick() clicks the running bar of thread n at tick, scrolled into
// view first; it resolves to false when that thread does not run then.
export async function clickTick(page, thread, tick) {
  const at = await page.evaluate(([n, t]) => {
    for (const span of document.querySelectorAll('#lanes .lane[data-thread="' + n + '"] .span.running')) {
      const from = Number(span.getAttribute('data-from')), to = Number(span.getAttribute('data-to'));
      if (t < from || t > to) continue;
      const where = () => {
        const box = span.getBoundingClientRect();
        return { x: box.left + (to === from ? box.width / 2 : (t - from) / (to - from) * box.width), y: box.top + box.height / 2 };
      };
      const lanes = document.getElementById('lanes-box'), view = lanes.getBoundingClientRect();
      lanes.scrollLeft += where().x - view.left - view.width / 2;
      window.scrollBy(0, where().y - window.innerHeight / 2);
      return where();
    }
    return null;
  }, [thread, tick]);
  if (!at) return false;
  await page.mouse.click(at.x, at.y);
  return true;
}

// runningAt() is the thread whose running bar covers tick, or -1.
export function runningAt(page, tick) {
  return page.evaluate((t) => {
    for (const span of document.querySelectorAll('#lanes .span.running')) {
      if (t >= Number(span.getAttribute('data-from')) && t < Number(span.getAttribute('data-to')))
        return Number(span.parentNode.getAttribute('data-thread'));
    }
    return -1;
  }, tick);
}

// drawn() waits until the page has drawn its n-th run.
export function drawn(page, n) {
  return page.waitForFunction((k) => Number(document.documentElement.getAttribute('data-runs')) >= k, n, { timeout: 60000 });
}
