// Editing a song in the page, as an author does, against a temporary copy of the example song:
// - an error typed into the text editor is shown in place (underlined, in the gutter and the status
//   line) while the song plays on exactly as before (the worklet's output is the render of the
//   unedited song, frame for frame), and Ctrl+Z takes it back;
// - a note typed into the grid is heard at once and written into the text; grid edits saved with
//   Ctrl+S change only the lines of their cells, and only the cells in them; undoing them (Ctrl+Z,
//   one step each) and saving again gives the file back byte for byte;
// - a file changed by another program is not saved over: the page shows both versions and takes
//   theirs on request (undo brings mine back);
// - stopping the studio (SIGTERM, as Ctrl-C) leaves the song's file as it was and the unsaved
//   edits in the recovery file beside it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, basename } from 'node:path';
import {
  startStudio,
  launchBrowser,
  openStudio,
  renderFrames,
  armCapture,
  capturedFrames,
  firstDifference,
  documentOf,
  waitForRevision,
  screenshotPath,
} from './harness.mjs';

const SONG = 'songs/examples/minimal.yaml';
const BLOCKS = 800; // 2.7 s of the song from its start
const FRAMES = BLOCKS * 150;

// The line (from 0) of row `row` of `track`'s grid in pattern `pattern` of the combined song text.
function gridLine(text, pattern, track, row) {
  const lines = text.split('\n');
  const p = lines.indexOf(`  ${pattern}:`);
  const t = lines.indexOf(`      ${track}: |`, p);
  assert.ok(p >= 0 && t > p, `no grid of ${track} in ${pattern}`);
  return t + 1 + row;
}

function changedLines(a, b) {
  const la = a.split('\n');
  const lb = b.split('\n');
  assert.equal(la.length, lb.length, 'the edit changed the line count');
  return la.flatMap((line, i) => (line === lb[i] ? [] : [i]));
}

