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

// Keystroke to the note's first sample in the worklet, and edit to heard, in the real page. A row
// where no track has a note loops from the song's freshly loaded state, so the worklet outputs
// silence; the worklet reports the stream frame of the first sounding frame after the event, and
// the latency counts stream frames from the frame it was outputting when the page sent the
// messages. The keystroke is what the grid sends for a typed note: the cell written (in another
// row, which the loop never plays) and the note played on its track. The edit writes a note into
// the looping row. A row of one Block (ticks_per_row: 1 in a copy of the song) keeps the wait for
// the row to come round under 3.4 ms.
async function latencies(song) {
  const file = join(tempDir(), 'bench.yaml');
  writeFileSync(file, readFileSync(join(process.env.CORV_SOURCE_DIR, song), 'utf8').replace(/ticks_per_row: \d+/, 'ticks_per_row: 1'));
  const studio = await startStudioOn(file);
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    page.on('crash', () => console.log('    page: crashed'));
    await page.goto(studio.url);
    await page.waitForFunction(() => window.studio && window.studio.readyAt !== null, null, { timeout: 30000 });
    const result = await page.evaluate(async (runs) => {
      const app = window.studio;
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      const song = app.store.get().model;
      const hasNote = (ti, p, r) => {
        const name = song.order[p].patterns[ti];
        return !!name && song.patterns[ti][name].notes.some((column) => column[r] >= 1 && column[r] <= 96);
      };
      // The first row of the song where no track has a note, and a track that plays notes there.
      let quiet = null;
      for (let p = 0; p < song.order.length && !quiet; ++p) {
        for (let r = 0; r < song.order[p].rows && !quiet; ++r) {
          if (song.tracks.some((t, ti) => hasNote(ti, p, r))) continue;
          const track = song.tracks.findIndex((t, ti) => !t.master && t.noteColumns > 0 && song.order[p].patterns[ti]);
          if (track >= 0 && song.order[p].rows > 1) quiet = { position: p, row: r, track };
        }
      }
      if (!quiet) throw new Error('no row without notes');
      const row = { position: quiet.position, row: quiet.row };
      const otherRow = (quiet.row + 1) % song.order[quiet.position].rows;
      const NOTE = 49;
      const revision = () => app.store.get().document.revision;
      async function settle(r) {
        for (let waited = 0; revision() < r; waited += 5) {
          if (waited > 20000) throw new Error(`the studio did not reach revision ${r}`);
          await sleep(5);
        }
      }
      // Milliseconds from the event to its first sounding frame, or null when the loop was not
      // silent before it.
      async function measure(event) {
        const before = app.songStart();
        await app.intent({ type: 'play', from: row, to: row, loop: true, fresh: true });
        let start = null;
        while ((start = app.songStart()) === null || start === before || app.playedFrames() < start + 4410) await sleep(2);
        await sleep(Math.random() * 10);
        const sound = app.watchFirstSound();
        await sleep(20); // the watch is armed in the worklet before anything can sound
        const sent = app.playedFrames();
        event();
        const frame = await Promise.race([sound, sleep(3000).then(() => null)]);
        await app.intent({ type: 'stop' });
        return frame === null || frame < sent ? null : ((frame - sent) / 44100) * 1000;
      }
      await app.intent({ type: 'stop' });
      const keystroke = [];
      const edit = [];
      for (let i = 0; i < runs; ++i) {
        let r = revision();
        keystroke.push(await measure(() => {
          app.intent({ type: 'set-cells', position: quiet.position, cells: [[quiet.track, otherRow, 0, NOTE]] });
          app.intent({ type: 'note-on', track: quiet.track, note: NOTE });
        }));
        await app.intent({ type: 'note-off', track: quiet.track, note: NOTE });
        await settle(r + 1);
        app.intent({ type: 'undo' });
        await settle(r + 2);
        r = revision();
        edit.push(await measure(() => app.intent({ type: 'set-cells', position: quiet.position, cells: [[quiet.track, quiet.row, 0, NOTE]] })));
        await settle(r + 1);
        app.intent({ type: 'undo' });
        await settle(r + 2);
      }
      // Knob move to heard: a row where a track with an Oscillator plays a note loops from the
      // freshly loaded state, so that every run outputs the same frames; a run without a move is
      // the reference, and in each run the Oscillator's shape moves live (as a dragged knob sends
      // it) a quarter of a second in: the first frame that differs from the reference is where
      // the move was heard.
      const kinds = app.store.get().kinds || [];
      let at = null;
      for (let p = 0; p < song.order.length && !at; ++p) {
        for (let r = 0; r < song.order[p].rows && !at; ++r) {
          song.tracks.forEach((t, ti) => {
            if (at || t.master || !hasNote(ti, p, r)) return;
            (t.modules || []).forEach((m, module) => {
              const kind = kinds.find((k) => k.code === m.kind);
              const param = kind && kind.name === 'Oscillator' ? kind.params.findIndex((x) => x.name === 'shape') : -1;
              if (!at && param >= 0) at = { position: p, row: r, track: ti, module, param, raw: m.params[param].raw };
            });
          });
        }
      }
      const knobs = [];
      if (at) {
        const FRAMES = 44100;
        const moveKnob = (raw) => app.intent({ type: 'set-param', track: at.track, module: at.module, param: at.param, raw, live: true });
        const run = async (event) => {
          const captured = app.capture(2 * FRAMES);
          const before = app.songStart();
          await app.intent({ type: 'play', from: { position: at.position, row: at.row }, to: { position: at.position, row: at.row }, loop: true, fresh: true });
          let start = null;
          while ((start = app.songStart()) === null || start === before || app.playedFrames() < start) await sleep(2);
          while (app.playedFrames() < start + 11025 + Math.floor(Math.random() * 441)) await sleep(1);
          const sent = app.playedFrames();
          if (event) event();
          const c = await captured;
          await app.intent({ type: 'stop' });
          return { c, start, sent };
        };
        const reference = await run(null);
        for (let i = 0; i < runs; ++i) {
          const r = await run(() => moveKnob(at.raw === 0 ? 1 : 0));
          await moveKnob(at.raw);
          const from = r.start - r.c.first;
          const refFrom = reference.start - reference.c.first;
          let heard = null;
          for (let k = 0; k < FRAMES && from + k < r.c.left.length && refFrom + k < reference.c.left.length; ++k) {
            if (r.c.left[from + k] !== reference.c.left[refFrom + k] || r.c.right[from + k] !== reference.c.right[refFrom + k]) {
              heard = ((k - (r.sent - r.start)) / 44100) * 1000;
              break;
            }
          }
          knobs.push(heard);
        }
      }
      return { quiet, keystroke, edit, knob: at, knobs, underruns: app.underruns() };
    }, runs);
    const show = (xs) => xs.map((x) => (x === null ? 'none' : x.toFixed(0))).join(' ');
    const med = (xs) => {
      const heard = xs.filter((x) => x !== null);
      return heard.length ? median(heard).toFixed(0).padStart(4) : 'none';
    };
    console.log(`  ${song} (a copy at ticks_per_row 1; the loop: position ${result.quiet.position}, row ${result.quiet.row}; track ${result.quiet.track})`);
    console.log(`    keystroke to the note's first sample in the worklet (goal <= 60)  ${med(result.keystroke)} ms   (all: ${show(result.keystroke)})`);
    console.log(`    edit to heard (goal <= 150)                                       ${med(result.edit)} ms   (all: ${show(result.edit)})`);
    if (result.knob) {
      console.log(`    knob move to heard, a live set-param (goal <= 100)                ${med(result.knobs)} ms   (all: ${show(result.knobs)}; track ${result.knob.track}, module ${result.knob.module}'s shape)`);
    } else {
      console.log('    knob move to heard: no track with an Oscillator plays a note');
    }
    console.log(`    underruns meanwhile: ${result.underruns.count} (${result.underruns.frames} frames)`);
  } finally {
    await context.close();
    await studio.stop();
  }
}

