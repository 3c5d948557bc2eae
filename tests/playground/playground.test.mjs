// playground.test.mjs -- the playground in a real browser: a challenge
// clicked through to its failure, undo, the schedule files both ways with
// the native tools, and the explorer's search in its worker.
//
//   node --test tests/playground/playground.test.mjs
//
// PLAYGROUND_DIRS (see harness.mjs) says what is served, or PLAYGROUND_URL
// where a playground served elsewhere is; BOBBIN_BUILD is
// the native build, whose bobbin-explore replays what the page saves.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { browserPath, clickTick, drawn, launch, open, runningAt, serve } from './harness.mjs';

const here = import.meta.dirname;
const web = path.resolve(here, '../../web');
const dirs = (process.env.PLAYGROUND_DIRS || web).split(path.delimiter);
const build = process.env.BOBBIN_BUILD;
const challenges = JSON.parse(readFileSync(path.join(web, 'challenges.json'), 'utf8'));
// Without a browser, or without the web module to serve, there is nothing
// to test: the exit status 77 tells CTest so.
const missing = !browserPath() ? 'no Chromium on PATH (Debian: apt-get install chromium)'
  : !process.env.PLAYGROUND_URL && !dirs.some((d) => existsSync(path.join(d, 'bobbin-web.wasm')))
    ? 'no web module in ' + dirs.join(', ') + ' (make web builds one)' : null;
if (missing) {
  console.log('skipped: ' + missing);
  process.exit(77);
}

let server, browser;
before(async () => {
  server = process.env.PLAYGROUND_URL ? { url: process.env.PLAYGROUND_URL, close() {} } : await serve(dirs);
  browser = await launch();
});
after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

const attr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
const text = (page, selector) => page.locator(selector).innerText();

// zoomIn() makes a tick several pixels wide, so that a click lands on the
// tick it aims at.
async function zoomIn(page, times) {
  for (let k = 0; k < times; k++) await page.click('#zoom-in');
}

test('the first run is drawn at once, a lane a thread, the challenges listed; the random timer\'s run becomes a schedule', async () => {
  const page = await open(browser, server.url, 'program=counter&seed=3');
  assert.deepEqual(page.errors, []);
  assert.equal(await attr(page, 'data-script-error'), null);
  assert.equal(await attr(page, 'data-runs'), '1');
  const lanes = await page.locator('#labels .lane-label').evaluateAll((l) => l.map((x) => x.textContent));
  assert.deepEqual(lanes, ['#0 main', '#1 adder 0', '#2 adder 1', '#3 adder 2']);
  assert.equal(await text(page, '#schedule-short'), 'seed 3: none');
  assert.equal(await attr(page, 'data-failure'), '');
  // Every classic program has its row: a challenge or a certificate.
  const rows = await page.locator('#challenge-list tbody tr').evaluateAll((r) => r.map((x) => x.dataset.program));
  assert.deepEqual(rows, challenges.map((c) => c.program));
  // From the random timer: its run's preemptions become the schedule, whose
  // replay is what is drawn.
  await page.selectOption('#start', 'timer');
  await page.click('#run-button');
  await drawn(page, 2);
  const [, ticks] = (await text(page, '#schedule-short')).split(': ');
  assert.notEqual(ticks, 'none');
  const marks = await page.locator('#lanes .preempt').evaluateAll((m) => m.map((x) => x.dataset.tick));
  assert.deepEqual(marks, ticks.split(' '));
  await page.close();
});

test('a challenge is clicked through to its failure within its preemptions, and undone', async () => {
  const goal = challenges.find((c) => c.program === 'counter_broken');
  const tick = Number(goal.schedule.split(' ').pop());
  const page = await open(browser, server.url, 'program=counter');
  await page.click('#challenge-list tr[data-program="counter_broken"] button');
  await drawn(page, 2);
  assert.match(await text(page, '#goal-text'), new RegExp('at most ' + goal.k + ' preemption'));
  assert.match(await text(page, '#goal-verdict'), /^Not yet/);
  await zoomIn(page, 3);
  const scale = await page.locator('#lanes').getAttribute('data-scale');
  const thread = await runningAt(page, tick);
  assert.ok(thread > 0, 'a thread runs at tick ' + tick);
  // A click between two ticks the clock reaches lands on the nearer one:
  // a delivery at a tick it jumps over would preempt nobody.
  assert.ok(await clickTick(page, thread, tick + 3));
  await drawn(page, 3);
  assert.equal(await text(page, '#schedule-short'), 'seed 0: ' + tick);
  assert.equal(await attr(page, 'data-failure'), goal.failure);
  assert.match(await text(page, '#goal-verdict'), /^Solved: /);
  assert.equal(await page.locator('#challenge-list tr[data-program="counter_broken"][data-solved]').count(), 1);
  // The preemption is drawn where it was picked, on the thread picked.
  const marks = await page.locator('#lanes .preempt').evaluateAll((m) => m.map((x) => x.dataset.tick));
  assert.deepEqual(marks, [String(tick)]);
  const who = await page.locator('#labels .lane-label[data-thread="' + thread + '"]').textContent();
  const tip = await page.locator('#lanes .preempt').getAttribute('data-tip');
  assert.ok(tip.startsWith('tick ' + tick + ': the timer preempts ' + who + ' '), tip);
  assert.equal(await page.locator('#lanes').getAttribute('data-scale'), scale, 'the zoom is kept');
  // Undo brings back the run before the pick.
  await page.click('#undo');
  await drawn(page, 4);
  assert.equal(await text(page, '#schedule-short'), 'seed 0: none');
  assert.equal(await attr(page, 'data-failure'), '');
  assert.equal(await page.locator('#undo').isDisabled(), true);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a failure with more preemptions than the challenge allows does not solve it', async () => {
  const goal = challenges.find((c) => c.program === 'counter_broken');
  const ticks = goal.schedule.split(': ')[1].split(' ').map(Number);
  ticks.push(ticks[ticks.length - 1] + 300); // a lost addition stays lost
  const page = await open(browser, server.url, 'program=counter_broken&seed=0&ticks=' + ticks.join(','));
  assert.equal(await text(page, '#schedule-short'), 'seed 0: ' + ticks.join(' '));
  assert.equal(await attr(page, 'data-failure'), goal.failure);
  assert.match(await text(page, '#goal-verdict'), new RegExp('^It fails .* with ' + ticks.length + ' preemptions: ' + goal.k + ' are enough'));
  assert.equal(await page.locator('#goal[data-solved]').count(), 0);
  await page.close();
});

