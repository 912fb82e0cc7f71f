// The instrument view on the carried song: every kind's controls come from its descriptor (a
// module of each kind is added and its controls checked against the songtool's own texts), a
// knob drag sends live values and the last one on the stream's grid, a typed value is snapped,
// the graph's add, rewire, rename and delete send their intents, the automation lanes' edits are
// the grid's `set-cells`, the piano keys audition the track and record turns knob moves into
// points. The page gets the studio's own kinds and instruments (instrument_fixture.mjs) and its
// intents are recorded, not sent; a recorded edit is applied to the model here where the next
// case needs it. Saves screenshots under the build directory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStudio, launchBrowser, openStudio, screenshotPath } from './harness.mjs';
import { instrumentModel } from './instrument_fixture.mjs';

const SONG = 'songs/corvalune.yaml';
const LEAD = 7; // one note column; control column 0 has key 3, which lp.cutoff follows
const DRAG_PX = 240; // the knob's whole travel in pixels (param_control.js)
const RULER_H = 22; // the lanes' geometry (automation_lanes.js)
const LANE_H = 66;
const LANE_PAD = 7;
const LANE_X0 = 8;

// The studio's side of a lane edit: the model after `set-cells` (a control column's cells).
function applyCells(model, { position, cells }) {
  const next = structuredClone(model);
  for (const [track, row, column, value] of cells) {
    const p = next.patterns[track][next.order[position].patterns[track]];
    p.controls[column - next.tracks[track].noteColumns][row] = value === -1 ? [0, 0] : [value >> 8, value & 255];
  }
  return next;
}

