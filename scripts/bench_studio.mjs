// The figures of scripts/bench_studio (see there).
import { startStudio, launchBrowser, openStudio } from '../tests/browser/harness.mjs';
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
  await frameRate(browser, true);
  await frameRate(browser, false);
} finally {
  await browser.close();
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
