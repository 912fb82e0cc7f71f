// The figures of scripts/bench_studio (see there).
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startStudio, startStudioOn, launchBrowser, openStudio, tempDir } from '../tests/browser/harness.mjs';
import { instrumentModel } from '../tests/browser/instrument_fixture.mjs';

const runs = Number(process.env.RUNS || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const browser = await launchBrowser();
try {
  console.log(`studio: medians of ${runs} runs`);
  for (const song of ['songs/examples/minimal.yaml', 'songs/corvalune.yaml']) {
    const start = [];
    const ready = [];
    for (let i = 0; i < runs; ++i) {
      const t0 = performance.now();
      const studio = await startStudio(song);
      start.push(performance.now() - t0);
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(studio.url);
      await page.waitForFunction(() => window.studio && window.studio.readyAt !== null, null, { timeout: 30000 });
      ready.push(await page.evaluate(() => window.studio.readyAt));
      await context.close();
      await studio.stop();
    }
    console.log(`  ${song}`);
    console.log(`    songtool studio start to address  ${median(start).toFixed(0).padStart(6)} ms`);
    console.log(`    page load to ready (goal <= 1000) ${median(ready).toFixed(0).padStart(6)} ms   (all: ${ready.map((x) => x.toFixed(0)).join(' ')})`);
  }
  // While the example song plays: the frames waiting in the page's ring (received, not yet
  // played), sampled every 20 ms for 3 s, and the underruns meanwhile.
  const studio = await startStudio('songs/examples/minimal.yaml');
  const page = await browser.newPage();
  await page.goto(studio.url);
  await page.waitForFunction(() => window.studio && window.studio.readyAt !== null);
  await page.evaluate(() => window.studio.play());
  await page.waitForFunction(() => window.studio.store.get().position !== null);
  const ring = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const samples = [];
        const before = window.studio.underruns().count;
        const timer = setInterval(() => {
          samples.push(window.studio.ringFrames());
          if (samples.length === 150) {
            clearInterval(timer);
            resolve({ samples, underruns: window.studio.underruns().count - before });
          }
        }, 20);
      }),
  );
  await studio.stop();
  const ms = (frames) => ((frames / 44100) * 1000).toFixed(0);
  const sorted = [...ring.samples].sort((a, b) => a - b);
  console.log(`  audio in the page's ring while playing: median ${ms(median(sorted))} ms, ` +
    `10% ${ms(sorted[15])} ms, 90% ${ms(sorted[134])} ms; ${ring.underruns} underruns in 3 s`);
  for (const song of ['songs/examples/minimal.yaml', 'songs/corvalune.yaml']) await latencies(song);
  await frameRate(browser, true);
  await frameRate(browser, false);
} finally {
  await browser.close();
}

