// The song model the studio sends for a song (tools/studio/web/src/song_view/model.js), made
// here from the song's YAML, so that the page's song view can be tested on a real song by
// itself. Pattern cells are read with the page's own cell syntax (cells.js).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parse } from 'yaml';
import { parseNote, parseControl, EMPTY } from '../../tools/studio/web/src/song_view/cells.js';
import { SOURCE_DIR } from './harness.mjs';

// Our songs write a silent per-track position as a bare `-` in a flow list, which yaml-cpp reads
// as the text "-" and this parser refuses: quote it first.
const quoteDashes = (text) => text.replace(/([[,]\s*)-(?=\s*[,\]])/g, "$1'-'");

function lines(node) {
  if (typeof node === 'string') return node.replace(/\n$/, '').split('\n');
  if (Array.isArray(node)) return node.map((l) => (typeof l === 'number' ? String(l) : l));
  return lines(node.lines);
}

function readPattern(node, track, tables, fixedRows) {
  const notes = Array.from({ length: track.noteColumns }, () => []);
  const controls = track.controlKeys.map(() => []);
  let row = 0;
  const emptyRow = () => {
    notes.forEach((c) => (c[row] = 0));
    controls.forEach((c) => (c[row] = [0, 0]));
    row++;
  };
  for (const line of node === undefined ? [] : lines(node)) {
    const t = line.trim();
    if (t === '') emptyRow();
    else if (/^\d+$/.test(t)) for (let k = Number(t); k > 0; --k) emptyRow();
    else {
      const cells = t.split(/\s+/);
      notes.forEach((c, i) => {
        const v = parseNote(cells[i]);
        c[row] = v === EMPTY ? 0 : v;
      });
      controls.forEach((c, i) => {
        const v = parseControl(cells[track.noteColumns + i], tables);
        c[row] = v === EMPTY ? [0, 0] : [v >> 8, v & 255];
      });
      row++;
    }
  }
  const rows = fixedRows ?? (typeof node === 'object' && !Array.isArray(node) && node?.rows !== undefined ? node.rows : row);
  while (row < rows) emptyRow();
  return { rows, notes: notes.map((c) => c.slice(0, rows)), controls: controls.map((c) => c.slice(0, rows)) };
}

const mostCommon = (values) => {
  const counts = new Map();
  for (const v of values) counts.set(v, (counts.get(v) || 0) + 1);
  return [...counts].sort((a, b) => b[1] - a[1])[0][0];
};

export function songModel(songPath) {
  const doc = parse(quoteDashes(readFileSync(join(SOURCE_DIR, songPath), 'utf8')));
  const tables = (doc.step_tables || []).map((t) => t.name);
  const tracks = doc.tracks.map((t) => ({
    name: t.name,
    noteColumns: t.note_columns || 0,
    controlKeys: (t.controls || []).map((k) => (k === 'none' ? null : k)),
    volume: t.volume ?? 255,
    master: t.name === doc.song.master,
  }));
  const base = { tracks, tables, ticksPerRow: doc.song.ticks_per_row, rowsPerBeat: doc.song.rows_per_beat };
  if (doc.sequences) {
    const patterns = tracks.map((t) => {
      const own = doc.sequences[t.name]?.patterns || {};
      return Object.fromEntries(Object.entries(own).map(([name, node]) => [name, readPattern(node, t, tables)]));
    });
    const count = Math.max(...Object.values(doc.sequences).map((s) => s.order.length));
    const order = Array.from({ length: count }, (_, i) => {
      const names = tracks.map((t) => {
        const name = doc.sequences[t.name]?.order[i];
        return name === undefined || name === '-' ? null : name;
      });
      const rows = mostCommon(names.flatMap((n, k) => (n === null ? [] : [patterns[k][n].rows])));
      return { rows, patterns: names };
    });
    return { form: 'per-track', ...base, patterns, order };
  }
  const patterns = tracks.map((t) =>
    Object.fromEntries(Object.entries(doc.patterns).map(([name, p]) => [name, readPattern(p.tracks?.[t.name], t, tables, p.rows)])),
  );
  const order = doc.song.order.map((name) => ({ rows: doc.patterns[name].rows, patterns: tracks.map(() => name) }));
  return { form: 'combined', ...base, patterns, order };
}
