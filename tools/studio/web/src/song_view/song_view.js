// The song view's state and actions, shared by the order list, the pattern grid and the transport
// bar: the selected position, the cursor and selection, the entry settings (octave, edit step,
// hexadecimal display, following the playing row), the clipboard, and every action a key or a
// button triggers. Actions read the song model from the store and send intents (intents.js)
// through `app.intent`; they never change the model. The page has one song view:
// songView(app) makes it on first use.
import { createStore } from '../store.js';
import { gridColumns, positionCount, positionRows, patternAt, cellValue } from './model.js';
import { NOTE_OFF, NOTE_CUT, controlDigits, typeControlDigit } from './cells.js';
import { rectOf, clearCells, transposeCells, copyCells, pasteCells, clipText, parseClipText } from './edits.js';
import { pianoNote, OCTAVE_MIN, OCTAVE_MAX } from './note_keys.js';
import * as I from './intents.js';

export const STEP_MAX = 16;

export function songView(app) {
  if (!app.songView) app.songView = new SongView(app);
  return app.songView;
}

// Every state brings the whole model: the grid's columns are rebuilt only when they change.
function sameColumns(a, b) {
  if (!a || !b) return a === b;
  if (a.tracks.length !== b.tracks.length) return false;
  return a.tracks.every((t, i) => {
    const u = b.tracks[i];
    return t.name === u.name && t.noteColumns === u.noteColumns && JSON.stringify(t.controlKeys) === JSON.stringify(u.controlKeys);
  });
}

// A cell shown as typed until the studio's state says what it holds: dropped when a state shows
// the value, or after two states that do not (a refused edit).
const PENDING_STATES = 2;

class SongView {
  constructor(app) {
    this.app = app;
    this.state = createStore({
      position: 0,
      row: 0,
      col: 0, // flat grid column (model.js gridColumns)
      field: 0, // within the cell: the digit of a control cell
      sel: null, // { anchor: { row, col }, head: { row, col } }, rows and flat columns
      octave: 4,
      step: 1,
      hex: true,
      follow: true,
      note: '', // a short message for the musician (why an action did nothing)
      pending: 0, // bumped when the pending cells change
    });
    this.model = null;
    this.layout = gridColumns(null);
    this.pendingCells = new Map();
    this.held = new Map(); // piano key code -> { track, note } sounding
    this.clip = null;
    this.clipText = '';
    this.pasteWaiting = false;
    this.scrollListeners = new Set();
    this.ui = {}; // what the views offer the keys: pickPattern, editRows, toggleHelp
    app.store.subscribe((s) => {
      if (s.model !== this.model) this.modelChanged(s.model);
      this.followPlayhead(s);
    });
  }

  get s() {
    return this.state.get();
  }

  set(patch) {
    this.state.set(patch);
  }

  say(note) {
    this.set({ note });
  }

  modelChanged(model) {
    const tracksChanged = !sameColumns(this.model, model);
    this.model = model;
    if (tracksChanged) this.layout = gridColumns(model);
    let dropped = false;
    for (const [key, p] of this.pendingCells) {
      const [position, track, column, row] = key.split(':').map(Number);
      if ((model && cellValue(model, position, track, column, row) === p.value) || ++p.states >= PENDING_STATES) {
        this.pendingCells.delete(key);
        dropped = true;
      }
    }
    this.clamp(dropped ? { pending: this.s.pending + 1 } : {});
  }

  // Keeps the position, cursor and selection inside the song after it changed.
  clamp(patch = {}) {
    const s = { ...this.s, ...patch };
    const position = Math.max(0, Math.min(s.position, positionCount(this.model) - 1));
    const rows = positionRows(this.model, position);
    const row = Math.max(0, Math.min(s.row, rows - 1));
    const col = Math.max(0, Math.min(s.col, this.layout.columns.length - 1));
    const field = Math.min(s.field, this.fieldCount(col, s.hex) - 1);
    this.set({ ...patch, position, row, col, field, sel: position === this.s.position ? s.sel : null });
  }

  // ---- what the grid shows ----

  value(position, track, column, row) {
    const p = this.pendingCells.size ? this.pendingCells.get(`${position}:${track}:${column}:${row}`) : undefined;
    return p ? p.value : cellValue(this.model, position, track, column, row);
  }

  // The studio refused an edit: the grid shows what the song holds again.
  forgetPending() {
    if (!this.pendingCells.size) return;
    this.pendingCells.clear();
    this.set({ pending: this.s.pending + 1 });
  }

