// challenge.js -- the challenges of a class: each broken program is to be
// made to fail with at most K preemptions, K the count of the explorer's
// own smallest counterexample; each correct one shows what the explorer
// searched without a failure (challenges.json holds both, as the native
// explorer found them).

// goalText() says what a challenge asks, or what its certificate is.
export function goalText(c) {
  if (c.broken)
    return 'Make it fail with at most ' + c.k + ' preemption' + (c.k === 1 ? '' : 's') + '.';
  return 'No failure in any of the ' + c.schedules + ' schedules with at most ' + c.bound +
    ' preemption' + (c.bound === 1 ? '' : 's') + ' (the explorer\'s certificate).';
}

// judge() checks a run against a broken program's challenge: the run must
// have failed, and its schedule hold at most k preemptions. It says so as
// {solved, failed, preemptions, text}.
export function judge(c, run) {
  const failure = run.timeline.ending.failure;
  const n = run.preemptions;
  const count = n + ' preemption' + (n === 1 ? '' : 's');
  if (!failure) {
    return { solved: false, failed: false, preemptions: n,
      text: 'Not yet: with ' + count + ' the run ends well. Preempt a running thread somewhere else.' };
  }
  if (n > c.k) {
    return { solved: false, failed: true, preemptions: n,
      text: 'It fails (' + failure + '), but with ' + count + ': ' + c.k + ' are enough. Undo and try fewer.' };
  }
  return { solved: true, failed: true, preemptions: n,
    text: 'Solved: ' + failure + ' at tick ' + run.timeline.ending.tick + ', with ' + count + '.' };
}
