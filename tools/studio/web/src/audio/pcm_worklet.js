// The AudioWorklet that plays the studio's stream: it outputs the ring's frames in order, each
// 16-bit value v as v / 32768 (exact in float32), and when the ring is empty outputs silence and
// counts an underrun instead of playing anything not yet received. No allocation while playing.
// For tests it can capture the stream frames it outputs (exactly the values it wrote), and for the
// benchmark report the stream frame of the first sound it outputs after being asked.
import { CTL, RING_MASK, REPORT_FRAMES } from './ring_layout.js';

class PcmPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { pcm, ctl, captureFrames } = options.processorOptions;
    this.pcm = new Int16Array(pcm);
    this.ctl = new Int32Array(ctl);
    this.read = 0; // frames output, wrapping as the counter does
    this.total = 0; // the same as a plain number: the stream frame of the next frame
    this.started = false; // a frame has arrived: from then on an empty ring is an underrun
    this.inUnderrun = false;
    this.sinceReport = 0;
    this.capture = null;
    this.watching = false; // report the first sounding frame (the benchmark's latency)
    if (captureFrames > 0) this.armCapture(captureFrames);
    this.port.onmessage = (e) => {
      if (e.data.type === 'capture') this.armCapture(e.data.frames);
      else if (e.data.type === 'watch') this.watching = true;
    };
  }

  armCapture(frames) {
    this.capture = { first: this.total, left: new Float32Array(frames), right: new Float32Array(frames), n: 0 };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    const available = (Atomics.load(this.ctl, CTL.WRITTEN) - this.read) | 0;
    const take = available < n ? available : n;
    const pcm = this.pcm;
    let at = this.read;
    for (let i = 0; i < take; ++i, ++at) {
      const k = (at & RING_MASK) * 2;
      left[i] = pcm[k] / 32768;
      right[i] = pcm[k + 1] / 32768;
    }
    for (let i = take; i < n; ++i) {
      left[i] = 0;
      right[i] = 0;
    }
    if (take > 0) this.started = true;
    if (take < n && this.started) {
      if (!this.inUnderrun) Atomics.add(this.ctl, CTL.UNDERRUNS, 1);
      Atomics.add(this.ctl, CTL.UNDERRUN_FRAMES, n - take);
      this.inUnderrun = true;
    } else if (take === n) {
      this.inUnderrun = false;
    }
    if (this.capture) this.captureFrames(left, right, take);
    if (this.watching) {
      for (let i = 0; i < take; ++i) {
        if (left[i] !== 0 || right[i] !== 0) {
          this.watching = false;
          this.port.postMessage({ type: 'sound', streamFrame: this.total + i });
          break;
        }
      }
    }
    this.read = (this.read + take) | 0;
    this.total += take;
    Atomics.store(this.ctl, CTL.READ, this.read);
    this.sinceReport += take;
    if (this.sinceReport >= REPORT_FRAMES) {
      this.sinceReport = 0;
      Atomics.add(this.ctl, CTL.PROGRESS, 1);
      Atomics.notify(this.ctl, CTL.PROGRESS);
    }
    return true;
  }

  captureFrames(left, right, take) {
    const c = this.capture;
    const count = Math.min(take, c.left.length - c.n);
    c.left.set(left.subarray(0, count), c.n);
    c.right.set(right.subarray(0, count), c.n);
    c.n += count;
    if (c.n === c.left.length) {
      this.port.postMessage({ type: 'captured', first: c.first, left: c.left, right: c.right }, [c.left.buffer, c.right.buffer]);
      this.capture = null;
    }
  }
}

registerProcessor('pcm-player', PcmPlayer);
