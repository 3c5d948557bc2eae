// challenges.mjs -- writes web/challenges.json from what the native explorer
// finds for every classic program (programs/*.cc): for a broken one the
// preemptions of its smallest counterexample, for a correct one the
// schedules it searched without a failure.
//
//   node tools/web/challenges.mjs BUILD           writes web/challenges.json
//   node tools/web/challenges.mjs BUILD --check   says whether it is current
//
// The bounded search is the one to ask: it tries 0 preemptions, then 1, and
// so on, so the first failure it finds has the fewest a failure can have.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const BROKEN_BOUND = 4; // deep enough for every broken program of the tree
const CERTIFICATE_BOUND = 2; // a class waits well under a second for each

function explore(build, program, bound, scratch) {
  const args = [program, '--bounded', String(bound), '--no-timer-check', '--json', '--jobs', '2',
    '--out', path.join(scratch, program + '.schedule')];
  let text;
  try {
    text = execFileSync(path.join(build, 'bobbin-explore'), args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch (e) {
    text = e.stdout; // a counterexample found is exit status 1
  }
  return JSON.parse(text);
}

export function challenges(build) {
  const scratch = mkdtempSync(path.join(tmpdir(), 'challenges-'));
  try {
    const names = readdirSync(path.join(root, 'programs')).filter((f) => f.endsWith('.cc'))
      .map((f) => f.slice(0, -3)).sort();
    return names.map(function (program) {
      const broken = program.endsWith('_broken');
      const report = explore(build, program, broken ? BROKEN_BOUND : CERTIFICATE_BOUND, scratch);
      if (broken && !report.found) throw new Error(program + ': no failure with at most ' + BROKEN_BOUND + ' preemptions');
      if (!broken && report.found) throw new Error(program + ': fails (' + report.failure + ')');
      return broken
        ? { program, broken, k: report.preemptions, failure: report.failure, message: report.message, schedule: report.schedule }
        : { program, broken, bound: CERTIFICATE_BOUND, schedules: report.coverage.schedules };
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [build, flag] = process.argv.slice(2);
  if (!build) {
    console.error('usage: node tools/web/challenges.mjs BUILD [--check]');
    process.exit(2);
  }
  const file = path.join(root, 'web', 'challenges.json');
  const text = JSON.stringify(challenges(path.resolve(build)), null, 1) + '\n';
  if (flag === '--check') {
    const current = readFileSync(file, 'utf8') === text;
    console.log(current ? 'web/challenges.json is what the explorer finds' : 'web/challenges.json is stale: run node tools/web/challenges.mjs BUILD');
    process.exit(current ? 0 : 1);
  }
  writeFileSync(file, text);
}
