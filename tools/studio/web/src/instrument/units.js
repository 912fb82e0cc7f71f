// A parameter's values in the song's units, from its row of the kinds the studio sends (kinds.h
// descriptors): the value of a raw field is (raw + min) x step, where `step` is the exact number
// the stream's float scale stands for. The page moves and stores raw fields only, so every value
// it shows or sends lies on the stream's grid. What the song's text holds for a raw field
// (`exactText`) is written as the compiler reads it back: the shortest decimal within 0.01% of a
// step of the value, with the unit's suffix; typed text is read as the compiler reads a value
// (a number, a fraction N/D, then Hz, kHz, s, ms, dB or %) and snapped to the nearest raw.

const SUFFIX = { hertz: 'Hz', seconds: 's', milliseconds: 'ms', decibel: 'dB' };
const UNIT_TEXT = {
  plain: 'a plain number or %',
  hertz: 'Hz; kHz accepted',
  seconds: 's; ms accepted',
  milliseconds: 'ms; s accepted',
  decibel: 'dB',
  gain: 'linear gain; dB and % accepted',
  eqGainStep: 'steps of 1.6 dB; dB accepted',
};

export const unitSuffix = (p) => SUFFIX[p.unit] || '';
export const unitText = (p) => UNIT_TEXT[p.unit] || '';

// The number of raw steps of the row (raw runs 0 .. span).
export const rawSpan = (p) => p.max - p.min;
export const paramValue = (p, raw) => (raw + p.min) * p.step;

// 'choice' (value names), 'toggle' (0..1 in whole steps) or 'knob'.
export function controlKind(p) {
  if (p.values && p.values.length) return 'choice';
  if (p.min === 0 && p.max === 1 && p.step === 1) return 'toggle';
  return 'knob';
}

function trimZeros(s) {
  if (s.includes('.')) s = s.replace(/0+$/, '').replace(/\.$/, '');
  return s === '-0' ? '0' : s;
}

// v with `decimals` decimals, a tie rounded to even as the songtool's printf does (toFixed rounds
// it away from zero): 0.0078125 is 0.007812.
function toFixedEven(v, decimals) {
  const rounded = v.toFixed(decimals);
  const exact = v.toFixed(100);
  const point = exact.indexOf('.');
  const rest = exact.slice(point + 1 + decimals);
  if (!/^50*$/.test(rest)) return rounded;
  const cut = exact.slice(0, decimals ? point + 1 + decimals : point);
  return Number(cut.at(-1)) % 2 === 0 ? cut : rounded;
}

// The shortest fixed-point text within `fraction` of a step of v.
function shortest(v, step, fraction) {
  for (let decimals = 0; decimals <= 12; ++decimals) {
    const s = toFixedEven(v, decimals);
    const back = Number(s);
    if (Math.abs(back - v) <= fraction * Math.abs(step) + Math.abs(back) * 2 ** -40) return trimZeros(s);
  }
  return null;
}

// Shortest text that reads back as the same double (messages only).
export function formatNumber(v) {
  return String(Number(v.toPrecision(9)));
}

const withUnit = (text, p) => (unitSuffix(p) ? `${text} ${unitSuffix(p)}` : text);

// raw + min as the song writes it ("2000 Hz", "0.25 s", "53/63" never: a decimal).
function numberText(rawPlusMin, p) {
  const v = rawPlusMin * p.step;
  return withUnit(shortest(v, p.step, 0.0001) ?? formatNumber(v), p);
}

// What the song's text holds for a raw field: the value name of a choice, else the value.
export function exactText(p, raw) {
  if (p.values && raw >= 0 && raw < p.values.length) return p.values[raw];
  return numberText(raw + p.min, p);
}

// The range as `songtool kinds` prints it: "0 Hz..10000 Hz".
export const rangeText = (p) => `${numberText(p.min, p)}..${numberText(p.max, p)}`;

// Up to `decimals` decimals, trailing zeros dropped.
const fixed = (v, decimals) => trimZeros(v.toFixed(decimals));

// The readout: the value in the unit a musician reads it in (kHz, ms, dB of a gain, % of a
// fraction). It may round; exactText says what is stored.
export function displayText(p, raw) {
  const kind = controlKind(p);
  if (kind === 'choice') return exactText(p, raw);
  if (kind === 'toggle') return raw ? 'on' : 'off';
  const v = paramValue(p, raw);
  switch (p.unit) {
    case 'hertz':
      return Math.abs(v) >= 1000 ? `${fixed(v / 1000, 3)} kHz` : `${fixed(v, 2)} Hz`;
    case 'seconds':
      return v !== 0 && Math.abs(v) < 1 ? `${fixed(v * 1000, 1)} ms` : `${fixed(v, 3)} s`;
    case 'milliseconds':
      return Math.abs(v) >= 1000 ? `${fixed(v / 1000, 3)} s` : `${fixed(v, 2)} ms`;
    case 'decibel':
      return `${fixed(v, 2)} dB`;
    case 'gain':
      if (v > 0) return `${fixed(20 * Math.log10(v), 1)} dB`;
      return v === 0 ? '-inf dB' : fixed(v, 4);
    case 'eqGainStep':
      return `${fixed(v * 1.6, 2)} dB`;
    default:
      // A fraction of a whole (0..1 in fine steps) reads best as a percentage.
      if (p.min >= 0 && p.max * p.step <= 1 && p.step < 1) return `${fixed(v * 100, 1)}%`;
      return fixed(v, 4);
  }
}

