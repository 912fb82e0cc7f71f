// The page's keys, in one table: what each does and where (the whole page, the pattern grid, the
// order list, the instrument view and, within it, a parameter's control or the automation lanes,
// by where the focus is), so that the handler and the help (?) agree. The piano keys and the
// digits of control cells are read by the grid after the table (see `entry`); in the instrument
// view the piano keys play the track's instrument.
import { songView } from './song_view/song_view.js';
import { instrumentView } from './instrument/instrument_view.js';
import { mixerView } from './views/mixer.js';
import { midiInput } from './midi/midi_input.js';
import { PIANO_LOWER, PIANO_UPPER, isPianoKey, digitOf } from './song_view/note_keys.js';

// The focused parameter control's actions (views/param_control.js).
const ctl = (e) => e.target.closest?.('.ctl')?.ctl;
const inst = (app) => instrumentView(app);

// [context, keys, what it does, run(view, app, event), keepDefault, inText]; run returning false
// leaves the key to the next entry (OFF and CUT on a control column, where 1 and ` are no notes).
// inText: the key works in the song text's editor and other fields too (its own history is off:
// undo and redo are the studio's, one history for the grid and the text alike).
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
  ['global', ['Alt+4'], 'to the instrument', (v, app) => app.focus('instrument-panel')],
  ['global', ['Alt+5'], 'to the mixer', (v, app) => app.focus('mixer')],
  ['global', ['F3'], 'the instrument view over the page / back', (v, app) => inst(app).toggleExpanded()],
  ['global', ['F4'], 'show / hide the mixer and the scopes', (v, app) => app.mixDock?.toggle()],
  ['global', ['F9'], 'record knob moves into automation lanes on / off', (v, app) => inst(app).toggleRecord()],
  ['global', ['Alt+R'], 'MIDI recording on / off', (v, app) => midiInput(app).setRecord(!midiInput(app).record)],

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

  ['control', ['Up', 'Down'], 'a step up / down (heard at once)', (v, app, e) => ctl(e)?.step(e.key === 'ArrowUp' ? 1 : -1)],
  ['control', ['Shift+Up', 'Shift+Down'], 'ten steps up / down', (v, app, e) => ctl(e)?.step(e.key === 'ArrowUp' ? 10 : -10)],
  ['control', ['PgUp', 'PgDn'], 'a tenth of the travel up / down', (v, app, e) => ctl(e)?.page(e.key === 'PageUp' ? 1 : -1)],
  ['control', ['Home', 'End'], 'the lowest / highest value', (v, app, e) => ctl(e)?.end(e.key === 'End')],
  ['control', ['Left', 'Right'], 'previous / next control', (v, app, e) => moveFocus(e, e.key === 'ArrowLeft' ? -1 : 1)],
  ['control', ['Enter'], 'type a value (a switch: flip it)', (v, app, e) => ctl(e)?.enter()],
  ['control', ['Backspace', 'Del'], 'back to the default', (v, app, e) => ctl(e)?.reset()],
  ['control', ['K'], 'automation: lane key, low and high', (v, app, e) => ctl(e)?.automation()],

  ['lane', ['Del', 'Backspace'], 'delete the selected point', (v, app) => inst(app).ui.lanes?.remove()],
  ['lane', ['Left', 'Right'], 'move the point a row', (v, app, e) => inst(app).ui.lanes?.nudge(e.key === 'ArrowLeft' ? -1 : 1, 0)],
  ['lane', ['Up', 'Down'], 'the point’s value up / down', (v, app, e) => inst(app).ui.lanes?.nudge(0, e.key === 'ArrowUp' ? 1 : -1)],
  ['lane', ['Shift+Up', 'Shift+Down'], 'the value up / down by 16', (v, app, e) => inst(app).ui.lanes?.nudge(0, e.key === 'ArrowUp' ? 16 : -16)],
  ['lane', ['-', '='], 'zoom out / in', (v, app, e) => inst(app).zoom(e.key === '-' ? -1 : 1)],

  ['instrument', ['Up', 'Down', 'Left', 'Right'], 'module cursor', (v, app, e) => inst(app).moveCursor(...ARROWS[e.key])],
  ['instrument', ['A', 'Ins'], 'add a module (a kind from the list)', (v, app) => inst(app).ui.addModule?.()],
  ['instrument', ['Del'], 'delete the module and its links', (v, app) => inst(app).deleteModule()],
  ['instrument', ['F2'], 'rename the module', (v, app) => inst(app).ui.rename?.()],
  ['instrument', ['Enter'], 'to the module’s controls', (v, app) => inst(app).ui.focusControls?.()],
  ['instrument', ['Ctrl+Left', 'Ctrl+Right'], 'previous / next track', (v, app, e) => inst(app).moveTrack(e.key === 'ArrowLeft' ? -1 : 1)],
  ['instrument', ['[', ']'], 'octave of the piano keys down / up', (v, app, e) => v.octave(e.key === '[' ? -1 : 1)],

  ['order', ['Up', 'Down'], 'previous / next position', (v, app, e) => v.selectPosition(v.s.position + (e.key === 'ArrowUp' ? -1 : 1))],
  ['order', ['Left', 'Right'], 'previous / next track', (v, app, e) => v.moveTrack(e.key === 'ArrowLeft' ? -1 : 1)],
  ['order', ['Home', 'End'], 'first / last position', (v, app, e) => v.selectPosition(e.key === 'Home' ? 0 : Infinity)],
  ['order', ['Enter'], 'choose the track’s pattern at the position', (v) => v.ui.pickPattern?.()],
  ['order', ['R'], 'rows of the patterns at the position', (v) => v.ui.editRows?.()],
  ['order', ['Ins'], 'insert a position playing the same patterns', (v) => v.insertPosition()],
  ['order', ['Ctrl+D'], 'clone the position (copies of its patterns, after it)', (v) => v.clonePosition()],
  ['order', ['Del'], 'delete the position', (v) => v.deletePosition()],
  ['order', ['Alt+Up', 'Alt+Down'], 'move the position up / down', (v, app, e) => v.movePosition(e.key === 'ArrowUp' ? -1 : 1)],

  ['mixer', ['Left', 'Right'], 'previous / next track', (v, app, e) => v.moveTrack(e.key === 'ArrowLeft' ? -1 : 1)],
  ['mixer', ['Up', 'Down'], 'the track’s volume a step up / down', (v, app, e) => mixerView(app).nudgeVolume(selected(v), e.key === 'ArrowUp' ? 1 : -1)],
  ['mixer', ['Shift+Up', 'Shift+Down'], 'the volume 16 steps up / down', (v, app, e) => mixerView(app).nudgeVolume(selected(v), e.key === 'ArrowUp' ? 16 : -16)],
  ['mixer', ['S'], 'solo the track', (v, app) => mixerView(app).toggle('solo', selected(v))],
  ['mixer', ['M'], 'mute the track', (v, app) => mixerView(app).toggle('mute', selected(v))],
  ['mixer', ['D'], 'dry: soloed without its sends’ return tracks', (v, app) => mixerView(app).toggle('dry', selected(v))],
  ['mixer', ['C'], 'clear the clip lights', (v, app) => mixerView(app).clearClips()],
];

