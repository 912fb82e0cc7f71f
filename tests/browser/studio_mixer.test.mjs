// The mixer and the MIDI keyboard on the carried song: the switches, fader, send levels and keys
// send the intents of mixer/intents.js; the meters follow the levels messages (bar, hold, short-
// term loudness, the master's programme figures) and the clip light names the track until it is
// cleared; MIDI messages dispatched to the page's handler audition the selected track at their
// velocity and, with recording on, write notes at the row heard (the nearest row) into a free
// note column, and OFF at the release's row. The page gets the song model with the instruments
// and the kinds (instrument_fixture.mjs); its intents are recorded, play and stop go through.
// Saves screenshots of the page and of the mixer while the song plays (under the build directory).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStudio, launchBrowser, openStudio, screenshotPath } from './harness.mjs';
import { instrumentModel } from './instrument_fixture.mjs';
import { cellValue } from '../../tools/studio/web/src/song_view/model.js';
import { EMPTY, NOTE_OFF } from '../../tools/studio/web/src/song_view/cells.js';
import { meterFraction } from '../../tools/studio/web/src/mixer/meter_ballistics.js';

const SONG = 'songs/corvalune.yaml';
const KICK = 0;
const HATS = 2; // 2 note columns
const BASS = 3; // no sends, volume 120
const PAD = 4; // 4 note columns
const ARP = 5; // two sends from one Mixer (gain0 0.5, raw 32 of 0..255)
const ROW_FRAMES = 46 * 150;

// A levels message: every track silent but those given.
function levels(count, tracks = {}, master = {}, clipped = []) {
  const all = Array.from({ length: count }, (_, t) => tracks[t] ?? { peak: null, shortTerm: null, clip: false });
  return {
    type: 'levels',
    blocks: 1000,
    tracks: all,
    clipped,
    master: { peak: -3.2, shortTerm: -14.1, clip: false, integrated: -15.4, truePeak: -1.1, clippedSamples: 0, seconds: 42.3, ...master },
  };
}

