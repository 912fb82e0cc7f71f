// The song view's cells without a browser: the song's cell syntax read and written back for every
// value (the system clipboard carries it), digits typed into control cells in either base, and
// the clipboard's rectangle landing on a pattern (clipped at its end, kept off columns of the
// other kind).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { EMPTY, parseNote, noteText, parseControl, controlText, typeControlDigit } from '../../tools/studio/web/src/song_view/cells.js';
import { parseClipText, pasteCells, transposeCells } from '../../tools/studio/web/src/song_view/edits.js';
import { gridColumns, cellValue } from '../../tools/studio/web/src/song_view/model.js';

test('note cells: the song syntax in, and every note byte out and back', () => {
  const cases = [
    ['C-4', 49], ['c-4', 49], ['C4', 49], ['C#4', 50], ['Db4', 50], ['B#3', 49], ['A-4', 58],
    ['C-0', 1], ['B-7', 96], ['Cb0', null], ['B#7', null], ['C-8', null], ['H-4', null],
    ['...', EMPTY], ['off', 97], ['CUT', 127], ['#0', EMPTY], ['#98', 98], ['#255', 255], ['#256', null], ['.', null], ['', null],
  ];
  for (const [text, want] of cases) assert.equal(parseNote(text), want, text);
  for (let v = 0; v < 256; ++v) assert.equal(parseNote(noteText(v)), v === 0 ? EMPTY : v, `byte ${v}: ${noteText(v)}`);
});

test('control cells: the song syntax in, and every type and value out and back', () => {
  const tables = ['hats', 'arp'];
  const cases = [
    ['.', EMPTY], ['2:128', 0x280], ['10:arp', 0xa01], ['10:none', 0xaff], ['10:5', 0xa05], ['0:0', EMPTY], ['0:5', 5],
    ['10:ARP', null], ['11:arp', null], ['256:1', null], ['1:256', null], ['7', null], ['2:x', null], ['C-4', null],
  ];
  for (const [text, want] of cases) assert.equal(parseControl(text, tables), want, text);
  for (let v = 1; v < 65536; ++v) {
    if (parseControl(controlText(v, tables), tables) !== v) assert.fail(`${v}: ${controlText(v, tables)}`);
  }
});

test('digits typed into a control cell replace one digit of its type or value', () => {
  const cases = [
    // value, digit index, digit, hex, result
    [EMPTY, 0, 0, true, EMPTY],
    [EMPTY, 1, 2, true, 0x200],
    [0x200, 2, 8, true, 0x280],
    [0x280, 3, 0xf, true, 0x28f],
    [1 * 256 + 90, 2, 9, false, 9 * 256 + 90],
    [1 * 256 + 90, 3, 2, false, 1 * 256 + 255], // the value's hundreds: 290 is past a byte
    [EMPTY, 0, 9, false, 255 * 256],
    [0x100, 1, 0, true, EMPTY],
  ];
  for (const [v, index, digit, hex, want] of cases) assert.equal(typeControlDigit(v, index, digit, hex), want, `${v} ${index} ${digit} ${hex}`);
});

test('clipboard text: rows, empty-row counts and what is refused', () => {
  const tables = ['bass_roll'];
  assert.deepEqual(parseClipText('C-4 1:60 10:bass_roll\n2\nOFF . 10:none\n', tables).clip, {
    kinds: ['note', 'control', 'control'],
    rows: [[49, 0x13c, 0xa00], [EMPTY, EMPTY, EMPTY], [EMPTY, EMPTY, EMPTY], [97, EMPTY, 0xaff]],
  });
  assert.deepEqual(parseClipText('C-4 | D-4\n\nE-4', tables).clip.rows, [[49, 51], [EMPTY, EMPTY], [53, EMPTY]]);
  assert.match(parseClipText('C-4\n0', tables).error, /line 2: 0 empty rows/);
  assert.match(parseClipText('C-4 zz', tables).error, /line 1: 'zz' is neither/);
  // A cell unlike its column's first is left out (undefined), not written.
  assert.deepEqual(parseClipText('C-4\n1:5', tables).clip.rows, [[49], [undefined]]);
});

// Two tracks: a (1 note, 1 control column) and b (2 note columns), 4 rows.
function tinyModel() {
  const pattern = (n, c) => ({ rows: 4, notes: Array.from({ length: n }, () => [49, 0, 50, 0]), controls: Array.from({ length: c }, () => [[1, 2], [0, 0], [0, 0], [0, 0]]) });
  return {
    form: 'per-track',
    tracks: [{ name: 'a', noteColumns: 1, controlKeys: [3] }, { name: 'b', noteColumns: 2, controlKeys: [] }],
    patterns: [{ p: pattern(1, 1) }, { q: pattern(2, 0) }],
    order: [{ rows: 4, patterns: ['p', 'q'] }, { rows: 4, patterns: ['p', null] }],
    tables: [],
  };
}

test('a paste is clipped at the pattern, kept to columns of its kind and left off silent tracks', () => {
  const model = tinyModel();
  const src = { model, layout: gridColumns(model), value: (p, t, c, r) => cellValue(model, p, t, c, r) };
  // Three columns of notes from row 2 of column 1 (a's control): the first lands on a control
  // column and is left out, the rest on b's notes; rows past 3 fall off.
  const clip = { kinds: ['note', 'note', 'note'], rows: [[60, 61, 62], [63, 64, 65], [66, 67, 68]] };
  assert.deepEqual(pasteCells(clip, src, 0, 2, 1), [[1, 2, 0, 61], [1, 3, 0, 64], [1, 2, 1, 62], [1, 3, 1, 65]]);
  // At position 1 track b is silent: nothing to write there.
  assert.deepEqual(pasteCells(clip, src, 1, 0, 2), []);
  // Transposing leaves controls alone and refuses a note past B-7 as a whole.
  assert.deepEqual(transposeCells(src, 0, { top: 0, bottom: 3, left: 0, right: 1 }, 2).cells, [[0, 0, 0, 51], [0, 2, 0, 52]]);
  const refused = transposeCells(src, 0, { top: 0, bottom: 3, left: 0, right: 3 }, 47);
  assert.deepEqual(refused.cells, []);
  assert.match(refused.error, /C#4 at row 2 would leave C-0\.\.B-7/);
});
