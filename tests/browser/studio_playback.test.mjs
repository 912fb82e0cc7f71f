// What the page plays while the song is edited, compared with `songtool render` frame for frame:
// - a selection played fresh (rows 0:4 to 1:7) is exactly `songtool render --from 0:4 --to 1:7`,
//   its tail included, and so is its export from the page's dialog, downloaded by its address;
// - an edit made while the song plays is heard: a note written into a row still to come changes
//   the output from that row on, and the whole output is then exactly the render of the edited
//   song (the song was replaced keeping every voice and the position), where the unedited render
//   differs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  startStudio,
  launchBrowser,
  openStudio,
  renderFrames,
  renderWav,
  armCapture,
  capturedFrames,
  firstDifference,
  waitForRevision,
  tempDir,
  screenshotPath,
} from './harness.mjs';

const SONG = 'songs/examples/minimal.yaml';
const ROW_FRAMES = 23 * 150; // the song's 23 ticks a row

// Captures what the worklet outputs from the next time the song starts, for `frames` frames.
async function playAndCapture(page, frames, play, during = async () => {}) {
  await armCapture(page, frames + 3 * 44100);
  await page.evaluate((intent) => window.studio.intent(intent), play);
  await during();
  const got = await capturedFrames(page);
  assert.equal(got.inexact, 0, 'every output sample is a 16-bit value / 32768');
  // The capture starts at stream frame got.first.
  const start = got.songStart - got.first;
  assert.ok(got.songStart !== null && start >= 0 && start + frames <= got.frames.length / 2, `song start ${got.songStart}, capture from ${got.first}`);
  console.log(`song started at stream frame ${got.songStart}; underruns ${got.underruns.count} (${got.underruns.frames} frames)`);
  return got.frames.subarray(start * 2, (start + frames) * 2);
}

test('a selection plays as its render, and an edit while playing is heard from its row on', async () => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    const page = await openStudio(browser, studio);

    // ---- A selection, fresh ----
    const selection = renderFrames(studio.songFile, ['--from', '0:4', '--to', '1:7']);
    assert.equal(selection.length / 2, 20 * ROW_FRAMES + 2 * 44100); // 20 rows and the 2 s tail
    const played = await playAndCapture(page, selection.length / 2, {
      type: 'play',
      from: { position: 0, row: 4 },
      to: { position: 1, row: 7 },
      fresh: true,
    });
    let diff = firstDifference(played, selection);
    assert.equal(diff, -1, `frame ${diff} differs from songtool render --from 0:4 --to 1:7`);
    assert.ok(selection.some((v) => v !== 0));
    await page.waitForFunction(() => !window.studio.store.get().playing, null, { timeout: 20000 });

    // ---- The same rows exported from the dialog (which offers the selection just played) ----
    await page.click('#export');
    await page.waitForSelector('.dialog[data-kind="export"]');
    assert.equal(await page.inputValue('.dialog input[name="from"]'), '0:4');
    assert.equal(await page.inputValue('.dialog input[name="to"]'), '1:7');
    await page.click('.dialog button:has-text("Export")');
    const link = await page.waitForSelector('#downloads a', { timeout: 120000 });
    await page.screenshot({ path: screenshotPath('studio-export.png') });
    assert.equal(await link.getAttribute('download'), 'minimal_0.4-1.7.wav');
    const download = await page.request.get(new URL(await link.getAttribute('href'), studio.url).href);
    assert.equal(download.status(), 200);
    assert.match(download.headers()['content-disposition'], /attachment; filename="minimal_0.4-1.7.wav"/);
    const exported = await download.body();
    assert.ok(exported.equals(renderWav(studio.songFile, ['--from', '0:4', '--to', '1:7'])), 'the export differs from songtool render');
    const foreign = await page.request.get(new URL(`/export/${encodeURIComponent('x')}?token=${studio.token}`, studio.url).href);
    assert.equal(foreign.status(), 404);
    await page.keyboard.press('Escape');

    // ---- An edit while playing: E-5 into the lead's row 8 of position 1 (theme), still to come ----
    const BLOCKS = 1100; // to the end of position 2
    const before = renderFrames(studio.songFile, BLOCKS);
    let edited = null;
    const heard = await playAndCapture(page, BLOCKS * 150, { type: 'play', from: { position: 0, row: 0 }, fresh: true }, async () => {
      await page.waitForFunction(() => {
        const p = window.studio.store.get().position;
        return p !== null && p.order === 0 && p.row >= 1;
      }, null, { timeout: 20000 });
      await page.evaluate(() => window.studio.intent({ type: 'set-cells', position: 1, cells: [[0, 8, 0, 65]] }));
      edited = (await waitForRevision(page, 2)).text;
      const p = await page.evaluate(() => window.studio.store.get().position);
      console.log(`the edit was taken at ${p ? `position ${p.order}, row ${p.row}` : 'a moment without position'}`);
    });
    const file = join(tempDir(), 'edited.yaml');
    writeFileSync(file, edited);
    const after = renderFrames(file, BLOCKS);
    // The note starts at its row and reaches the output through the master a Block later.
    const editRow = (16 + 8) * ROW_FRAMES;
    const changed = firstDifference(before, after);
    assert.ok(changed >= editRow && changed < editRow + ROW_FRAMES, `the edit changes the render at frame ${changed}, not in its row`);
    diff = firstDifference(heard, after);
    assert.equal(diff, -1, `frame ${diff} differs from the render of the edited song`);
    assert.equal(firstDifference(heard, before), changed);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
});