// Keystroke to the note's first sample in the worklet, and edit to heard, in the real page: one row
// of the song that plays a note loops (fresh, so that every run plays the same frames); a run
// without any event is the reference, and in each run the frames the worklet outputs are compared
// with it from the song's start, so the first frame that differs is where the event was heard.
// Both are counted in stream frames the worklet has output, from the frame it was outputting when
// the page sent the messages. The keystroke is what the grid sends for a typed note: the cell
// written (elsewhere in the song, so that only the note is heard) and the note played on its
// track. The edit changes the note of the looping row. The knob move is a live set-param of the
// looping track's Oscillator shape, as a dragged knob sends it. A row of one Block (ticks_per_row: 1 in a
// copy of the song) keeps the wait for the row to come round under 3.4 ms.
async function latencies(song) {
  const file = join(tempDir(), 'bench.yaml');
  writeFileSync(file, readFileSync(join(process.env.CORV_SOURCE_DIR, song), 'utf8').replace(/ticks_per_row: \d+/, 'ticks_per_row: 1'));
  const studio = await startStudioOn(file);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    page.on('console', (m) => console.log(`    page: ${m.text()}`));
    page.on('crash', () => console.log('    page: crashed'));
    await page.goto(studio.url);
    await page.waitForFunction(() => window.studio && window.studio.readyAt !== null, null, { timeout: 30000 });
    const result = await page.evaluate(async (runs) => {
      const app = window.studio;
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const song = app.store.get().model;
      // The first row (of any position) where a track other than the master plays a note.
      let at = null;
      for (let p = 0; p < song.order.length && !at; ++p) {
        song.tracks.forEach((t, ti) => {
          const name = song.order[p].patterns[ti];
          if (at || t.master || t.noteColumns === 0 || !name) return;
          const notes = song.patterns[ti][name].notes[0];
          const r = notes.findIndex((n) => n >= 1 && n <= 96);
          if (r >= 0) at = { position: p, row: r, track: ti, note: notes[r] };
        });
      }
      const row = { position: at.position, row: at.row };
      const FRAMES = 44100;
      const EVENT = 11025; // a quarter of a second into the loop, and up to 10 ms later
      async function run(event) {
        const captured = app.capture(FRAMES + 44100);
        const before = app.songStart();
        await app.intent({ type: 'play', from: row, to: row, loop: true, fresh: true });
        let start = null;
        while ((start = app.songStart()) === null || start === before || app.playedFrames() < start) await sleep(2);
        const waitUntil = start + EVENT + Math.floor(Math.random() * 441);
        while (app.playedFrames() < waitUntil) await sleep(1);
        const sent = app.playedFrames();
        if (event) event();
        const c = await captured;
        await app.intent({ type: 'stop' });
        return { c, start, sent };
      }
      function heard(reference, r) {
        const from = r.start - r.c.first;
        const ref = reference.c;
        const refFrom = reference.start - ref.first;
        for (let i = 0; i < FRAMES; ++i) {
          if (r.c.left[from + i] !== ref.left[refFrom + i] || r.c.right[from + i] !== ref.right[refFrom + i]) {
            return ((i - (r.sent - r.start)) / 44100) * 1000;
          }
        }
        return null;
      }
      const revision = () => app.store.get().document.revision;
      async function settle(r) {
        for (let waited = 0; revision() < r; waited += 5) {
          if (waited > 20000) throw new Error(`the studio did not reach revision ${r}: ${document.getElementById('notice').textContent}`);
          await sleep(5);
        }
      }
      // The knob: the looping track's first Oscillator's shape, moved live as a drag sends it (and
      // put back, live, after each run).
      let knob = null;
      (song.tracks[at.track].modules || []).forEach((m, module) => {
        const kind = (app.store.get().kinds || []).find((k) => k.code === m.kind);
        const param = kind && kind.name === 'Oscillator' ? kind.params.findIndex((p) => p.name === 'shape') : -1;
        if (!knob && param >= 0) knob = { module, param, raw: m.params[param].raw };
      });
      const moveKnob = (raw) => app.intent({ type: 'set-param', track: at.track, module: knob.module, param: knob.param, raw, live: true });
      await app.intent({ type: 'stop' });
      const reference = await run(null);
      const keystroke = [];
      const edit = [];
      const knobs = [];
      // The keystroke's cell: another row of the looping row's pattern, which the loop never plays.
      const otherRow = (at.row + 1) % song.order[at.position].rows;
      for (let i = 0; i < runs; ++i) {
        let r = revision();
        keystroke.push(heard(reference, await run(() => {
          app.intent({ type: 'set-cells', position: at.position, cells: [[at.track, otherRow, 0, 40]] });
          app.intent({ type: 'note-on', track: at.track, note: at.note === 96 ? 95 : at.note + 1 });
        })));
        await app.intent({ type: 'note-off', track: at.track, note: at.note === 96 ? 95 : at.note + 1 });
        await settle(r + 1);
        app.intent({ type: 'undo' });
        await settle(r + 2);
        r = revision();
        edit.push(heard(reference, await run(() => app.intent({ type: 'set-cells', position: at.position, cells: [[at.track, at.row, 0, at.note === 96 ? 95 : at.note + 1]] }))));
        await settle(r + 1);
        app.intent({ type: 'undo' });
        await settle(r + 2);
        if (knob) {
          knobs.push(heard(reference, await run(() => moveKnob(knob.raw === 0 ? 1 : 0))));
          await moveKnob(knob.raw);
        }
      }
      return { at, keystroke, edit, knob, knobs, underruns: app.underruns() };
    }, runs);
    const show = (xs) => xs.map((x) => (x === null ? 'none' : x.toFixed(0))).join(' ');
    const med = (xs) => median(xs.filter((x) => x !== null));
    console.log(`  ${song} (a copy at ticks_per_row 1; the loop: position ${result.at.position}, row ${result.at.row}, track ${result.at.track})`);
    console.log(`    keystroke to the note's first sample in the worklet (goal <= 60)  ${med(result.keystroke).toFixed(0).padStart(4)} ms   (all: ${show(result.keystroke)})`);
    console.log(`    edit to heard (goal <= 150)                                       ${med(result.edit).toFixed(0).padStart(4)} ms   (all: ${show(result.edit)})`);
    if (result.knob) {
      console.log(`    knob move to heard, live set-param (goal <= 100)                ${med(result.knobs).toFixed(0).padStart(4)} ms   (all: ${show(result.knobs)}; module ${result.knob.module}'s shape)`);
    } else {
      console.log('    knob move to heard: the looping track has no Oscillator to move');
    }
    console.log(`    underruns meanwhile: ${result.underruns.count} (${result.underruns.frames} frames)`);
  } finally {
    await context.close();
    await studio.stop();
  }
}