// The page's frame rate while the carried song plays with the mixer's meters and the scopes
// drawing: the song view gets the song model with its instruments (instrument_fixture.mjs), the
// meters the studio's own levels messages, the scopes the selected track's mix beside the output,
// and the engine renders the song meanwhile. Frames counted by requestAnimationFrame over 5 s; then the
// same with the mixer and scopes hidden, for comparison.
async function frameRate(browser, dock) {
  const song = 'songs/corvalune.yaml';
  const { model, kinds } = instrumentModel(song);
  const studio = await startStudio(song);
  try {
    const page = await openStudio(browser, studio);
    await page.evaluate(({ model, kinds }) => window.studio.store.set({ model, kinds }), { model, kinds });
    if (!dock) await page.evaluate(() => window.studio.mixDock.toggle());
    else await page.click('#scope-track'); // the selected track's mix streamed beside the output
    await page.click('#play');
    await page.waitForFunction(() => window.studio.store.get().position !== null, null, { timeout: 30000 });
    await page.waitForTimeout(1000);
    const r = await page.evaluate(
      () =>
        new Promise((resolve) => {
          let levels = 0;
          let lastLevels = window.studio.store.get().levels;
          const unsubscribe = window.studio.store.subscribe((s) => {
            if (s.levels !== lastLevels) {
              lastLevels = s.levels;
              levels++;
            }
          });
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
            unsubscribe?.();
            resolve({
              levels,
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
    );
    const sorted = [...r.gaps].sort((a, b) => a - b);
    const fps = r.frames / r.seconds;
    const what = dock ? 'meters and scopes on (goal >= 30)' : 'mixer and scopes hidden (F4)    ';
    console.log(`  page frame rate while the carried song plays, ${what}: ${fps.toFixed(1)} frames/s ` +
      `(frame time median ${median(sorted).toFixed(1)} ms, 95% ${sorted[Math.floor(sorted.length * 0.95)].toFixed(1)} ms, ` +
      `longest ${sorted.at(-1).toFixed(0)} ms; scopes drawn ${r.drawn} times, ${r.scopeMs.toFixed(2)} ms each; ` +
      `meters drawn ${r.meterDraws} times, ${r.meterMs.toFixed(2)} ms each, ${r.levels} levels messages; ${r.underruns} underruns in ${r.seconds.toFixed(1)} s)`);
  } finally {
    await studio.stop();
  }
}
