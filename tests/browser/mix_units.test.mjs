// The mixer's, the scopes' and the audio messages' arithmetic without a browser: a track's sends
// and their levels read from the carried song's instruments through the descriptors alone, the
// audio message's track channel, the meter's scale and ballistics, and the spectrum and trigger.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { instrumentModel } from './instrument_fixture.mjs';
import { mixerStrips, paramValue, volumeText, toggleBit, hasBit } from '../../tools/studio/web/src/mixer/mixer_model.js';
import { MeterState, meterFraction, HOLD_SECONDS, FALL_DB_PER_SECOND } from '../../tools/studio/web/src/mixer/meter_ballistics.js';
import { readPcmChunk } from '../../tools/studio/web/src/audio/pcm_chunk.js';
import { Spectrum, logColumns, risingCrossing, frequencyAt } from '../../tools/studio/web/src/scopes/scope_math.js';

test('sends: the root Module’s send inputs with their bus, pre or post, and the feeding Module’s gains', () => {
  const { model, kinds } = instrumentModel('songs/corvalune.yaml');
  const strips = mixerStrips(model, kinds);
  assert.equal(strips.length, 17);
  assert.equal(strips.at(-1).name, 'master', 'the master strip comes last');
  const byName = Object.fromEntries(strips.map((s) => [s.name, s]));
  const brief = (s) => s.sends.map((x) => [x.input, x.bus, x.follows, x.source.name, x.levels.map((l) => `${l.name}=${paramValue(l.row, l.raw)}`)]);
  // The kick sends its envelope to bus 2 at full level: an Envelope has no gain parameter.
  assert.deepEqual(brief(byName.kick), [['send0', 2, false, 'aenv', []]]);
  // The arp sends one Mixer (gain0 0.5, the only input it has) to two buses after the fader.
  assert.deepEqual(brief(byName.arp), [
    ['send0', 1, true, 'sendlvl', ['gain0=0.5']],
    ['send1', 0, true, 'sendlvl', ['gain0=0.5']],
  ]);
  // A Filter feeding a send has no gain: the pluck's first send shows none, its Mixer send does.
  assert.equal(byName.pluck.sends[0].levels.length, 0);
  assert.ok(byName.pluck.sends[1].levels.length >= 1);
  assert.deepEqual(brief(byName.bass), []);
  // Every level names the Module and parameter a set-param moves: a gain row of that Module.
  for (const s of strips) {
    for (const send of s.sends) {
      for (const l of send.levels) {
        const m = model.tracks[s.index].modules[l.module];
        assert.equal(kinds.find((k) => k.code === m.kind).params[l.param].unit, 'gain');
      }
    }
  }
  assert.equal(volumeText(255), '255 0.0');
  assert.equal(volumeText(128), '128 −6.0');
  assert.equal(volumeText(0), '0 −∞');
  assert.equal(toggleBit(toggleBit(0, 31), 2), 0x80000004);
  assert.ok(hasBit(0x80000004, 31) && !hasBit(0x80000004, 30));
});

// An audio message of `frames` frames; `channels` of them written (the output, then the track's).
function chunk({ frames, blocks, trackWord, channels = trackWord ? 2 : 1, extra = 0 }) {
  const layout = { magic: 0x4d435043, headerBytes: 24, blockBytes: 16 };
  const buffer = new ArrayBuffer(24 + 16 * blocks + channels * frames * 4 + extra);
  const v = new DataView(buffer);
  v.setUint32(0, layout.magic, true);
  v.setUint32(4, frames, true);
  v.setFloat64(8, 300, true);
  v.setUint32(16, blocks, true);
  v.setUint32(20, trackWord, true);
  const samples = new Int16Array(buffer, 24 + 16 * blocks, channels * frames * 2);
  for (let i = 0; i < samples.length; ++i) samples[i] = i;
  return { buffer, layout };
}

test('audio messages: the output’s frames, and a track’s frames after them when byte 20 names it', () => {
  const plain = chunk({ frames: 150, blocks: 1, trackWord: 0 });
  const a = readPcmChunk(plain.buffer, plain.layout);
  assert.equal(a.track, null);
  assert.equal(a.samples.length, 300);
  const withTrack = chunk({ frames: 150, blocks: 1, trackWord: 5 });
  const b = readPcmChunk(withTrack.buffer, withTrack.layout);
  assert.equal(b.track.index, 4);
  assert.equal(b.samples[299], 299);
  assert.equal(b.track.samples[0], 300);
  assert.equal(b.track.samples.length, 300);
  for (const bad of [chunk({ frames: 150, blocks: 1, trackWord: 0, extra: 4 }), chunk({ frames: 150, blocks: 1, trackWord: 1, channels: 1 })]) {
    assert.throws(() => readPcmChunk(bad.buffer, bad.layout), /wrong size/);
  }
});

test('meters: a scale that reads the top closely, a peak that falls back and a hold that waits', () => {
  assert.equal(meterFraction(null), 0);
  assert.equal(meterFraction(-Infinity), 0);
  assert.equal(meterFraction(-80), 0);
  assert.equal(meterFraction(6), 1);
  assert.equal(meterFraction(20), 1);
  let last = -1;
  for (let db = -60; db <= 6; db += 0.5) {
    assert.ok(meterFraction(db) > last, `${db} dB`);
    last = meterFraction(db);
  }
  assert.ok(meterFraction(0) - meterFraction(-6) > 2 * (meterFraction(-40) - meterFraction(-46)));

  const m = new MeterState();
  m.reading(-6, -14, 10);
  assert.equal(m.peak, -6);
  m.reading(-30, -15, 10.5); // a quieter reading: the bar falls at its rate, the hold stays
  assert.ok(Math.abs(m.peak - (-6 - FALL_DB_PER_SECOND * 0.5)) < 1e-9);
  assert.equal(m.hold, -6);
  assert.equal(m.loudness, -15);
  m.advance(10 + HOLD_SECONDS + 0.1);
  assert.ok(m.hold < -6, 'the hold lets go after its time');
  m.reading(null, null, 30);
  assert.equal(m.loudness, -Infinity);
  assert.equal(m.advance(31), false, 'silence: nothing moves any more');
});

test('spectrum and trigger: a full-scale tone reads 0 dB at its frequency; the trace starts rising', () => {
  const size = 4096;
  const s = new Spectrum(size);
  const bin = 93; // 1001.4 Hz, on a bin
  const left = new Float32Array(size);
  const right = new Float32Array(size);
  for (let i = 0; i < size; ++i) left[i] = right[i] = Math.sin((2 * Math.PI * bin * i) / size);
  const db = s.analyse(left, right);
  assert.ok(Math.abs(db[bin]) < 0.01, `${db[bin]} dB`);
  assert.ok(db[bin + 10] < -60);
  const width = 300;
  const columns = logColumns(db, width, 44100);
  const loudest = columns.indexOf(Math.max(...columns));
  const f = (bin * 44100) / size;
  assert.ok(frequencyAt(loudest, width) <= f && f <= frequencyAt(loudest + 1, width) * 1.03, `column ${loudest}`);

  const wave = Float32Array.from({ length: 200 }, (_, i) => Math.sin((2 * Math.PI * (i + 7)) / 50));
  const at = risingCrossing(wave, 10, 200);
  assert.ok(wave[at - 1] < 0 && wave[at] >= 0 && at >= 10);
  assert.equal(risingCrossing(new Float32Array(100).fill(0.5), 3, 100), 3);
});
