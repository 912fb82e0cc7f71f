// The figures of scripts/bench_studio (see there).
import { startStudio, launchBrowser } from '../tests/browser/harness.mjs';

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
} finally {
  await browser.close();
}
