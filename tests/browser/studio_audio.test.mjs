// The page plays a song from its start and what its AudioWorklet output is, frame for frame,
// what `songtool render` renders of the same song (no tolerance; aligned on the stream frame
// where the song started). Also saves the screenshot of the page while it plays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStudio, launchBrowser, openStudio, renderFrames, armCapture, capturedFrames, screenshotPath } from './harness.mjs';

const SONG = 'songs/examples/minimal.yaml';
const BLOCKS = 1200; // 4.08 s: the whole order list (1,104 Blocks) and into its second pass
const FRAMES = BLOCKS * 150;

test('the worklet outputs exactly the rendered frames of the song from its start', async () => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    const expected = renderFrames(studio.songFile, BLOCKS);
    const page = await openStudio(browser, studio);
    // From the stream's first frame; the song starts a chunk or two into it (2 s of margin for a
    // slow machine).
    await armCapture(page, FRAMES + 2 * 44100);
    await page.click('#play');
    await page.waitForFunction(() => window.studio.store.get().position !== null, null, { timeout: 20000 });
    await page.waitForTimeout(1500);
    await page.screenshot({ path: screenshotPath('studio.png') });

    const got = await capturedFrames(page);
    console.log(`song started at stream frame ${got.songStart}; underruns ${got.underruns.count} (${got.underruns.frames} frames of silence)`);
    assert.equal(got.first, 0);
    assert.equal(got.inexact, 0, 'every output sample is a 16-bit value / 32768');
    assert.ok(got.songStart !== null && got.songStart + FRAMES <= got.frames.length / 2, `song start ${got.songStart}`);
    const heard = got.frames.subarray(got.songStart * 2, (got.songStart + FRAMES) * 2);
    let firstDiff = -1;
    for (let i = 0; i < heard.length; ++i) {
      if (heard[i] !== expected[i]) {
        firstDiff = i;
        break;
      }
    }
    assert.equal(firstDiff, -1, firstDiff < 0 ? '' : `frame ${firstDiff >> 1}: worklet ${heard[firstDiff]}, render ${expected[firstDiff]}`);
    assert.ok(expected.some((v) => v !== 0), 'the render is not silence');
    // Before the song started, the stream was silence.
    assert.ok(got.frames.subarray(0, got.songStart * 2).every((v) => v === 0));
    const readout = await page.textContent('#underruns');
    assert.match(readout, /^underruns \d+ \(\d+ ms\)$/);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
});
