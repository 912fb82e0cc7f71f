// The grid's edits as lists of `set-cells` cells ([track, row, column, value]), worked out from
// what the grid shows without touching the song model: clear, transpose, copy and paste of a
// rectangle of cells. A rectangle is { top, bottom, left, right }: rows and flat grid columns
// (model.js gridColumns), both inclusive. `src` is what the grid shows: { model, layout,
// value(position, track, column, row) }. Tracks silent at the position have no cells to edit and
// are left out.
import { patternAt, positionRows } from './model.js';
import { EMPTY, isMusicalNote, noteText, controlText, parseNote, parseControl, NOTE_FIRST, NOTE_LAST } from './cells.js';

export function rectOf(anchor, head) {
  return {
    top: Math.min(anchor.row, head.row),
    bottom: Math.max(anchor.row, head.row),
    left: Math.min(anchor.col, head.col),
    right: Math.max(anchor.col, head.col),
  };
}

// Each editable cell of the rectangle: { track, column, row, kind, value, x, y } (x, y: offsets
// in the rectangle).
export function* cellsIn(src, position, rect) {
  const { model, layout } = src;
  const rows = positionRows(model, position);
  for (let col = rect.left; col <= rect.right && col < layout.columns.length; ++col) {
    const c = layout.columns[col];
    if (!patternAt(model, position, c.track)) continue;
    for (let row = rect.top; row <= rect.bottom && row < rows; ++row) {
      const value = src.value(position, c.track, c.column, row);
      yield { track: c.track, column: c.column, row, kind: c.kind, value, x: col - rect.left, y: row - rect.top };
    }
  }
}

export function clearCells(src, position, rect) {
  const cells = [];
  for (const c of cellsIn(src, position, rect)) if (c.value !== EMPTY) cells.push([c.track, c.row, c.column, EMPTY]);
  return cells;
}

// Moves every note (C-0..B-7) of the rectangle by `semitones`; OFF, CUT, raw notes and controls
// stay. Refused as a whole (with the reason) when a note would leave C-0..B-7, so that a phrase
// never loses its shape at the keyboard's edge.
export function transposeCells(src, position, rect, semitones) {
  const cells = [];
  for (const c of cellsIn(src, position, rect)) {
    if (c.kind !== 'note' || !isMusicalNote(c.value)) continue;
    const moved = c.value + semitones;
    if (moved < NOTE_FIRST || moved > NOTE_LAST) {
      return { cells: [], error: `${noteText(c.value)} at row ${c.row} would leave ${noteText(NOTE_FIRST)}..${noteText(NOTE_LAST)}` };
    }
    cells.push([c.track, c.row, c.column, moved]);
  }
  return { cells, error: null };
}

// --- the clipboard: { kinds: per column 'note' | 'control', rows: [row][column] value } ---

export function copyCells(src, position, rect) {
  const rows = Math.min(rect.bottom, positionRows(src.model, position) - 1) - rect.top + 1;
  const right = Math.min(rect.right, src.layout.columns.length - 1);
  const kinds = src.layout.columns.slice(rect.left, right + 1).map((c) => c.kind);
  const clip = { kinds, rows: Array.from({ length: Math.max(0, rows) }, () => kinds.map(() => EMPTY)) };
  for (const c of cellsIn(src, position, rect)) clip.rows[c.y][c.x] = c.value;
  return clip;
}

// Where the clipboard lands with its first cell at (row, col): the cells that change. Cells that
// fall beyond the pattern or onto a column of the other kind are left out.
export function pasteCells(clip, src, position, row, col) {
  const rect = { top: row, bottom: row + clip.rows.length - 1, left: col, right: col + clip.kinds.length - 1 };
  const cells = [];
  for (const c of cellsIn(src, position, rect)) {
    if (clip.kinds[c.x] !== c.kind) continue;
    const v = clip.rows[c.y][c.x];
    if (v !== undefined && v !== c.value) cells.push([c.track, c.row, c.column, v]);
  }
  return cells;
}

// The clipboard as the song's pattern lines: a line per row, cells separated by spaces, the
// cells of different tracks by ` | `.
export function clipText(clip, layout, left, tables) {
  return clip.rows
    .map((r) =>
      r
        .map((v, x) => {
          const text = clip.kinds[x] === 'note' ? noteText(v) : controlText(v, tables);
          const c = layout.columns[left + x];
          const startsTrack = x > 0 && c && layout.tracks[c.track].first === left + x;
          return (startsTrack ? '| ' : '') + text;
        })
        .join(' '),
    )
    .join('\n');
}

// Pattern lines (from the clipboard's text or a song) as a clipboard. A line that holds only a
// count N stands for N empty rows, as in a song; `|` between cells is ignored. Returns
// { clip } or { error } naming the first cell that is neither a note nor a control cell.
export function parseClipText(text, tables) {
  const lines = text.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n');
  const rows = [];
  const kinds = [];
  for (const [i, line] of lines.entries()) {
    const tokens = line.split(/\s+/).filter((t) => t && t !== '|');
    if (tokens.length === 1 && /^\d+$/.test(tokens[0])) {
      const n = Number(tokens[0]);
      if (n < 1 || n > 255) return { error: `line ${i + 1}: ${n} empty rows (1..255)` };
      for (let k = 0; k < n; ++k) rows.push([]);
      continue;
    }
    const row = [];
    for (const [x, token] of tokens.entries()) {
      let kind = 'note';
      let v = parseNote(token);
      if (v === null) {
        kind = 'control';
        v = parseControl(token, tables);
      }
      if (v === null) return { error: `line ${i + 1}: '${token}' is neither a note nor a control cell` };
      kinds[x] ??= kind;
      row[x] = kind === kinds[x] ? v : undefined; // a cell unlike its column's first is skipped
    }
    rows.push(row);
  }
  if (rows.length > 255) return { error: `${rows.length} rows: a pattern holds at most 255` };
  return { clip: { kinds, rows: rows.map((r) => kinds.map((k, x) => (x < r.length ? r[x] : EMPTY))) } };
}
