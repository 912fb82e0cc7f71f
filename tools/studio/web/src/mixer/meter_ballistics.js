// How a meter moves between the studio's readings (about 30 a second): the peak bar jumps up at
// once and falls back at a steady rate, a hold mark stays at the highest peak for a while, the
// short-term loudness follows its readings. Levels in dB (null or -Infinity: silence). Plain
// state, advanced by the drawing loop's clock: no DOM.
export const METER_FLOOR_DB = -60;
export const METER_TOP_DB = 6;
export const FALL_DB_PER_SECOND = 15;
export const HOLD_SECONDS = 1.5;

const level = (db) => (db === null || db === undefined || !Number.isFinite(db) ? -Infinity : db);

// Where the meter's scale bends: the 26 dB under the top take two thirds of the height, where
// levels are read closely; the 40 dB below them the rest.
const KNEE_DB = -20;
const KNEE_FRACTION = 0.35;

// 0 at the floor (and below), 1 at the top.
export function meterFraction(db) {
  const d = level(db);
  if (d <= METER_FLOOR_DB) return 0;
  if (d < KNEE_DB) return (KNEE_FRACTION * (d - METER_FLOOR_DB)) / (KNEE_DB - METER_FLOOR_DB);
  return Math.min(1, KNEE_FRACTION + ((1 - KNEE_FRACTION) * (d - KNEE_DB)) / (METER_TOP_DB - KNEE_DB));
}

export class MeterState {
  constructor() {
    this.peak = -Infinity; // shown
    this.hold = -Infinity;
    this.holdUntil = 0;
    this.loudness = -Infinity;
    this.at = 0;
  }

  // A reading's peak (the largest since the last reading) and short-term loudness, at `now` (s).
  reading(peakDb, loudnessDb, now) {
    this.advance(now);
    const p = level(peakDb);
    if (p > this.peak) this.peak = p;
    if (p >= this.hold) {
      this.hold = p;
      this.holdUntil = now + HOLD_SECONDS;
    }
    this.loudness = level(loudnessDb);
  }

  // Falls back to `now`; true while anything shown still moves.
  advance(now) {
    const dt = Math.max(0, now - this.at);
    this.at = now;
    if (this.peak > METER_FLOOR_DB) this.peak -= FALL_DB_PER_SECOND * dt;
    if (now > this.holdUntil && this.hold > this.peak) this.hold = this.peak;
    return this.peak > METER_FLOOR_DB || this.hold > METER_FLOOR_DB;
  }
}
