// Nothing is lost when the studio dies: edits made in the page (grid and text) are in the recovery
// file beside the song about a second after they were made; after kill -9 of the server the song's
// file is as it was, and the next start offers the edits in the page, which restores them exactly
// and saves them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { dirname, join, basename } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startStudio, startStudioOn, launchBrowser, openStudio, waitForRevision, documentOf, screenshotPath } from './harness.mjs';

// Whether `condition` comes true within ten seconds.
async function until(condition) {
  const deadline = Date.now() + 10000;
  while (!condition()) {
    if (Date.now() > deadline) return false;
    await sleep(50);
  }
  return true;
}

test('after kill -9 while editing, the next start offers the edits and restores them', async () => {
  const first = await startStudio('songs/examples/minimal.yaml');
  const recovery = join(dirname(first.songFile), `.${basename(first.songFile)}.studio~`);
  const original = readFileSync(first.songFile, 'utf8');
  const browser = await launchBrowser();
  let edited;
  let second = null;
  try {
    let page = await openStudio(browser, first);
    await page.evaluate(() => window.studio.intent({ type: 'set-cells', position: 0, cells: [[0, 9, 0, 70]] }));
    await waitForRevision(page, 2);
    // A comment typed at the top of the text.
    await page.evaluate(() => {
      window.studio.editor.focus();
      window.studio.editor.dispatch({ selection: { anchor: 0 } });
    });
    await page.keyboard.type('# kept \u00e9dit\n');
    const typed = await page.waitForFunction(() => {
      const d = window.studio.store.get().document;
      return d.text.startsWith('# kept \u00e9dit\n') ? d.text : null;
    }, null, { timeout: 20000 });
    edited = await typed.jsonValue();
    // Written within about a second (a loaded machine gets some more).
    assert.ok(await until(() => existsSync(recovery) && readFileSync(recovery, 'utf8') === edited), 'the recovery file does not hold the edits');
    assert.deepEqual(await first.kill(), { code: null, signal: 'SIGKILL' });
    assert.equal(readFileSync(first.songFile, 'utf8'), original, 'the song file changed');
    await page.close();

    second = await startStudioOn(first.songFile);
    page = await openStudio(browser, second);
    await page.waitForSelector('.dialog[data-kind="recovery"]', { timeout: 10000 });
    assert.match(await page.textContent('.dialog'), /kept \u00e9dit/);
    await page.screenshot({ path: screenshotPath('studio-recovery.png') });
    // Nothing changes before the author answers.
    assert.equal((await documentOf(page)).text, original);
    await page.click('.dialog button:has-text("Restore edits")');
    const d = await waitForRevision(page, 2);
    assert.equal(d.text, edited);
    assert.equal(d.dirty, true);
    assert.equal(d.compiles, true);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !window.studio.store.get().document.dirty, null, { timeout: 10000 });
    assert.equal(readFileSync(second.songFile, 'utf8'), edited);
    assert.ok(await until(() => !existsSync(recovery)), 'the recovery file stays after saving');
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    if (second) assert.deepEqual(await second.stop(), { code: 0, signal: null }, second.stderr());
    else await first.kill();
  }
});
