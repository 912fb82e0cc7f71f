// The MIDI keyboard's bar in the mixer's heading: connect (the browser asks once), the inputs
// found, recording on or off, and the last note played with where it was written.
import { el } from './region.js';
import { midiInput } from '../midi/midi_input.js';

export function mountMidiBar(parent, app) {
  const midi = midiInput(app);
  const bar = el('span', 'midi-bar');
  bar.id = 'midi-bar';
  const connect = el('button', 'mini', 'MIDI');
  connect.type = 'button';
  connect.id = 'midi-connect';
  connect.title = 'Play the selected track from a MIDI keyboard (Web MIDI)';
  connect.addEventListener('click', () => midi.connect());
  const record = el('button', 'mini rec', '● Rec');
  record.type = 'button';
  record.id = 'midi-record';
  record.title =
    'Record: while the song plays, MIDI notes go into the grid at the row heard (the nearest row), in a free note column of the track. ' +
    'The velocity is heard but not written: the song format has no velocity column. (Alt+R)';
  record.addEventListener('click', () => midi.setRecord(!midi.record));
  const status = el('span', 'midi-status');
  bar.append(connect, record, status);
  parent.append(bar);
  for (const b of bar.querySelectorAll('button')) b.addEventListener('mousedown', (e) => e.preventDefault());

  const draw = () => {
    record.setAttribute('aria-pressed', String(midi.record));
    const devices = midi.state === 'on' ? (midi.devices.length ? midi.devices.join(', ') : 'no MIDI input') : midi.state === 'connecting' ? 'connecting…' : '';
    const text = [devices, midi.last].filter(Boolean).join(' · ');
    if (status.textContent !== text) status.textContent = text;
    connect.classList.toggle('on', midi.state === 'on');
  };
  midi.listeners.add(draw);
  draw();
  // Where the browser has already been allowed, the keyboard is there from the start.
  navigator.permissions
    ?.query({ name: 'midi' })
    .then((p) => {
      if (p.state === 'granted') midi.connect();
    })
    .catch(() => {});
}
