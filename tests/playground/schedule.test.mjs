// schedule.test.mjs -- the page reads and writes schedule files as the
// native tools do: each text of the table is read by the page's reader and
// by bobbin-explore --replay (from BOBBIN_BUILD), and both must take it or
// refuse it with the same words.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileText, parseFile, withPreemption } from '../../web/schedule.js';

const build = process.env.BOBBIN_BUILD;
const texts = [
  '# a comment\nprogram counter\n\n  schedule seed 3: 10 20\n',
  'program counter\noptions -d p\nschedule seed 65535: none\n',
  'program counter\r\nschedule seed 0: 5\r\n',
  'program counter\nschedule seed 0: 90 80\n',
  'program counter\nschedule seed 0: 80 80\n',
  'program counter\nschedule seed 0: 0\n',
  'program counter\nschedule seed 0: 2147483648\n',
  'program counter\nschedule seed 65536: none\n',
  'program counter\nschedule seed 0:\n',
  'program counter\nschedule seed 0: none 5\n',
  'program counter\nschedule seed x: none\n',
  'program counter\noptions -rs 3\nschedule seed 0: none\n',
  'program counter\noptions -d\nschedule seed 0: none\n',
  'program counter\noptions -d p -d q\nschedule seed 0: none\n',
  'program counter\noptions -v\nschedule seed 0: none\n',
  'program counter extra\nschedule seed 0: none\n',
  'program counter\nprogram counter\nschedule seed 0: none\n',
  'program counter\nticks 5\n',
  'schedule seed 0: none\n',
  'program counter\n',
];

// native() is what bobbin-explore says of text: null when it takes it, or
// its complaint without the file's name.
function native(text, scratch) {
  const file = path.join(scratch, 'the.schedule');
  writeFileSync(file, text);
  try {
    execFileSync(path.join(build, 'bobbin-explore'), ['--replay', file], { stdio: 'pipe' });
    return null;
  } catch (e) {
    const said = String(e.stderr).split('\n')[0];
    const prefix = 'bobbin-explore: ' + file + ': ';
    return e.status === 2 && said.startsWith(prefix) ? said.slice(prefix.length) : null;
  }
}

function ours(text) {
  try {
    parseFile(text);
    return null;
  } catch (e) {
    return e.message;
  }
}

test('schedule files are taken and refused as the native tools take and refuse them',
  { skip: build ? false : 'BOBBIN_BUILD unset: no native explorer to compare with' }, () => {
    const scratch = mkdtempSync(path.join(tmpdir(), 'schedules-'));
    for (const text of texts) assert.equal(ours(text), native(text, scratch), JSON.stringify(text));
  });

test('a file written is the file read', () => {
  const schedule = { program: 'counter', flags: ['-d', 'p'], seed: 7, ticks: [30, 570, 880] };
  assert.deepEqual(parseFile(fileText(schedule)), schedule);
  assert.equal(fileText({ program: '2', flags: [], seed: 0, ticks: [] }),
    '# bobbin schedule: replay with bobbin-explore --replay FILE\nprogram 2\nschedule seed 0: none\n');
});

test('a pick keeps the preemptions before it and drops those after it', () => {
  const cases = [
    [[], 80, [80]],
    [[50, 120], 80, [50, 80]],
    [[50, 120], 200, [50, 120, 200]],
    [[50, 120], 50, [50, 120]], // already there: nothing changes
    [[50], 0, [50]], // no delivery comes before tick 1
  ];
  for (const [ticks, tick, expected] of cases) assert.deepEqual(withPreemption(ticks, tick), expected);
});
