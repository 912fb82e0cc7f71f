// The instrument view against the real studio (its intents go to the server, which edits the
// song's text and plays it), on the example song:
// - a Filter's cutoff knob dragged while the song plays is heard (the worklet's output leaves the
//   render of the unedited song after the drag began), its release is written on the stream's
//   grid (the saved file compiles to the raw the knob let go at, on the cutoff's line alone), and
//   undo gives the file back;
// - a module added and wired compiles and is drawn with its wire; deleted again, the saved file is
//   as before, byte for byte;
// - two points drawn on the cutoff's lane are heard: what plays is the render of the saved song
//   frame for frame, which differs from the old one from the lane's change on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  SOURCE_DIR,
  startStudioOn,
  launchBrowser,
  openStudio,
  renderFrames,
  armCapture,
  capturedFrames,
  firstDifference,
  waitForRevision,
  tempDir,
  screenshotPath,
} from './harness.mjs';

const SONG = join(SOURCE_DIR, 'songs/examples/minimal.yaml');
const LEAD = 0;
const FILT = 5; // out, pitch, osc, env, amp, filt
const ROW_FRAMES = 23 * 150;
const RULER_H = 22; // the lanes' geometry (automation_lanes.js)
const LANE_H = 66;
const LANE_PAD = 7;
const LANE_X0 = 8;
// Its lane holds the lead's cutoff throughout: without it the knob is heard.
const LANE_LINES = '          automation:\n            cutoff: {key: 3, low: 300 Hz, high: 4000 Hz}\n';

function songFile(text) {
  const file = join(tempDir(), 'minimal.yaml');
  writeFileSync(file, text);
  return file;
}

// The compiled instruments of a song file, as the studio's own units write them.
function instruments(file) {
  return JSON.parse(execFileSync(process.env.STUDIO_FIXTURE_JSON, [file], { encoding: 'utf8', maxBuffer: 64 << 20 })).instruments;
}

function changedLines(a, b) {
  const la = a.split('\n');
  const lb = b.split('\n');
  assert.equal(la.length, lb.length, 'the edit changed the line count');
  return la.flatMap((line, i) => (line === lb[i] ? [] : [lb[i]]));
}

// The page on the lead's instrument, expanded, `module` selected; every intent it sends is noted
// in window.__sent and goes on to the studio.
async function openInstrument(browser, studio, module) {
  const page = await openStudio(browser, studio);
  await page.evaluate(() => {
    window.__sent = [];
    const send = window.studio.intent;
    window.studio.intent = (m) => {
      window.__sent.push({ ...m, at: performance.now() });
      return send(m);
    };
  });
  await page.evaluate((track) => window.studio.songView.focusTrack(track), LEAD);
  await page.focus('#instrument-panel');
  await page.keyboard.press('F3');
  await page.evaluate((m) => {
    window.studio.instrumentView.set({ zoom: 4 });
    window.studio.instrumentView.selectModule(m);
  }, module);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  return page;
}

async function save(page) {
  await page.evaluate(() => window.studio.intent({ type: 'save' }));
  await page.waitForFunction(() => !window.studio.store.get().document.dirty, null, { timeout: 10000 });
}

// Plays the song fresh from its start and captures `frames` frames of it from its first.
async function playAndCapture(page, frames, during = async () => {}) {
  await armCapture(page, frames + 3 * 44100);
  await page.evaluate(() => window.studio.intent({ type: 'play', from: { position: 0, row: 0 }, fresh: true }));
  await during();
  const got = await capturedFrames(page);
  assert.equal(got.inexact, 0);
  const start = got.songStart - got.first;
  assert.ok(got.songStart !== null && start >= 0 && start + frames <= got.frames.length / 2, `song start ${got.songStart}`);
  return got.frames.subarray(start * 2, (start + frames) * 2);
}

async function stopped(studio, browser) {
  await browser.close();
  const exit = await studio.stop();
  assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
}

