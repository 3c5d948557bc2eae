// schedule.js -- a schedule of the timer's preempting deliveries (a data
// seed and rising ticks) and the schedule file's text, read and written as
// bobbin-explore and bobbin-timeline read and write it, so that a file saved
// here replays natively and a native one loads here.

export const HEADER = '# bobbin schedule: replay with bobbin-explore --replay FILE';
const MAX_TICK = 2147483647;

// shortForm() is "seed 3: 570 880", or "seed 3: none".
export function shortForm(schedule) {
  const ticks = schedule.ticks.length ? schedule.ticks.join(' ') : 'none';
  return 'seed ' + schedule.seed + ': ' + ticks;
}

// fileText() is the whole file of {program, flags, seed, ticks}.
export function fileText(schedule) {
  let text = HEADER + '\n' + 'program ' + schedule.program + '\n';
  if (schedule.flags && schedule.flags.length) text += 'options ' + schedule.flags.join(' ') + '\n';
  return text + 'schedule ' + shortForm(schedule) + '\n';
}

function wholeNumber(word, low, high) {
  if (!/^[0-9]+$/.test(word)) return null;
  const value = Number(word);
  return value >= low && value <= high ? value : null;
}

// parseShort() reads "seed N: TICK TICK ..." or "seed N: none".
export function parseShort(text) {
  const words = text.trim().split(/\s+/);
  const seed = words.length >= 2 && words[0] === 'seed' && words[1].endsWith(':')
    ? wholeNumber(words[1].slice(0, -1), 0, 65535) : null;
  if (seed === null) throw new Error('a schedule reads "seed N: TICK TICK ..." or "seed N: none"');
  const ticks = [];
  let none = false;
  for (const word of words.slice(2)) {
    if (word === 'none' && ticks.length === 0 && !none) {
      none = true;
      continue;
    }
    const tick = none ? null : wholeNumber(word, 1, MAX_TICK);
    if (tick === null) throw new Error('"' + word + '" is not a tick');
    if (ticks.length && tick <= ticks[ticks.length - 1])
      throw new Error('the ticks must rise: ' + word + ' after ' + ticks[ticks.length - 1]);
    ticks.push(tick);
  }
  if (!none && ticks.length === 0) throw new Error('no tick after "seed ' + seed + ':" (write none)');
  return { seed, ticks };
}

// parseOptions() reads an options line's words: "-d FLAGS", once. A
// schedule's deliveries are the only timer of its replay, so -rs is refused.
function parseOptions(words) {
  if (words.length === 0) return [];
  if (words.includes('-rs')) throw new Error('-rs has no place in a schedule file: its deliveries are the only timer');
  if (words[0] !== '-d') throw new Error('unknown option "' + words[0] + '" (an options line holds -d FLAGS)');
  if (words.length === 1) throw new Error('-d needs its flags');
  if (words.length > 2) throw new Error(words[2] === '-d' ? '-d given twice' : 'unknown option "' + words[2] + '"');
  return words;
}

// parseFile() reads a schedule file's text into {program, flags, seed,
// ticks}; it throws an Error naming the line for one that is not.
export function parseFile(text) {
  const seen = {};
  const read = { program: '', flags: [], seed: 0, ticks: [] };
  text.split('\n').forEach(function (line, k) {
    const trimmed = line.trim();
    if (trimmed === '' || trimmed[0] === '#') return;
    const words = trimmed.split(/\s+/), key = words[0];
    try {
      if (key !== 'program' && key !== 'options' && key !== 'schedule')
        throw new Error('expected "program NAME", "options ..." or "schedule ..."');
      if (seen[key]) throw new Error('a second ' + key + ' line');
      seen[key] = true;
      if (key === 'program') {
        if (words.length !== 2) throw new Error('a program line names one program: "program NAME"');
        read.program = words[1];
      } else if (key === 'options') {
        read.flags = parseOptions(words.slice(1));
      } else {
        Object.assign(read, parseShort(trimmed.slice('schedule'.length)));
      }
    } catch (e) {
      throw new Error('line ' + (k + 1) + ': ' + e.message);
    }
  });
  if (!seen.program || !seen.schedule) throw new Error(seen.program ? 'no schedule line' : 'no program line');
  return read;
}

// withPreemption() is the schedule's ticks with a preemption added at tick:
// those before it kept, those after it dropped, since the run after the new
// preemption is another run and they were chosen on the old one. A tick
// already there, or one no delivery can have (before the first tick), leaves
// the ticks as they were.
export function withPreemption(ticks, tick) {
  if (!(tick >= 1) || ticks.includes(tick)) return ticks.slice();
  return ticks.filter(function (t) { return t < tick; }).concat([tick]);
}
