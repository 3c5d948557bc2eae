// page.js -- draws a run's lanes, and the step view that reads the run one
// kernel step at a time. Every page that shows a run draws it with this
// script: the page bobbin-timeline writes (its run embedded in the page)
// and the playground (its runs made by the kernel in the browser, one after
// another into the same elements).
var BobbinTimeline = (function () {
  'use strict';
  var root = document.documentElement;
  // A broken page says so on itself, where a test (or a reader) finds it.
  window.addEventListener('error', function (e) {
    root.setAttribute('data-script-error', String(e.message));
  });

  var NS = 'http://www.w3.org/2000/svg';
  var ROW = 34;    // height of one lane
  var AXIS = 46;   // height of the time axis above the lanes
  var LABELS = 230; // width of the label column
  var PAD = 14;    // space left of the time range
  var END_PAD = 60; // and right of it, for the last labels
  var GAP = 2;     // least distance between two items of one lane's top band
  var CHAR = 6.6;  // width of one printed character

  // el() makes an SVG element with attrs under parent.
  function el(name, attrs, parent, text) {
    var node = document.createElementNS(NS, name);
    for (var key in attrs) node.setAttribute(key, attrs[key]);
    if (text !== undefined) node.textContent = text;
    if (parent) parent.appendChild(node);
    return node;
  }

  function laneTop(i) { return AXIS + i * ROW; }
  function ticks(from, to) { return from === to ? 'at ' + from : 'from ' + from + ' to ' + to + ' (' + (to - from) + ' ticks)'; }
  // shown() is printed text with its blanks made visible.
  function shown(text) { return text.replace(/ /g, '\u00b7').replace(/\n/g, '\u21b5').replace(/\t/g, '\u21e5'); }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  // niceStep() is the step of the axis labels: 1, 2 or 5 times a power of
  // ten, at least 70 pixels apart.
  function niceStep(scale) {
    var step = 1;
    for (;;) {
      var tries = [step, step * 2, step * 5];
      for (var k = 0; k < 3; k++) if (tries[k] * scale >= 70) return tries[k];
      step *= 10;
    }
  }

  // The legend's entries: a small drawing and its meaning.
  var SWATCHES = [
    ['<rect x="1" y="2" width="24" height="10" class="running"/>', 'running'],
    ['<rect x="1" y="5" width="24" height="4" class="ready"/><circle cx="4" cy="7" r="3" class="created"/>', 'ready (o: forked)'],
    ['<rect x="1" y="4" width="24" height="6" class="lock"/>', 'waiting for a lock'],
    ['<rect x="1" y="4" width="24" height="6" class="condition"/>', 'on a condition'],
    ['<rect x="1" y="4" width="24" height="6" class="semaphore"/>', 'on a semaphore'],
    ['<line x1="1" x2="25" y1="7" y2="7" class="asleep"/>', 'asleep on the alarm'],
    ['<path d="M9,3l8,8m0,-8l-8,8" class="finished"/>', 'finished'],
    ['<rect x="1" y="3" width="24" height="8" class="hold"/>', 'holds a lock'],
    ['<path d="M13,2l3.5,3.5l-3.5,3.5l-3.5,-3.5z" class="demo"/>', 'a traced line'],
    ['<rect x="5" y="1" width="16" height="12" class="printed-box"/><text x="13" y="11" class="printed-text" text-anchor="middle">a</text>', 'printed'],
    ['<line x1="13" x2="13" y1="1" y2="13" class="link signal"/>', 'signal / wake'],
    ['<line x1="13" x2="13" y1="1" y2="13" class="link waits"/>', 'waits for its holder'],
    ['<path d="M9,2h8l-4,7z" class="preempt"/>', 'preempted'],
    ['<path d="M9,2h8l-4,10z" class="timer"/>', 'timer interrupt'],
    ['<rect x="8" y="2" width="10" height="10" class="race"/>', 'a racing access (R read, W write)'],
    ['<rect x="1" y="3" width="24" height="8" class="idle-axis"/>', 'idle jump']
  ];

  function legend(container) {
    SWATCHES.forEach(function (s) {
      var span = document.createElement('span');
      span.innerHTML = '<svg viewBox="0 0 26 14">' + s[0] + '</svg>';
      span.appendChild(document.createTextNode(s[1]));
      container.appendChild(span);
    });
  }

  // attach() binds the drawing to the page's elements (#labels, #lanes,
  // #lanes-box, #tip, the step view's and the traced lines' tables, the zoom
  // buttons) and returns the view; view.show(run) draws a run there, in
  // place of the one before. With options.onPick, a click on a running span
  // is a pick of that thread at that tick, handed to onPick({thread, tick})
  // in place of opening the step view; options.pickStep is the clock's
  // advance between the ticks a pick may land on.
  function attach(options) {
    options = options || {};
    var run = { lanes: [], steps: [], end: 0 };
    var index = {}, height = 0;
    var labels = document.getElementById('labels');
    var lanes = document.getElementById('lanes');
    var box = document.getElementById('lanes-box');
    var tip = document.getElementById('tip');
    var stepBody = document.querySelector('#steps tbody');
    var stepAt = document.getElementById('step-at');
    var eventBody = document.querySelector('#events tbody');
    var stepAtFirst = stepAt.textContent;

    function who(n) { var i = index[n]; return i === undefined ? 'the machine' : run.lanes[i].who; }

    // The label column never scrolls: one text per lane, in fork order.
    function drawLabels() {
      clear(labels);
      labels.setAttribute('width', LABELS);
      labels.setAttribute('height', height);
      el('text', { x: 8, y: AXIS - 8, 'class': 'axis-text' }, labels, 'thread (fork order)');
      run.lanes.forEach(function (lane, i) {
        el('rect', { x: 0, y: laneTop(i), width: LABELS, height: ROW, 'class': i % 2 ? 'stripe odd' : 'stripe' }, labels);
        var tipText = '#' + lane.n + ' "' + lane.name + '"' + (lane.entry ? ', runs ' + lane.entry : '');
        el('text', { x: 8, y: laneTop(i) + 20, 'class': 'lane-label', 'data-thread': lane.n,
                     'data-name': lane.name, 'data-tip': tipText }, labels, lane.who);
      });
    }

    function drawAxis(g, x, width, scale) {
      var step = niceStep(scale);
      for (var t = 0; t <= run.end; t += step) {
        el('line', { x1: x(t), x2: x(t), y1: AXIS - 16, y2: height, 'class': 'grid' }, g);
        el('text', { x: x(t) + 2, y: 12, 'class': 'axis-text' }, g, String(t));
      }
      el('line', { x1: 0, x2: width, y1: AXIS - 1, y2: AXIS - 1, 'class': 'axis-line' }, g);
      run.idle.forEach(function (j) {
        var tipText = 'machine idle: the clock jumps ' + ticks(j[0], j[1]);
        el('rect', { x: x(j[0]), y: AXIS, width: Math.max(1, x(j[1]) - x(j[0])), height: height - AXIS, 'class': 'idle-band', 'data-tip': tipText }, g);
        el('rect', { x: x(j[0]), y: 18, width: Math.max(2, x(j[1]) - x(j[0])), height: 8, 'class': 'idle-axis', 'data-tip': tipText }, g);
      });
      run.interrupts.forEach(function (it) {
        var cx = x(it[0]);
        el('path', { d: 'M' + (cx - 4) + ',' + (AXIS - 13) + 'h8l-4,10z', 'class': 'timer',
                     'data-tip': it[1] + ' interrupt at tick ' + it[0] + ' (due at ' + it[2] + ')' }, g);
      });
    }

    // drawSpan() draws one state of one lane; a span of no time still shows.
    function drawSpan(g, lane, top, s, x) {
      var from = s[0], to = s[1], state = s[2], detail = s[3] || '';
      var x0 = x(from), w = Math.max(1.5, x(to) - x0);
      var text;
      if (state === 'running') {
        text = lane.who + ' runs ' + ticks(from, to);
        el('rect', { x: x0, y: top + 11, width: w, height: 12, 'class': 'span running', 'data-tip': text,
                     'data-from': from, 'data-to': to }, g);
      } else if (state === 'ready') {
        text = lane.who + ' ready (' + detail + ') ' + ticks(from, to);
        el('rect', { x: x0, y: top + 15, width: w, height: 4, 'class': 'span ready', 'data-tip': text }, g);
        if (detail === 'forked')
          el('circle', { cx: x0, cy: top + 17, r: 3, 'class': 'created', 'data-tip': lane.who + ' forked at ' + from }, g);
      } else if (state === 'asleep') {
        text = lane.who + ' asleep on ' + detail + ', ' + ticks(from, to);
        el('line', { x1: x0, x2: x0 + w, y1: top + 17, y2: top + 17, 'class': 'span asleep', 'data-tip': text }, g);
        el('rect', { x: x0, y: top + 13, width: w, height: 8, 'fill-opacity': 0, 'data-tip': text }, g);
      } else if (state === 'finished') {
        el('path', { d: 'M' + (x0 - 4) + ',' + (top + 13) + 'l8,8m0,-8l-8,8', 'class': 'finished',
                     'data-tip': lane.who + ' finished at ' + from }, g);
      } else {
        text = lane.who + (state === 'lock' ? ' waits for ' : ' blocked on ') + detail + ' ' + ticks(from, to);
        el('rect', { x: x0, y: top + 14, width: w, height: 6, 'class': 'span ' + state, 'data-tip': text,
                     'data-from': from, 'data-holder': s[4] }, g);
      }
    }

    // drawHolds() draws each lock held as a bar under its holder's states,
    // named where the bar has room.
    function drawHolds(g, x) {
      run.holds.forEach(function (h) {
        var i = index[h[0]];
        if (i === undefined) return;
        var top = laneTop(i), x0 = x(h[2]), w = Math.max(2, x(h[3]) - x0);
        var text = who(h[0]) + ' holds lock ' + h[1] + ' ' + ticks(h[2], h[3]) + (h[6] ? ', still at the end' : '');
        el('rect', { x: x0, y: top + 25, width: w, height: 8, 'class': 'hold', 'data-lock': h[1], 'data-thread': h[0],
                     'data-from': h[2], 'data-to': h[3], 'data-tip': text }, g);
        if (w > h[1].length * 4.6 + 6)
          el('text', { x: x0 + 2, y: top + 31.5, 'class': 'hold-text' }, g, h[1]);
      });
    }

    // drawLinks() joins two lanes at a tick: a signal or wake from the waker
    // to the woken, and from a thread that waits for a lock to its holder.
    function drawLinks(g, x) {
      run.links.forEach(function (l) {
        var a = index[l[2]], b = index[l[3]];
        if (a === undefined || b === undefined || a === b) return;
        var cx = x(l[0]), y1 = laneTop(a) + 17, y2 = laneTop(b) + 17;
        var text = l[4] === 'waits' ? who(l[2]) + ' waits for lock ' + l[5] + ', held by ' + who(l[3])
          : who(l[2]) + (l[4] === 'signal' ? ' signals ' : ' wakes ') + who(l[3]) + ' (' + l[5] + ')';
        el('line', { x1: cx, x2: cx, y1: y1, y2: y2, 'class': 'link ' + l[4], 'marker-end': 'url(#arrow-' + l[4] + ')',
                     'data-step': l[1], 'data-tip': 'tick ' + l[0] + ': ' + text }, g);
      });
    }

    // layoutTopBand() places each lane's traced lines (diamonds) and printed
    // text (boxes of characters) above its states, in the order of their
    // steps. Items that would overlap are pushed right; zoom in to part them.
    // It returns the items with their places, and where the rightmost ends.
    function layoutTopBand(x) {
      var byLane = {}, placed = [], right = 0;
      function add(lane, item) { var i = index[lane]; if (i !== undefined) (byLane[i] = byLane[i] || []).push(item); }
      run.marks.forEach(function (m, k) { add(m[1], { tick: m[0], step: m[3], mark: m, k: k }); });
      run.printed.forEach(function (p) { add(p[1], { tick: p[0], step: p[3], printed: p }); });
      Object.keys(byLane).forEach(function (key) {
        var lastEnd = -1e9;
        byLane[key].sort(function (a, b) { return a.step - b.step; }).forEach(function (e) {
          e.lane = Number(key);
          if (e.mark) {
            e.x = Math.max(x(e.tick), lastEnd + GAP + 4);
            lastEnd = e.x + 4;
          } else {
            e.text = shown(e.printed[2]);
            e.x = Math.max(x(e.tick), lastEnd + GAP);
            lastEnd = e.x + e.text.length * CHAR + 3;
          }
          right = Math.max(right, lastEnd);
          placed.push(e);
        });
      });
      return { items: placed, right: right };
    }

    function drawTopBand(g, band) {
      band.items.forEach(function (e) {
        var top = laneTop(e.lane), lane = run.lanes[e.lane];
        if (e.mark) {
          var mark = el('path', { d: 'M' + e.x + ',' + (top + 1) + 'l4,4l-4,4l-4,-4z', 'class': 'mark demo',
                                  'data-event': e.k + 1, 'data-step': e.step,
                                  'data-tip': 'tick ' + e.tick + ', ' + lane.who + ' traces: ' + e.mark[2] }, g);
          mark.setAttribute('data-line', e.mark[2]);
        } else {
          var piece = el('g', { 'class': 'printed', 'data-thread': e.printed[1], 'data-step': e.step,
                                'data-tip': 'tick ' + e.tick + ', ' + lane.who + ' prints "' + e.printed[2] + '"' }, g);
          piece.setAttribute('data-text', e.printed[2]);
          el('rect', { x: e.x, y: top, width: e.text.length * CHAR + 3, height: 10, 'class': 'printed-box' }, piece);
          el('text', { x: e.x + 1.5, y: top + 8.5, 'class': 'printed-text' }, piece, e.text);
        }
      });
    }

    // drawPreemptions() marks where the timer took the processor.
    function drawPreemptions(g, x) {
      run.preemptions.forEach(function (p) {
        var i = index[p[1]];
        if (i === undefined) return;
        var cx = x(p[0]), top = laneTop(i);
        el('path', { d: 'M' + (cx - 4) + ',' + (top + 9) + 'h8l-4,7z', 'class': 'preempt', 'data-tick': p[0],
                     'data-tip': 'tick ' + p[0] + ': the timer preempts ' + who(p[1]) + (p[2] ? ' ' + p[2] : '') }, g);
      });
    }

    // drawRaces() marks both accesses of the data race that ended the run,
    // each on its thread's lane at its tick, joined by a line.
    function drawRaces(g, x) {
      var at = [];
      (run.races || []).forEach(function (r) {
        var i = index[r[1]];
        if (i === undefined) return;
        var cx = x(r[0]), top = laneTop(i), access = r[2] ? 'write' : 'read';
        var text = 'tick ' + r[0] + ': ' + who(r[1]) + (r[3] ? (r[2] ? ' writes ' : ' reads ') : (r[2] ? ' wrote ' : ' read ')) +
                   r[4] + ' at ' + r[5] + (r[6] ? ' holding ' + r[6] : ' holding no lock') +
                   (r[3] ? ', which races with the earlier access' : ', unordered before the later access');
        el('rect', { x: cx - 6, y: top + 4, width: 12, height: 12, 'class': 'race', 'data-thread': r[1],
                     'data-tick': r[0], 'data-access': access, 'data-variable': r[4], 'data-where': r[5],
                     'data-tip': text }, g);
        el('text', { x: cx, y: top + 13.5, 'text-anchor': 'middle', 'class': 'race-text' }, g, r[2] ? 'W' : 'R');
        at.push({ x: cx, y: top + 10 });
      });
      if (at.length === 2)
        el('line', { x1: at[0].x, y1: at[0].y, x2: at[1].x, y2: at[1].y, 'class': 'race-link' }, g);
    }

    // drawEnd() marks the end of the run: the halt, or the failing point.
    function drawEnd(g, x) {
      var e = run.ending, cx = x(e.tick), failed = e.failure !== '';
      var how = document.getElementById('ending-how');
      el('line', { x1: cx, x2: cx, y1: AXIS - 16, y2: height, 'class': failed ? 'end-line failed' : 'end-line' }, g);
      el('text', { x: cx - 3, y: AXIS - 4, 'text-anchor': 'end', 'class': failed ? 'end-text failed' : 'end-text', id: 'end-mark',
                   'data-tip': how ? how.textContent : '' },
         g, failed ? e.failure + ' at ' + e.tick : 'halted at ' + e.tick);
    }

    var cursor = null; // the step view's tick on the timeline
    var scale = 1;
    function x(t) { return PAD + t * scale; }

    function drawLanes() {
      clear(lanes);
      var band = layoutTopBand(x);
      var width = Math.ceil(Math.max(run.end * scale + PAD + END_PAD, band.right + 10));
      lanes.setAttribute('width', width);
      lanes.setAttribute('height', height);
      lanes.setAttribute('data-scale', scale); // pixels a tick
      var defs = el('defs', {}, lanes);
      ['signal', 'wake', 'waits'].forEach(function (kind) {
        var marker = el('marker', { id: 'arrow-' + kind, viewBox: '0 0 6 6', refX: 5, refY: 3, markerWidth: 5,
                                    markerHeight: 5, orient: 'auto-start-reverse' }, defs);
        el('path', { d: 'M0,0L6,3L0,6z', 'class': 'arrow ' + kind }, marker);
      });
      run.lanes.forEach(function (lane, i) {
        el('rect', { x: 0, y: laneTop(i), width: width, height: ROW, 'class': i % 2 ? 'stripe odd' : 'stripe' }, lanes);
      });
      drawAxis(el('g', { 'class': 'axis' }, lanes), x, width, scale);
      run.lanes.forEach(function (lane, i) {
        var g = el('g', { 'class': 'lane', 'data-thread': lane.n }, lanes);
        lane.spans.forEach(function (s) { drawSpan(g, lane, laneTop(i), s, x); });
      });
      drawHolds(el('g', { 'class': 'holds' }, lanes), x);
      drawLinks(el('g', { 'class': 'links' }, lanes), x);
      drawPreemptions(el('g', { 'class': 'preemptions' }, lanes), x);
      drawTopBand(el('g', { 'class': 'marks' }, lanes), band);
      drawRaces(el('g', { 'class': 'races' }, lanes), x);
      drawEnd(el('g', { 'class': 'end' }, lanes), x);
      cursor = el('line', { x1: 0, x2: 0, y1: AXIS - 16, y2: height, 'class': 'cursor', visibility: 'hidden' }, lanes);
      if (current >= 0) placeCursor();
    }

    function drawTable() {
      clear(eventBody);
      if (run.marks.length === 0) {
        var row = eventBody.insertRow();
        var cell = row.insertCell();
        cell.colSpan = 4;
        cell.className = 'empty';
        cell.textContent = 'This run traced no lines of its own.';
      }
      run.marks.forEach(function (m, k) {
        var row = eventBody.insertRow();
        [String(k + 1), String(m[0]), who(m[1]), m[2]].forEach(function (v, c) {
          var cell = row.insertCell();
          cell.textContent = v;
          if (c === 3) cell.className = 'line';
        });
        row.setAttribute('data-event', k + 1);
        row.setAttribute('data-step', m[3]);
      });
    }

    // -------------------------------------------------------------- steps
    // The step view lists the steps of one tick, the current step marked;
    // back and forward move one step through the whole run.
    var current = -1;

    // firstAtOrAfter() is the first step at tick t or later (the last step
    // when there is none).
    function firstAtOrAfter(t) {
      var lo = 0, hi = run.steps.length - 1;
      if (hi < 0) return -1;
      while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (run.steps[mid][0] < t) lo = mid + 1; else hi = mid;
      }
      return lo;
    }

    function placeCursor() {
      if (!cursor || current < 0) return;
      var cx = x(run.steps[current][0]);
      cursor.setAttribute('x1', cx);
      cursor.setAttribute('x2', cx);
      cursor.setAttribute('visibility', 'visible');
    }

    function openStep(k) {
      if (run.steps.length === 0) return;
      k = Math.max(0, Math.min(run.steps.length - 1, k));
      var tick = run.steps[k][0];
      var shownTick = stepBody.getAttribute('data-tick');
      current = k;
      if (shownTick !== String(tick)) {
        clear(stepBody);
        stepBody.setAttribute('data-tick', tick);
        for (var s = firstAtOrAfter(tick); s < run.steps.length && run.steps[s][0] === tick; s++) {
          var step = run.steps[s], row = stepBody.insertRow();
          [String(s + 1), String(step[0]), who(step[1]), step[3]].forEach(function (v) { row.insertCell().textContent = v; });
          row.setAttribute('data-step', s);
          row.setAttribute('data-kind', step[2]);
          row.className = 'step ' + step[2];
        }
      }
      var rows = stepBody.rows, first = Number(rows[0].getAttribute('data-step'));
      for (var r = 0; r < rows.length; r++) rows[r].classList.toggle('current', first + r === k);
      stepAt.textContent = 'Step ' + (k + 1) + ' of ' + run.steps.length + ', tick ' + tick + ': ' +
        rows.length + ' step' + (rows.length === 1 ? '' : 's') + ' in this tick.';
      root.setAttribute('data-step', k);
      placeCursor();
      var lane = lanes.querySelector('.lane.selected');
      if (lane) lane.classList.remove('selected');
      lane = lanes.querySelector('.lane[data-thread="' + run.steps[k][1] + '"]');
      if (lane) lane.classList.add('selected');
    }

    // tickAt() is the tick under the mouse. On a running span being picked
    // it is a tick the clock reaches there: the span's start and then every
    // options.pickStep ticks, at least one step in (a pick at the start
    // would take the processor from the thread before) and at most its end.
    function tickAt(e, span) {
      var rect = lanes.getBoundingClientRect();
      var t = Math.round((e.clientX - rect.left - PAD) / scale);
      if (!span) return t;
      var from = Number(span.getAttribute('data-from')), to = Number(span.getAttribute('data-to'));
      var step = options.pickStep || 1;
      t = from + step * Math.round((t - from) / step);
      return Math.max(Math.min(from + step, to), Math.min(to, t));
    }

    document.getElementById('step-back').onclick = function () { openStep(current < 0 ? 0 : current - 1); };
    document.getElementById('step-forward').onclick = function () { openStep(current + 1); };
    document.addEventListener('keydown', function (e) {
      if (e.target && /^(INPUT|TEXTAREA|SELECT)$/.test(e.target.tagName)) return;
      if (e.key === 'ArrowLeft') openStep(current < 0 ? 0 : current - 1);
      else if (e.key === 'ArrowRight') openStep(current + 1);
    });
    lanes.addEventListener('click', function (e) {
      var running = options.onPick && e.target.closest ? e.target.closest('.span.running') : null;
      if (running) {
        options.onPick({ thread: Number(running.parentNode.getAttribute('data-thread')), tick: tickAt(e, running) });
        return;
      }
      var stepped = e.target.closest ? e.target.closest('[data-step]') : null;
      if (stepped) { openStep(Number(stepped.getAttribute('data-step'))); return; }
      openStep(firstAtOrAfter(tickAt(e)));
    });
    stepBody.addEventListener('click', function (e) {
      var row = e.target.closest('tr');
      if (row) openStep(Number(row.getAttribute('data-step')));
    });

    // Hovering anything with a data-tip shows it; hovering a row of the table
    // outlines its mark.
    document.addEventListener('mouseover', function (e) {
      var t = e.target.closest ? e.target.closest('[data-tip]') : null;
      if (!t) { tip.hidden = true; return; }
      tip.textContent = t.getAttribute('data-tip');
      tip.hidden = false;
    });
    document.addEventListener('mousemove', function (e) {
      var running = options.onPick && e.target.closest ? e.target.closest('#lanes .span.running') : null;
      if (running) tip.textContent = running.getAttribute('data-tip') + ': click to preempt it at tick ' + tickAt(e, running);
      tip.style.left = Math.min(e.clientX + 14, window.innerWidth - tip.offsetWidth - 4) + 'px';
      tip.style.top = (e.clientY + 16) + 'px';
    });
    eventBody.addEventListener('mouseover', function (e) {
      var row = e.target.closest('tr');
      var old = lanes.querySelector('.hot');
      if (old) old.classList.remove('hot');
      var mark = row && lanes.querySelector('.demo[data-event="' + row.getAttribute('data-event') + '"]');
      if (mark) mark.classList.add('hot');
    });
    eventBody.addEventListener('click', function (e) {
      var row = e.target.closest('tr');
      if (row && row.hasAttribute('data-step')) openStep(Number(row.getAttribute('data-step')));
    });

    function fit() { return Math.max(0.02, (box.clientWidth - PAD - END_PAD) / Math.max(1, run.end)); }

    function zoom(factor) {
      var centre = (box.scrollLeft + box.clientWidth / 2 - PAD) / scale;
      scale = factor ? Math.min(64, scale * factor) : fit();
      drawLanes();
      box.scrollLeft = centre * scale + PAD - box.clientWidth / 2;
    }
    document.getElementById('zoom-in').onclick = function () { zoom(2); };
    document.getElementById('zoom-out').onclick = function () { zoom(0.5); };
    document.getElementById('zoom-fit').onclick = function () { zoom(0); };

    // show() draws next in place of the run before; with keepZoom the scale
    // and the scroll stay where the reader left them, as after a pick.
    function show(next, keepZoom) {
      var scroll = box.scrollLeft;
      run = next;
      index = {};
      run.lanes.forEach(function (lane, i) { index[lane.n] = i; });
      height = AXIS + run.lanes.length * ROW + 4;
      current = -1;
      clear(stepBody);
      stepBody.removeAttribute('data-tick');
      stepAt.textContent = stepAtFirst;
      if (!keepZoom) scale = fit();
      drawLabels();
      drawLanes();
      drawTable();
      if (keepZoom) box.scrollLeft = scroll;
    }

    return { show: show, openStep: openStep, firstAtOrAfter: firstAtOrAfter };
  }

  return { attach: attach, legend: legend };
})();

// The page bobbin-timeline writes carries its run in <script id="run">.
(function () {
  'use strict';
  var data = document.getElementById('run');
  if (!data) return;
  var legend = document.querySelector('.legend');
  if (legend && !legend.firstChild) BobbinTimeline.legend(legend);
  var view = BobbinTimeline.attach();
  view.show(JSON.parse(data.textContent));
  // "#tick=N" opens the steps of tick N (or the next tick that has any),
  // "#step=K" step K.
  var asked = /^#(tick|step)=(\d+)$/.exec(location.hash);
  if (asked) {
    view.openStep(asked[1] === 'tick' ? view.firstAtOrAfter(Number(asked[2])) : Number(asked[2]) - 1);
    document.getElementById('stepview').scrollIntoView();
  }
  document.documentElement.setAttribute('data-rendered', 'yes');
})();
