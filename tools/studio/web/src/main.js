// The studio page: the state, the connection (on a worker that boot.js started), the audio and
// the views, wired together. Each view is one module (views/) mounted on its region of index.html; it reads the
// store and acts through `app`. window.studio exposes the same app to the browser tests.
import { createStore } from './store.js';
import { Connection } from './connection.js';
import { AudioOutput } from './audio/audio_output.js';
import { installKeys } from './keys.js';
import { mountTransportBar } from './views/transport_bar.js';
import { mountOrderList } from './views/order_list.js';
import { mountPatternGrid } from './views/pattern_grid.js';
import { mountYamlText } from './views/yaml_text.js';
import { mountInstrumentPanel } from './views/instrument_panel.js';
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
];

const token = new URLSearchParams(location.search).get('token') || '';
const store = createStore({
  connection: 'connecting',
  song: null,
  model: null, // the song model of the studio's last state (song_view/model.js)
  audio: 'off', // off (no AudioContext yet) | page | device
  playing: false,
  position: null,
  underruns: { count: 0, frames: 0 },
  ready: false,
});
const status = document.getElementById('status');

function say(text, error = false) {
  status.textContent = text;
  status.classList.toggle('error', error);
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

function received(m) {
  switch (m.type) {
    case 'hello':
      if (m.kinds) store.set({ kinds: m.kinds });
      store.set({ connection: 'connected', song: m.song, playing: m.playing, audio: m.audio === 'device' ? 'device' : audio.started ? 'page' : 'off', ready: true });
      if (m.audio === 'page' && audio.started) beginStream();
      say(`${m.song.file}: ${m.song.tracks.length} tracks`);
      markReady();
      break;
    case 'state':
      store.set({ model: m.song || null, ...(m.mix ? { mix: m.mix } : {}) });
      break;
    case 'levels':
      store.set({ levels: m });
      break;
    case 'transport':
      store.set({ playing: m.playing });
      break;
    case 'error':
      say(m.inReplyTo ? `${m.inReplyTo}: ${m.message}` : m.message, true);
      if (m.inReplyTo === 'set-cells') songView(app).forgetPending();
      break;
    default:
      break;
  }
}

const app = {
  store,
  // Every message of the song view (song_view/intents.js) goes out here. A note typed before
  // anything played starts the page's audio too (a key press may start it), so that it is heard.
  intent(message) {
    if (message.type === 'play') return app.play(message);
    if (message.type === 'note-on') app.startAudio();
    send(message);
  },
  // Starts the page's audio, once (browsers start audio only from a key or click); false when it
  // cannot start.
  async startAudio() {
    if (store.get().audio !== 'off') return true;
    try {
      const first = !audio.starting;
      await audio.start();
      if (first) {
        beginStream();
        store.set({ audio: 'page' });
      }
      return true;
    } catch (e) {
      say(`audio: ${e.message}`, true);
      return false;
    }
  },
  async play(message = { type: 'play' }) {
    if (await app.startAudio()) send(message);
  },
  stop() {
    send({ type: 'stop' });
  },
  focus(id) {
    document.getElementById(id).focus();
  },
  readyAt: null,
  // For the browser tests and the benchmark.
  capture: (frames) => audio.capture(frames),
  songStart: () => audio.songStart(),
  underruns: () => audio.underruns(),
  ringFrames: () => audio.ringFrames(),
};
window.studio = app;

// Ready once the views are drawn and the song has arrived; readyAt (since navigation) is the
// benchmark's figure.
let mounted = false;
function markReady() {
  if (app.readyAt === null && mounted && store.get().song) app.readyAt = performance.now();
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
