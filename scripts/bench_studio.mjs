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
} finally {
  await browser.close();
}