test('the mixer’s intents, meters and clip light, and the MIDI keyboard, on the carried song', async (t) => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    const { model, kinds } = instrumentModel(SONG);
    const page = await openStudio(browser, studio);
    await page.evaluate(({ model, kinds }) => {
      window.__intents = [];
      const send = window.studio.intent;
      window.studio.intent = (message) => {
        window.__intents.push(message);
        if (message.type === 'play' || message.type === 'stop') send(message);
      };
      window.studio.store.set({ model, kinds });
    }, { model, kinds });
    const taken = () => page.evaluate(() => window.__intents.splice(0));
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const strip = (track) => `#mixer .strip[data-track="${track}"]`;
    const feed = (m) => page.evaluate((l) => window.studio.store.set({ levels: l }), m);
    await frames();

    await t.test('solo, mute and dry send the whole mask', async () => {
      await page.click(`${strip(BASS)} .sw.solo`);
      await page.click(`${strip(KICK)} .sw.mute`);
      await page.click(`${strip(BASS)} .sw.dry`);
      await page.click(`${strip(ARP)} .sw.solo`);
      await page.click(`${strip(BASS)} .sw.solo`);
      assert.deepEqual(await taken(), [
        { type: 'solo', tracks: 1 << BASS },
        { type: 'mute', tracks: 1 << KICK },
        { type: 'dry', tracks: 1 << BASS },
        { type: 'solo', tracks: (1 << BASS) | (1 << ARP) },
        { type: 'solo', tracks: 1 << ARP },
      ]);
      assert.equal(await page.getAttribute(`${strip(ARP)} .sw.solo`, 'aria-pressed'), 'true');
      assert.equal(await page.getAttribute(`${strip(BASS)} .sw.solo`, 'aria-pressed'), 'false');
      assert.equal(await page.getAttribute(`${strip(KICK)} .sw.mute`, 'aria-pressed'), 'true');
      assert.equal(await page.$(`${strip(16)} .sw`), null, 'the master has no switches');
      // The studio's masks (an undo, another page) replace the page's; the next switch builds on them.
      await page.evaluate((mix) => window.studio.store.set({ mix }), { solo: 0, mute: 1 << BASS, dry: 0 });
      assert.equal(await page.getAttribute(`${strip(ARP)} .sw.solo`, 'aria-pressed'), 'false');
      assert.equal(await page.getAttribute(`${strip(BASS)} .sw.mute`, 'aria-pressed'), 'true');
      await page.click(`${strip(KICK)} .sw.mute`);
      assert.deepEqual(await taken(), [{ type: 'mute', tracks: (1 << KICK) | (1 << BASS) }]);
      await page.evaluate((mix) => window.studio.store.set({ mix }), { solo: 1 << ARP, mute: 1 << KICK, dry: 1 << BASS });
    });

    await t.test('the fader: live while dragged, written once on release, on the byte steps', async () => {
      const box = await page.locator(`${strip(BASS)} .fader`).boundingBox();
      const x = box.x + box.width / 2;
      const yOf = (pos) => box.y + 6 + (1 - pos) * (box.height - 12);
      await page.mouse.move(x, yOf(Math.cbrt(120 / 255)));
      await page.mouse.down();
      await page.mouse.move(x, box.y - 40, { steps: 6 }); // past the top
      await page.mouse.up();
      let got = await taken();
      assert.ok(got.length >= 2 && got.slice(0, -1).every((m) => m.type === 'set-volume' && m.track === BASS && m.live === true), JSON.stringify(got));
      assert.deepEqual(got.at(-1), { type: 'set-volume', track: BASS, volume: 255, live: false });
      await page.mouse.move(x, yOf(0.9));
      await page.mouse.down();
      await page.mouse.move(x, yOf(0.5), { steps: 4 });
      await page.mouse.up();
      got = await taken();
      assert.deepEqual(got.at(-1), { type: 'set-volume', track: BASS, volume: Math.round(255 * 0.125), live: false });
      assert.equal(await page.textContent(`${strip(BASS)} .strip-volume`), '32 −18.0');
      // Keys, with the mixer focused: the selected track's volume a step, its switches.
      await page.click(`${strip(BASS)} .strip-name`);
      await page.keyboard.press('Alt+5');
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('m');
      assert.deepEqual(await taken(), [
        { type: 'set-volume', track: BASS, volume: 33, live: false },
        { type: 'set-volume', track: BASS, volume: 17, live: false },
        { type: 'mute', tracks: (1 << KICK) | (1 << BASS) },
      ]);
      // A state with the written volume takes over from what was shown as sent.
      const next = structuredClone(model);
      next.tracks[BASS].volume = 17;
      await page.evaluate((m) => window.studio.store.set({ model: m }), next);
      assert.equal(await page.textContent(`${strip(BASS)} .strip-volume`), '17 −23.5');
      await page.evaluate((m) => window.studio.store.set({ model: m }), model);
      assert.equal(await page.textContent(`${strip(BASS)} .strip-volume`), '120 −6.5');
    });

    await t.test('a send’s level is the feeding Module’s gain, set live, then written; its label switches pre and post', async () => {
      const sendlvl = model.tracks[ARP].modules[0].inputs[2];
      const bar = page.locator(`${strip(ARP)} .send-level`).first();
      const box = await bar.boundingBox();
      await page.mouse.move(box.x + 5, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + 35, box.y + box.height / 2, { steps: 5 });
      await page.mouse.up();
      const got = await taken();
      assert.ok(got.slice(0, -1).every((m) => m.type === 'set-param' && m.live === true));
      assert.deepEqual(got.at(-1), { type: 'set-param', track: ARP, module: sendlvl, param: 0, raw: 32 + Math.round((30 * 255) / 120), live: false });
      await page.click(`${strip(ARP)} .send-label >> nth=0`);
      assert.deepEqual(await taken(), [{ type: 'set-param', track: ARP, module: 0, param: 4, raw: 0, live: false }]);
      assert.equal(await page.textContent(`${strip(ARP)} .send-label >> nth=0`), 'b1 pre');
    });

    // The highest drawn row of a meter's peak bar and of its hold mark, in canvas pixels.
    const meterTops = (track) =>
      page.evaluate((sel) => {
        const c = document.querySelector(`${sel} canvas.meter`);
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const at = (y) => d.slice((y * c.width + 1) * 4, (y * c.width + 1) * 4 + 3);
        let bar = null;
        let hold = null;
        for (let y = 0; y < c.height; ++y) {
          const [r, g, b] = at(y);
          if (hold === null && r > 200 && g > 200 && b > 200) hold = y;
          if (bar === null && g > 90 && g - b > 40) bar = y; // the bar's greens and yellows
        }
        return { bar, hold, height: c.height };
      }, strip(track));

    await t.test('the meters follow the levels: bar, hold mark, short-term loudness, programme figures', async () => {
      const count = model.tracks.length;
      await feed(levels(count, { [PAD]: { peak: -6, shortTerm: -14.1, clip: false } }));
      await frames();
      let m = await meterTops(PAD);
      const expected = Math.round(m.height * (1 - meterFraction(-6)));
      assert.ok(Math.abs(m.hold - expected) <= 3, `hold at ${m.hold}, -6 dB at ${expected}`);
      assert.equal(await page.textContent(`${strip(PAD)} .strip-loudness`), '−14.1');
      await feed(levels(count, { [PAD]: { peak: -40, shortTerm: -20, clip: false } }));
      await page.waitForTimeout(300);
      m = await meterTops(PAD);
      assert.ok(Math.abs(m.hold - expected) <= 3, `the hold stays: ${m.hold}`);
      assert.ok(m.bar > expected + 2, `the bar falls back: ${JSON.stringify(m)}, -6 dB at ${expected}`);
      assert.equal(await page.textContent(`${strip(PAD)} .strip-loudness`), '−20.0');
      const programme = await page.textContent('#programme');
      assert.match(programme, /integrated−15\.4 LUFS/);
      assert.match(programme, /true peak−1\.1 dBTP/);
      assert.match(programme, /measured0:42/);
    });

    await t.test('the clip light names the track until it is cleared', async () => {
      const count = model.tracks.length;
      assert.equal(await page.isHidden('#clip-banner'), true);
      await feed(levels(count, { [BASS]: { peak: 0.4, shortTerm: -9, clip: true } }, {}, [BASS]));
      await frames();
      assert.equal(await page.textContent('#clip-banner'), 'CLIP  bass');
      assert.equal(await page.getAttribute(`${strip(BASS)} .clip-led`, 'class'), 'clip-led on');
      // Latched: a later reading without a clip leaves it.
      await feed(levels(count));
      await feed(levels(count, {}, { clip: true, clippedSamples: 12 }));
      await frames();
      assert.equal(await page.textContent('#clip-banner'), 'CLIP  bass · master output');
      await page.click(`${strip(BASS)} .clip-led`);
      assert.equal(await page.textContent('#clip-banner'), 'CLIP  master output');
      await page.click('#clip-banner');
      assert.equal(await page.isHidden('#clip-banner'), true);
      assert.equal(await page.getAttribute(`${strip(16)} .clip-led`, 'class'), 'clip-led');
    });

    await t.test('MIDI: audition at the velocity played; recording writes at the nearest row, in a free column', async () => {
      const midi = (bytes, position) =>
        page.evaluate(([b, p]) => {
          if (p) window.studio.store.set({ playing: true, position: p });
          return window.studio.midiInput.message(b);
        }, [bytes, position]);
      const at = (order, row, rowFrame) => ({ order, row, songFrame: 0, rowFrame });
      await page.evaluate((track) => window.studio.songView.focusTrack(track), BASS);
      await midi([0x90, 60, 100]);
      await midi([0x80, 60, 0]);
      await midi([0x91, 5, 90]); // below C-0: nothing
      assert.deepEqual(await taken(), [
        { type: 'note-on', track: BASS, note: 49, velocity: 100, voice: -1 },
        { type: 'note-off', track: BASS, note: 49 },
      ]);

      await page.click('#midi-record');
      assert.equal(await page.getAttribute('#midi-record', 'aria-pressed'), 'true');
      await page.evaluate((track) => window.studio.songView.focusTrack(track), PAD);
      const free = (order, row, skip = []) => {
        for (let c = 0; c < 4; ++c) if (!skip.includes(c) && cellValue(model, order, PAD, c, row) === EMPTY) return c;
        return -1;
      };
      // Early in row 10: row 10. Late in row 10 (the first note still held): row 11, another column.
      const c1 = free(3, 10);
      const c2 = free(3, 11, [c1]);
      assert.ok(c1 >= 0 && c2 >= 0, 'the fixture has free cells there');
      await midi([0x90, 62, 80], at(3, 10, ROW_FRAMES / 4));
      await midi([0x90, 65, 127], at(3, 10, (ROW_FRAMES * 3) / 4));
      // Released later: OFF at the release's row (the nearest) where the column is still empty.
      const offRow = 14;
      await midi([0x80, 62, 0], at(3, offRow - 1, (ROW_FRAMES * 2) / 3));
      await midi([0x90, 65, 0], at(3, 11, 0)); // note-on at velocity 0 is a release; same row: no OFF
      const got = await taken();
      const expectOff = cellValue(model, 3, PAD, c1, offRow) === EMPTY;
      assert.deepEqual(got, [
        { type: 'set-cells', position: 3, cells: [[PAD, 10, c1, 51]] },
        { type: 'note-on', track: PAD, note: 51, velocity: 80, voice: c1 },
        { type: 'set-cells', position: 3, cells: [[PAD, 11, c2, 54]] },
        { type: 'note-on', track: PAD, note: 54, velocity: 127, voice: c2 },
        { type: 'note-off', track: PAD, note: 51 },
        ...(expectOff ? [{ type: 'set-cells', position: 3, cells: [[PAD, offRow, c1, NOTE_OFF]] }] : []),
        { type: 'note-off', track: PAD, note: 54 },
      ]);
      // Past the middle of a position's last row: the next position's first row, where every
      // column of the pad holds a note: heard, not written.
      const rows = model.order[3].rows;
      assert.equal(free(4, 0), -1);
      await midi([0x90, 48, 64], at(3, rows - 1, ROW_FRAMES - 10));
      await midi([0x80, 48, 0]);
      assert.deepEqual((await taken()).map((m) => m.type), ['note-on', 'note-off']);
      assert.match(await page.textContent('#midi-bar .midi-status'), /no free note column of pad at row 0/);
      // The hats there: their second column is free.
      await page.evaluate((track) => window.studio.songView.focusTrack(track), HATS);
      assert.notEqual(cellValue(model, 4, HATS, 0, 0), EMPTY);
      assert.equal(cellValue(model, 4, HATS, 1, 0), EMPTY);
      await midi([0x90, 48, 64], at(3, rows - 1, ROW_FRAMES - 10));
      await midi([0x80, 48, 0]);
      assert.deepEqual((await taken())[0], { type: 'set-cells', position: 4, cells: [[HATS, 0, 1, 37]] });
      // A track silent at the position: heard, not written, and the page says why.
      await page.evaluate((track) => window.studio.songView.focusTrack(track), KICK);
      await midi([0x90, 36, 100], at(0, 3, 0));
      await midi([0x80, 36, 0]);
      assert.deepEqual((await taken()).map((m) => m.type), ['note-on', 'note-off']);
      assert.match(await page.textContent('#midi-bar .midi-status'), /kick is silent at position 0/);
      await page.click('#midi-record');
      await page.evaluate(() => window.studio.store.set({ playing: false, position: null }));
    });

    // The picture: the song playing, the meters moving with levels as the studio would send them.
    await page.evaluate((track) => window.studio.songView.focusTrack(track), ARP);
    await page.click('#play');
    await page.waitForFunction(() => window.studio.store.get().position?.order === 0 && window.studio.store.get().position.row >= 2, null, { timeout: 20000 });
    const count = model.tracks.length;
    const playing = {};
    for (let tr = 0; tr < count - 1; ++tr) {
      playing[tr] = { peak: -28 + ((tr * 11) % 24), shortTerm: -34 + ((tr * 7) % 20), clip: false };
    }
    await feed(levels(count, playing, { peak: -4.1, shortTerm: -13.6, integrated: -14.2, truePeak: -0.9, seconds: 63 }, []));
    await feed(levels(count, { ...playing, [BASS]: { peak: 0.2, shortTerm: -12, clip: true } }, { peak: -4.1, shortTerm: -13.6, integrated: -14.2, truePeak: -0.9, seconds: 63 }, [BASS]));
    await frames();
    await page.screenshot({ path: screenshotPath('studio-mixer.png') });
    await page.locator('#dock').screenshot({ path: screenshotPath('studio-mixer-dock.png') });
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
});
