// playground.js -- be the scheduler: the kernel runs a program in the page,
// the timeline draws it, and a click on a running thread's lane adds a
// preemption there; the run is then made again from that schedule, by the
// kernel, and drawn anew. The explorer searches in a worker beside it.
import { fileText, parseFile, parseShort, shortForm, withPreemption } from './schedule.js';
import { goalText, judge } from './challenge.js';
import { loadKernel } from './kernel.js';

const $ = (id) => document.getElementById(id);
// A running thread's clock moves on 10 ticks a kernel step (SystemModeTicks
// of machine/stats.h), and the timer's deliveries come at the ticks it
// reaches: a pick lands on one of those.
const CLOCK_STEP = 10;
const root = document.documentElement;

// The run on the page is the program run on a schedule: a data seed and
// the ticks of the preemptions picked so far. history holds the schedules
// before each change, for undo.
const state = { program: '', seed: 0, flags: [], ticks: [], history: [], challenge: null };
let kernel = null;
let view = null;
let challenges = [];
let runsDrawn = 0;

function say(text) {
  $('message').textContent = text || '';
  $('message').hidden = !text;
}

function busy(on) {
  $('busy').hidden = !on;
  ['run-button', 'undo', 'clear', 'program', 'seed', 'start'].forEach((id) => { $(id).disabled = on; });
  if (!on) refreshButtons();
}

function refreshButtons() {
  $('undo').disabled = state.history.length === 0;
  $('clear').disabled = state.ticks.length === 0;
}

function current() {
  return { program: state.program, flags: state.flags, seed: state.seed, ticks: state.ticks };
}

function remember() {
  state.history.push({ seed: state.seed, ticks: state.ticks.slice() });
}

// showSchedule() puts the schedule so far on the page: its short form, its
// count of preemptions and the file Save writes; the address keeps it too,
// so that a reload or a link shows the same run.
function showSchedule() {
  $('schedule-short').textContent = shortForm(current());
  const n = state.ticks.length;
  $('preemption-count').textContent = n + ' preemption' + (n === 1 ? '' : 's') + ' picked';
  $('schedule-file').textContent = fileText(current());
  const hash = '#program=' + encodeURIComponent(state.program) + '&seed=' + state.seed +
    (n ? '&ticks=' + state.ticks.join(',') : '');
  history.replaceState(null, '', hash);
}

function endingText(timeline) {
  const e = timeline.ending;
  const how = e.failure ? 'The run failed (' + e.failure + ') at tick ' + e.tick + '.'
    : 'The run ended well at tick ' + e.tick + '.';
  return how;
}

// showGoal() shows the challenge (or the certificate) of the program run.
function showGoal(verdict) {
  const c = state.challenge;
  $('goal').hidden = !c;
  if (!c) return;
  $('goal-title').textContent = (c.broken ? 'Challenge: ' : 'Certificate: ') + c.program;
  $('goal-text').textContent = goalText(c);
  $('goal-verdict').textContent = verdict ? verdict.text : '';
  $('goal').toggleAttribute('data-solved', !!(verdict && verdict.solved));
  if (verdict && verdict.solved) {
    const row = document.querySelector('#challenge-list tr[data-program="' + c.program + '"]');
    row.setAttribute('data-solved', '');
    row.querySelector('.status').textContent = 'solved with ' + verdict.preemptions;
  }
}

// draw() runs the schedule so far on the kernel and draws the run; with
// keepZoom the reader's zoom and scroll stay, as after a click; with args,
// the run of those command-line words first gives the schedule.
let drawing = false;
async function draw(keepZoom, args) {
  // The module's calls must not overlap: a click while a run is being made
  // waits for nothing and is dropped.
  if (drawing) return;
  drawing = true;
  try {
    await drawNow(keepZoom, args);
  } finally {
    drawing = false;
  }
}