  isPending(position, track, column, row) {
    return this.pendingCells.size > 0 && this.pendingCells.has(`${position}:${track}:${column}:${row}`);
  }

  get rows() {
    return positionRows(this.model, this.s.position);
  }

  column(col = this.s.col) {
    return this.layout.columns[col];
  }

  fieldCount(col, hex = this.s.hex) {
    const c = this.layout.columns[col];
    return c && c.kind === 'control' ? 2 * controlDigits(hex).digits : 1;
  }

  // The selection, or the cursor's cell when there is none.
  rect() {
    const s = this.s;
    return s.sel ? rectOf(s.sel.anchor, s.sel.head) : { top: s.row, bottom: s.row, left: s.col, right: s.col };
  }

  playingRow() {
    const p = this.app.store.get().position;
    return p && p.order === this.s.position ? p.row : null;
  }

  // ---- the cursor and the selection ----

  // Moves the cursor; with `extend` the selection grows from where the cursor was.
  moveTo(row, col, field = 0, extend = false) {
    if (!this.model) return;
    const s = this.s;
    row = Math.max(0, Math.min(row, this.rows - 1));
    col = Math.max(0, Math.min(col, this.layout.columns.length - 1));
    field = Math.max(0, Math.min(field, this.fieldCount(col) - 1));
    const sel = extend ? { anchor: s.sel ? s.sel.anchor : { row: s.row, col: s.col }, head: { row, col } } : null;
    this.set({ row, col, field, sel, note: '' });
  }

  moveRows(d, extend = false) {
    this.moveTo(this.s.row + d, this.s.col, this.s.field, extend);
  }

  // Left and right: through the digits of a control cell, then on to the next column.
  moveField(d, extend = false) {
    const s = this.s;
    if (extend) return this.moveTo(s.row, s.col + d, 0, true);
    const field = s.field + d;
    if (field >= 0 && field < this.fieldCount(s.col)) return this.moveTo(s.row, s.col, field);
    const col = s.col + d;
    if (col < 0 || col >= this.layout.columns.length) return;
    this.moveTo(s.row, col, d > 0 ? 0 : this.fieldCount(col) - 1);
  }

  moveTrack(d) {
    const track = this.column()?.track ?? 0;
    const next = Math.max(0, Math.min(track + d, this.layout.tracks.length - 1));
    this.moveTo(this.s.row, this.layout.tracks[next]?.first ?? 0);
  }

  beatRows() {
    return Math.max(1, this.model?.rowsPerBeat || 4);
  }

  pageRows(d, extend = false) {
    this.moveRows(d * this.beatRows() * 4, extend);
  }

  select(rect, cursor = null) {
    const c = cursor || { row: this.s.row, col: this.s.col };
    this.set({
      sel: { anchor: { row: rect.top, col: rect.left }, head: { row: rect.bottom, col: rect.right } },
      row: c.row,
      col: c.col,
      field: c.col === this.s.col ? this.s.field : 0,
      note: '',
    });
  }

  selectTrack(track) {
    const t = this.layout.tracks[track];
    if (!t || !t.count) return;
    this.select({ top: 0, bottom: this.rows - 1, left: t.first, right: t.first + t.count - 1 }, { row: this.s.row, col: t.first });
  }

  selectColumn(col) {
    this.select({ top: 0, bottom: this.rows - 1, left: col, right: col }, { row: this.s.row, col });
  }

  selectRows(top, bottom) {
    this.select({ top: Math.min(top, bottom), bottom: Math.max(top, bottom), left: 0, right: this.layout.columns.length - 1 });
  }

  // Ctrl+A: the cursor's column, then its whole track, then every track.
  selectMore() {
    const c = this.column();
    if (!this.model || !c) return;
    const s = this.s;
    const t = this.layout.tracks[c.track];
    const all = { top: 0, bottom: this.rows - 1 };
    const steps = [
      { ...all, left: s.col, right: s.col },
      { ...all, left: t.first, right: t.first + t.count - 1 },
      { ...all, left: 0, right: this.layout.columns.length - 1 },
    ];
    const r = s.sel ? this.rect() : null;
    const same = (a) => r && a.top === r.top && a.bottom === r.bottom && a.left === r.left && a.right === r.right;
    const at = steps.findIndex(same);
    this.select(steps[Math.min(at + 1, steps.length - 1)]);
  }

  // ---- entry ----

  edit(cells) {
    this.editAt(this.s.position, cells);
  }

