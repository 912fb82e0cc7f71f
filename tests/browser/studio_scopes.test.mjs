// The scopes draw from the audio the page plays: the real studio streams the carried song, and
// while it plays the oscilloscope's trace leaves its centre line and the spectrum rises above its
// floor; before anything played they are blank. Saves a screenshot of the mixer and scopes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStudio, launchBrowser, openStudio, screenshotPath } from './harness.mjs';

const SONG = 'songs/corvalune.yaml';

// What a canvas shows: the rows (oscilloscope) or the highest row (spectrum) its trace reaches.
function shape(page, id) {
  return page.evaluate((canvasId) => {
    const c = document.getElementById(canvasId);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const lit = (x, y) => {
      const i = (y * c.width + x) * 4;
      return d[i + 1] > 120 && d[i + 1] > d[i] + 20; // the trace's greens and blues, not the grid
    };
    const rows = new Set();
    let top = c.height;
    for (let x = 0; x < c.width; x += 2) {
      for (let y = 0; y < c.height; ++y) {
        if (lit(x, y)) {
          rows.add(y);
          top = Math.min(top, y);
        }
      }
    }
    return { rows: rows.size, top, height: c.height };
  }, id);
}

test('the scopes draw what the page plays', async () => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    const page = await openStudio(browser, studio);
    const before = await page.evaluate(() => window.studio.scopes.stats.drawn);
    assert.equal(before, 0, 'nothing is drawn before the audio starts');
    assert.equal((await shape(page, 'oscilloscope')).rows, 0);
    await page.click('#play');
    await page.waitForFunction(() => window.studio.store.get().position?.row >= 17, null, { timeout: 30000 });
    await page.waitForTimeout(400);
    const scope = await shape(page, 'oscilloscope');
    const spectrum = await shape(page, 'spectrum');
    console.log(`oscilloscope: trace over ${scope.rows} of ${scope.height} rows; spectrum: highest at row ${spectrum.top} of ${spectrum.height}`);
    assert.ok(scope.rows > 6, `the trace moves: ${JSON.stringify(scope)}`);
    assert.ok(spectrum.top < spectrum.height * 0.6, `the spectrum rises: ${JSON.stringify(spectrum)}`);
    const stats = await page.evaluate(() => window.studio.scopes.stats);
    assert.ok(stats.drawn > 10, `drawn ${stats.drawn} times`);
    await page.screenshot({ path: screenshotPath('studio-scopes.png') });
    await page.locator('#scopes').screenshot({ path: screenshotPath('studio-scopes-region.png') });
    const underruns = await page.evaluate(() => window.studio.underruns());
    console.log(`underruns while the scopes drew: ${underruns.count} (${underruns.frames} frames)`);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
});