async function drawNow(keepZoom, args) {
  const started = performance.now();
  busy(true);
  say('');
  let result;
  try {
    // A run of the random timer gives its schedule, which is then replayed:
    // what is drawn is always the run of the schedule shown, so that a pick
    // changes only what comes after it.
    if (args) adoptSchedule((await kernel.run({ program: state.program, args })).schedule);
    result = await kernel.run({ program: state.program, schedule: fileText(current()) });
    if (!result.timeline) throw new Error(result.errors || 'no run');
  } catch (e) {
    busy(false);
    say('The kernel could not run it: ' + (e && e.message ? e.message : e));
    return;
  }
  const timeline = typeof result.timeline === 'string' ? JSON.parse(result.timeline) : result.timeline;
  view.show(timeline, keepZoom);
  $('ending').toggleAttribute('data-failure', timeline.ending.failure !== '');
  $('ending-how').textContent = endingText(timeline);
  $('output').textContent = result.output + (result.errors ? (result.output ? '\n' : '') + result.errors : '');
  showSchedule();
  busy(false);
  if (state.challenge && state.challenge.broken)
    showGoal(judge(state.challenge, { timeline, preemptions: state.ticks.length }));
  else
    showGoal(null);
  runsDrawn++;
  root.setAttribute('data-runs', runsDrawn);
  root.setAttribute('data-draw-ms', (performance.now() - started).toFixed(1));
  root.setAttribute('data-failure', timeline.ending.failure);
  if (runsDrawn === 1) root.setAttribute('data-first-drawn-ms', performance.now().toFixed(1));
}

// adoptSchedule() takes the schedule the kernel says a run had (a run of the
// random timer) as the schedule so far, so that picks go on from it.
function adoptSchedule(text) {
  try {
    const read = text.includes('\n') || text.startsWith('#') ? parseFile(text) : parseShort(text);
    state.seed = read.seed;
    state.ticks = read.ticks;
    if (read.flags) state.flags = read.flags;
  } catch (e) {
    state.ticks = [];
    say('The run\'s schedule could not be read (' + e.message + '): the picks start from none.');
  }
}

function pick(at) {
  if (drawing) return;
  const ticks = withPreemption(state.ticks, at.tick);
  if (ticks.join() === state.ticks.join()) {
    say('Tick ' + at.tick + ' is already a preemption of this schedule.');
    return;
  }
  remember();
  state.ticks = ticks;
  draw(true);
}

function choose(program, seed, ticks) {
  state.program = program;
  state.seed = seed;
  state.ticks = ticks || [];
  state.flags = [];
  state.history = [];
  state.challenge = challenges.find((c) => c.program === program) || null;
  $('program').value = program;
  $('seed').value = seed;
  document.querySelectorAll('#challenge-list tr').forEach((row) => {
    row.classList.toggle('current', row.getAttribute('data-program') === program);
  });
}

function start() {
  if ($('start').value === 'timer') return draw(false, ['-rs', String(state.seed)]);
  return draw(false);
}

function bindControls() {
  $('program').onchange = () => { choose($('program').value, state.seed); start(); };
  $('seed').onchange = () => {
    const seed = Number($('seed').value);
    if (!(Number.isInteger(seed) && seed >= 0 && seed <= 65535)) { say('A seed is a whole number from 0 to 65535.'); return; }
    remember();
    state.seed = seed;
    state.ticks = [];
    start();
  };
  $('run-button').onclick = () => { remember(); state.ticks = []; start(); };
  $('undo').onclick = () => {
    const before = state.history.pop();
    if (!before) return;
    state.seed = before.seed;
    state.ticks = before.ticks;
    $('seed').value = state.seed;
    draw(true);
  };
  $('clear').onclick = () => { remember(); state.ticks = []; draw(true); };
  $('save').onclick = save;
  $('load').onchange = load;
}

