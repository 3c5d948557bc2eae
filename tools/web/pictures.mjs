// pictures.mjs -- the manual's pictures of the playground, taken in the
// machine's headless Chromium: docs/playground.png (a run with a pick, its
// step view open, the explorer's verdict) and docs/challenge.png (a
// challenge solved).
//
//   node tools/web/pictures.mjs MODULE_DIR
//
// MODULE_DIR and PLAYWRIGHT_MODULES as for measure.mjs.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { clickTick, drawn, launch, open, runningAt, serve } from '../../tests/playground/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const moduleDir = process.argv[2];
if (!moduleDir) {
  console.error('usage: node tools/web/pictures.mjs MODULE_DIR');
  process.exit(2);
}
const server = await serve([moduleDir, path.join(root, 'web')]);
const browser = await launch();

// The challenge: three philosophers, their deadlock made with two picks.
{
  const page = await open(browser, server.url, 'program=philosophers3_broken&seed=0', { width: 1400, height: 900 });
  await page.click('#challenge-list tr[data-program="philosophers3_broken"] button');
  await drawn(page, 2);
  let runs = 2;
  for (const tick of [60, 80]) {
    await page.click('#zoom-in');
    await page.click('#zoom-in');
    if (!(await clickTick(page, await runningAt(page, tick), tick))) throw new Error('nothing runs at ' + tick);
    await drawn(page, ++runs);
  }
  await page.click('#zoom-fit');
  await page.mouse.move(0, 0);
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(root, 'docs/challenge.png') });
  await page.close();
}

// The playground: a reader let in beside a writer by one pick, the step view
// on the failing tick, and the explorer's own counterexample beside it.
{
  const page = await open(browser, server.url, 'program=readers_writers_broken&seed=0', { width: 1400, height: 1300 });
  await page.selectOption('#search', 'bounded');
  await page.fill('#bound', '1');
  await page.click('#explore-button');
  await page.waitForSelector('html[data-explored]', { timeout: 60000 });
  await page.click('#explore-draw');
  await drawn(page, 2);
  await page.evaluate(() => {
    const end = document.querySelector('#end-mark');
    end.dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: end.getBoundingClientRect().right }));
  });
  await page.mouse.move(0, 0);
  await page.evaluate(() => window.scrollTo(0, 0));
  // From the top to the end of the explorer's verdict: the challenges'
  // table and the traced lines below it are the timeline page's own.
  const bottom = await page.evaluate(() => document.getElementById('explorer').getBoundingClientRect().bottom + 8);
  await page.screenshot({ path: path.join(root, 'docs/playground.png'), fullPage: true,
                          clip: { x: 0, y: 0, width: 1400, height: Math.ceil(bottom) } });
  await page.close();
}
await browser.close();
server.close();
