// The page's keys, in one table: what each does and where (the whole page, the pattern grid or
// the order list, by where the focus is), so that the handler and the help (?) agree. The piano
// keys and the digits of control cells are read by the grid after the table (see `entry`).
import { songView } from './song_view/song_view.js';
import { PIANO_LOWER, PIANO_UPPER, isPianoKey, digitOf } from './song_view/note_keys.js';

// [context, keys, what it does, run(view, app, event), keepDefault, inText]; run returning false
// leaves the key to the next entry (OFF and CUT on a control column, where 1 and ` are no notes).
// inText: the key works in the song text's editor too (its own history is off: undo and redo are
// the studio's, one history for the grid and the text alike).
const TABLE = [
  ['global', ['Space'], 'play the song from its start / stop', (v) => v.togglePlay()],
  ['global', ['Shift+Space', 'F6'], 'play from the cursor row', (v) => v.playFromCursor()],
  ['global', ['F5'], 'play the song from its start (fresh, as rendered)', (v) => v.playSong()],
  ['global', ['F7'], 'loop the selected rows (the whole position without a selection)', (v) => v.loopSelection()],
  ['global', ['Esc', 'F8'], 'stop', (v) => v.stop()],
  ['global', ['Ctrl+F'], 'follow the playing row on / off', (v) => v.toggleFollow()],
  ['global', ['Ctrl+H'], 'hexadecimal / decimal display', (v) => v.toggleHex()],
  ['global', ['Ctrl+Up', 'Ctrl+Down'], 'previous / next position', (v, app, e) => v.selectPosition(v.s.position + (e.key === 'ArrowUp' ? -1 : 1))],
  ['global', ['Ctrl+Z'], 'undo (the grid, the order list and the text alike)', (v, app) => app.intent({ type: 'undo' }), false, true],
  ['global', ['Ctrl+Shift+Z', 'Ctrl+Y'], 'redo', (v, app) => app.intent({ type: 'redo' }), false, true],
  ['global', ['Ctrl+S'], 'save', (v, app) => app.intent({ type: 'save' }), false, true],
  ['global', ['Ctrl+Shift+E'], 'export (WAV, stems, picture)', (v, app) => app.store.set({ dialog: { kind: 'export' } }), false, true],
  ['global', ['?'], 'this help', (v) => v.ui.toggleHelp?.()],
  ['global', ['Alt+1'], 'to the order list', (v, app) => app.focus('order-list')],
  ['global', ['Alt+2'], 'to the pattern grid', (v, app) => app.focus('pattern-grid')],
  ['global', ['Alt+3'], 'to the song text', (v, app) => app.focus('yaml-text')],
  ['global', ['Alt+4'], 'to the tracks', (v, app) => app.focus('instrument-panel')],

  ['grid', ['Up', 'Down'], 'cursor up / down', (v, app, e) => v.moveRows(e.key === 'ArrowUp' ? -1 : 1)],
  ['grid', ['Left', 'Right'], 'cursor left / right (through a control cell’s digits)', (v, app, e) => v.moveField(e.key === 'ArrowLeft' ? -1 : 1)],
  ['grid', ['Shift+Up', 'Shift+Down'], 'select rows', (v, app, e) => v.moveRows(e.key === 'ArrowUp' ? -1 : 1, true)],
  ['grid', ['Shift+Left', 'Shift+Right'], 'select columns', (v, app, e) => v.moveField(e.key === 'ArrowLeft' ? -1 : 1, true)],
  ['grid', ['Tab', 'Shift+Tab'], 'next / previous track', (v, app, e) => v.moveTrack(e.shiftKey ? -1 : 1)],
  ['grid', ['PgUp', 'PgDn'], 'a bar up / down', (v, app, e) => v.pageRows(e.key === 'PageUp' ? -1 : 1)],
  ['grid', ['Shift+PgUp', 'Shift+PgDn'], 'select a bar up / down', (v, app, e) => v.pageRows(e.key === 'PageUp' ? -1 : 1, true)],
  ['grid', ['Home', 'End'], 'first / last row', (v, app, e) => v.moveTo(e.key === 'Home' ? 0 : v.rows - 1, v.s.col, v.s.field)],
  ['grid', ['Shift+Home', 'Shift+End'], 'select to the first / last row', (v, app, e) => v.moveTo(e.key === 'Home' ? 0 : v.rows - 1, v.s.col, 0, true)],
  ['grid', ['Ctrl+A'], 'select the column, again the track, again every track', (v) => v.selectMore()],
  ['grid', ['1'], 'note off (OFF)', (v) => v.noteOff()],
  ['grid', ['`'], 'note cut (CUT)', (v) => v.noteCut()],
  ['grid', ['Del'], 'clear the selection, or the cell', (v) => v.clear()],
  ['grid', ['Ins'], 'insert a row in the track', (v) => v.insertRow()],
  ['grid', ['Backspace'], 'delete the row of the track', (v) => v.deleteRow()],
  ['grid', ['Alt+Up', 'Alt+Down'], 'transpose the notes a semitone up / down', (v, app, e) => v.transpose(e.key === 'ArrowUp' ? 1 : -1)],
  ['grid', ['Alt+Shift+Up', 'Alt+Shift+Down'], 'transpose the notes an octave up / down', (v, app, e) => v.transpose(e.key === 'ArrowUp' ? 12 : -12)],
  ['grid', ['Ctrl+C'], 'copy (also as text, in the song’s syntax)', (v) => v.copy(), true],
  ['grid', ['Ctrl+X'], 'cut', (v) => v.cut(), true],
  ['grid', ['Ctrl+V'], 'paste at the cursor (pattern lines from the text as well)', (v) => v.pasteKey(), true],
  ['grid', ['[', ']'], 'octave down / up', (v, app, e) => v.octave(e.key === '[' ? -1 : 1)],
  ['grid', ['{', '}'], 'edit step down / up', (v, app, e) => v.step(e.key === '{' ? -1 : 1)],

  ['order', ['Up', 'Down'], 'previous / next position', (v, app, e) => v.selectPosition(v.s.position + (e.key === 'ArrowUp' ? -1 : 1))],
  ['order', ['Left', 'Right'], 'previous / next track', (v, app, e) => v.moveTrack(e.key === 'ArrowLeft' ? -1 : 1)],
  ['order', ['Home', 'End'], 'first / last position', (v, app, e) => v.selectPosition(e.key === 'Home' ? 0 : Infinity)],
  ['order', ['Enter'], 'choose the track’s pattern at the position', (v) => v.ui.pickPattern?.()],
  ['order', ['R'], 'rows of the patterns at the position', (v) => v.ui.editRows?.()],
  ['order', ['Ins'], 'insert a position playing the same patterns', (v) => v.insertPosition()],
  ['order', ['Ctrl+D'], 'clone the position (copies of its patterns, after it)', (v) => v.clonePosition()],
  ['order', ['Del'], 'delete the position', (v) => v.deletePosition()],
  ['order', ['Alt+Up', 'Alt+Down'], 'move the position up / down', (v, app, e) => v.movePosition(e.key === 'ArrowUp' ? -1 : 1)],
];