function save() {
  const blob = new Blob([fileText(current())], { type: 'text/plain' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = state.program + '.schedule';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

async function load() {
  const file = $('load').files[0];
  if (!file) return;
  $('load').value = '';
  let read;
  try {
    read = parseFile(await file.text());
  } catch (e) {
    say(file.name + ': ' + e.message);
    return;
  }
  if (![...$('program').options].some((o) => o.value === read.program)) {
    say(file.name + ' is a schedule of "' + read.program + '", which this kernel does not have.');
    return;
  }
  choose(read.program, read.seed, read.ticks);
  state.flags = read.flags;
  draw(false);
}

function fillPrograms(programs) {
  const select = $('program');
  const groups = {};
  programs.forEach((p) => {
    const kind = p.kind === 'menu' ? 'The menu\'s simulations' : p.broken ? 'Broken programs' : 'Correct programs';
    if (!groups[kind]) {
      groups[kind] = document.createElement('optgroup');
      groups[kind].label = kind;
    }
    const option = document.createElement('option');
    option.value = p.name;
    option.textContent = p.title && p.title !== p.name ? p.name + ': ' + p.title : p.name;
    groups[kind].appendChild(option);
  });
  ['Broken programs', 'Correct programs', 'The menu\'s simulations'].forEach((kind) => {
    if (groups[kind]) select.appendChild(groups[kind]);
  });
}

function fillChallenges(known) {
  const body = document.querySelector('#challenge-list tbody');
  challenges.filter((c) => known.has(c.program)).forEach((c) => {
    const row = body.insertRow();
    row.setAttribute('data-program', c.program);
    row.insertCell().textContent = c.program;
    row.cells[0].className = 'program';
    row.insertCell().textContent = goalText(c);
    const cell = row.insertCell();
    const button = document.createElement('button');
    button.textContent = c.broken ? 'Try it' : 'Open it';
    button.onclick = () => {
      const seed = parseShort(c.schedule || 'seed 0: none').seed;
      choose(c.program, seed);
      $('start').value = 'none';
      start();
      $('goal').scrollIntoView();
    };
    cell.appendChild(button);
    const status = row.insertCell();
    status.className = 'status';
  });
}

// The address may name the run to show first: "#program=P&seed=N&ticks=T,T".
function asked(programs) {
  const words = new URLSearchParams(location.hash.slice(1));
  const program = words.get('program');
  if (!program || !programs.some((p) => p.name === program)) return null;
  const seed = Number(words.get('seed') || 0);
  const ticks = (words.get('ticks') || '').split(',').filter(Boolean).map(Number);
  try {
    parseShort('seed ' + seed + ': ' + (ticks.length ? ticks.join(' ') : 'none'));
  } catch (e) {
    return null;
  }
  return { program, seed, ticks };
}

async function main() {
  BobbinTimeline.legend(document.querySelector('.legend'));
  view = BobbinTimeline.attach({ onPick: pick, pickStep: CLOCK_STEP });
  busy(true);
  const [loaded, known] = await Promise.all([
    loadKernel(),
    fetch('challenges.json').then((r) => r.json()).catch(() => [])
  ]);
  kernel = loaded;
  challenges = known;
  root.setAttribute('data-kernel-ms', performance.now().toFixed(1));
  const programs = await kernel.programs();
  fillPrograms(programs);
  fillChallenges(new Set(programs.map((p) => p.name)));
  bindControls();
  bindExplorer(() => state.program, showCounterexample);
  const starter = programs.find((p) => p.name === 'counter_broken') || programs.find((p) => p.broken) || programs[0];
  const first = asked(programs) || { program: starter.name, seed: 0 };
  choose(first.program, first.seed, first.ticks);
  await draw(false);
  root.setAttribute('data-ready', 'yes');
}

function showCounterexample(schedule) {
  const read = schedule.includes('\n') ? parseFile(schedule) : parseShort(schedule);
  remember();
  state.seed = read.seed;
  state.ticks = read.ticks;
  if (read.flags) state.flags = read.flags;
  $('seed').value = state.seed;
  draw(false);
}

// --------------------------------------------------------------- explorer
// The search runs in a worker with its own kernel; Stop ends the worker and
// the next search starts another.
function bindExplorer(program, onCounterexample) {
  let worker = null;
  let found = null;
  const status = $('explore-status'), progress = $('explore-progress'), result = $('explore-result');
  function finish() {
    $('explore-button').disabled = false;
    $('explore-stop').disabled = true;
    progress.hidden = true;
  }
  $('explore-stop').onclick = () => {
    if (worker) worker.terminate();
    worker = null;
    finish();
    status.textContent = 'Stopped.';
  };
  $('explore-button').onclick = () => {
    if (!worker) worker = new Worker('worker.js');
    const bound = $('search').value === 'bounded' ? Number($('bound').value) : null;
    const name = program();
    $('explore-button').disabled = true;
    $('explore-stop').disabled = false;
    $('explore-draw').hidden = true;
    $('explore-details').hidden = true;
    progress.hidden = false;
    progress.removeAttribute('value');
    status.textContent = 'Searching ' + name + '...';
    root.removeAttribute('data-explored');
    worker.onmessage = (e) => {
      const m = e.data;
      if (m.progress) {
        status.textContent = progressText(m.progress);
        root.setAttribute('data-progress', m.progress.runs);
        return;
      }
      finish();
      if (m.error) {
        status.textContent = 'The search stopped: ' + m.error;
        return;
      }
      const v = verdictOf(m.verdict, name);
      status.textContent = v.summary;
      result.textContent = v.text;
      $('explore-details').hidden = false;
      found = v.schedule;
      $('explore-draw').hidden = !found;
      root.setAttribute('data-explored', v.schedule ? 'failure' : 'pass');
    };
    worker.postMessage({ program: name, bound });
  };
  $('explore-draw').onclick = () => { if (found) onCounterexample(found); };
}

// progressText() says how far the search has come: {search, runs, seconds,
// bound, left}, a bound or a count of jobs left of -1 not known.
function progressText(p) {
  let text = (p.search ? p.search + ': ' : '') + p.runs + ' run' + (p.runs === 1 ? '' : 's');
  if (p.seconds > 0) text += ' in ' + p.seconds.toFixed(1) + ' s';
  if (p.bound >= 0) text += ', searching ' + p.bound + ' preemption' + (p.bound === 1 ? '' : 's');
  if (p.left >= 0) text += ', ' + p.left + ' job' + (p.left === 1 ? '' : 's') + ' left';
  return text;
}

// verdictOf() reads the explorer's verdict: a failure with its schedule, or
// a pass with what was searched.
// The counterexample is the schedule file's text, or else the short form
// in the report, made a file of the program searched.
function verdictOf(v, program) {
  const report = v.report || {};
  const schedule = v.schedule ||
    (report.schedule ? fileText(Object.assign({ program, flags: [] }, parseShort(report.schedule))) : '');
  if (v.verdict === 'fail' && schedule) {
    const n = report.preemptions;
    return { schedule, text: v.text, summary: 'Found a failure (' + report.failure + ') with ' + n +
      ' preemption' + (n === 1 ? '' : 's') + ': ' + shortForm(parseFile(schedule)) + '.' };
  }
  if (v.verdict === 'pass') {
    const c = report.coverage || {};
    const n = c.every_schedule_up_to;
    const searched = ['every schedule with at most ' + n + ' preemption' + (n === 1 ? '' : 's') + ' (' + c.schedules + ')'];
    if (c.timer_seeds) searched.push(c.timer_seeds + ' timer seeds');
    if (c.pct_runs) searched.push(c.pct_runs + ' runs of random priorities');
    if (c.random_runs) searched.push(c.random_runs + ' runs of random preemptions');
    return { schedule: null, text: v.text, summary: 'No failure in ' + report.runs + ' runs: ' + searched.join(', ') + '.' };
  }
  return { schedule: null, text: v.text, summary: 'The search could not finish.' };
}

main().catch((e) => {
  root.setAttribute('data-script-error', String(e && e.message ? e.message : e));
  say('The playground could not start: ' + (e && e.message ? e.message : e));
});