// The short end labels of a knob's scale ("0", "10k").
export function endText(p, raw) {
  const v = paramValue(p, raw);
  const a = Math.abs(v);
  if (a >= 1000 && Number.isInteger(v / 100)) return `${fixed(v / 1000, 1)}k`;
  return fixed(v, a >= 100 ? 0 : a >= 10 ? 1 : 3);
}

// ---- typed values ----

const NUMBER = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)(?:\s*\/\s*(\d+))?\s*([A-Za-z%]*)\s*$/;

// The typed text in the parameter's own unit, or { error }.
export function parseQuantity(p, text) {
  const m = NUMBER.exec(text);
  if (!m) return { error: `"${text.trim()}" is not a number` };
  let v = Number(m[1]);
  if (m[2] !== undefined) {
    const d = Number(m[2]);
    if (!(d > 0)) return { error: 'a fraction is N/D with a whole D > 0' };
    v /= d;
  }
  const suffix = m[3].toLowerCase();
  const refuse = () => ({ error: `${m[3]} does not apply here (${unitText(p) || 'a plain number'})` });
  switch (suffix) {
    case '':
      return { value: v };
    case '%':
      return p.unit === 'plain' || p.unit === 'gain' ? { value: v / 100 } : refuse();
    case 'hz':
    case 'khz':
      if (p.unit !== 'hertz') return refuse();
      return { value: suffix === 'khz' ? v * 1000 : v };
    case 's':
    case 'ms':
      if (p.unit === 'seconds') return { value: suffix === 'ms' ? v / 1000 : v };
      if (p.unit === 'milliseconds') return { value: suffix === 's' ? v * 1000 : v };
      return refuse();
    case 'db':
      if (p.unit === 'decibel') return { value: v };
      if (p.unit === 'gain') return { value: 10 ** (v / 20) };
      if (p.unit === 'eqGainStep') return { value: v / 1.6 };
      return refuse();
    default:
      return { error: `unknown unit ${m[3]} (known: Hz, kHz, s, ms, dB, %)` };
  }
}

// Rounds half to even, as the compiler does.
function nearest(x) {
  const r = Math.round(x);
  return r - x === 0.5 && r % 2 !== 0 ? r - 1 : r;
}

// The raw field of a value in the parameter's unit: { raw, rounded } (rounded: the value lay
// between two steps and is stored as the nearer), or { error } beyond the range.
export function valueToRaw(p, value) {
  const units = value / p.step;
  if (!Number.isFinite(units)) return { error: 'not a finite number' };
  const n = nearest(units);
  const tolerance = 0.01 * Math.abs(p.step) + Math.abs(value) * 2 ** -40;
  const lo = p.min * p.step;
  const hi = p.max * p.step;
  if (n < p.min || n > p.max || value < Math.min(lo, hi) - tolerance || value > Math.max(lo, hi) + tolerance) {
    return { error: `outside the range ${rangeText(p)}` };
  }
  return { raw: n - p.min, rounded: Math.abs(value - n * p.step) > tolerance };
}

// Text typed for a parameter: a value name (choices), on/off (toggles) or a value in its units.
// { raw, rounded, stored } or { error }.
export function parseTyped(p, text) {
  const t = text.trim();
  if (!t) return { error: 'type a value' };
  let r;
  const named = p.values ? p.values.findIndex((v) => v.toLowerCase() === t.toLowerCase()) : -1;
  if (named >= 0) r = { raw: named, rounded: false };
  else if (controlKind(p) === 'toggle' && /^(on|off)$/i.test(t)) r = { raw: /^on$/i.test(t) ? 1 : 0, rounded: false };
  else {
    const q = parseQuantity(p, t);
    if (q.error) return q;
    r = valueToRaw(p, q.value);
    if (r.error) return r;
  }
  return { ...r, stored: exactText(p, r.raw) };
}

// ---- the knob's travel ----

// Frequencies and times sweep their low end slowly: the knob's travel is raw^(1/3) where the
// range starts at zero and spans many steps; elsewhere it is linear in raw.
function skew(p) {
  return (p.unit === 'hertz' || p.unit === 'seconds' || p.unit === 'milliseconds') && p.min >= 0 && rawSpan(p) >= 100 ? 3 : 1;
}

// 0..1 along the knob's travel.
export function knobPosition(p, raw) {
  const span = rawSpan(p);
  if (span <= 0) return 0;
  return Math.min(1, Math.max(0, raw / span)) ** (1 / skew(p));
}

// The raw field at a point of the travel: always a whole step.
export function knobRaw(p, position) {
  const x = Math.min(1, Math.max(0, position));
  return Math.round(rawSpan(p) * x ** skew(p));
}
