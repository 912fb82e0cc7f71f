// The page's connection to the studio, on a worker of its own so that nothing the main thread
// does (drawing, the editor, a long task) delays the audio: it owns the WebSocket, writes the
// audio chunks into the ring the AudioWorklet plays, and reports how far the worklet has played
// as soon as it wakes it. Text messages go to the main thread, and the main thread's messages to
// the studio come through here. Reconnects a second after the connection drops.
import { CTL, RING_FRAMES, RING_MASK, POSITION_BLOCKS } from './audio/ring_layout.js';
import { readPcmChunk } from './audio/pcm_chunk.js';

let address = null;
let ws = null;
let layout = null; // of the audio chunks, from the hello
let stream = null;

function post(type, fields = {}) {
  postMessage({ type, ...fields });
}

function send(message) {
  if (ws && ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify(message));
}

function connect() {
  const socket = new WebSocket(address);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => post('open');
  socket.onmessage = (e) => {
    if (typeof e.data !== 'string') {
      try {
        chunk(e.data);
      } catch (error) {
        post('problem', { text: `audio: ${error.message}` });
      }
      return;
    }
    const message = JSON.parse(e.data);
    if (message.type === 'hello') {
      layout = message.pcm;
      endStream(); // a new connection streams from frame 0: the main thread begins a new stream
    }
    post('message', { message });
  };
  socket.onclose = () => {
    if (ws !== socket) return;
    ws = null;
    endStream();
    post('close');
    setTimeout(connect, 1000);
  };
  ws = socket;
}

function endStream() {
  if (stream) stream.closed = true;
  stream = null;
}

function beginStream({ pcm, trackPcm, ctl, positions, sampleRate }) {
  endStream();
  const s = {
    pcm: new Int16Array(pcm),
    trackPcm: trackPcm ? new Int16Array(trackPcm) : null,
    ctl: new Int32Array(ctl),
    positions: new Float64Array(positions),
    written: 0, // stream frames written into the ring
    blocks: 0,
    played: 0,
    lastRead: 0,
    reported: -1,
    closed: false,
  };
  Atomics.store(s.ctl, CTL.SONG_START, -1);
  Atomics.store(s.ctl, CTL.TRACK, -1);
  stream = s;
  send({ type: 'audio-start', sampleRate });
  reportLoop(s);
}

function chunk(buffer) {
  const s = stream;
  if (!s || !layout) return;
  const c = readPcmChunk(buffer, layout);
  if (c.streamFrame !== s.written) {
    throw new Error(`a chunk at stream frame ${c.streamFrame}, expected ${s.written}`);
  }
  const inRing = (s.written - Atomics.load(s.ctl, CTL.READ)) | 0;
  if (inRing + c.frames > RING_FRAMES) throw new Error('the audio ring overflowed');
  const start = s.written & RING_MASK;
  const first = Math.min(c.frames, RING_FRAMES - start);
  s.pcm.set(c.samples.subarray(0, first * 2), start * 2);
  if (first < c.frames) s.pcm.set(c.samples.subarray(first * 2), 0);
  trackFrames(s, c, start, first);
  const blockFrames = c.frames / c.positions.length;
  c.positions.forEach((p, b) => {
    const at = ((s.blocks + b) % POSITION_BLOCKS) * 3;
    s.positions[at] = p.order;
    s.positions[at + 1] = p.row;
    s.positions[at + 2] = p.songFrame;
    if (p.songFrame === 0) Atomics.store(s.ctl, CTL.SONG_START, c.streamFrame + b * blockFrames);
  });
  s.blocks += c.positions.length;
  Atomics.store(s.ctl, CTL.BLOCKS, s.blocks | 0);
  s.written += c.frames;
  Atomics.store(s.ctl, CTL.WRITTEN, s.written | 0);
}

// A track's heard mix beside the output (for the scopes): into the track ring at the same places;
// TRACK_FROM marks where the ring begins to hold the track now named.
function trackFrames(s, c, start, first) {
  const now = c.track && s.trackPcm ? c.track.index : -1;
  if (now !== Atomics.load(s.ctl, CTL.TRACK)) {
    Atomics.store(s.ctl, CTL.TRACK_FROM, c.streamFrame | 0);
    Atomics.store(s.ctl, CTL.TRACK, now);
  }
  if (now < 0) return;
  s.trackPcm.set(c.track.samples.subarray(0, first * 2), start * 2);
  if (first < c.frames) s.trackPcm.set(c.track.samples.subarray(first * 2), 0);
}

// Woken by the worklet every few hundred frames it plays; the studio renders on from the report.
async function reportLoop(s) {
  while (!s.closed) {
    const progress = Atomics.load(s.ctl, CTL.PROGRESS);
    const read = Atomics.load(s.ctl, CTL.READ);
    s.played += (read - s.lastRead) | 0;
    s.lastRead = read;
    if (s.played !== s.reported) {
      s.reported = s.played;
      send({ type: 'played', frame: s.played });
    }
    const wait = Atomics.waitAsync(s.ctl, CTL.PROGRESS, progress, 250);
    if (wait.async) await wait.value;
  }
}

onmessage = (e) => {
  const m = e.data;
  if (m.type === 'connect') {
    address = m.address;
    connect();
  } else if (m.type === 'send') {
    send(m.message);
  } else if (m.type === 'stream') {
    beginStream(m);
  }
};
