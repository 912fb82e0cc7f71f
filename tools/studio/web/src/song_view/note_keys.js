// Tracker keyboard entry: two rows of the computer keyboard as piano keys (by physical key, so
// any keyboard layout plays the same shape), the lower row from the chosen octave, the upper row
// an octave above it.
import { isMusicalNote } from './cells.js';

export const PIANO_LOWER = ['KeyZ', 'KeyS', 'KeyX', 'KeyD', 'KeyC', 'KeyV', 'KeyG', 'KeyB', 'KeyH', 'KeyN', 'KeyJ', 'KeyM', 'Comma', 'KeyL', 'Period', 'Semicolon', 'Slash'];
export const PIANO_UPPER = ['KeyQ', 'Digit2', 'KeyW', 'Digit3', 'KeyE', 'KeyR', 'Digit5', 'KeyT', 'Digit6', 'KeyY', 'Digit7', 'KeyU', 'KeyI', 'Digit9', 'KeyO', 'Digit0', 'KeyP'];

const SEMITONE = new Map([...PIANO_LOWER.map((code, i) => [code, i]), ...PIANO_UPPER.map((code, i) => [code, 12 + i])]);

export const OCTAVE_MIN = 0;
export const OCTAVE_MAX = 7;

// The note a piano key plays at `octave` (1..96), or null for another key or a note past B-7.
export function pianoNote(code, octave) {
  const s = SEMITONE.get(code);
  if (s === undefined) return null;
  const n = octave * 12 + s + 1;
  return isMusicalNote(n) ? n : null;
}

export const isPianoKey = (code) => SEMITONE.has(code);

// The digit a key types into a control cell in the display's base, or null.
export function digitOf(key, hex) {
  if (key.length !== 1) return null;
  const d = parseInt(key, hex ? 16 : 10);
  return Number.isNaN(d) ? null : d;
}
