// The page's audio: an AudioContext at 44,100 Hz, the PCM worklet and the shared ring it plays
// from. Each stream (one per connection) gets a fresh ring and worklet node; the main thread
// writes the server's chunks into the ring and reports how far the worklet has played, woken by
// the worklet (Atomics.waitAsync), so that the server keeps only a small lead.
import { CTL, RING_FRAMES, RING_MASK } from './ring_layout.js';
import { readPcmChunk } from './pcm_chunk.js';

export class AudioOutput {
  constructor({ token, send, onProblem }) {
    this.token = token;
    this.send = send;
    this.onProblem = onProblem;
    this.context = null;
    this.stream = null;
    this.pendingCapture = null; // { frames, resolve } asked for before the stream began
  }

  get started() {
    return this.context !== null;
  }

  // Starts the AudioContext and loads the worklet; call it from a user gesture (a key or a click).
  async start() {
    if (this.context) return;
    if (!globalThis.crossOriginIsolated) {
      throw new Error('the page is not cross-origin isolated, so it has no shared audio ring');
    }
    const context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    this.context = context;
    await context.audioWorklet.addModule(`/worklet.js?token=${encodeURIComponent(this.token)}`);
    await context.resume();
  }

  // A new stream from frame 0: a fresh ring and worklet node; the server is asked to start it.
  beginStream() {
    if (!this.context) return;
    this.endStream();
    const pcm = new SharedArrayBuffer(RING_FRAMES * 4);
    const ctl = new SharedArrayBuffer(CTL.LENGTH * 4);
    const capture = this.pendingCapture;
    this.pendingCapture = null;
    const node = new AudioWorkletNode(this.context, 'pcm-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [2],
      processorOptions: { pcm, ctl, captureFrames: capture ? capture.frames : 0 },
    });
    const stream = {
      node,
      pcm: new Int16Array(pcm),
      ctl: new Int32Array(ctl),
      written: 0, // stream frames written into the ring
      played: 0, // stream frames the worklet has output, as last read
      lastRead: 0,
      reported: -1,
      positions: [], // { at: stream frame, order, row, songFrame }, oldest first
      songStart: null, // the stream frame where the song last started playing
      captureWaiter: capture ? capture.resolve : null,
      closed: false,
    };
    node.port.onmessage = (e) => {
      if (e.data.type === 'captured' && stream.captureWaiter) {
        stream.captureWaiter({ first: e.data.first, left: e.data.left, right: e.data.right });
        stream.captureWaiter = null;
      }
    };
    node.connect(this.context.destination);
    this.stream = stream;
    this.send({ type: 'audio-start', sampleRate: this.context.sampleRate });
    this.reportLoop(stream);
  }

  endStream() {
    const s = this.stream;
    if (!s) return;
    s.closed = true;
    s.node.port.onmessage = null;
    s.node.disconnect();
    this.stream = null;
  }

  // One binary message from the server, written into the ring.
  chunk(buffer, layout) {
    const s = this.stream;
    if (!s) return;
    const c = readPcmChunk(buffer, layout);
    if (c.streamFrame !== s.written) {
      throw new Error(`audio chunk at stream frame ${c.streamFrame}, expected ${s.written}`);
    }
    const inRing = (s.written - Atomics.load(s.ctl, CTL.READ)) | 0;
    if (inRing + c.frames > RING_FRAMES) throw new Error('the audio ring overflowed');
    const start = s.written & RING_MASK;
    const first = Math.min(c.frames, RING_FRAMES - start);
    s.pcm.set(c.samples.subarray(0, first * 2), start * 2);
    if (first < c.frames) s.pcm.set(c.samples.subarray(first * 2), 0);
    c.positions.forEach((p, b) => {
      const at = c.streamFrame + b * (c.frames / c.positions.length);
      if (p.songFrame === 0) s.songStart = at;
      s.positions.push({ at, ...p });
    });
    s.written += c.frames;
    Atomics.store(s.ctl, CTL.WRITTEN, s.written | 0);
  }

  async reportLoop(s) {
    while (!s.closed) {
      const progress = Atomics.load(s.ctl, CTL.PROGRESS);
      this.report(s);
      const wait = Atomics.waitAsync(s.ctl, CTL.PROGRESS, progress, 250);
      if (wait.async) await wait.value;
    }
  }

  report(s) {
    const read = Atomics.load(s.ctl, CTL.READ);
    s.played += (read - s.lastRead) | 0;
    s.lastRead = read;
    if (s.played !== s.reported) {
      s.reported = s.played;
      this.send({ type: 'played', frame: s.played });
    }
  }

  // Where the song is at the frame being heard now, or null while stopped or silent.
  position() {
    const s = this.stream;
    if (!s) return null;
    const played = s.played + ((Atomics.load(s.ctl, CTL.READ) - s.lastRead) | 0);
    while (s.positions.length > 1 && s.positions[1].at <= played) s.positions.shift();
    const p = s.positions[0];
    if (!p || p.at > played || p.order < 0) return null;
    return { order: p.order, row: p.row, songFrame: p.songFrame + (played - p.at) };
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

  songStart() {
    return this.stream ? this.stream.songStart : null;
  }
}