  // Cells of another position than the one shown (a MIDI note recorded while the song plays on).
  editAt(position, cells) {
    if (!cells.length) return;
    for (const [track, row, column, value] of cells) {
      this.pendingCells.set(`${position}:${track}:${column}:${row}`, { value, states: 0 });
    }
    this.app.intent(I.setCells(position, cells));
    this.set({ pending: this.s.pending + 1 });
  }

  // The cursor's track has a pattern here; otherwise says why nothing can be written.
  writable(track = this.column()?.track) {
    if (!this.model || track === undefined) return false;
    if (this.rows === 0) {
      this.say(`position ${this.s.position} has no rows: give it some (R in the order list)`);
      return false;
    }
    if (patternAt(this.model, this.s.position, track)) return true;
    this.say(`${this.model.tracks[track].name} is silent at position ${this.s.position}: choose its pattern in the order list (Enter there)`);
    return false;
  }

  advance() {
    this.moveTo(this.s.row + this.s.step, this.s.col, this.s.field);
  }

  // A piano key pressed on a note column: the note sounds on that track (the column as its voice)
  // and is written at the cursor, which moves on by the edit step. Both go out at once.
  pianoDown(code) {
    const c = this.column();
    if (!c || c.kind !== 'note' || this.held.has(code)) return;
    const note = pianoNote(code, this.s.octave);
    if (note === null) return;
    this.app.intent(I.noteOn(c.track, note, c.index));
    this.held.set(code, { track: c.track, note });
    if (!this.writable(c.track)) return;
    this.edit([[c.track, this.s.row, c.column, note]]);
    this.advance();
  }

  pianoUp(code) {
    const h = this.held.get(code);
    if (!h) return;
    this.held.delete(code);
    this.app.intent(I.noteOff(h.track, h.note));
  }

  releaseAll() {
    for (const code of [...this.held.keys()]) this.pianoUp(code);
  }

  // OFF or CUT into a note column; false on another column (the key types there instead).
  writeNote(note) {
    const c = this.column();
    if (!c || c.kind !== 'note') return false;
    if (this.writable(c.track)) {
      this.edit([[c.track, this.s.row, c.column, note]]);
      this.advance();
    }
    return true;
  }

  noteOff() {
    return this.writeNote(NOTE_OFF);
  }

  noteCut() {
    return this.writeNote(NOTE_CUT);
  }

  // A digit typed into a control cell, at the cursor's digit; after a part's last digit the
  // cursor goes back to its first digit and moves on by the edit step.
  typeDigit(digit) {
    const c = this.column();
    const s = this.s;
    if (!c || c.kind !== 'control' || !this.writable(c.track)) return;
    const old = this.value(s.position, c.track, c.column, s.row);
    const typed = typeControlDigit(old, s.field, digit, s.hex);
    if (typed !== old) this.edit([[c.track, s.row, c.column, typed]]);
    const { digits } = controlDigits(s.hex);
    if (s.field % digits < digits - 1) this.moveTo(s.row, s.col, s.field + 1);
    else this.moveTo(s.row + s.step, s.col, s.field - (digits - 1));
  }

  // Delete: the selection's cells, or the cursor's cell (and on by the edit step).
  clear() {
    if (!this.model) return;
    const had = !!this.s.sel;
    this.edit(clearCells(this, this.s.position, this.rect()));
    if (!had) this.advance();
  }

  insertRow() {
    const c = this.column();
    if (c && this.writable(c.track)) this.app.intent(I.insertRow(this.s.position, c.track, this.s.row));
  }

  deleteRow() {
    const c = this.column();
    if (c && this.writable(c.track)) this.app.intent(I.deleteRow(this.s.position, c.track, this.s.row));
  }

  transpose(semitones) {
    if (!this.model) return;
    const { cells, error } = transposeCells(this, this.s.position, this.rect(), semitones);
    if (error) return this.say(`not transposed: ${error}`);
    if (!cells.length) return this.say('no notes to transpose here');
    this.edit(cells);
  }

  // ---- the clipboard ----

  // Copies the selection (or the cursor's cell); returns its text in the song's syntax, which
  // also goes to the system clipboard.
  copy() {
    if (!this.model) return '';
    const rect = this.rect();
    this.clip = copyCells(this, this.s.position, rect);
    this.clipText = clipText(this.clip, this.layout, rect.left, this.model.tables || []);
    const n = this.clip.rows.length * this.clip.kinds.length;
    this.say(`copied ${n} cell${n === 1 ? '' : 's'}`);
    return this.clipText;
  }