// The page's frame rate while the carried song plays with the mixer's meters and the scopes
// drawing: the song view gets the song model with its instruments (instrument_fixture.mjs), the
// meters a levels message 30 times a second made in the page (as the studio will send them), and
// the engine renders the song meanwhile. Frames counted by requestAnimationFrame over 5 s; then the
// same with the mixer and scopes hidden, for comparison.
async function frameRate(browser, dock) {
  const song = 'songs/corvalune.yaml';
  const { model, kinds } = instrumentModel(song);
  const studio = await startStudio(song);
  try {
    const page = await openStudio(browser, studio);
    await page.evaluate(({ model, kinds }) => window.studio.store.set({ model, kinds }), { model, kinds });
    if (!dock) await page.evaluate(() => window.studio.mixDock.toggle());
    await page.click('#play');
    await page.waitForFunction(() => window.studio.store.get().position !== null, null, { timeout: 30000 });
    await page.waitForTimeout(1000);
    const r = await page.evaluate(
      (count) =>
        new Promise((resolve) => {
          let t = 0;
          const feed = setInterval(() => {
            t++;
            const tracks = Array.from({ length: count }, (_, i) => ({ peak: -30 + ((t + i * 5) % 27), shortTerm: -32 + ((t + i) % 15), clip: false }));
            const master = { peak: -3 - (t % 6), shortTerm: -14, clip: false, integrated: -15, truePeak: -1, clippedSamples: 0, seconds: t / 30 };
            window.studio.store.set({ levels: { type: 'levels', blocks: t, tracks, clipped: [], master } });
          }, 1000 / 30);
          const gaps = [];
          const before = window.studio.underruns().count;
          const drawnBefore = window.studio.scopes.stats.drawn;
          const scopeMs = window.studio.scopes.stats.ms;
          const metersBefore = { ...window.studio.meters.stats };
          let last = performance.now();
          const start = last;
          const tick = (now) => {
            gaps.push(now - last);
            last = now;
            if (now - start < 5000) return requestAnimationFrame(tick);
            clearInterval(feed);
            resolve({
              frames: gaps.length,
              seconds: (now - start) / 1000,
              gaps,
              drawn: window.studio.scopes.stats.drawn - drawnBefore,
              scopeMs: (window.studio.scopes.stats.ms - scopeMs) / Math.max(1, window.studio.scopes.stats.drawn - drawnBefore),
              meterDraws: window.studio.meters.stats.drawn - metersBefore.drawn,
              meterMs: (window.studio.meters.stats.ms - metersBefore.ms) / Math.max(1, window.studio.meters.stats.drawn - metersBefore.drawn),
              underruns: window.studio.underruns().count - before,
            });
          };
          requestAnimationFrame(tick);
        }),
      model.tracks.length,
    );
    const sorted = [...r.gaps].sort((a, b) => a - b);
    const fps = r.frames / r.seconds;
    const what = dock ? 'meters and scopes on (goal >= 30)' : 'mixer and scopes hidden (F4)    ';
    console.log(`  page frame rate while the carried song plays, ${what}: ${fps.toFixed(1)} frames/s ` +
      `(frame time median ${median(sorted).toFixed(1)} ms, 95% ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, ` +
      `longest ${sorted.at(-1).toFixed(0)} ms; scopes drawn ${r.drawn} times, ${r.scopeMs.toFixed(2)} ms each; ` +
      `meters drawn ${r.meterDraws} times, ${r.meterMs.toFixed(2)} ms each; ${r.underruns} underruns in ${r.seconds.toFixed(1)} s)`);
  } finally {
    await studio.stop();
  }
}
