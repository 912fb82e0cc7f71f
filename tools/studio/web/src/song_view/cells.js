// A pattern cell in its three forms: the value the page and the studio exchange, the song's own
// syntax (the YAML pattern lines, the clipboard's text) and the grid's fixed-width display.
//
// Values (as in a `set-cells` message): -1 an empty cell; a note cell holds its note byte 1..255
// (1..96 C-0..B-7, 97 OFF, 127 CUT, others raw); a control cell holds type * 256 + value (type 0
// with a non-zero value is an empty cell that still carries its value byte).
export const EMPTY = -1;
export const NOTE_OFF = 97;
export const NOTE_CUT = 127;
export const NOTE_FIRST = 1; // C-0
export const NOTE_LAST = 96; // B-7
export const TABLE_SELECT = 10; // the control type that selects a step table (value 255: none)

const NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const LETTERS = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };

export const isMusicalNote = (n) => n >= NOTE_FIRST && n <= NOTE_LAST;

// The model's note byte (0 empty) and control pair ([0, 0] empty) as values.
export const noteValue = (byte) => (byte > 0 ? byte : EMPTY);
export const controlValue = (pair) => (pair && (pair[0] || pair[1]) ? pair[0] * 256 + pair[1] : EMPTY);

// --- the song's syntax ---

export function noteText(v) {
  if (v === EMPTY || v === 0) return '...';
  if (v === NOTE_OFF) return 'OFF';
  if (v === NOTE_CUT) return 'CUT';
  if (isMusicalNote(v)) return NAMES[(v - 1) % 12] + Math.floor((v - 1) / 12);
  return `#${v}`;
}

export function controlText(v, tables = []) {
  if (v === EMPTY) return '.';
  const type = v >> 8;
  const value = v & 255;
  if (type === TABLE_SELECT) {
    if (value === 255) return '10:none';
    if (tables[value] !== undefined) return `10:${tables[value]}`;
  }
  return `${type}:${value}`;
}

// A note cell as written in a song: C-4, C#4, Db4, f3, B#3, ..., OFF, CUT, #N. Returns the value,
// or null when the text is no note cell.
export function parseNote(text) {
  const t = text.trim();
  if (t === '...') return EMPTY;
  const lower = t.toLowerCase();
  if (lower === 'off') return NOTE_OFF;
  if (lower === 'cut') return NOTE_CUT;
  let m = /^#(\d{1,3})$/.exec(t);
  if (m) {
    const n = Number(m[1]);
    return n > 255 ? null : n === 0 ? EMPTY : n;
  }
  m = /^([a-gA-G])([-#b]?)([0-7])$/.exec(t);
  if (!m) return null;
  const semitone = LETTERS[m[1].toLowerCase()] + (m[2] === '#' ? 1 : m[2] === 'b' ? -1 : 0);
  const n = Number(m[3]) * 12 + semitone + 1;
  return isMusicalNote(n) ? n : null;
}

// A control cell as written in a song: `.`, `type:value`, `10:NAME`, `10:none`. Returns the value,
// or null when the text is no control cell.
export function parseControl(text, tables = []) {
  const t = text.trim();
  if (t === '.') return EMPTY;
  const m = /^(\d{1,3}):(\S+)$/.exec(t);
  if (!m) return null;
  const type = Number(m[1]);
  if (type > 255) return null;
  let value;
  if (/^\d{1,3}$/.test(m[2])) value = Number(m[2]);
  else if (type === TABLE_SELECT && m[2].toLowerCase() === 'none') value = 255;
  else if (type === TABLE_SELECT && tables.includes(m[2])) value = tables.indexOf(m[2]);
  else return null;
  if (value > 255) return null;
  return type === 0 && value === 0 ? EMPTY : type * 256 + value;
}

// --- the grid's display: every cell of a kind is as wide in every state ---

// Characters of a control cell's two parts, and where each part starts.
export function controlDigits(hex) {
  return hex ? { digits: 2, base: 16, width: 5, valueAt: 3 } : { digits: 3, base: 10, width: 7, valueAt: 4 };
}

const pad = (n, base, digits) => n.toString(base).toUpperCase().padStart(digits, '0');

// { text, kind }: kind is the style: empty, note, off, cut or raw.
export function noteDisplay(v) {
  if (v === EMPTY || v === 0) return { text: '···', kind: 'empty' };
  if (v === NOTE_OFF) return { text: 'OFF', kind: 'off' };
  if (v === NOTE_CUT) return { text: 'CUT', kind: 'cut' };
  if (isMusicalNote(v)) return { text: noteText(v), kind: 'note' };
  return { text: `#${pad(v, 16, 2)}`, kind: 'raw' }; // the raw byte in hex keeps three characters
}

// { type, value } texts (the separator is drawn between them), or null for an empty cell.
export function controlDisplay(v, hex) {
  if (v === EMPTY) return null;
  const { base, digits } = controlDigits(hex);
  return { type: pad(v >> 8, base, digits), value: pad(v & 255, base, digits) };
}

// Rows and positions count in decimal, as in the song's text and the compiler's messages.
export const rowLabel = (row) => String(row).padStart(2, '0');

// The value of a control cell after typing `digit` into digit `index` of its parts (type digits
// first, then value digits), in the display's base. A part that would exceed 255 becomes 255.
export function typeControlDigit(v, index, digit, hex) {
  const { digits, base } = controlDigits(hex);
  const old = v === EMPTY ? 0 : v;
  const part = index < digits ? 0 : 1;
  const at = digits - 1 - (index % digits); // the digit's power
  const parts = [old >> 8, old & 255];
  const p = parts[part];
  const weight = base ** at;
  const replaced = p - (Math.floor(p / weight) % base) * weight + digit * weight;
  parts[part] = Math.min(255, replaced);
  const result = parts[0] * 256 + parts[1];
  return result === 0 ? EMPTY : result;
}
