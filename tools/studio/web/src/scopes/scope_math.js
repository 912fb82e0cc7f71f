// The scopes' arithmetic, apart from drawing: where the oscilloscope's trace starts (a rising zero
// crossing, so that a steady tone stands still), the spectrum of a window of frames (a Hann window
// and a real FFT, in dB where a full-scale sine reads 0 dB), and its bins gathered onto a
// logarithmic frequency axis a pixel column at a time. Plain functions of arrays: no DOM.
import FFT from 'fft.js';

export const SPECTRUM_SIZE = 4096;
export const SPECTRUM_FLOOR_DB = -96;
export const FREQ_LOW = 20;
export const FREQ_HIGH = 20000;

// The first rising zero crossing in signal[from, to), or `from` when there is none.
export function risingCrossing(signal, from, to) {
  for (let i = Math.max(from, 1); i < to; ++i) {
    if (signal[i - 1] < 0 && signal[i] >= 0) return i;
  }
  return from;
}

export class Spectrum {
  constructor(size = SPECTRUM_SIZE) {
    this.size = size;
    this.fft = new FFT(size);
    this.window = new Float64Array(size);
    let sum = 0;
    for (let i = 0; i < size; ++i) {
      this.window[i] = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / size);
      sum += this.window[i];
    }
    this.norm = 2 / sum; // a full-scale sine's bin reads 1
    this.input = new Float64Array(size);
    this.out = this.fft.createComplexArray();
    this.db = new Float32Array(size / 2);
  }

  // The magnitude in dB of each bin 0..size/2-1 of the mono mix of `left` and `right`.
  analyse(left, right) {
    const n = this.size;
    for (let i = 0; i < n; ++i) this.input[i] = 0.5 * (left[i] + right[i]) * this.window[i];
    this.fft.realTransform(this.out, this.input);
    for (let k = 0; k < n / 2; ++k) {
      const re = this.out[2 * k];
      const im = this.out[2 * k + 1];
      const mag = Math.sqrt(re * re + im * im) * this.norm;
      this.db[k] = mag > 0 ? Math.max(SPECTRUM_FLOOR_DB, 20 * Math.log10(mag)) : SPECTRUM_FLOOR_DB;
    }
    return this.db;
  }
}

export const frequencyAt = (x, width) => FREQ_LOW * Math.pow(FREQ_HIGH / FREQ_LOW, x / width);
export const xOfFrequency = (f, width) => (width * Math.log(f / FREQ_LOW)) / Math.log(FREQ_HIGH / FREQ_LOW);

// For each of `width` pixel columns, the loudest bin whose frequency falls in it (below a bin per
// column, the nearest bin).
export function logColumns(db, width, sampleRate, out = new Float32Array(width)) {
  const binHz = sampleRate / (2 * db.length);
  for (let x = 0; x < width; ++x) {
    const lo = frequencyAt(x, width) / binHz;
    const hi = frequencyAt(x + 1, width) / binHz;
    let first = Math.floor(lo);
    let last = Math.min(db.length - 1, Math.floor(hi));
    if (last < first) last = first;
    let v = SPECTRUM_FLOOR_DB;
    for (let k = first; k <= last && k < db.length; ++k) v = Math.max(v, db[k]);
    if (first >= db.length) v = SPECTRUM_FLOOR_DB;
    out[x] = v;
  }
  return out;
}
