// What the studio sends its page about instruments, made by the studio's own units
// (tests/browser/studio_fixture_json.cpp) from the descriptors and a real song: the kinds, each
// track's modules and volume byte, and the songtool's own texts of some parameter values. The song
// model with each track's instrument, as the studio's state carries it, is song_model.mjs's plus
// these.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { SOURCE_DIR } from './harness.mjs';
import { songModel } from './song_model.mjs';

const FIXTURE = process.env.STUDIO_FIXTURE_JSON;
if (!FIXTURE) throw new Error('STUDIO_FIXTURE_JSON must be set (CTest sets it)');

export function instrumentFixture(song) {
  return JSON.parse(execFileSync(FIXTURE, [join(SOURCE_DIR, song)], { encoding: 'utf8', maxBuffer: 64 << 20 }));
}

// The song model of `song` with every track's instrument; also the kinds and the texts.
export function instrumentModel(song) {
  const fixture = instrumentFixture(song);
  const model = songModel(song);
  model.tracks.forEach((t, i) => {
    t.modules = fixture.instruments[i];
    t.volume = fixture.volumes[i];
  });
  return { model, kinds: fixture.kinds, texts: fixture.texts, lanes: fixture.lanes };
}
