// Automation lanes as the song plays them: a track's control column whose key drives parameters
// of its instrument holds the lane's points (control cells of types 1..5) across the order list,
// one row after another. Between two points the lane holds the earlier value (the later point's
// type 1), ramps to the later value (type 2) or is 0 (types 3..5); before the first point it
// comes from 0 at the song's first row, and after the last it holds. A point's edit is a
// `set-cells` of the pattern the track plays at that position (song_view/intents.js).
import { patternAt } from '../song_view/model.js';
import { EMPTY } from '../song_view/cells.js';
import { kindOf } from './model.js';

export const HOLD = 1;
export const RAMP = 2;
export const LANE_MAX = 255;

export const isPointType = (type) => type >= 1 && type <= 5;
export const pointValue = (type, value) => type * 256 + value;

// The lanes of a track: each control column with a key that a parameter of its instrument
// follows, with those parameters: [{ k, column, key, targets: [{ module, param, name, p, low,
// high }] }]. k counts the control columns, column the track's columns (note columns first).
export function automationLanes(model, track, kinds) {
  const t = model?.tracks?.[track];
  if (!t) return [];
  const modules = t.modules || [];
  const lanes = [];
  t.controlKeys.forEach((key, k) => {
    if (key === null || key === undefined) return;
    const targets = [];
    modules.forEach((m, module) => {
      const kind = kindOf(kinds, m.kind);
      kind.params.forEach((p, param) => {
        const slot = m.params[param];
        if (p.automatable && slot && slot.key === key) targets.push({ module, param, name: `${m.name}.${p.name}`, p, low: slot.low, high: slot.high });
      });
    });
    if (targets.length) lanes.push({ k, column: t.noteColumns + k, key, targets });
  });
  return lanes;
}

// The order list as one run of rows for a track: each position's first row and rows, and the
// pattern the track plays there (null: silent).
export function timeline(model, track) {
  const spans = [];
  let start = 0;
  (model?.order || []).forEach((o, position) => {
    spans.push({ position, start, rows: o.rows, pattern: o.patterns[track] ?? null });
    start += o.rows;
  });
  return { spans, total: start };
}

// The span of the song row `at`, or null past the end.
export function spanAt(spans, at) {
  for (const s of spans) if (at >= s.start && at < s.start + s.rows) return s;
  return null;
}

// The control cell [type, value] of column k at a position's row ([0, 0]: empty or silent).
export function controlAt(model, track, k, position, row) {
  const at = patternAt(model, position, track);
  return at?.pattern?.controls?.[k]?.[row] || [0, 0];
}

// The points of control column k: [{ position, row, at (song row), type, value }].
export function lanePoints(model, track, k) {
  const points = [];
  for (const s of timeline(model, track).spans) {
    const at = patternAt(model, s.position, track);
    const column = at?.pattern?.controls?.[k];
    if (!column) continue;
    for (let row = 0; row < s.rows; ++row) {
      const c = column[row];
      if (c && isPointType(c[0])) points.push({ position: s.position, row, at: s.start + row, type: c[0], value: c[1] });
    }
  }
  return points;
}

// The lane's line as [song row, value] corners, from row 0 to `total`.
export function laneLine(points, total) {
  const line = [[0, 0]];
  let prev = { at: 0, value: 0 };
  for (const p of points) {
    if (p.type === RAMP) line.push([p.at, p.value]);
    else if (p.type === HOLD) line.push([p.at, prev.value], [p.at, p.value]);
    else line.push([prev.at, 0], [p.at, 0], [p.at, p.value]);
    prev = p;
  }
  line.push([Math.max(total, prev.at), prev.value]);
  return line;
}

// Whether a point may be written at a cell holding [type, value]: an empty cell or a point, not
// a cell that carries another control (a step table, a tempo).
export const freeForPoint = (cell) => cell[0] === 0 || isPointType(cell[0]);

// A lane value (0..255) as the raw field it gives the parameter, and back (null: low = high).
export const laneRaw = (target, v) => Math.round(target.low + ((target.high - target.low) * v) / LANE_MAX);
export function rawLaneValue(target, raw) {
  if (target.high === target.low) return null;
  return Math.max(0, Math.min(LANE_MAX, Math.round(((raw - target.low) / (target.high - target.low)) * LANE_MAX)));
}

// The set-cells row that clears a point (a moved point's old row).
export const clearCell = (track, column, row) => [track, row, column, EMPTY];
