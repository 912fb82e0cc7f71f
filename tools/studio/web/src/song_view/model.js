// What the song view reads of the song model the studio sends (the `song` of its `state`
// message), in one place, so that the views never walk the JSON themselves:
//   form: "combined" | "per-track"
//   tracks: [{ name, noteColumns, controlKeys: [0..127 | null], volume, master }]
//   patterns: per track (by index), its patterns by name: { rows, notes: [column][row] note byte
//             (0 empty), controls: [column][row] [type, value] }
//   order: [{ rows, patterns: [per track: pattern name | null (silent)] }]
//   tables: step table names by index; ticksPerRow, rowsPerBeat
import { noteValue, controlValue, EMPTY } from './cells.js';

export const positionCount = (model) => (model ? model.order.length : 0);
export const positionRows = (model, position) => model?.order[position]?.rows ?? 0;

export function trackPatterns(model, track) {
  const p = model.patterns;
  return (Array.isArray(p) ? p[track] : p[model.tracks[track].name]) || {};
}

// The pattern `track` plays at `position`: { name, pattern }, or null when it is silent there.
export function patternAt(model, position, track) {
  const name = model.order[position]?.patterns[track];
  if (name === null || name === undefined) return null;
  return { name, pattern: trackPatterns(model, track)[name] || null };
}

// A cell's value (cells.js), EMPTY for a silent track or a row beyond its pattern.
export function cellValue(model, position, track, column, row) {
  const at = patternAt(model, position, track);
  if (!at || !at.pattern) return EMPTY;
  const t = model.tracks[track];
  if (column < t.noteColumns) return noteValue(at.pattern.notes?.[column]?.[row] ?? 0);
  return controlValue(at.pattern.controls?.[column - t.noteColumns]?.[row]);
}

// Every column of the grid, track by track: each track's note columns, then its control columns.
// `tracks[t]` gives the flat index of its first column and its count.
export function gridColumns(model) {
  const columns = [];
  const tracks = [];
  (model?.tracks || []).forEach((t, track) => {
    const first = columns.length;
    for (let c = 0; c < t.noteColumns; ++c) columns.push({ track, column: c, kind: 'note', index: c });
    t.controlKeys.forEach((key, c) => columns.push({ track, column: t.noteColumns + c, kind: 'control', index: c, key }));
    tracks.push({ first, count: columns.length - first });
  });
  return { columns, tracks };
}

// The names of the track's patterns, in the order they are listed.
export const patternNames = (model, track) => Object.keys(trackPatterns(model, track));