test('a cutoff knob dragged while playing is heard, written on the grid, and undone', async () => {
  const original = readFileSync(SONG, 'utf8');
  assert.ok(original.includes(LANE_LINES));
  const text = original.replace(LANE_LINES, '');
  const studio = await startStudioOn(songFile(text));
  const browser = await launchBrowser();
  try {
    const page = await openInstrument(browser, studio, FILT);
    const BLOCKS = 800;
    const before = renderFrames(studio.songFile, BLOCKS);
    const dial = page.locator('#instrument-panel .mc-params .ctl[data-name="cutoff"] svg.dial');
    let dragRow = null;
    let releaseRow = null;
    const heard = await playAndCapture(page, BLOCKS * 150, async () => {
      await page.waitForFunction(() => {
        const p = window.studio.store.get().position;
        return p !== null && p.order === 0 && p.row >= 2;
      }, null, { timeout: 20000 });
      const b = await dial.boundingBox();
      const x = Math.round(b.x + b.width / 2);
      const y = Math.round(b.y + b.height / 2);
      dragRow = await page.evaluate(() => window.studio.store.get().position);
      await page.mouse.move(x, y);
      await page.mouse.down();
      // A slow drag (about 0.6 s), so that the live values are heard before the release's edit.
      for (let i = 1; i <= 6; ++i) {
        await page.mouse.move(x, y - 80 * (i / 6), { steps: 3 });
        await page.waitForTimeout(100);
      }
      releaseRow = await page.evaluate(() => window.studio.store.get().position);
      await page.mouse.up();
    });
    const sent = (await page.evaluate(() => window.__sent.splice(0))).filter((m) => m.type === 'set-param');
    const live = sent.filter((m) => m.live);
    const last = sent.at(-1);
    assert.ok(live.length >= 1, 'live values while dragging');
    assert.equal(last.live, false);
    for (let i = 1; i < live.length; ++i) assert.ok(live[i].at - live[i - 1].at >= 29, 'live values at most every 30 ms');
    // Heard after the drag began, and before it was let go (so from a live value, not the edit).
    const changed = firstDifference(heard, before);
    const frameOf = (p) => (p.order * 16 + p.row) * ROW_FRAMES;
    const dragFrame = frameOf(dragRow);
    const releaseFrame = frameOf(releaseRow);
    console.log(`drag from frame ${dragFrame} to ${releaseFrame}; output changed at frame ${changed}; ${live.length} live values`);
    assert.ok(changed >= dragFrame, `the output changed at frame ${changed}, before the drag at ${dragFrame}`);
    assert.ok(changed < releaseFrame, `the output changed at frame ${changed}, only after the release at ${releaseFrame}`);

    // The release is one edit, on the grid: the saved file compiles to the raw let go at.
    let d = await waitForRevision(page, 2);
    assert.equal(d.compiles, true);
    await page.evaluate(() => window.studio.intent({ type: 'stop' }));
    await save(page);
    const saved = readFileSync(studio.songFile, 'utf8');
    const lines = changedLines(text, saved);
    assert.equal(lines.length, 1);
    assert.match(lines[0], /^ {10}params: \{type: 0, cutoff: .+, resonance: 20\}$/);
    const cutoff = instruments(studio.songFile)[LEAD][FILT].params[1].raw;
    assert.equal(cutoff, last.raw);
    assert.notEqual(cutoff, instruments(SONG)[LEAD][FILT].params[1].raw);
    // The control shows the stored value.
    await page.waitForFunction(
      (v) => Number(document.querySelector('#instrument-panel .mc-params .ctl[data-name="cutoff"]').getAttribute('aria-valuenow')) === v,
      cutoff,
      { timeout: 10000 },
    );
    await page.screenshot({ path: screenshotPath('studio-instrument-knob.png') });

    // Undo: the text as it was, and saved so.
    await page.evaluate(() => window.studio.intent({ type: 'undo' }));
    d = await waitForRevision(page, 3);
    assert.equal(d.text, text);
    await save(page);
    assert.equal(readFileSync(studio.songFile, 'utf8'), text);
    assert.deepEqual(page.problems, []);
  } finally {
    await stopped(studio, browser);
  }
});

