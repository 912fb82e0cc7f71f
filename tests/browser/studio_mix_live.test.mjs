// The mixer against the real studio, through the page's own intents (nothing replaced):
// - soloing a track by its switch makes the worklet output exactly `songtool render --solo` of
//   it, and unsoloing gives the full mix (`songtool render`) back; the state carries the masks;
// - while it plays the meters get `levels` from the studio (the soloed track and the master
//   sound) and draw them, and the scope's Track button makes the audio carry that track's mix;
// - a fader released writes the track's volume into the text on the stream's byte steps (the
//   saved file holds it, changed in that one line); undo and save give the file back byte for byte.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import {
  startStudio,
  launchBrowser,
  openStudio,
  renderFrames,
  armCapture,
  capturedFrames,
  firstDifference,
  waitForRevision,
  documentOf,
  screenshotPath,
} from './harness.mjs';

const SONG = 'songs/examples/minimal.yaml';
const BLOCKS = 600; // 2 s

// What the worklet outputs from the song's fresh start, for the first BLOCKS Blocks.
async function playFromStart(page) {
  const frames = BLOCKS * 150;
  await armCapture(page, frames + 44100);
  await page.evaluate(() => window.studio.intent({ type: 'play', from: { position: 0, row: 0 }, fresh: true }));
  const got = await capturedFrames(page);
  assert.equal(got.inexact, 0);
  const start = got.songStart - got.first;
  assert.ok(got.songStart !== null && start >= 0 && start + frames <= got.frames.length / 2, `song start ${got.songStart}, capture from ${got.first}`);
  return got.frames.subarray(start * 2, (start + frames) * 2);
}

test('solo and unsolo as rendered, levels and the scope track from the studio, a fader written and undone', async () => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    const page = await openStudio(browser, studio);
    const original = readFileSync(studio.songFile, 'utf8');
    const tracks = await page.evaluate(() => window.studio.store.get().model.tracks.map((t) => t.name));
    const lead = tracks.indexOf('lead');
    const strip = `#mixer .strip[data-track="${lead}"]`;
    const full = renderFrames(studio.songFile, BLOCKS);
    const soloed = renderFrames(studio.songFile, ['--solo', 'lead', '--blocks', String(BLOCKS)]);
    assert.notEqual(firstDifference(full, soloed), -1, 'the solo is heard in the render');

    // The levels the page receives, from now on.
    await page.evaluate(() => {
      window.__levels = [];
      let last = null;
      window.studio.store.subscribe((s) => {
        if (s.levels && s.levels !== last) window.__levels.push((last = s.levels));
      });
    });
    const metersDrawn = await page.evaluate(() => window.studio.meters.stats.drawn);

    // ---- Solo by the switch; the scope follows the track ----
    await page.click(`${strip} .strip-name`);
    await page.click(`${strip} .sw.solo`);
    await page.waitForFunction((bit) => window.studio.store.get().mix?.solo === bit, 1 << lead);
    await page.click('#scope-track');
    let played = await playFromStart(page);
    let diff = firstDifference(played, soloed);
    assert.equal(diff, -1, `frame ${diff} differs from songtool render --solo lead`);
    await page.waitForFunction(() => document.querySelector('.scope-note')?.textContent === 'lead', null, { timeout: 5000 });
    await page.screenshot({ path: screenshotPath('studio-mixer-solo.png') });

    const levels = await page.evaluate(() => window.__levels.splice(0));
    // About 30 a second while it sounds: at least 2 s worth at half that rate.
    assert.ok(levels.length >= 30, `${levels.length} levels messages in 2 s of playing`);
    assert.ok(levels.some((l) => l.tracks[lead].peak !== null && l.master.peak !== null), 'the soloed track and the master sound');
    assert.ok(levels.every((l) => l.type === 'levels' && l.tracks.length === tracks.length));
    assert.ok((await page.evaluate(() => window.studio.meters.stats.drawn)) > metersDrawn, 'the meters drew the levels');

    // ---- Unsolo: the full mix again; the scope back on the output ----
    await page.evaluate(() => window.studio.stop()); // a new play counts song frames from 0
    await page.waitForFunction(() => !window.studio.store.get().playing);
    await page.waitForTimeout(300);
    await page.click(`${strip} .sw.solo`);
    await page.waitForFunction(() => window.studio.store.get().mix?.solo === 0);
    await page.click('#scope-master');
    played = await playFromStart(page);
    diff = firstDifference(played, full);
    assert.equal(diff, -1, `frame ${diff} differs from songtool render after unsolo`);
    await page.evaluate(() => window.studio.stop());

    // ---- A fader release: one edit of the track's volume, on the byte steps ----
    const before = await documentOf(page);
    const box = await page.locator(`${strip} .fader`).boundingBox();
    const x = box.x + box.width / 2;
    const yOf = (pos) => box.y + 6 + (1 - pos) * (box.height - 12);
    await page.mouse.move(x, yOf(0.9));
    await page.mouse.down();
    await page.mouse.move(x, yOf(0.5), { steps: 4 });
    await page.mouse.up();
    const volume = Math.round(255 * 0.125); // the fader's cube taper at half its travel
    await page.waitForFunction(({ t, v }) => window.studio.store.get().model.tracks[t].volume === v, { t: lead, v: volume });
    const edited = await documentOf(page);
    assert.equal(edited.revision, before.revision + 1, 'one edit for the whole drag');
    const changed = edited.text.split('\n').filter((line, i) => line !== original.split('\n')[i]);
    assert.equal(changed.length, 1, JSON.stringify(changed));
    assert.match(changed[0], /^\s+volume: \S+/);
    await page.evaluate(() => window.studio.intent({ type: 'save' }));
    await page.waitForFunction(() => !window.studio.store.get().document.dirty);
    assert.equal(readFileSync(studio.songFile, 'utf8'), edited.text);
    assert.equal(await page.getAttribute(`${strip} .fader`, 'aria-valuenow'), String(volume));

    await page.evaluate(() => window.studio.intent({ type: 'undo' }));
    const undone = await waitForRevision(page, edited.revision + 1);
    assert.equal(undone.text, original);
    await page.evaluate(() => window.studio.intent({ type: 'save' }));
    await page.waitForFunction(() => !window.studio.store.get().document.dirty);
    assert.equal(readFileSync(studio.songFile, 'utf8'), original, 'the file as it was, byte for byte');
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    await studio.stop();
  }
});
