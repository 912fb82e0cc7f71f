// The instrument view's values without a browser: every parameter's range and values written as
// the songtool writes them, typed text read back to the same raw field, typed values snapped to
// the stream's grid as the compiler snaps them, the knob's travel landing on whole steps, and the
// automation lanes drawn through the values the engine plays. The parameters and lanes come from
// the studio's own units and the engine (instrument_fixture.mjs).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { instrumentFixture, instrumentModel } from './instrument_fixture.mjs';
import { rangeText, exactText, parseTyped, knobPosition, knobRaw, rawSpan, displayText } from '../../tools/studio/web/src/instrument/units.js';
import { automationLanes, lanePoints, laneLine, timeline } from '../../tools/studio/web/src/instrument/lanes.js';

const fixture = instrumentFixture('songs/examples/minimal.yaml');
const param = (kind, name) => fixture.kinds.find((k) => k.name === kind).params.find((p) => p.name === name);

test('every parameter: its range and values as the songtool writes them, read back to the same raw', () => {
  assert.equal(fixture.texts.length, fixture.kinds.reduce((n, k) => n + k.params.length, 0));
  for (const { kind, param: name, range, raws } of fixture.texts) {
    const p = param(kind, name);
    assert.equal(rangeText(p), range, `${kind}.${name}`);
    for (const [raw, text] of raws) {
      assert.equal(exactText(p, raw), text, `${kind}.${name} raw ${raw}`);
      const back = parseTyped(p, text);
      assert.deepEqual([back.raw, back.rounded], [raw, false], `${kind}.${name}: ${text}`);
    }
  }
});

test('typed values: units, names and fractions, snapped to the nearest step or refused', () => {
  const cases = [
    // kind, parameter, typed, raw | error fragment, lies between two steps
    ['Filter', 'cutoff', '2.5 kHz', 2500, false],
    ['Filter', 'cutoff', '1234.4 Hz', 1234, true],
    ['Filter', 'cutoff', '1234.004', 1234, false], // within 1% of a step: that step
    ['Filter', 'cutoff', '20 kHz', 'outside the range 0 Hz..10000 Hz'],
    ['Filter', 'cutoff', '5 s', 'does not apply'],
    ['Filter', 'cutoff_mod_depth', '-300 Hz', 9700, false],
    ['Filter', 'type', 'BandPass', 2, false],
    ['Reverb', 'comb_feedback', '53/63', 53, false],
    ['Reverb', 'comb_feedback', '0.5', 32, true], // 31.5 steps: the even one, as the compiler rounds
    ['Envelope', 'sustain', '50%', 50, false],
    ['Envelope', 'sustain', '-6 dB', 50, true],
    ['Envelope', 'attack', '120 ms', 12, false],
    ['Envelope', 'attack_curve', '0', 16, false],
    ['Compressor', 'attack', '0.5 s', 'outside the range'],
    ['Oscillator', 'shape', 'pulse', 3, false],
    ['Oscillator', 'phase_reset', 'on', 1, false],
    ['Oscillator', 'phase_offset', 'x', 'is not a number'],
    ['Equalizer', 'gain0', '-8 dB', 10, false], // -5 steps of -15..15
    ['Equalizer', 'type0', 'off', 0, false], // the value -1
  ];
  for (const [kind, name, typed, want, rounded] of cases) {
    const p = param(kind, name);
    if (!p) {
      // A row that does not exist is a fault of this table, not of the page.
      assert.fail(`${kind} has no parameter ${name} (${want})`);
    }
    const r = parseTyped(p, typed);
    if (typeof want === 'string') assert.match(r.error ?? '', new RegExp(want), `${kind}.${name} ${typed}`);
    else assert.deepEqual([r.raw, r.rounded, r.stored], [want, rounded, exactText(p, want)], `${kind}.${name} ${typed}`);
  }
});

test('the knob travels in whole steps and shows the step it sits on', () => {
  for (const k of fixture.kinds) {
    for (const p of k.params) {
      const span = rawSpan(p);
      const step = Math.max(1, Math.floor(span / 5000));
      for (let raw = 0; raw <= span; raw += step) {
        if (knobRaw(p, knobPosition(p, raw)) !== raw) assert.fail(`${k.name}.${p.name}: raw ${raw} comes back as ${knobRaw(p, knobPosition(p, raw))}`);
      }
      assert.equal(knobRaw(p, 1), span);
      assert.equal(knobRaw(p, 0), 0);
      assert.ok(displayText(p, 0).length > 0);
    }
  }
});

// The line's value at song row x: after a jump at x, the value it jumps to (as the engine reads a
// point's row).
function lineAt(line, x) {
  let i = 0;
  while (i + 1 < line.length && line[i + 1][0] <= x) ++i;
  const [x0, y0] = line[i];
  if (x0 === x || i + 1 === line.length) return y0;
  const [x1, y1] = line[i + 1];
  return y0 + ((x - x0) / (x1 - x0)) * (y1 - y0);
}

test("the lanes' lines pass through the values the engine plays at every row of the carried song", () => {
  const { model, kinds, lanes } = instrumentModel('songs/corvalune.yaml');
  assert.ok(lanes.length > 0);
  for (const { track, column, values } of lanes) {
    const { total } = timeline(model, track);
    assert.equal(total, values.length);
    const line = laneLine(lanePoints(model, track, column), total);
    values.forEach((want, row) => {
      const got = lineAt(line, row);
      if (Math.abs(got - want) > 1e-9) assert.fail(`track ${track} column ${column} row ${row}: drawn ${got}, played ${want}`);
    });
  }
  // The view draws the lanes a parameter follows: here the lanes of tracks with automation.
  const drawn = model.tracks.flatMap((t, track) => automationLanes(model, track, kinds).map((l) => `${track}:${l.k}`));
  assert.ok(drawn.length > 0);
  for (const id of drawn) assert.ok(lanes.some((l) => `${l.track}:${l.column}` === id), id);
});