test('an author edits the song in the grid and the text, saves, undoes, and is never overwritten', async () => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  const original = readFileSync(studio.songFile, 'utf8');
  try {
    const page = await openStudio(browser, studio);
    const expected = renderFrames(studio.songFile, BLOCKS);

    // ---- An error typed while the song plays: shown in place, the song plays on unchanged ----
    await armCapture(page, FRAMES + 2 * 44100);
    await page.click('#play');
    await page.waitForFunction(() => window.studio.store.get().position !== null, null, { timeout: 20000 });
    const at = original.indexOf('rows_per_beat: 4') + 'rows_per_beat: '.length;
    await page.evaluate((pos) => {
      const view = window.studio.editor;
      view.focus();
      view.dispatch({ selection: { anchor: pos, head: pos + 1 } });
    }, at);
    await page.keyboard.type('x');
    let d = await waitForRevision(page, 2);
    assert.equal(d.compiles, false);
    assert.equal(d.text, original.replace('rows_per_beat: 4', 'rows_per_beat: x'));
    const error = d.diagnostics.find((x) => !x.warning);
    assert.equal(error.line, 5);
    await page.waitForSelector('.cm-lintRange-error', { timeout: 10000 });
    assert.equal(await page.textContent('.cm-lintRange-error'), 'x');
    assert.match(await page.textContent('#problems'), /^1 error \(the last good song plays on\) — line 5: /);
    await page.screenshot({ path: screenshotPath('studio-error.png') });

    const got = await capturedFrames(page);
    assert.ok(got.songStart !== null && got.songStart + FRAMES <= got.frames.length / 2, `song start ${got.songStart}`);
    const heard = got.frames.subarray(got.songStart * 2, (got.songStart + FRAMES) * 2);
    const diff = firstDifference(heard, expected);
    assert.equal(diff, -1, `the playing song changed at frame ${diff}`);
    await page.click('#stop');

    await page.keyboard.press('Control+z');
    d = await waitForRevision(page, 3);
    assert.equal(d.compiles, true);
    assert.equal(d.text, original);
    await page.waitForSelector('.cm-lintRange-error', { state: 'detached', timeout: 10000 });

    // ---- Grid edits, saved: only their cells change ----
    // A note typed into the grid (N at octave 4: A-4 on the lead, row 1) is heard at once, from
    // silence, and written; two more edits come as the song view's intents.
    for (let waited = 0; ; waited += 100) {
      const quiet = await page.evaluate(async () => {
        const c = await window.studio.capture(4410);
        return c.left.every((x) => x === 0) && c.right.every((x) => x === 0);
      });
      if (quiet) break;
      assert.ok(waited < 20000, 'the song never fell silent after stop');
    }
    await page.evaluate(() => {
      const v = window.studio.songView;
      v.set({ position: 0, row: 1, col: 0, field: 0, sel: null, octave: 4, step: 1 });
      document.getElementById('pattern-grid').focus();
      window.__sound = window.studio.watchFirstSound();
    });
    await page.keyboard.down('n');
    d = await waitForRevision(page, 4);
    assert.ok(await page.evaluate(() => Promise.race([window.__sound, new Promise((r) => setTimeout(() => r(null), 10000))])), 'the typed note was not heard');
    await page.keyboard.up('n');
    await page.evaluate(() => {
      window.studio.intent({ type: 'set-cells', position: 0, cells: [[0, 3, 1, 2 * 256 + 128]] });
      window.studio.intent({ type: 'set-cells', position: 1, cells: [[1, 1, 0, 97]] });
    });
    d = await waitForRevision(page, 6);
    assert.equal(d.dirty, true);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !window.studio.store.get().document.dirty, null, { timeout: 10000 });
    const saved = readFileSync(studio.songFile, 'utf8');
    const intro1 = gridLine(original, 'intro', 'lead', 1);
    const intro3 = gridLine(original, 'intro', 'lead', 3);
    const arp1 = gridLine(original, 'theme', 'arp', 1);
    assert.deepEqual(changedLines(original, saved), [intro1, intro3, arp1]);
    const before = original.split('\n');
    const after = saved.split('\n');
    assert.equal(before[intro1], '        ... .');
    assert.equal(after[intro1], '        A-4 .');
    assert.equal(after[intro3], '        ... 2:128');
    assert.equal(after[arp1], '        OFF .');
    assert.match(await page.evaluate(() => document.title), /^minimal\.yaml/);

    // ---- Undo all three, save again: the file byte for byte ----
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    d = await waitForRevision(page, 9);
    assert.equal(d.text, original);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !window.studio.store.get().document.dirty, null, { timeout: 10000 });
    assert.ok(readFileSync(studio.songFile).equals(Buffer.from(original)), 'undo and save did not give the file back');

    // ---- Another program's change: shown, never saved over unasked ----
    await page.evaluate(() => window.studio.intent({ type: 'set-cells', position: 0, cells: [[0, 5, 0, 61]] }));
    d = await waitForRevision(page, 10);
    const mine = d.text;
    const theirs = `${original}# a line from another editor\n`;
    writeFileSync(studio.songFile, theirs);
    await page.keyboard.press('Control+s');
    await page.waitForSelector('.dialog[data-kind="conflict"]', { timeout: 10000 });
    assert.match(await page.textContent('.dialog'), /a line from another editor/);
    await page.screenshot({ path: screenshotPath('studio-conflict.png') });
    assert.equal(readFileSync(studio.songFile, 'utf8'), theirs);
    await page.click('.dialog button:has-text("Take theirs")');
    d = await waitForRevision(page, 11);
    assert.equal(d.text, theirs);
    assert.equal(d.dirty, false);
    await page.keyboard.press('Control+z');
    d = await waitForRevision(page, 12);
    assert.equal(d.text, mine);
    assert.equal(d.dirty, true);
    assert.deepEqual(page.problems, []);
  } finally {
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
  // Stopped with an unsaved edit: the file as it was, the edit beside it.
  const recovery = join(dirname(studio.songFile), `.${basename(studio.songFile)}.studio~`);
  assert.equal(readFileSync(studio.songFile, 'utf8'), `${original}# a line from another editor\n`);
  assert.ok(existsSync(recovery), 'no recovery file');
  assert.match(readFileSync(recovery, "utf8"), /C-5/);
});