test('a saved schedule replays natively, and a native one loads and replays here', async (t) => {
  const scratch = mkdtempSync(path.join(tmpdir(), 'playground-'));
  const page = await open(browser, server.url, 'program=counter_broken&seed=0&ticks=80');
  const download = page.waitForEvent('download');
  await page.click('#save');
  const saved = path.join(scratch, 'saved.schedule');
  await (await download).saveAs(saved);
  assert.equal(readFileSync(saved, 'utf8'), '# bobbin schedule: replay with bobbin-explore --replay FILE\n' +
    'program counter_broken\nschedule seed 0: 80\n');
  if (build) {
    let said = '';
    try {
      execFileSync(path.join(build, 'bobbin-explore'), ['--replay', saved], { encoding: 'utf8', stdio: 'pipe' });
    } catch (e) {
      said = e.stdout;
    }
    assert.match(said, /the counter counts every addition/);
  } else {
    t.diagnostic('BOBBIN_BUILD unset: the native replay is not checked');
  }
  // The deadlock of three philosophers, in the file the native explorer wrote.
  const goal = challenges.find((c) => c.program === 'philosophers3_broken');
  const native = path.join(scratch, 'philosophers3_broken.schedule');
  writeFileSync(native, '# written by bobbin-explore\nprogram philosophers3_broken\nschedule ' + goal.schedule + '\n');
  await page.setInputFiles('#load', native);
  await drawn(page, 2);
  assert.equal(await page.locator('#program').inputValue(), 'philosophers3_broken');
  assert.equal(await attr(page, 'data-failure'), 'deadlock');
  assert.match(await text(page, '#goal-verdict'), /^Solved: deadlock/);
  // A file that is not a schedule is refused, the run left as it was.
  const wrong = path.join(scratch, 'wrong.schedule');
  writeFileSync(wrong, 'program counter\nschedule seed 0: 90 80\n');
  await page.setInputFiles('#load', wrong);
  await page.waitForSelector('#message:not([hidden])');
  assert.match(await text(page, '#message'), /line 2: the ticks must rise: 80 after 90/);
  assert.equal(await attr(page, 'data-runs'), '2');
  await page.close();
});

test('the explorer searches in a worker while the page goes on, and its counterexample is drawn', async () => {
  const page = await open(browser, server.url, 'program=counter');
  // The default search takes its ten seconds on a correct program: the page
  // makes and draws a run meanwhile, and Stop ends the search.
  await page.click('#explore-button');
  await page.click('#run-button');
  await drawn(page, 2);
  assert.equal(await page.locator('#explore-stop').isEnabled(), true, 'the search is still going');
  await page.waitForFunction(() => document.documentElement.hasAttribute('data-progress'), null, { timeout: 20000 });
  assert.match(await text(page, '#explore-status'), /runs/);
  await page.click('#explore-stop');
  assert.equal(await text(page, '#explore-status'), 'Stopped.');
  // The bounded search's certificate is the native explorer's.
  const certificate = challenges.find((c) => c.program === 'counter');
  await page.selectOption('#search', 'bounded');
  await page.fill('#bound', String(certificate.bound));
  await page.click('#explore-button');
  await page.waitForSelector('html[data-explored]', { timeout: 60000 });
  assert.equal(await attr(page, 'data-explored'), 'pass');
  assert.match(await text(page, '#explore-status'),
    new RegExp('every schedule with at most ' + certificate.bound + ' preemptions \\(' + certificate.schedules + '\\)'));
  // A broken program's counterexample, drawn on the page.
  const goal = challenges.find((c) => c.program === 'buffer_broken');
  await page.selectOption('#program', 'buffer_broken');
  await drawn(page, 3);
  await page.fill('#bound', String(goal.k));
  await page.click('#explore-button');
  await page.waitForSelector('html[data-explored]', { timeout: 60000 });
  assert.equal(await attr(page, 'data-explored'), 'failure');
  await page.click('#explore-draw');
  await drawn(page, 4);
  assert.equal(await text(page, '#schedule-short'), goal.schedule);
  assert.equal(await attr(page, 'data-failure'), goal.failure);
  assert.deepEqual(page.errors, []);
  await page.close();
});