const selected = (v) => v.column()?.track ?? 0;

const ARROWS = { ArrowUp: [0, -1], ArrowDown: [0, 1], ArrowLeft: [-1, 0], ArrowRight: [1, 0] };

// Left and Right between the controls of the module, in their order.
function moveFocus(e, d) {
  const all = [...document.querySelectorAll('#instrument-panel .ctl[tabindex="0"], #instrument-panel .ctl select')];
  const at = all.indexOf(e.target);
  all[Math.max(0, Math.min(all.length - 1, at + d))]?.focus();
}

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
  if (target.closest('#mixer')) return 'mixer';
  if (target.closest('#instrument-panel .ctl')) return 'control';
  if (target.closest('#instrument-panel .lanes')) return 'lane';
  if (target.closest('#instrument-panel')) return 'instrument';
  return 'global';
}

// The contexts a key is looked up in, the focus's own first.
const PASSES = { global: ['global'], control: ['control', 'instrument', 'global'], lane: ['lane', 'instrument', 'global'] };
const INSTRUMENT = new Set(['instrument', 'control', 'lane']);

export function installKeys(app) {
  const view = songView(app);
  const instrument = instrumentView(app);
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
      for (const pass of PASSES[context] || [context, 'global']) {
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
      // The instrument view: the piano keys play the track's instrument.
      if (INSTRUMENT.has(context) && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey && isPianoKey(e.code)) {
        e.preventDefault();
        if (!e.repeat) instrument.pianoDown(e.code);
      }
    },
    true,
  );
  window.addEventListener(
    'keyup',
    (e) => {
      view.pianoUp(e.code);
      instrument.pianoUp(e.code);
    },
    true,
  );
  window.addEventListener('blur', () => {
    view.releaseAll();
    instrument.releaseAll();
  });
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