test('the instrument view: controls from the descriptors, knobs, typed values, graph edits, lanes, audition and record', async (t) => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    const fixture = instrumentModel(SONG);
    const { kinds, texts } = fixture;
    let model = fixture.model;
    const lead = () => model.tracks[LEAD].modules;
    const moduleIndex = (name) => lead().findIndex((m) => m.name === name);
    const kindNamed = (name) => kinds.find((k) => k.name === name);
    const page = await openStudio(browser, studio);
    // Models go to the page as JSON text: playwright carries a large object much more slowly.
    await page.evaluate(([m, k]) => {
      window.__intents = [];
      window.studio.intent = (message) => window.__intents.push({ ...message, at: performance.now() });
      window.studio.store.set({ kinds: JSON.parse(k), model: JSON.parse(m) });
    }, [JSON.stringify(model), JSON.stringify(kinds)]);

    const taken = async () => (await page.evaluate(() => window.__intents.splice(0))).map(({ at, ...m }) => m);
    const takenTimed = () => page.evaluate(() => window.__intents.splice(0));
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const setModel = async (m) => {
      model = m;
      await page.evaluate((next) => window.studio.store.set({ model: JSON.parse(next) }), JSON.stringify(m));
      await frames();
    };
    const select = async (name) => {
      await page.evaluate((i) => window.studio.instrumentView.selectModule(i), moduleIndex(name));
      await frames();
    };
    const control = (param) => page.locator(`#instrument-panel .mc-params .ctl[data-name="${param}"]`);
    const center = async (locator) => {
      const b = await locator.boundingBox();
      return { x: Math.round(b.x + b.width / 2), y: Math.round(b.y + b.height / 2) };
    };

    // The lead's instrument, expanded over the page.
    await page.evaluate((track) => window.studio.songView.focusTrack(track), LEAD);
    await page.focus('#instrument-panel');
    await page.keyboard.press('F3');
    await frames();
    assert.equal(await page.evaluate(() => document.querySelector('.workspace').classList.contains('instrument-mode')), true);
    await page.evaluate(() => window.studio.instrumentView.set({ zoom: 4 }));

    await t.test("adding a module of each kind draws it and one control per parameter of its descriptor, with the songtool's range and the value names", async () => {
      const rangeOf = new Map(texts.map((x) => [`${x.kind}.${x.param}`, x.range]));
      const start = model;
      for (const kind of kinds) {
        await page.focus('#instrument-panel');
        await page.keyboard.press('a');
        await page.keyboard.insertText(kind.name);
        await page.keyboard.press('Enter');
        const [intent, ...rest] = await taken();
        assert.deepEqual(rest, []);
        assert.equal(intent.type, 'add-module');
        assert.equal(intent.track, LEAD);
        assert.equal(intent.kind, kind.name);
        assert.ok(!lead().some((m) => m.name === intent.name), `a new name: ${intent.name}`);
        // The studio's next state: the module at the end, unconnected, every parameter at raw 0.
        const next = structuredClone(start);
        next.tracks[LEAD].modules.push({
          name: intent.name,
          kind: kind.code,
          params: kind.params.map(() => ({ raw: 0, key: -1, low: 0, high: 0 })),
          inputs: kind.inputs.map(() => -1),
          reachable: false,
        });
        const shown = await page.evaluate(async (m) => {
          window.studio.store.set({ model: JSON.parse(m) });
          await new Promise((r) => requestAnimationFrame(r));
          const head = document.querySelector('#instrument-panel .mc-title');
          const nodes = [...document.querySelectorAll('#instrument-panel svg.graph .node')];
          const last = nodes.at(-1);
          return {
            title: head?.querySelector('h3')?.textContent,
            kind: head?.querySelector('.mc-kind')?.textContent,
            node: last && { name: last.querySelector('.name').textContent, unreached: last.classList.contains('unreached'), selected: last.classList.contains('selected') },
            inputs: [...document.querySelectorAll('#instrument-panel .mc-input-name')].map((e) => e.textContent),
            controls: [...document.querySelectorAll('#instrument-panel .mc-params .ctl')].map((c) => ({
              name: c.dataset.name,
              label: c.querySelector('.ctl-name span').textContent,
              range: c.dataset.range,
              kind: ['knob', 'choice', 'toggle'].find((k) => c.classList.contains(k)),
              choices: [...c.querySelectorAll('option')].map((o) => o.textContent),
              steps: c.getAttribute('aria-valuemax'),
              value: c.querySelector('.ctl-value, select')?.textContent ?? '',
              rebuild: !!c.querySelector('.rebuild'),
              auto: !!c.querySelector('.ctl-auto'),
            })),
          };
        }, JSON.stringify(next));
        assert.equal(shown.title, intent.name, kind.name);
        assert.equal(shown.kind, kind.name);
        assert.deepEqual(shown.node, { name: intent.name, unreached: true, selected: true }, kind.name);
        assert.deepEqual(shown.inputs, kind.inputs.map((i) => i.name), kind.name);
        assert.equal(shown.controls.length, kind.params.length, kind.name);
        kind.params.forEach((p, i) => {
          const c = shown.controls[i];
          const where = `${kind.name}.${p.name}`;
          assert.equal(c.name, p.name, where);
          assert.equal(c.label, p.name, where);
          assert.equal(c.range, rangeOf.get(where), where);
          assert.equal(c.rebuild, p.onChange === 'rebuild', where);
          assert.equal(c.auto, p.automatable, where);
          if (p.values) {
            assert.equal(c.kind, 'choice', where);
            assert.deepEqual(c.choices, p.values, where);
          } else if (p.min === 0 && p.max === 1 && p.step === 1) {
            assert.equal(c.kind, 'toggle', where);
          } else {
            assert.equal(c.kind, 'knob', where);
            assert.equal(Number(c.steps), p.max - p.min, where);
          }
        });
      }
      await setModel(start);
    });

    await t.test('a knob drag sends live values at most every 30 ms and the last on release; keys step it; Backspace resets', async () => {
      await select('lp');
      const p = kindNamed('Filter').params[1]; // cutoff: 0..10000 Hz in 1 Hz steps
      const lp = moduleIndex('lp');
      const dial = control('cutoff').locator('svg.dial');
      const from = await center(dial);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x, from.y - 40, { steps: 12 });
      await page.mouse.move(from.x, from.y - 80, { steps: 12 });
      // The readout follows the mouse before the studio answers.
      const during = await control('cutoff').getAttribute('aria-valuenow');
      await page.mouse.up();
      const sent = await takenTimed();
      // The travel is the cube root of raw / steps for a frequency: 80 px up from 900 Hz.
      const want = Math.round(10000 * ((900 / 10000) ** (1 / 3) + 80 / DRAG_PX) ** 3);
      assert.equal(Number(during), want);
      const live = sent.filter((m) => m.live);
      const last = sent.at(-1);
      assert.ok(live.length >= 1, 'live values while dragging');
      for (const m of sent) {
        assert.deepEqual([m.type, m.track, m.module, m.param], ['set-param', LEAD, lp, 1]);
        assert.ok(Number.isInteger(m.raw) && m.raw >= 0 && m.raw <= p.max - p.min, `raw ${m.raw} on the grid`);
      }
      for (let i = 1; i < live.length; ++i) assert.ok(live[i].at - live[i - 1].at >= 25, `live values ${live[i].at - live[i - 1].at} ms apart`);
      assert.deepEqual([last.live, last.raw], [false, want]);
      assert.equal(sent.filter((m) => !m.live).length, 1);
      assert.equal(await control('cutoff').locator('.ctl-exact').textContent(), `${want} Hz`);

      // The studio's state after the release; then keys: a step up is heard at once and written
      // when the keys rest.
      const next = structuredClone(model);
      next.tracks[LEAD].modules[lp].params[1].raw = want;
      await setModel(next);
      await control('cutoff').focus();
      await page.keyboard.press('ArrowUp');
      await page.keyboard.press('Shift+ArrowUp');
      await page.waitForFunction(() => window.__intents.some((m) => m.live === false), null, { timeout: 5000 });
      const keyed = await taken();
      assert.deepEqual(keyed.at(-1), { type: 'set-param', track: LEAD, module: lp, param: 1, raw: want + 11, live: false });
      assert.ok(keyed.slice(0, -1).every((m) => m.live && (m.raw === want + 1 || m.raw === want + 11)));
      await page.keyboard.press('Backspace');
      assert.deepEqual(await taken(), [{ type: 'reset-param', track: LEAD, module: lp, param: 1 }]);
      // A choice is a list.
      await control('type').locator('select').selectOption({ label: 'bandpass' });
      assert.deepEqual(await taken(), [{ type: 'set-param', track: LEAD, module: lp, param: 0, raw: 2, live: false }]);
      await setModel(fixture.model);
    });

    await t.test('a typed value in the song’s units is snapped to the grid, showing what will be stored; automation is typed too', async () => {
      const typeInto = async (module, param, text) => {
        await select(module);
        await control(param).locator('.ctl-value').dblclick();
        const input = control(param).locator('.ctl-input');
        await input.fill(text);
        const preview = await control(param).locator('.ctl-preview').textContent();
        await input.press('Enter');
        return preview;
      };
      const cases = [
        // module, parameter (index), typed, preview, raw sent (null: refused, nothing sent)
        ['lp', 'cutoff', 1, '1234.4 Hz', '→ 1234 Hz (nearest step)', 1234],
        ['lp', 'cutoff', 1, '2.5 kHz', '→ 2500 Hz', 2500],
        ['lp', 'cutoff', 1, '20 kHz', 'outside the range 0 Hz..10000 Hz', null],
        ['lp', 'cutoff_mod_depth', 3, '-300', '→ -300 Hz', 9700],
        ['fenv', 'sustain', 3, '-6 dB', '→ 0.5 (nearest step)', 50],
        ['fenv', 'attack', 1, '120 ms', '→ 0.12 s', 12],
        ['left', 'gain0', 0, '50%', '→ 0.5', 32],
      ];
      for (const [module, param, index, typed, preview, raw] of cases) {
        assert.equal(await typeInto(module, param, typed), preview, `${module}.${param} ${typed}`);
        if (raw === null) {
          await page.keyboard.press('Escape');
          assert.deepEqual(await taken(), [], `${typed} sends nothing`);
        } else {
          assert.deepEqual(await taken(), [{ type: 'set-param', track: LEAD, module: moduleIndex(module), param: index, raw, live: false }], `${module}.${param} ${typed}`);
        }
      }
      // The automation of a parameter: its lane key and ends, typed in its units; and taken away.
      await select('lp');
      await control('cutoff').focus();
      await page.keyboard.press('k');
      const editor = page.locator('#automation-editor');
      await editor.locator('.ae-value').nth(1).fill('3.2 kHz');
      await editor.locator('.ae-value').nth(1).press('Enter');
      await page.keyboard.press('k');
      await editor.getByText('Remove').click();
      const lp = moduleIndex('lp');
      assert.deepEqual(await taken(), [
        { type: 'set-automation', track: LEAD, module: lp, param: 1, key: 3, low: 500, high: 3200 },
        { type: 'remove-automation', track: LEAD, module: lp, param: 1 },
      ]);
      await frames();
      await setModel(fixture.model);
    });

    await t.test('the graph: a drag from an output to an input wires them, a wire dragged off its input goes, rename and delete by key', async () => {
      const port = (module, selector) => page.locator(`#instrument-panel svg.graph .node[data-module="${moduleIndex(module)}"] ${selector}`);
      const drag = async (from, to) => {
        const a = await center(from);
        const b = to.x !== undefined ? to : await center(to);
        await page.mouse.move(a.x, a.y);
        await page.mouse.down();
        await page.mouse.move(b.x, b.y, { steps: 6 });
        await page.mouse.up();
      };
      const lp = moduleIndex('lp');
      // fenv's output into lp's resonance_mod (input 2, unconnected).
      await drag(port('fenv', '.port.out circle'), port('lp', '.port.in[data-input="2"] circle'));
      assert.deepEqual(await taken(), [{ type: 'set-input', track: LEAD, module: lp, input: 2, source: 'fenv' }]);
      // lp's cutoff_mod (from fenv) dragged off into the empty corner of the drawing.
      const box = await page.locator('#instrument-panel .graph-scroll').boundingBox();
      await drag(port('lp', '.port.in[data-input="1"] circle'), { x: Math.round(box.x + 8), y: Math.round(box.y + box.height - 8) });
      assert.deepEqual(await taken(), [{ type: 'set-input', track: LEAD, module: lp, input: 1, source: '' }]);
      // ... and onto another input: it moves there.
      await drag(port('lp', '.port.in[data-input="1"] circle'), port('lp', '.port.in[data-input="2"] circle'));
      assert.deepEqual(await taken(), [
        { type: 'set-input', track: LEAD, module: lp, input: 2, source: 'fenv' },
        { type: 'set-input', track: LEAD, module: lp, input: 1, source: '' },
      ]);
      // The keyboard's way: an input's list.
      await select('lp');
      await page.locator('#instrument-panel .mc-input-source[data-input="2"]').selectOption({ label: 'aenv · Envelope' });
      assert.deepEqual(await taken(), [{ type: 'set-input', track: LEAD, module: lp, input: 2, source: 'aenv' }]);

      // Rename (F2): a name the instrument has is refused, a new one sent.
      await page.locator(`#instrument-panel svg.graph .node[data-module="${lp}"] .head`).click();
      await page.keyboard.press('F2');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('vca');
      await page.keyboard.press('Enter');
      await page.keyboard.press('F2');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('filter');
      await page.keyboard.press('Enter');
      assert.deepEqual(await taken(), [{ type: 'rename-module', track: LEAD, module: lp, name: 'filter' }]);

      // The module cursor moves with the arrows; Delete deletes, but never the root.
      const cursor = () => page.evaluate(() => window.studio.instrumentView.selected());
      await page.keyboard.press('ArrowRight');
      assert.notEqual(await cursor(), lp);
      await page.evaluate(() => window.studio.instrumentView.selectModule(17));
      await page.keyboard.press('Delete');
      await page.evaluate(() => window.studio.instrumentView.selectModule(0));
      await page.keyboard.press('Delete');
      assert.deepEqual(await taken(), [{ type: 'delete-module', track: LEAD, module: 17 }]);
      assert.match(await page.textContent('#instrument-panel .inst-note'), /root/);
    });

    await t.test('lane edits: a click adds a point, a drag moves it, a right click removes it, each one set-cells', async () => {
      const svg = page.locator('#instrument-panel .lanes-svg');
      const box = await svg.boundingBox();
      const zoom = await page.evaluate(() => window.studio.instrumentView.s.zoom);
      const at = (row, value) => ({ x: Math.round(box.x + LANE_X0 + row * zoom + zoom / 2), y: Math.round(box.y + RULER_H + LANE_PAD + (1 - value / 255) * (LANE_H - 2 * LANE_PAD)) });
      const COLUMN = 1; // the lead's control column 0, after its note column
      // The value the lane reads at a pixel row of the screen.
      const valueAt = (y) => Math.round(Math.max(0, Math.min(255, (1 - (y - box.y - RULER_H - LANE_PAD) / (LANE_H - 2 * LANE_PAD)) * 255)));
      // intro1 (position 0) holds 1:120 at row 0; rows 1..63 are empty.
      let p = at(10, 192);
      await page.mouse.click(p.x, p.y);
      let [added, ...rest] = await taken();
      assert.deepEqual(rest, []);
      assert.deepEqual([added.type, added.position, added.cells.length], ['set-cells', 0, 1]);
      let [track, row, column, value] = added.cells[0];
      assert.deepEqual([track, row, column, value], [LEAD, 10, COLUMN, 2 * 256 + valueAt(p.y)]);
      // Shift: a hold point.
      p = at(20, 64);
      await page.keyboard.down('Shift');
      await page.mouse.click(p.x, p.y);
      await page.keyboard.up('Shift');
      [added] = await taken();
      assert.deepEqual([added.cells[0][1], added.cells[0][3] >> 8], [20, 1]);
      // The point at row 0 dragged to row 3 and up: cleared where it was, written where it went.
      const from = at(0, 120);
      const to = at(3, 200);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 8 });
      await page.mouse.up();
      const [moved, ...more] = await taken();
      assert.deepEqual(more, []);
      assert.deepEqual([moved.type, moved.position, moved.cells[0]], ['set-cells', 0, [LEAD, 0, COLUMN, -1]]);
      [track, row, column, value] = moved.cells[1];
      assert.deepEqual([track, row, column, value], [LEAD, 3, COLUMN, 1 * 256 + valueAt(to.y)]);
      await setModel(applyCells(model, moved));
      await page.screenshot({ path: screenshotPath('studio-instrument-lanes.png') });
      // A right click on the point removes it.
      const there = at(3, value & 255);
      await page.mouse.click(there.x, there.y, { button: 'right' });
      assert.deepEqual(await taken(), [{ type: 'set-cells', position: 0, cells: [[LEAD, 3, COLUMN, -1]] }]);
      // A silent position takes no point.
      const silent = at(64 * 2 + 5, 100);
      await page.mouse.click(silent.x, silent.y);
      assert.deepEqual(await taken(), []);
    });

    await t.test('the piano keys audition the track from the instrument view; record turns knob moves into points at the playing row', async () => {
      await page.focus('#instrument-panel');
      await page.keyboard.down('KeyZ');
      await page.keyboard.up('KeyZ');
      assert.deepEqual(await taken(), [
        { type: 'note-on', track: LEAD, note: 49, velocity: 127, voice: -1 },
        { type: 'note-off', track: LEAD, note: 49 },
      ]);
      await setModel(fixture.model);
      await page.evaluate(() => window.studio.instrumentView.forgetPending());
      await select('lp');
      await page.keyboard.press('F9');
      await page.evaluate(() => window.studio.store.set({ playing: true, position: { order: 0, row: 5 } }));
      await control('cutoff').focus();
      await page.keyboard.press('ArrowUp'); // 901 Hz of the lane's 500..2600 Hz
      await page.evaluate(() => window.studio.store.set({ position: { order: 0, row: 6 } }));
      assert.deepEqual(await taken(), [{ type: 'set-cells', position: 0, cells: [[LEAD, 5, 1, 2 * 256 + Math.round(((901 - 500) / 2100) * 255)]] }]);
      await page.evaluate(() => window.studio.store.set({ playing: false, position: null }));
      await page.keyboard.press('F9');
      await page.waitForTimeout(500); // the key run's end: nothing more is written
      assert.deepEqual(await taken(), []);
    });

    await t.test('screenshots', async () => {
      await setModel(fixture.model);
      const BASS = 3;
      await page.evaluate((track) => window.studio.songView.focusTrack(track), BASS);
      await page.evaluate(() => window.studio.instrumentView.selectModule(window.studio.instrumentView.modules().findIndex((m) => m.name === 'fenv')));
      await page.mouse.move(2, 2);
      await frames();
      await page.screenshot({ path: screenshotPath('studio-instrument.png') });
      await page.locator('#instrument-panel .ctl[data-name="decay_curve"]').hover();
      await page.waitForSelector('.hover-card:not([hidden])');
      await page.screenshot({ path: screenshotPath('studio-instrument-hover.png') });
      await page.keyboard.press('F3');
      await frames();
      await page.screenshot({ path: screenshotPath('studio-instrument-compact.png') });
      assert.deepEqual(page.problems, []);
    });
  } finally {
    await browser.close();
    await studio.stop();
  }
});
