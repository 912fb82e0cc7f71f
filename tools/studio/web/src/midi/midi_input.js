// A MIDI keyboard: its note-on and note-off messages audition the selected track (the grid
// cursor's), at the velocity played; with recording on while the song plays, each note is also
// written into the grid at the row being heard, quantised to the nearest row, in a note column of
// the track that is free there (a set-cells edit, as the grid sends); its release writes OFF
// where the note's column is still empty. The song format keeps no velocity: a recorded note is
// heard at the track's own level when the song plays.
//
// message(data) is a plain function of a MIDI message's bytes, so that tests (and any other
// source) can play it; connect() binds every input of the browser's Web MIDI to it.
import { songView } from '../song_view/song_view.js';
import { patternAt, positionCount, positionRows } from '../song_view/model.js';
import { EMPTY, NOTE_OFF, NOTE_FIRST, NOTE_LAST, noteText } from '../song_view/cells.js';
import * as I from '../song_view/intents.js';

const NOTE_ON = 0x90;
const NOTE_OFF_STATUS = 0x80;
const BLOCK_FRAMES = 150; // a tick of a row

// MIDI note 60 (middle C, C4) is the songs' C-4; the songs' notes 1..96 are MIDI 12..107.
export const songNote = (midi) => midi - 11;

export function midiInput(app) {
  if (!app.midiInput) app.midiInput = new MidiInput(app);
  return app.midiInput;
}

class MidiInput {
  constructor(app) {
    this.app = app;
    this.record = false;
    this.held = new Map(); // MIDI note -> { track, note, written: { position, row, column } | null }
    this.devices = [];
    this.state = 'off'; // off | connecting | on | unavailable
    this.last = '';
    this.listeners = new Set();
  }

  changed() {
    for (const f of this.listeners) f(this);
  }

  setRecord(on) {
    this.record = on;
    this.changed();
  }

  // One MIDI message (its bytes). Returns what it did, for the page's readout and the tests.
  message(data) {
    const [status, d1 = 0, d2 = 0] = data;
    const kind = status & 0xf0;
    if (kind === NOTE_ON && d2 > 0) return this.noteOn(d1, d2);
    if (kind === NOTE_OFF_STATUS || (kind === NOTE_ON && d2 === 0)) return this.noteOff(d1);
    return null;
  }

  noteOn(midi, velocity) {
    const view = songView(this.app);
    const track = view.column()?.track;
    const note = songNote(midi);
    if (track === undefined) return this.tell('no track selected');
    if (note < NOTE_FIRST || note > NOTE_LAST) return this.tell(`MIDI note ${midi} is outside C-0..B-7`);
    if (this.held.has(midi)) this.noteOff(midi);
    const { written = null, why = '' } = this.record ? this.writeNote(view, track, note) : {};
    this.app.intent({ ...I.noteOn(track, note, written ? written.column : -1), velocity });
    this.held.set(midi, { track, note, written });
    const where = written ? ` → pos ${written.position} row ${written.row}` : why ? `, not recorded: ${why}` : '';
    return this.tell(`${noteText(note)} v${velocity}${where}`, { track, note, velocity, written });
  }

  noteOff(midi) {
    const h = this.held.get(midi);
    if (!h) return null;
    this.held.delete(midi);
    this.app.intent(I.noteOff(h.track, h.note));
    if (h.written && this.record) this.writeOff(songView(this.app), h);
    return { track: h.track, note: h.note, off: true };
  }

  tell(text, result = null) {
    this.last = text;
    this.changed();
    return result;
  }

  // The row being heard, quantised: the next one from half-way through a row on.
  heardRow(model) {
    const s = this.app.store.get();
    const p = s.position;
    if (!s.playing || !p) return null;
    let position = p.order;
    let row = p.row;
    const rowFrames = (model.ticksPerRow || 1) * BLOCK_FRAMES;
    if ((p.rowFrame ?? 0) * 2 >= rowFrames) row++;
    if (row >= positionRows(model, position)) {
      position = (position + 1) % positionCount(model);
      row = 0;
    }
    return { position, row };
  }

  // { written: { position, row, column } } or { why } it was not.
  writeNote(view, track, note) {
    const model = view.model;
    if (!model) return { why: 'no song yet' };
    const at = this.heardRow(model);
    if (!at) return { why: 'the song is not playing' };
    if (!patternAt(model, at.position, track)) {
      return { why: `${model.tracks[track].name} is silent at position ${at.position}` };
    }
    const busy = new Set();
    for (const h of this.held.values()) {
      if (h.track === track && h.written) busy.add(h.written.column);
    }
    const columns = model.tracks[track].noteColumns;
    for (let column = 0; column < columns; ++column) {
      if (busy.has(column) || view.value(at.position, track, column, at.row) !== EMPTY) continue;
      view.editAt(at.position, [[track, at.row, column, note]]);
      return { written: { ...at, column } };
    }
    return { why: `no free note column of ${model.tracks[track].name} at row ${at.row}` };
  }

  // OFF at the release's row when that is after the note's and the column is empty there.
  writeOff(view, h) {
    const model = view.model;
    const at = model && this.heardRow(model);
    if (!at) return;
    const { position, row, column } = h.written;
    const later = at.position !== position || at.row > row;
    if (!later || !patternAt(model, at.position, h.track)) return;
    if (view.value(at.position, h.track, column, at.row) !== EMPTY) return;
    view.editAt(at.position, [[h.track, at.row, column, NOTE_OFF]]);
  }

  // Every MIDI input of the browser, now and as devices come and go.
  async connect() {
    if (!navigator.requestMIDIAccess) {
      this.state = 'unavailable';
      return this.tell('this browser has no Web MIDI');
    }
    this.state = 'connecting';
    this.changed();
    try {
      const access = await navigator.requestMIDIAccess();
      const bind = () => {
        this.devices = [];
        for (const input of access.inputs.values()) {
          input.onmidimessage = (e) => this.message(e.data);
          this.devices.push(input.name || input.id);
        }
        this.state = 'on';
        this.changed();
      };
      access.onstatechange = bind;
      bind();
    } catch (e) {
      this.state = 'unavailable';
      this.tell(`MIDI: ${e.message}`);
    }
  }
}
