// The song model of a song with its tracks' instruments and volume bytes, and every kind, as the
// studio sends them (song_model.mjs for the rest of the model; instrument_fixture, a program of
// the build, for what the descriptors and the compiled song say).
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { songModel } from './song_model.mjs';
import { SONGTOOL, SOURCE_DIR } from './harness.mjs';

export function instrumentModel(song) {
  const program = join(dirname(SONGTOOL), 'instrument_fixture');
  const fixture = JSON.parse(execFileSync(program, [join(SOURCE_DIR, song)], { encoding: 'utf8', maxBuffer: 1 << 26 }));
  const model = songModel(song);
  model.tracks.forEach((t, i) => {
    t.modules = fixture.modules[i];
    t.volume = fixture.volumes[i];
  });
  return { model, kinds: fixture.kinds };
}