test('a module added and wired compiles and is drawn; deleted, the file is as before byte for byte', async () => {
  const original = readFileSync(SONG);
  const studio = await startStudioOn(songFile(original));
  const browser = await launchBrowser();
  try {
    const page = await openInstrument(browser, studio, FILT);
    await page.evaluate(() => window.studio.instrumentView.addModule('Oscillator'));
    let d = await waitForRevision(page, 2);
    assert.equal(d.compiles, true);
    const added = await page.evaluate(() => window.studio.store.get().model.tracks[0].modules.at(-1));
    assert.equal(added.inputs[0], -1);
    // Its frequency from the voice's pitch (module 1).
    await page.evaluate(() => window.studio.instrumentView.setInput(6, 0, 1));
    d = await waitForRevision(page, 3);
    assert.equal(d.compiles, true);
    const model = await page.evaluate(() => window.studio.store.get().model.tracks[0].modules);
    assert.equal(model.length, 7);
    assert.deepEqual([model[6].name, model[6].inputs[0], model[6].reachable], [added.name, 1, false]);
    assert.ok(d.text.includes(`name: ${added.name}`));
    await page.waitForSelector('#instrument-panel svg.graph .node.unreached[data-module="6"]');
    assert.equal(await page.locator('#instrument-panel svg.graph .wire[data-from="1"][data-to="6"]').count(), 1);
    assert.equal(await page.locator('#instrument-panel svg.graph .node[data-module="6"] .name').textContent(), added.name);
    await page.screenshot({ path: screenshotPath('studio-instrument-added.png') });
    await save(page);
    assert.ok(!readFileSync(studio.songFile).equals(original));

    await page.evaluate(() => window.studio.instrumentView.deleteModule(6));
    d = await waitForRevision(page, 4);
    assert.equal(d.compiles, true);
    await page.waitForSelector('#instrument-panel svg.graph .node[data-module="6"]', { state: 'detached' });
    await save(page);
    assert.ok(readFileSync(studio.songFile).equals(original), 'the file after the delete differs from before the add');
    assert.deepEqual(page.problems, []);
  } finally {
    await stopped(studio, browser);
  }
});

test('two points drawn on the lane are heard as the saved song renders', async () => {
  const original = readFileSync(SONG, 'utf8');
  const studio = await startStudioOn(songFile(original));
  const browser = await launchBrowser();
  try {
    const page = await openInstrument(browser, studio, FILT);
    const svg = page.locator('#instrument-panel .lanes-svg');
    const box = await svg.boundingBox();
    const zoom = await page.evaluate(() => window.studio.instrumentView.s.zoom);
    const at = (row, value) => ({
      x: Math.round(box.x + LANE_X0 + row * zoom + zoom / 2),
      y: Math.round(box.y + RULER_H + LANE_PAD + (1 - value / 255) * (LANE_H - 2 * LANE_PAD)),
    });
    // Theme (position 1) rows 8 and 12, empty in the lead's control column: ramps to 250, then 10.
    for (const [row, value] of [[16 + 8, 250], [16 + 12, 10]]) {
      const p = at(row, value);
      await page.mouse.click(p.x, p.y);
    }
    const d = await waitForRevision(page, 3);
    assert.equal(d.compiles, true);
    const cells = (await page.evaluate(() => window.__sent.splice(0))).filter((m) => m.type === 'set-cells');
    assert.deepEqual(cells.map((m) => [m.position, m.cells[0][1], m.cells[0][2], m.cells[0][3] >> 8]), [[1, 8, 1, 2], [1, 12, 1, 2]]);
    await page.screenshot({ path: screenshotPath('studio-instrument-lane.png') });
    await save(page);

    const BLOCKS = 2 * 16 * 23 + 40; // intro and theme
    const old = renderFrames(SONG, BLOCKS);
    const now = renderFrames(studio.songFile, BLOCKS);
    const changed = firstDifference(old, now);
    // The ramp towards the new point starts at theme's row 4 (its last point before).
    assert.ok(changed >= (16 + 4) * ROW_FRAMES && changed < (16 + 9) * ROW_FRAMES, `the lane changes the render at frame ${changed}`);
    const heard = await playAndCapture(page, BLOCKS * 150);
    const diff = firstDifference(heard, now);
    assert.equal(diff, -1, `frame ${diff} differs from the render of the saved song`);
    assert.deepEqual(page.problems, []);
  } finally {
    await stopped(studio, browser);
  }
});
