// The page's audio on the main thread: the AudioContext at 44,100 Hz and the PCM worklet, and
// what the page shows of the stream (where the song is at the frame being heard, underruns).
// The frames themselves never pass through the main thread: the connection worker writes them
// into the ring the worklet plays (ring_layout.js).
import { CTL, BLOCK_FRAMES, POSITION_BLOCKS, RING_FRAMES, RING_MASK, createSharedAudio } from './ring_layout.js';

// The page has one audio output: the views that draw what it plays (the scopes) find it here.
let pageOutput = null;
export const audioOutput = () => pageOutput;

// The most frames recentFrames() copies: well inside what the ring keeps behind the frame being
// played while the connection worker fills it ahead (a few thousand frames in flight).
export const RECENT_FRAMES_MAX = 8192;

export class AudioOutput {
  constructor({ token }) {
    pageOutput = this;
    this.token = token;
    this.context = null;
    this.ready = false;
    this.starting = null;
    this.stream = null;
    this.pendingCapture = null; // { frames, resolve } asked for before the stream began
  }

  // The context runs and the worklet is loaded: streams may begin.
  get started() {
    return this.ready === true;
  }

  // Starts the AudioContext and loads the worklet, once however often it is asked; call it from a
  // user gesture (a key or a click).
  start() {
    if (!this.starting) {
      this.starting = (async () => {
        if (!globalThis.crossOriginIsolated) {
          throw new Error('the page is not cross-origin isolated, so it has no shared audio ring');
        }
        const context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
        await context.audioWorklet.addModule(`/worklet.js?token=${encodeURIComponent(this.token)}`);
        await context.resume();
        this.context = context;
        this.ready = true;
      })();
    }
    return this.starting;
  }

  // A new stream from frame 0: fresh shared buffers and worklet node. Returns the buffers, which
  // the connection worker fills.
  beginStream() {
    this.endStream();
    const shared = createSharedAudio();
    const capture = this.pendingCapture;
    this.pendingCapture = null;
    const node = new AudioWorkletNode(this.context, 'pcm-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { pcm: shared.pcm, ctl: shared.ctl, captureFrames: capture ? capture.frames : 0 },
    });
    const stream = {
      node,
      pcm: new Int16Array(shared.pcm),
      trackPcm: new Int16Array(shared.trackPcm),
      ctl: new Int32Array(shared.ctl),
      positions: new Float64Array(shared.positions),
      played: 0,
      lastRead: 0,
      captureWaiter: capture ? capture.resolve : null,
      soundWaiter: null,
    };
    node.port.onmessage = (e) => {
      if (e.data.type === 'captured' && stream.captureWaiter) {
        stream.captureWaiter({ first: e.data.first, left: e.data.left, right: e.data.right });
        stream.captureWaiter = null;
      } else if (e.data.type === 'sound' && stream.soundWaiter) {
        stream.soundWaiter(e.data.streamFrame);
        stream.soundWaiter = null;
      }
    };
    node.connect(this.context.destination);
    this.stream = stream;
    return shared;
  }

  endStream() {
    const s = this.stream;
    if (!s) return;
    s.node.port.onmessage = null;
    s.node.disconnect();
    this.stream = null;
  }

  // Stream frames the worklet has output so far.
  playedFrames() {
    const s = this.stream;
    if (!s) return 0;
    const read = Atomics.load(s.ctl, CTL.READ);
    s.played += (read - s.lastRead) | 0;
    s.lastRead = read;
    return s.played;
  }

  // For the benchmark: the stream frame of the next sounding frame the worklet outputs.
  watchFirstSound() {
    return new Promise((resolve) => {
      if (!this.stream) return resolve(null);
      this.stream.soundWaiter = resolve;
      this.stream.node.port.postMessage({ type: 'watch' });
    });
  }

  // Where the song is at the frame being heard now, or null while stopped or silent.
  position() {
    const s = this.stream;
    if (!s) return null;
    this.playedFrames();
    const block = Math.floor(s.played / BLOCK_FRAMES);
    const blocks = Atomics.load(s.ctl, CTL.BLOCKS);
    if (block >= blocks || block < blocks - POSITION_BLOCKS) return null;
    const at = (block % POSITION_BLOCKS) * 3;
    const order = s.positions[at];
    if (order < 0) return null;
    const row = s.positions[at + 1];
    const songFrame = s.positions[at + 2] + (s.played - block * BLOCK_FRAMES);
    // Frames since the row began: back through the Blocks that played the same row.
    let first = block;
    while (first > 0 && first > blocks - POSITION_BLOCKS + 1) {
      const p = ((first - 1) % POSITION_BLOCKS) * 3;
      if (s.positions[p] !== order || s.positions[p + 1] !== row) break;
      first--;
    }
    return { order, row, songFrame, rowFrame: s.played - first * BLOCK_FRAMES };
  }

  // Copies the last `frames` frames the worklet output (at most RECENT_FRAMES_MAX) into `left`
  // and `right` as floats; with `track`, the track ring's frames of the same moment into
  // track.left and track.right when it holds a track for all of them. Returns what was copied:
  // { frames, end (the stream frame after the last), track (its index, or -1) }, or null before
  // the stream played anything. Reads the shared rings only; never waits.
  recentFrames(frames, left, right, track = null) {
    const s = this.stream;
    if (!s) return null;
    const read = Atomics.load(s.ctl, CTL.READ);
    const n = Math.min(frames, RECENT_FRAMES_MAX, RING_FRAMES);
    const start = (read - n) | 0;
    copyRing(s.pcm, start, n, left, right);
    let trackIndex = -1;
    if (track) {
      const index = Atomics.load(s.ctl, CTL.TRACK);
      const from = Atomics.load(s.ctl, CTL.TRACK_FROM);
      if (index >= 0 && ((start - from) | 0) >= 0) {
        copyRing(s.trackPcm, start, n, track.left, track.right);
        trackIndex = index;
      }
    }
    return { frames: n, end: read, track: trackIndex };
  }

  // Frames received and not yet played: the page's share of the audio in flight.
  ringFrames() {
    const s = this.stream;
    return s ? (Atomics.load(s.ctl, CTL.WRITTEN) - Atomics.load(s.ctl, CTL.READ)) | 0 : 0;
  }

  underruns() {
    const s = this.stream;
    if (!s) return { count: 0, frames: 0 };
    return { count: Atomics.load(s.ctl, CTL.UNDERRUNS), frames: Atomics.load(s.ctl, CTL.UNDERRUN_FRAMES) };
  }

  // For tests: the next `frames` stream frames the worklet outputs, exactly as output, from the
  // current stream (or from the next one's first frame when none runs yet).
  capture(frames) {
    return new Promise((resolve) => {
      if (this.stream) {
        this.stream.captureWaiter = resolve;
        this.stream.node.port.postMessage({ type: 'capture', frames });
      } else {
        this.pendingCapture = { frames, resolve };
      }
    });
  }

  // The stream frame where the song last started playing, or null.
  songStart() {
    if (!this.stream) return null;
    const f = Atomics.load(this.stream.ctl, CTL.SONG_START);
    return f < 0 ? null : f;
  }
}

function copyRing(pcm, start, n, left, right) {
  for (let i = 0; i < n; ++i) {
    const k = ((start + i) & RING_MASK) * 2;
    left[i] = pcm[k] / 32768;
    right[i] = pcm[k + 1] / 32768;
  }
}
