// The selected track's automation lanes over its order list: the song's rows run left to right
// (each position with its number and the track's pattern there), a lane per control column whose
// key drives parameters, its points and the line the song plays through them. A click on a lane
// adds a point (a ramp; with Shift a hold) and a drag places it; a point drags in value and along
// its position's rows; a right click or Delete removes it. Each edit is one `set-cells` of the
// position's pattern. Record (F9) turns knob moves into points while the song plays.
import { el } from './region.js';
import { instrumentView } from '../instrument/instrument_view.js';
import { timeline, lanePoints, laneLine, spanAt, controlAt, freeForPoint, laneRaw, pointValue, clearCell, isPointType, LANE_MAX, HOLD, RAMP } from '../instrument/lanes.js';
import { exactText } from '../instrument/units.js';

const SVG = 'http://www.w3.org/2000/svg';
const LABEL_W = 188;
const RULER_H = 22;
const LANE_H = 66;
const PAD = 7;
const TAIL = 40; // room after the song's last row
const BAR_H = 29; // the bar over the lanes, with its border
const SCROLLBAR_H = 14;
const X0 = 8; // room before the song's first row (a point there is drawn whole)
const PLACED_MS = 2000; // how long an edit shows as placed without the studio's answer

function svg(tag, attrs = {}, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

const yOf = (lane, v) => RULER_H + lane * LANE_H + PAD + (1 - v / LANE_MAX) * (LANE_H - 2 * PAD);
const valueAtY = (lane, y) => Math.round(Math.max(0, Math.min(LANE_MAX, (1 - (y - RULER_H - lane * LANE_H - PAD) / (LANE_H - 2 * PAD)) * LANE_MAX)));

export function mountAutomationLanes(pane, app) {
  const view = instrumentView(app);
  const bar = el('div', 'lanes-bar');
  const title = el('span', 'lanes-title', 'Automation');
  const rec = el('button', 'mini rec', 'Rec');
  rec.type = 'button';
  rec.tabIndex = -1;
  rec.title = 'Record: knob moves of a parameter on a lane become its points while the song plays (F9)';
  rec.addEventListener('click', () => view.toggleRecord());
  const zoomOut = el('button', 'mini', '−');
  const zoomIn = el('button', 'mini', '+');
  for (const [b, d, t] of [[zoomOut, -1, 'Zoom out (-)'], [zoomIn, 1, 'Zoom in (=)']]) {
    b.type = 'button';
    b.tabIndex = -1;
    b.title = t;
    b.addEventListener('click', () => view.zoom(d));
  }
  const readout = el('span', 'lanes-readout');
  bar.append(title, rec, zoomOut, zoomIn, readout);
  const scroller = el('div', 'lanes-scroll lanes');
  scroller.tabIndex = 0;
  scroller.setAttribute('aria-label', 'Automation lanes');
  const content = el('div', 'lanes-content');
  const labels = el('div', 'lanes-labels');
  const canvas = svg('svg', { class: 'lanes-svg' });
  const empty = el('p', 'placeholder lanes-empty');
  content.append(labels, canvas);
  scroller.append(content, empty);
  pane.append(bar, scroller);

  let drawn = '';
  let lanes = [];
  let line = null; // the playing row's line
  let geometry = { zoom: 6, spans: [], total: 0 };
  let drag = null;
  // After an edit the lane shows it as placed until the studio's next model (or, refused, a
  // while without one).
  let placed = null; // { model, timer }
  const xOf = (at) => X0 + at * geometry.zoom + 0.5;

  function shapeKey() {
    const track = view.track();
    const ls = view.lanes(track);
    const points = ls.map((l) => lanePoints(view.model, track, l.k));
    return JSON.stringify([track, view.s.zoom, view.model?.order, ls.map((l) => [l.k, l.targets.map((t) => [t.name, t.low, t.high])]), points, view.kinds().length]);
  }

  // What a drawing was made from: the store changes with every frame the song plays, which
  // leaves the lanes alone.
  let seen = [];
  let markedPoint;
  function draw() {
    rec.classList.toggle('on', view.s.record);
    rec.setAttribute('aria-pressed', String(view.s.record));
    const track = view.track();
    const now = [view.model, track, view.s.zoom, view.kinds()];
    if (placed && placed.model !== view.model) {
      clearTimeout(placed.timer);
      placed = null;
      drawn = '';
    }
    if (drawn && now.every((x, i) => x === seen[i])) {
      if (view.s.point !== markedPoint) mark();
      return;
    }
    if (track !== seen[1]) say(''); // a message about another track's lanes
    seen = now;
    const key = shapeKey();
    if (key === drawn) return mark();
    drawn = key;
    lanes = view.lanes(track);
    const { spans, total } = timeline(view.model, track);
    geometry = { zoom: view.s.zoom, spans, total };
    labels.replaceChildren();
    canvas.replaceChildren();
    line = null;
    // The lanes take the height they need (and the horizontal scroll bar), up to the CSS limit.
    pane.style.height = lanes.length ? `${BAR_H + RULER_H + lanes.length * LANE_H + SCROLLBAR_H}px` : '';
    if (!lanes.length) {
      content.hidden = true;
      empty.hidden = false;
      const name = view.model?.tracks?.[track]?.name ?? 'This track';
      empty.textContent = `${name} has no lanes: a lane is a control column with a key that a parameter follows (K on a parameter gives it one).`;
      return;
    }
    content.hidden = false;
    empty.hidden = true;
    const width = xOf(total) + TAIL;
    const height = RULER_H + lanes.length * LANE_H;
    canvas.setAttribute('width', width);
    canvas.setAttribute('height', height);
    content.style.width = `${LABEL_W + width}px`;

    labels.append(el('div', 'lane-label ruler-label', 'position · pattern'));
    lanes.forEach((l) => {
      const lab = el('div', 'lane-label');
      lab.append(el('b', '', `k${l.key}`), el('span', 'lane-col', ` column ${l.k + 1}`));
      for (const t of l.targets) lab.append(el('div', 'lane-target', `${t.name} ${exactText(t.p, t.low)}..${exactText(t.p, t.high)}`));
      lab.title = l.targets.map((t) => `${t.name}: 0 is ${exactText(t.p, t.low)}, 255 is ${exactText(t.p, t.high)}`).join('\n');
      labels.append(lab);
    });

    const beat = Math.max(1, view.model.rowsPerBeat || 4);
    const ruler = svg('g', { class: 'ruler' });
    spans.forEach((s, i) => {
      const x = xOf(s.start);
      const w = s.rows * geometry.zoom;
      ruler.append(svg('rect', { class: i % 2 ? 'span alt' : 'span', x, y: 0, width: w, height: RULER_H }));
      const label = s.pattern === null ? `${s.position}` : `${s.position} ${s.pattern}`;
      if (w > 16) ruler.append(svg('text', { x: x + 4, y: 15, class: s.pattern === null ? 'silent' : '' }, label.slice(0, Math.floor((w - 6) / 6.4))));
    });
    canvas.append(ruler);

    lanes.forEach((l, li) => {
      const g = svg('g', { class: 'lane', 'data-lane': li });
      const top = RULER_H + li * LANE_H;
      g.append(svg('rect', { class: 'lane-bg', x: 0, y: top, width, height: LANE_H }));
      for (const s of spans) {
        if (s.pattern === null) g.append(svg('rect', { class: 'lane-silent', x: xOf(s.start), y: top, width: s.rows * geometry.zoom, height: LANE_H }));
        // Bars, when they are far enough apart to read.
        if (beat * 4 * geometry.zoom >= 12) for (let r = beat * 4; r < s.rows; r += beat * 4) g.append(svg('line', { class: 'bar', x1: xOf(s.start + r), x2: xOf(s.start + r), y1: top, y2: top + LANE_H }));
        g.append(svg('line', { class: 'pos', x1: xOf(s.start), x2: xOf(s.start), y1: top, y2: top + LANE_H }));
      }
      g.append(svg('line', { class: 'mid', x1: 0, x2: width, y1: yOf(li, 128), y2: yOf(li, 128) }));
      g.append(svg('path', { class: 'lane-line' }));
      g.append(svg('g', { class: 'points' }));
      canvas.append(g);
      drawLane(li, lanePoints(view.model, track, l.k));
    });
    line = svg('line', { class: 'playing', y1: 0, y2: height, x1: -10, x2: -10 });
    const hatch = svg('pattern', { id: 'lane-hatch', width: 8, height: 8, patternUnits: 'userSpaceOnUse', patternTransform: 'rotate(45)' });
    hatch.append(svg('rect', { width: 3, height: 8, fill: 'rgba(255,255,255,0.035)' }));
    const defs = svg('defs');
    defs.append(hatch);
    canvas.prepend(defs);
    canvas.append(line);
    mark();
    playing(app.store.get());
  }

  // A lane's line and points (its points as the model holds them, or as a drag moves them).
  function drawLane(li, points) {
    const g = canvas.querySelector(`.lane[data-lane="${li}"]`);
    const corners = laneLine(points, geometry.total);
    g.querySelector('.lane-line').setAttribute('d', corners.map(([at, v], i) => `${i ? 'L' : 'M'}${xOf(at).toFixed(1)},${yOf(li, v).toFixed(1)}`).join(' '));
    const dots = g.querySelector('.points');
    dots.replaceChildren(
      ...points.map((p) => {
        const x = xOf(p.at);
        const y = yOf(li, p.value);
        const attrs = { class: `point t${p.type}`, 'data-position': p.position, 'data-row': p.row };
        const dot = p.type === HOLD ? svg('rect', { ...attrs, x: x - 4, y: y - 4, width: 8, height: 8 }) : svg('circle', { ...attrs, cx: x, cy: y, r: p.type === RAMP ? 4.5 : 3.5 });
        dot.append(svg('title', {}, pointText(lanes[li], p)));
        return dot;
      }),
    );
  }

  function pointText(lane, p) {
    const t = lane.targets[0];
    return `position ${p.position} row ${p.row}: ${p.type === HOLD ? 'hold' : p.type === RAMP ? 'ramp' : `type ${p.type}`} to ${p.value} (${t.name} ${exactText(t.p, laneRaw(t, p.value))})`;
  }

  // The selected point.
  function mark() {
    const sel = view.s.point;
    markedPoint = sel;
    for (const d of canvas.querySelectorAll('.point')) {
      const li = Number(d.closest('.lane').dataset.lane);
      d.classList.toggle('selected', !!sel && lanes[li]?.k === sel.k && Number(d.dataset.position) === sel.position && Number(d.dataset.row) === sel.row);
    }
  }

  // The playing row, followed when it leaves the view.
  function playing(s) {
    if (!line) return;
    const at = s.position ? geometry.spans[s.position.order] : null;
    const x = at ? xOf(at.start + s.position.row) : -10;
    line.setAttribute('x1', x);
    line.setAttribute('x2', x);
    line.classList.toggle('rec', view.s.record && !!s.playing);
    if (at && s.playing) {
      const left = scroller.scrollLeft;
      const view_w = scroller.clientWidth - LABEL_W;
      if (x < left || x > left + view_w - 20) scroller.scrollLeft = Math.max(0, x - view_w * 0.1);
    }
  }

  // ---- the mouse ----

  function local(e) {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  }

  const laneAt = (y) => Math.floor((y - RULER_H) / LANE_H);
  const rowAt = (x) => Math.max(0, Math.min(geometry.total - 1, Math.floor((x - X0) / geometry.zoom)));

  function say(text) {
    readout.textContent = text;
  }

  canvas.addEventListener('contextmenu', (e) => {
    e.preventDefault();
    const dot = e.target.closest('.point');
    if (dot) removePoint(Number(dot.closest('.lane').dataset.lane), Number(dot.dataset.position), Number(dot.dataset.row));
  });

  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    scroller.focus({ preventScroll: true });
    const { x, y } = local(e);
    const li = laneAt(y);
    const lane = lanes[li];
    if (!lane) return;
    const track = view.track();
    const points = lanePoints(view.model, track, lane.k);
    const dot = e.target.closest('.point');
    let point;
    if (dot) {
      point = points.find((p) => p.position === Number(dot.dataset.position) && p.row === Number(dot.dataset.row));
      if (!point) return;
      point = { ...point, from: { row: point.row, type: point.type, value: point.value } };
    } else {
      const at = rowAt(x);
      const span = spanAt(geometry.spans, at);
      if (!span) return;
      if (span.pattern === null) return say(`the track is silent at position ${span.position}: no pattern to hold a point`);
      const cell = controlAt(view.model, track, lane.k, span.position, at - span.start);
      if (!freeForPoint(cell)) return say(`row ${at - span.start} of position ${span.position} holds another control (${cell[0]}:${cell[1]})`);
      point = { position: span.position, row: at - span.start, at, type: e.shiftKey ? HOLD : RAMP, value: valueAtY(li, y), from: null };
    }
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    view.selectPoint({ k: lane.k, position: point.position, row: point.row });
    drag = { li, lane, track, point, points: points.filter((p) => !(p.position === point.position && p.row === point.row)), span: geometry.spans[point.position], moved: !point.from };
    preview();
  });

  function preview() {
    const { li, point, points } = drag;
    const all = [...points, point].sort((a, b) => a.at - b.at);
    drawLane(li, all);
    canvas.querySelector(`.lane[data-lane="${li}"] .point[data-position="${point.position}"][data-row="${point.row}"]`)?.classList.add('selected');
    const t = drag.lane.targets[0];
    say(`position ${point.position} row ${point.row}: ${point.value} · ${t.name} ${exactText(t.p, laneRaw(t, point.value))}`);
  }

  canvas.addEventListener('pointermove', (e) => {
    const { x, y } = local(e);
    if (!drag) {
      const li = laneAt(y);
      const lane = lanes[li];
      if (!lane || y < RULER_H) return say('');
      const at = rowAt(x);
      const span = spanAt(geometry.spans, at);
      const t = lane.targets[0];
      const v = valueAtY(li, y);
      if (span) say(`position ${span.position} row ${at - span.start} · ${v} → ${t.name} ${exactText(t.p, laneRaw(t, v))}`);
      return;
    }
    const { span, point, points } = drag;
    const row = Math.max(0, Math.min(span.rows - 1, rowAt(x) - span.start));
    const value = valueAtY(drag.li, y);
    // A point moves only onto a row free for it (not another point, not another control).
    const free = row === point.row || (!points.some((p) => p.position === point.position && p.row === row) && freeForPoint(controlAt(view.model, drag.track, drag.lane.k, point.position, row)));
    const nextRow = free ? row : point.row;
    if (nextRow === point.row && value === point.value) return;
    point.row = nextRow;
    point.at = span.start + nextRow;
    point.value = value;
    drag.moved = true;
    view.selectPoint({ k: drag.lane.k, position: point.position, row: point.row });
    preview();
  });

  canvas.addEventListener('pointerup', () => {
    if (!drag) return;
    const { point, lane, track, moved } = drag;
    drag = null;
    if (!moved) return mark();
    const cells = [];
    const from = point.from;
    if (from && from.row === point.row && from.value === point.value) return redraw();
    if (from && from.row !== point.row) cells.push(clearCell(track, lane.column, from.row));
    cells.push([track, point.row, lane.column, pointValue(point.type, point.value)]);
    clearTimeout(placed?.timer);
    placed = { model: view.model, timer: setTimeout(redraw, PLACED_MS) };
    view.editLane(point.position, cells);
  });
  canvas.addEventListener('pointercancel', () => {
    drag = null;
    redraw();
  });
  canvas.addEventListener('dblclick', (e) => {
    // A point's kind: hold <-> ramp.
    const dot = e.target.closest('.point');
    if (!dot) return;
    const lane = lanes[Number(dot.closest('.lane').dataset.lane)];
    const position = Number(dot.dataset.position);
    const row = Number(dot.dataset.row);
    const [type, value] = controlAt(view.model, view.track(), lane.k, position, row);
    if (type === HOLD || type === RAMP) view.editLane(position, [[view.track(), row, lane.column, pointValue(type === HOLD ? RAMP : HOLD, value)]]);
  });

  // Draws again what the model holds (a drag that changed nothing).
  function redraw() {
    clearTimeout(placed?.timer);
    placed = null;
    drawn = '';
    seen = [];
    draw();
  }

  function removePoint(li, position, row) {
    const lane = lanes[li];
    if (!lane || !isPointType(controlAt(view.model, view.track(), lane.k, position, row)[0])) return;
    view.editLane(position, [clearCell(view.track(), lane.column, row)]);
    view.selectPoint(null);
  }

  // What the keys (keys.js) do on the lanes: the selected point.
  view.ui.lanes = {
    remove() {
      const p = view.s.point;
      const li = lanes.findIndex((l) => l.k === p?.k);
      if (li >= 0) removePoint(li, p.position, p.row);
    },
    nudge(dRow, dValue) {
      const p = view.s.point;
      const lane = lanes.find((l) => l.k === p?.k);
      if (!lane) return;
      const track = view.track();
      const [type, value] = controlAt(view.model, track, lane.k, p.position, p.row);
      if (!isPointType(type)) return;
      const rows = geometry.spans[p.position].rows;
      const row = p.row + dRow;
      const v = Math.max(0, Math.min(LANE_MAX, value + dValue));
      if (row < 0 || row >= rows) return;
      if (dRow && !freeForPoint(controlAt(view.model, track, lane.k, p.position, row))) return;
      if (dRow && isPointType(controlAt(view.model, track, lane.k, p.position, row)[0])) return;
      const cells = dRow ? [clearCell(track, lane.column, p.row)] : [];
      cells.push([track, row, lane.column, pointValue(type, v)]);
      view.editLane(p.position, cells);
      view.selectPoint({ ...p, row });
    },
  };

  let lastPosition;
  app.store.subscribe((s) => {
    draw();
    if (s.position !== lastPosition || !s.playing) playing(s);
    lastPosition = s.position;
  });
  view.state.subscribe(draw);
  view.song.state.subscribe(draw);
}