  cut() {
    const text = this.copy();
    if (this.model) this.edit(clearCells(this, this.s.position, this.rect()));
    return text;
  }

  // Pastes at the cursor: the system clipboard's text when it holds pattern lines, else what
  // was copied here.
  paste(text = null) {
    if (!this.model) return;
    let clip = this.clip;
    if (text !== null && text !== '') {
      const parsed = parseClipText(text, this.model.tables || []);
      if (parsed.clip) clip = parsed.clip;
      else if (!clip) return this.say(`nothing pasted: ${parsed.error}`);
    }
    if (!clip) return this.say('nothing to paste: copy cells first (Ctrl+C)');
    const cells = pasteCells(clip, this, this.s.position, this.s.row, this.s.col);
    this.edit(cells);
    if (!cells.length) this.say('the pasted cells change nothing here');
  }

  // Ctrl+V: the browser hands the system clipboard to the page's paste event right after the key;
  // when it does not (no clipboard), what was copied here is pasted.
  pasteKey() {
    this.pasteWaiting = true;
    setTimeout(() => {
      if (!this.pasteWaiting) return;
      this.pasteWaiting = false;
      this.paste(null);
    }, 0);
  }

  pasteFromSystem(text) {
    this.pasteWaiting = false;
    this.paste(text);
  }

  // ---- the views' shared horizontal scroll (the order list's tracks over the grid's) ----

  onScrollX(f) {
    this.scrollListeners.add(f);
  }

  scrolledX(x, from) {
    for (const f of this.scrollListeners) f(x, from);
  }

  // ---- settings ----

  octave(d) {
    this.set({ octave: Math.max(OCTAVE_MIN, Math.min(OCTAVE_MAX, this.s.octave + d)) });
  }

  step(d) {
    this.set({ step: Math.max(0, Math.min(STEP_MAX, this.s.step + d)) });
  }

  toggleHex() {
    this.clamp({ hex: !this.s.hex, field: 0 });
  }

  toggleFollow() {
    this.set({ follow: !this.s.follow });
  }

  followPlayhead(store) {
    if (!this.s.follow || !store.playing || !store.position || !this.model) return;
    if (store.position.order !== this.s.position) this.clamp({ position: store.position.order });
  }

  // ---- the order list ----

  selectPosition(position) {
    if (!this.model) return;
    this.clamp({ position, sel: null });
  }

  // The cursor to the track's first column (the order list's track cells).
  focusTrack(track) {
    const t = this.layout.tracks[track];
    if (t && t.count) this.moveTo(this.s.row, t.first);
  }

  insertPosition() {
    if (this.model) this.app.intent(I.insertPosition(this.s.position));
  }

  deletePosition() {
    if (!this.model) return;
    if (positionCount(this.model) <= 1) return this.say('a song keeps at least one position');
    this.app.intent(I.deletePosition(this.s.position));
  }

  movePosition(d) {
    const from = this.s.position;
    const to = from + d;
    if (!this.model || to < 0 || to >= positionCount(this.model)) return;
    this.app.intent(I.movePosition(from, to));
    this.set({ position: to, sel: null });
  }

  clonePosition() {
    if (!this.model) return;
    this.app.intent(I.clonePosition(this.s.position));
    this.set({ position: this.s.position + 1, sel: null });
  }

  setOrderEntry(track, pattern) {
    if (!this.model) return;
    this.app.intent(I.setOrderEntry(this.s.position, this.model.form === 'combined' ? 0 : track, pattern));
  }

  setRows(rows) {
    if (!this.model) return;
    if (!Number.isInteger(rows) || rows < 1 || rows > 255) return this.say('a pattern has 1..255 rows');
    if (rows !== this.rows) this.app.intent(I.setRows(this.s.position, rows));
  }

  // ---- the transport ----

  playSong() {
    this.app.intent(I.playSong());
  }

  playFromCursor() {
    if (this.model) this.app.intent(I.play({ position: this.s.position, row: this.s.row }));
  }

  // Loops the selection's rows (the whole position without one).
  loopSelection() {
    if (!this.model) return;
    const position = this.s.position;
    const r = this.s.sel ? this.rect() : { top: 0, bottom: this.rows - 1 };
    this.app.intent(I.play({ position, row: r.top }, { to: { position, row: Math.min(r.bottom, this.rows - 1) }, loop: true }));
  }

  stop() {
    this.app.intent(I.stop());
  }

  togglePlay() {
    if (this.app.store.get().playing) this.stop();
    else this.playSong();
  }
}
