// The studio page: the state, the connection (on a worker that boot.js started), the audio and
// the views, wired together. Each view is one module (views/) mounted on its region of
// index.html; it reads the store and acts through `app` (app.intent for everything that goes to
// the studio). window.studio exposes the same app to the browser tests.
//
// The store holds what the studio last said: `document` (the song's `state` without its song
// model: revision, text, dirty, canUndo, canRedo, compiles, diagnostics, file), `model` (the song
// model the song view draws, song_view/model.js), the transport, what the page shows of the
// audio, and for the instrument view and the mixer dock the module `kinds` (the hello's), the
// `mix` masks (a state's) and the last `levels`. The song view (song_view/) keeps the cursor,
// selection and entry settings beside it.
import { createStore } from './store.js';
import { Connection } from './connection.js';
import { AudioOutput } from './audio/audio_output.js';
import { createIntents } from './app.js';
import { installKeys } from './keys.js';
import { mountTransportBar } from './views/transport_bar.js';
import { mountOrderList } from './views/order_list.js';
import { mountPatternGrid } from './views/pattern_grid.js';
import { mountYamlText } from './views/yaml_text.js';
import { mountInstrumentPanel } from './views/instrument_panel.js';
import { mountStatusLine } from './views/status_line.js';
import { mountDocumentDialogs } from './views/document_dialogs.js';
import { mountMixDock } from './views/mix_dock.js';
import { mountHelpOverlay } from './views/help_overlay.js';
import { songView } from './song_view/song_view.js';

// Each view and the element it fills.
const VIEWS = [
  ['transport', mountTransportBar],
  ['order-list', mountOrderList],
  ['pattern-grid', mountPatternGrid],
  ['yaml-text', mountYamlText],
  ['instrument-panel', mountInstrumentPanel],
  ['status', mountStatusLine],
  ['dialogs', mountDocumentDialogs],
];

const token = new URLSearchParams(location.search).get('token') || '';
const store = createStore({
  connection: 'connecting',
  document: null, // the studio's last `state`, without `song`
  model: null, // the song model of the last text that compiled
  audio: 'off', // off (no AudioContext yet) | page | device
  playing: false,
  range: null, // what the transport plays or last played: {from, to, loop, fresh}
  position: null,
  underruns: { count: 0, frames: 0 },
  notice: null, // {text, error}: the status line's last word
  dialog: null, // {kind: 'recovery' | 'conflict' | 'export', ...}
  exports: [], // the studio's `export` answers, newest last
  ready: false,
});

function say(text, error = false) {
  store.set({ notice: { text, error } });
}

const connection = new Connection({
  onMessage: (m) => received(m),
  onClose: () => {
    audio.endStream();
    store.set({ connection: 'lost', position: null });
  },
  onProblem: (text) => say(text, true),
});
const send = (m) => connection.send(m);
const audio = new AudioOutput({ token });

// A new audio stream: the worklet's ring, handed to the connection worker, which starts it.
function beginStream() {
  connection.beginStream(audio.beginStream(), audio.context.sampleRate);
}

// Starts the page's audio on the first intent that needs it: null while it runs (or plays on the
// studio's sound device), else a promise of its start.
function startAudio() {
  if (store.get().audio !== 'off') return null;
  const first = !audio.starting;
  return audio.start().then(() => {
    if (first) {
      beginStream();
      store.set({ audio: 'page' });
    }
  });
}

// The title shows the song and whether it has unsaved edits.
function showTitle(d) {
  document.title = d ? `${d.dirty ? '\u25cf ' : ''}${d.file} \u2014 Corvalune studio` : 'Corvalune studio';
}

function received(m) {
  switch (m.type) {
    case 'hello':
      if (m.kinds) store.set({ kinds: m.kinds });
      store.set({ connection: 'connected', playing: m.playing, audio: m.audio === 'device' ? 'device' : audio.started ? 'page' : 'off', ready: false });
      if (m.audio === 'page' && audio.started) beginStream();
      break;
    case 'state': {
      const { song, mix, type, ...d } = m;
      const patch = { document: d };
      if (song) patch.model = song;
      if (mix) patch.mix = mix;
      if (!store.get().ready) patch.ready = true;
      store.set(patch);
      showTitle(d);
      markReady();
      break;
    }
    case 'levels':
      store.set({ levels: m });
      break;
    case 'transport':
      // The range stays after it has played (the export offers it).
      store.set({ playing: m.playing, range: m.range || store.get().range });
      break;
    case 'saved':
      say(m.written ? `saved ${m.file}` : `${m.file}: nothing to save`);
      break;
    case 'conflict':
      store.set({ dialog: { kind: 'conflict', file: m.file, diskText: m.diskText, text: m.text } });
      break;
    case 'recovery':
      store.set({ dialog: { kind: 'recovery', text: m.text, modified: m.modified } });
      break;
    case 'export':
      store.set({ exports: [...store.get().exports.filter((e) => e.export !== m.export), m] });
      if (m.state === 'failed') say(`export: ${m.message}`, true);
      break;
    case 'error':
      say(m.inReplyTo ? `${m.inReplyTo}: ${m.message}` : m.message, true);
      // The grid shows what it holds again instead of what was typed.
      if (m.inReplyTo === 'set-cells') songView(app).forgetPending();
      break;
    default:
      break;
  }
}

const intent = createIntents({ send, startAudio, problem: (text) => say(text, true) });

const app = {
  store,
  intent,
  // The whole song from its start, fresh (as `songtool render` plays it).
  play: () => intent({ type: 'play', from: { position: 0, row: 0 }, fresh: true }),
  stop: () => intent({ type: 'stop' }),
  focus(id) {
    document.getElementById(id).focus();
  },
  say,
  // The address of an export's file (a GET with the token; the id names it).
  downloadUrl: (id) => `/export/${encodeURIComponent(id)}?token=${encodeURIComponent(token)}`,
  readyAt: null,
  // For the browser tests and the benchmark.
  capture: (frames) => audio.capture(frames),
  songStart: () => audio.songStart(),
  underruns: () => audio.underruns(),
  ringFrames: () => audio.ringFrames(),
  playedFrames: () => audio.playedFrames(),
  watchFirstSound: () => audio.watchFirstSound(),
};
window.studio = app;

// Ready once the views are drawn and the song has arrived; readyAt (since navigation) is the
// benchmark's figure.
let mounted = false;
function markReady() {
  if (app.readyAt === null && mounted && store.get().model) app.readyAt = performance.now();
}

for (const [id, mount] of VIEWS) mount(document.getElementById(id), app);
mountMixDock(app); // the mixer and the scopes, on their two regions
mountHelpOverlay(app);
installKeys(app);
mounted = true;
connection.start(); // the studio's messages so far, then as they come
markReady();

// The readouts follow what is heard, once a frame (and only when they change).
const same = (a, b) => a === b || (a !== null && b !== null && Object.keys(a).every((k) => a[k] === b[k]));
function tick() {
  const s = store.get();
  if (s.audio === 'page') {
    const position = audio.position();
    const underruns = audio.underruns();
    if (!same(position, s.position) || !same(underruns, s.underruns)) store.set({ position, underruns });
  }
  requestAnimationFrame(tick);
}
requestAnimationFrame(tick);
