// page.js -- draws a run's lanes from the data embedded in the page.
(function () {
  'use strict';
  var root = document.documentElement;
  // A broken page says so on itself, where a test (or a reader) finds it.
  window.addEventListener('error', function (e) {
    root.setAttribute('data-script-error', String(e.message));
  });

  var run = JSON.parse(document.getElementById('run').textContent);
  var NS = 'http://www.w3.org/2000/svg';
  var ROW = 22;    // height of one lane
  var AXIS = 46;   // height of the time axis above the lanes
  var LABELS = 200; // width of the label column
  var PAD = 14;    // space left of the time range
  var END_PAD = 44; // and right of it, for the last labels
  var MARK_GAP = 7; // least distance between two marks of one lane

  var labels = document.getElementById('labels');
  var lanes = document.getElementById('lanes');
  var box = document.getElementById('lanes-box');
  var tip = document.getElementById('tip');
  var height = AXIS + run.lanes.length * ROW + 4;

  // el() makes an SVG element with attrs under parent.
  function el(name, attrs, parent, text) {
    var node = document.createElementNS(NS, name);
    for (var key in attrs) node.setAttribute(key, attrs[key]);
    if (text !== undefined) node.textContent = text;
    if (parent) parent.appendChild(node);
    return node;
  }

  function laneTop(i) { return AXIS + i * ROW; }
  function who(lane) { return '#' + lane.n + ' ' + lane.name; }
  function ticks(from, to) { return from === to ? 'at ' + from : 'from ' + from + ' to ' + to + ' (' + (to - from) + ' ticks)'; }

  // The label column never scrolls: one text per lane, in fork order.
  function drawLabels() {
    labels.setAttribute('width', LABELS);
    labels.setAttribute('height', height);
    el('text', { x: 8, y: AXIS - 8, 'class': 'axis-text' }, labels, 'thread (fork order)');
    run.lanes.forEach(function (lane, i) {
      el('rect', { x: 0, y: laneTop(i), width: LABELS, height: ROW, 'class': i % 2 ? 'stripe odd' : 'stripe' }, labels);
      el('text', { x: 8, y: laneTop(i) + 15, 'class': 'lane-label', 'data-thread': lane.n }, labels, who(lane));
    });
  }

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
      text = who(lane) + ' runs ' + ticks(from, to);
      el('rect', { x: x0, y: top + 9, width: w, height: 12, 'class': 'span running', 'data-tip': text }, g);
    } else if (state === 'ready') {
      text = who(lane) + ' ready (' + detail + ') ' + ticks(from, to);
      el('rect', { x: x0, y: top + 13, width: w, height: 4, 'class': 'span ready', 'data-tip': text }, g);
      if (detail === 'forked')
        el('circle', { cx: x0, cy: top + 15, r: 3, 'class': 'created', 'data-tip': who(lane) + ' forked at ' + from }, g);
    } else if (state === 'asleep') {
      text = who(lane) + ' asleep on ' + detail + ', ' + ticks(from, to);
      el('line', { x1: x0, x2: x0 + w, y1: top + 15, y2: top + 15, 'class': 'span asleep', 'data-tip': text }, g);
      el('rect', { x: x0, y: top + 11, width: w, height: 8, 'fill-opacity': 0, 'data-tip': text }, g);
    } else if (state === 'finished') {
      el('path', { d: 'M' + (x0 - 4) + ',' + (top + 11) + 'l8,8m0,-8l-8,8', 'class': 'finished',
                   'data-tip': who(lane) + ' finished at ' + from }, g);
    } else {
      text = who(lane) + ' blocked on ' + detail + ' ' + ticks(from, to);
      el('rect', { x: x0, y: top + 12, width: w, height: 6, 'class': 'span ' + state, 'data-tip': text }, g);
    }
  }

  // drawMarks() puts the simulation's lines on their threads' lanes. Marks
  // that would overlap are pushed right into a cluster, labelled once with
  // the numbers of its first and last line where the label has room; zoom
  // in to part them, hover over one for its line.
  function drawMarks(g, x, index) {
    var byLane = {};
    run.marks.forEach(function (m, k) {
      var i = index[m[1]];
      if (i === undefined) return;
      (byLane[i] = byLane[i] || []).push({ m: m, k: k });
    });
    Object.keys(byLane).forEach(function (key) {
      var i = Number(key), top = laneTop(i), lane = run.lanes[i];
      var clusters = [], lastX = -1e9;
      byLane[key].forEach(function (e) {
        var cx = x(e.m[0]);
        if (cx < lastX + MARK_GAP) {
          cx = lastX + MARK_GAP;
          clusters[clusters.length - 1].push(e);
        } else {
          clusters.push([e]);
        }
        e.cx = lastX = cx;
        var mark = el('path', { d: 'M' + cx + ',' + (top + 1) + 'l3.5,3.5l-3.5,3.5l-3.5,-3.5z', 'class': 'mark demo',
                                'data-event': e.k + 1, 'data-tip': 'tick ' + e.m[0] + ', ' + who(lane) + ': ' + e.m[2] }, g);
        mark.setAttribute('data-line', e.m[2]);
      });
      var labelEnd = -1e9;
      clusters.forEach(function (c, n) {
        var numbers = c.map(function (e) { return e.k + 1; });
        var first = numbers[0], last = numbers[numbers.length - 1];
        var text = numbers.length === 1 ? String(first)
          : last - first === numbers.length - 1 ? first + '\u2013' + last
          : numbers.length <= 3 ? numbers.join(',') : first + ',\u2026,' + last;
        var lx = c[c.length - 1].cx + 5, width = text.length * 5;
        var next = clusters[n + 1] ? clusters[n + 1][0].cx - 4 : Infinity;
        if (lx > labelEnd + 2 && lx + width < next) {
          el('text', { x: lx, y: top + 8, 'class': 'mark-label' }, g, text);
          labelEnd = lx + width;
        }
      });
    });
  }

  function drawLanes(scale) {
    while (lanes.firstChild) lanes.removeChild(lanes.firstChild);
    var width = Math.ceil(run.end * scale + PAD + END_PAD);
    lanes.setAttribute('width', width);
    lanes.setAttribute('height', height);
    function x(t) { return PAD + t * scale; }
    var index = {};
    run.lanes.forEach(function (lane, i) {
      index[lane.n] = i;
      el('rect', { x: 0, y: laneTop(i), width: width, height: ROW, 'class': i % 2 ? 'stripe odd' : 'stripe' }, lanes);
    });
    drawAxis(el('g', { 'class': 'axis' }, lanes), x, width, scale);
    run.lanes.forEach(function (lane, i) {
      var g = el('g', { 'class': 'lane', 'data-thread': lane.n }, lanes);
      lane.spans.forEach(function (s) { drawSpan(g, lane, laneTop(i), s, x); });
    });
    drawMarks(el('g', { 'class': 'marks' }, lanes), x, index);
  }

  function drawTable() {
    var body = document.querySelector('#events tbody');
    var names = {};
    run.lanes.forEach(function (lane) { names[lane.n] = who(lane); });
    if (run.marks.length === 0) {
      var row = body.insertRow();
      var cell = row.insertCell();
      cell.colSpan = 4;
      cell.className = 'empty';
      cell.textContent = 'This run traced no events of its own.';
    }
    run.marks.forEach(function (m, k) {
      var row = body.insertRow();
      [String(k + 1), String(m[0]), names[m[1]] || '#' + m[1], m[2]].forEach(function (v, c) {
        var cell = row.insertCell();
        cell.textContent = v;
        if (c === 3) cell.className = 'line';
      });
      row.setAttribute('data-event', k + 1);
    });
  }

  // Hovering anything with a data-tip shows it; hovering a row of the table
  // outlines its mark.
  function hover() {
    document.addEventListener('mouseover', function (e) {
      var t = e.target.closest ? e.target.closest('[data-tip]') : null;
      if (!t) { tip.hidden = true; return; }
      tip.textContent = t.getAttribute('data-tip');
      tip.hidden = false;
    });
    document.addEventListener('mousemove', function (e) {
      tip.style.left = Math.min(e.clientX + 14, window.innerWidth - tip.offsetWidth - 4) + 'px';
      tip.style.top = (e.clientY + 16) + 'px';
    });
    document.querySelector('#events tbody').addEventListener('mouseover', function (e) {
      var row = e.target.closest('tr');
      var old = lanes.querySelector('.hot');
      if (old) old.classList.remove('hot');
      var mark = row && lanes.querySelector('.demo[data-event="' + row.getAttribute('data-event') + '"]');
      if (mark) mark.classList.add('hot');
    });
  }

  function fit() { return Math.max(0.02, (box.clientWidth - PAD - END_PAD) / Math.max(1, run.end)); }

  var scale = fit();
  function zoom(factor) {
    var centre = (box.scrollLeft + box.clientWidth / 2 - PAD) / scale;
    scale = factor ? Math.min(64, scale * factor) : fit();
    drawLanes(scale);
    box.scrollLeft = centre * scale + PAD - box.clientWidth / 2;
  }
  document.getElementById('zoom-in').onclick = function () { zoom(2); };
  document.getElementById('zoom-out').onclick = function () { zoom(0.5); };
  document.getElementById('zoom-fit').onclick = function () { zoom(0); };

  drawLabels();
  drawLanes(scale);
  drawTable();
  hover();
  root.setAttribute('data-rendered', 'yes');
})();