// Keys read by the grid after the table, shown in the help.
export const ENTRY_HELP = [
  [PIANO_LOWER, 'notes from the octave: heard on the track and written'],
  [PIANO_UPPER, 'the same an octave up'],
];
export const DIGIT_HELP = ['0–9 A–F', 'digits into a control cell (0–9 in decimal)'];

const NAMES = { Space: ' ', Up: 'ArrowUp', Down: 'ArrowDown', Left: 'ArrowLeft', Right: 'ArrowRight', Esc: 'Escape', Del: 'Delete', Ins: 'Insert', PgUp: 'PageUp', PgDn: 'PageDown' };
const LABELS = { Up: '↑', Down: '↓', Left: '←', Right: '→' };

// A key written as in the table: letters and digits by their place on the keyboard (so Shift is
// part of the key), other characters by what they type (Shift already in them).
function parseKey(spec) {
  const parts = spec === '?' ? ['?'] : spec.split('+');
  const name = parts.pop();
  const mods = { ctrl: parts.includes('Ctrl'), alt: parts.includes('Alt'), shift: parts.includes('Shift') };
  if (/^[A-Za-z0-9]$/.test(name)) return { ...mods, code: /\d/.test(name) ? `Digit${name}` : `Key${name.toUpperCase()}` };
  if (name.length === 1) return { ...mods, key: name, anyShift: true };
  return { ...mods, key: NAMES[name] || name };
}

export const keyLabel = (spec) => spec.split('+').map((p) => LABELS[p] || p).join('+');

function matches(k, e) {
  if (k.ctrl !== (e.ctrlKey || e.metaKey) || k.alt !== e.altKey) return false;
  if (!k.anyShift && k.shift !== e.shiftKey) return false;
  return k.code ? e.code === k.code : e.key === k.key;
}

export const keyTable = () => TABLE.map(([context, keys, does, run, keepDefault, inText]) => ({ context, keys, does, run, keepDefault, inText: !!inText, parsed: keys.map(parseKey) }));

function typingInto(target) {
  return target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

function contextOf(target) {
  if (!(target instanceof Element)) return 'global';
  if (target.closest('#pattern-grid')) return 'grid';
  if (target.closest('#order-list')) return 'order';
  return 'global';
}

export function installKeys(app) {
  const view = songView(app);
  const table = keyTable();
  window.addEventListener(
    'keydown',
    (e) => {
      if (view.ui.helpOpen?.()) {
        if (e.key === 'Escape' || e.key === '?') view.ui.toggleHelp();
        e.preventDefault();
        return;
      }
      if (app.store.get().dialog) return; // a dialog's own buttons and fields take the keys
      const typing = typingInto(e.target);
      const context = typing ? 'global' : contextOf(e.target);
      for (const pass of context === 'global' ? ['global'] : [context, 'global']) {
        for (const entry of table) {
          if (entry.context !== pass || (typing && !entry.inText) || !entry.parsed.some((k) => matches(k, e))) continue;
          if (entry.run(view, app, e) === false) continue;
          if (!entry.keepDefault) e.preventDefault();
          // Before the text editor (and the browser: "save page") sees it.
          if (typing) e.stopPropagation();
          return;
        }
      }
      if (context === 'grid' && !e.ctrlKey && !e.metaKey && !e.altKey) entry(view, e);
    },
    true,
  );
  window.addEventListener('keyup', (e) => view.pianoUp(e.code), true);
  window.addEventListener('blur', () => view.releaseAll());
}

// The grid's note and digit entry: a piano key on a note column, a digit on a control column.
function entry(view, e) {
  const c = view.column();
  if (!c) return;
  if (c.kind === 'note' && !e.shiftKey && isPianoKey(e.code)) {
    e.preventDefault();
    if (!e.repeat) view.pianoDown(e.code);
    return;
  }
  const d = c.kind === 'control' ? digitOf(e.key, view.s.hex) : null;
  if (d !== null) {
    e.preventDefault();
    view.typeDigit(d);
  }
}
