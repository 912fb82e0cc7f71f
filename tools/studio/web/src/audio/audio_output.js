// The page's audio on the main thread: the AudioContext at 44,100 Hz and the PCM worklet, and
// what the page shows of the stream (where the song is at the frame being heard, underruns).
// The frames themselves never pass through the main thread: the connection worker writes them
// into the ring the worklet plays (ring_layout.js).
import { CTL, BLOCK_FRAMES, POSITION_BLOCKS, createSharedAudio } from './ring_layout.js';

export class AudioOutput {
  constructor({ token }) {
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
    return { order, row: s.positions[at + 1], songFrame: s.positions[at + 2] + (s.played - block * BLOCK_FRAMES) };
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
