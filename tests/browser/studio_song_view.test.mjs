// The song view on the carried song: tracker keyboard entry (the edit and the audition at once,
// with the track, column, row and octave), the edit step, hexadecimal and decimal control cells,
// selection and transpose, copy and paste (also through the system clipboard as song text), the
// order list's actions, the transport keys and the playing row followed from the audio heard.
// The page gets the song model of songs/corvalune.yaml (song_model.mjs) and its intents are
// recorded instead of sent, except play and stop, which the studio plays for real; a recorded
// edit is applied to the model here, as the studio's next state would. Saves screenshots under
// the build directory.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startStudio, launchBrowser, openStudio, screenshotPath } from './harness.mjs';
import { instrumentModel } from './instrument_fixture.mjs';
import { cellValue, gridColumns } from '../../tools/studio/web/src/song_view/model.js';
import { EMPTY } from '../../tools/studio/web/src/song_view/cells.js';

const SONG = 'songs/corvalune.yaml';
const ROW_HEIGHT = 20;
const BASS = 3; // 1 note column, controls [2, none]
const PAD = 4; // 4 note columns, controls [0]
const KICK = 0; // silent at positions 0 and 1

// The studio's side of an edit: the model after `set-cells`, as its next state would carry it.
function applyCells(model, { position, cells }) {
  const next = structuredClone(model);
  for (const [track, row, column, value] of cells) {
    const p = next.patterns[track][next.order[position].patterns[track]];
    const n = next.tracks[track].noteColumns;
    if (column < n) p.notes[column][row] = value === EMPTY ? 0 : value;
    else p.controls[column - n][row] = value === EMPTY ? [0, 0] : [value >> 8, value & 255];
  }
  return next;
}

test('the song view: entry, selection, clipboard, order list and transport on the carried song', async (t) => {
  const studio = await startStudio(SONG);
  const browser = await launchBrowser();
  try {
    // The song model with each track's instrument, as the studio's state carries it.
    let model = instrumentModel(SONG).model;
    const layout = gridColumns(model);
    const first = (track) => layout.tracks[track].first;
    const page = await openStudio(browser, studio);
    // What the studio sends is the model the view is tested on here (and the file's name).
    const { file, ...served } = await page.evaluate(() => window.studio.store.get().model);
    assert.equal(file, 'corvalune.yaml');
    assert.deepEqual(served, model);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(studio.url).origin });
    await page.evaluate((m) => {
      window.__intents = [];
      const send = window.studio.intent;
      window.studio.intent = (message) => {
        window.__intents.push(message);
        if ((message.type === 'play' && !message.from) || message.type === 'stop') send(message);
      };
      window.studio.store.set({ model: m });
    }, model);

    const taken = () => page.evaluate(() => window.__intents.splice(0));
    const viewState = () => page.evaluate(() => window.studio.songView.s);
    const setModel = async (m) => {
      model = m;
      await page.evaluate((next) => window.studio.store.set({ model: next }), m);
    };
    // The view as a test starts it: the grid focused, nothing selected, octave 4, step 1, hex.
    const reset = async (patch) => {
      await page.evaluate((p) => {
        const v = window.studio.songView;
        v.forgetPending(); // what earlier cases typed, which no state of the studio confirmed
        v.set({ sel: null, field: 0, octave: 4, step: 1, hex: true, follow: true, note: '', ...p });
        v.clamp();
        window.__intents.length = 0;
        document.getElementById('pattern-grid').focus();
      }, patch);
      await frames();
    };
    const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    // A cell's text once the grid has drawn what came before.
    const cellText = async (row, col) => {
      await frames();
      return page.evaluate(([r, c]) => document.querySelector(`#pattern-grid .grid-row[data-row="${r}"]`)?.children[c].textContent ?? null, [row, col]);
    };
    const gridNote = async () => {
      await frames();
      return page.textContent('#grid-note');
    };
    const noteOn = (track, note, voice) => ({ type: 'note-on', track, note, velocity: 127, voice });
    const setCells = (position, cells) => ({ type: 'set-cells', position, cells });

    await t.test('a piano key writes its note at the cursor and plays it on the track, and the cursor moves by the edit step', async () => {
      await reset({ position: 3, row: 0, col: first(BASS) });
      await page.keyboard.down('KeyQ'); // the upper row: C an octave above octave 4
      assert.deepEqual(await taken(), [noteOn(BASS, 61, 0), setCells(3, [[BASS, 0, 0, 61]])]);
      // Shown at once, before the studio answers.
      await page.waitForFunction((c) => document.querySelector('#pattern-grid .grid-row[data-row="0"]').children[c].textContent === 'C-5', first(BASS));
      await page.keyboard.up('KeyQ');
      assert.deepEqual(await taken(), [{ type: 'note-off', track: BASS, note: 61 }]);
      assert.equal((await viewState()).row, 1);

      // Octave 5, edit step 4: Z is C-5 on row 1, 2 is C#6 on row 5, 1 is OFF (no sound) on row 9.
      for (const k of [']', '}', '}', '}']) await page.keyboard.press(k);
      for (const k of ['KeyZ', 'Digit2', 'Digit1']) await page.keyboard.press(k);
      assert.deepEqual(await taken(), [
        noteOn(BASS, 61, 0),
        setCells(3, [[BASS, 1, 0, 61]]),
        { type: 'note-off', track: BASS, note: 61 },
        noteOn(BASS, 74, 0),
        setCells(3, [[BASS, 5, 0, 74]]),
        { type: 'note-off', track: BASS, note: 74 },
        setCells(3, [[BASS, 9, 0, 97]]),
      ]);
      const s = await viewState();
      assert.deepEqual([s.row, s.octave, s.step], [13, 5, 4]);

      // The third note column of the pad is its voice 2.
      await reset({ position: 3, row: 2, col: first(PAD) + 2 });
      await page.keyboard.press('KeyX');
      assert.deepEqual(await taken(), [noteOn(PAD, 51, 2), setCells(3, [[PAD, 2, 2, 51]]), { type: 'note-off', track: PAD, note: 51 }]);

      // A track silent at the position sounds but takes no note, and says why.
      await reset({ position: 0, row: 0, col: first(KICK) });
      await page.keyboard.press('KeyZ');
      assert.deepEqual(await taken(), [noteOn(KICK, 49, 0), { type: 'note-off', track: KICK, note: 49 }]);
      assert.match(await gridNote(), /kick is silent at position 0/);
      assert.equal((await viewState()).row, 0);
    });

    await t.test('digits type into control cells in the display base, which Ctrl+H switches', async () => {
      const ctl = first(BASS) + 1; // automation key 2; groove_a row 0 holds 1:90
      await reset({ position: 3, row: 1, col: ctl });
      assert.equal(await cellText(0, ctl), '015A');
      // 0 2 writes type 2 (the 0 changes nothing and sends nothing); the cursor goes down a row
      // to the type's first digit. Back up, to the value's first digit: 8 makes 2:128.
      for (const k of ['0', '2']) await page.keyboard.press(k);
      assert.deepEqual(await viewState().then((s) => [s.row, s.field]), [2, 0]);
      for (const k of ['ArrowUp', 'ArrowRight', 'ArrowRight', '8', '0']) await page.keyboard.press(k);
      assert.deepEqual(await taken(), [setCells(3, [[BASS, 1, 1, 0x200]]), setCells(3, [[BASS, 1, 1, 0x280]])]);
      assert.equal(await cellText(1, ctl), '0280');

      await page.keyboard.press('Control+h');
      await frames();
      assert.equal(await cellText(0, ctl), '001090');
      assert.equal(await cellText(1, ctl), '002128');
      // Row 0, the type's units: 9 makes 9:90; a is no digit in decimal.
      for (const k of ['ArrowUp', 'ArrowUp', 'ArrowRight', 'ArrowRight', '9', 'a']) await page.keyboard.press(k);
      assert.deepEqual(await taken(), [setCells(3, [[BASS, 0, 1, 9 * 256 + 90]])]);
    });

    await t.test('a selection transposes by semitones and octaves, notes only, and refuses to leave C-0..B-7', async () => {
      await reset({ position: 3, row: 0, col: 0 });
      // Drag from the pad's first note column at row 0 to its fourth at row 16: two chords.
      const box = (row, col) =>
        page.evaluate(([r, c]) => {
          const b = document.querySelector(`#pattern-grid .grid-row[data-row="${r}"]`).children[c].getBoundingClientRect();
          return { x: b.x + b.width / 2, y: b.y + b.height / 2 };
        }, [row, col]);
      const a = await box(0, first(PAD));
      const b = await box(16, first(PAD) + 3);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 3 });
      await page.mouse.move(b.x, b.y, { steps: 3 });
      await page.mouse.up();
      const sel = (await viewState()).sel;
      assert.deepEqual(sel, { anchor: { row: 0, col: first(PAD) }, head: { row: 16, col: first(PAD) + 3 } });

      const notes = [];
      for (let column = 0; column < 4; ++column)
        for (let row = 0; row <= 16; ++row) {
          const v = cellValue(model, 3, PAD, column, row);
          if (v >= 1 && v <= 96) notes.push([PAD, row, column, v]);
        }
      assert.ok(notes.length >= 8, 'the pad plays chords there');
      await page.keyboard.press('Alt+ArrowUp');
      await page.keyboard.press('Alt+Shift+ArrowDown');
      assert.deepEqual(await taken(), [
        setCells(3, notes.map(([tr, r, c, v]) => [tr, r, c, v + 1])),
        setCells(3, notes.map(([tr, r, c, v]) => [tr, r, c, v - 11])),
      ]);
      // Octaves up until the highest note would pass B-7: that one is refused whole.
      const allowed = Math.floor((96 - Math.max(...notes.map((n) => n[3] - 11))) / 12);
      for (let k = 0; k <= allowed; ++k) await page.keyboard.press('Alt+Shift+ArrowUp');
      const sent = await taken();
      assert.equal(sent.length, allowed);
      assert.deepEqual(sent.at(-1), setCells(3, notes.map(([tr, r, c, v]) => [tr, r, c, v - 11 + 12 * allowed])));
      assert.match(await gridNote(), /not transposed: .* would leave C-0\.\.B-7/);

      // The row numbers select whole rows of every track (Shift extends); a track's name selects
      // the track.
      const rowNumber = (row) =>
        page.evaluate((r) => {
          const b = document.querySelector(`#pattern-grid .grid-row[data-row="${r}"]`).getBoundingClientRect();
          const g = document.querySelector('#pattern-grid .grid-gutter').getBoundingClientRect();
          return { x: g.x + g.width / 2, y: b.y + b.height / 2 };
        }, row);
      const r4 = await rowNumber(4);
      const r7 = await rowNumber(7);
      await page.mouse.click(r4.x, r4.y);
      await page.keyboard.down('Shift');
      await page.mouse.click(r7.x, r7.y);
      await page.keyboard.up('Shift');
      assert.deepEqual((await viewState()).sel, { anchor: { row: 4, col: 0 }, head: { row: 7, col: layout.columns.length - 1 } });
      await page.click('#pattern-grid .gh-track[data-track="3"] .gh-name');
      assert.deepEqual((await viewState()).sel, { anchor: { row: 0, col: first(BASS) }, head: { row: 63, col: first(BASS) + 2 } });

      // Ctrl+A: the column, then the track, then every track, always every row.
      await reset({ position: 3, row: 5, col: first(BASS) + 1 });
      const rect = async () => {
        const s = (await viewState()).sel;
        return [s.anchor.row, s.head.row, Math.min(s.anchor.col, s.head.col), Math.max(s.anchor.col, s.head.col)];
      };
      await page.keyboard.press('Control+a');
      assert.deepEqual(await rect(), [0, 63, first(BASS) + 1, first(BASS) + 1]);
      await page.keyboard.press('Control+a');
      assert.deepEqual(await rect(), [0, 63, first(BASS), first(BASS) + 2]);
      await page.keyboard.press('Control+a');
      assert.deepEqual(await rect(), [0, 63, 0, layout.columns.length - 1]);
    });

    await t.test('copy and paste carry cells between positions, and song text through the system clipboard', async () => {
      // The bass's three columns, rows 0..31 of position 3 (groove_a).
      await reset({ position: 3, row: 0, col: first(BASS) });
      const bassText = async (row) => (await cellText(row, first(BASS))) + (await cellText(row, first(BASS) + 1)) + (await cellText(row, first(BASS) + 2));
      const shown = [];
      for (let row = 0; row < 12; ++row) shown.push(await bassText(row));
      for (const k of ['Shift+ArrowRight', 'Shift+ArrowRight', 'Shift+PageDown', 'Shift+PageDown', 'Shift+ArrowUp']) await page.keyboard.press(k);
      await page.keyboard.press('Control+c');
      const text = await page.evaluate(() => navigator.clipboard.readText());
      const lines = text.split('\n');
      assert.equal(lines.length, 32);
      assert.deepEqual(lines.slice(0, 2), ['D-2 1:90 10:bass_roll', '... . .'], 'the song’s own cell syntax, table by name');
      assert.equal(lines[16], 'A#1 . .');

      // Pasted at row 32 of position 4 (groove_b): the cells that differ, and only those.
      await page.keyboard.press('Control+ArrowDown');
      await page.evaluate((col) => window.studio.songView.moveTo(32, col), first(BASS));
      await page.keyboard.press('Control+v');
      const [paste] = await taken();
      const expected = [];
      for (let column = 0; column < 3; ++column)
        for (let r = 0; r < 32; ++r) {
          const v = cellValue(model, 3, BASS, column, r);
          if (v !== cellValue(model, 4, BASS, column, 32 + r)) expected.push([BASS, 32 + r, column, v]);
        }
      assert.ok(expected.length > 0);
      assert.deepEqual(paste, setCells(4, expected));

      // The studio's state with the paste: the grid redraws only cells of the paste, and shows
      // at position 4 what position 3 shows.
      await frames();
      await page.evaluate(() => {
        window.__touched = new Set();
        window.__observer = new MutationObserver((records) => {
          for (const m of records) {
            const cell = (m.target.nodeType === 1 ? m.target : m.target.parentElement).closest('.c');
            if (cell) window.__touched.add(cell);
          }
        });
        window.__observer.observe(document.querySelector('#pattern-grid .grid-rows'), { subtree: true, childList: true, characterData: true, attributes: true });
      });
      await setModel(applyCells(model, paste));
      await frames();
      const touched = await page.evaluate((cols) => {
        window.__observer.disconnect();
        return [...window.__touched].map((c) => [Number(c.parentElement.dataset.row), [...c.parentElement.children].indexOf(c)]);
      });
      const pasted = new Set(expected.map(([, r, c]) => `${r}:${first(BASS) + c}`));
      assert.ok(touched.length > 0 && touched.every(([r, c]) => pasted.has(`${r}:${c}`)), `cells redrawn outside the paste: ${JSON.stringify(touched)}`);
      await page.evaluate((col) => window.studio.songView.moveTo(45, col), first(BASS)); // rows 32..45 in view
      await frames();
      for (let row = 0; row < 12; ++row) {
        assert.equal(await bassText(32 + row), shown[row], `position 4 row ${32 + row}`);
      }

      // Pattern lines written as in a song (an empty-row count, a table by name, none) pasted
      // from the system clipboard at position 5 row 8.
      await page.evaluate(() => navigator.clipboard.writeText('C-4 1:60 10:bass_roll\n2\nOFF . 10:none\n'));
      await page.keyboard.press('Control+ArrowDown');
      await page.evaluate((col) => window.studio.songView.moveTo(8, col), first(BASS));
      await page.keyboard.press('Control+v');
      const table = model.tables.indexOf('bass_roll');
      const want = [
        [0, [49, EMPTY, EMPTY, 97]],
        [1, [0x100 + 60, EMPTY, EMPTY, EMPTY]],
        [2, [0xa00 + table, EMPTY, EMPTY, 0xa00 + 255]],
      ].flatMap(([column, values]) => values.map((v, r) => [BASS, 8 + r, column, v]).filter(([, row, c, v]) => cellValue(model, 5, BASS, c, row) !== v));
      assert.deepEqual(await taken(), [setCells(5, want)]);

      // Cut: the copy, and the cells cleared.
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Control+x');
      const [cut] = await taken();
      assert.equal((await page.evaluate(() => navigator.clipboard.readText())).split('\n').length, 2);
      assert.ok(cut.cells.every(([tr, r, c, v]) => tr === BASS && (r === 8 || r === 9) && c === 0 && v === EMPTY));
    });

    await t.test('the order list sends its actions as intents and redraws from the next state', async () => {
      await reset({ position: 5, row: 0, col: first(BASS) });
      await page.keyboard.press('Alt+1');
      const keys = async (...ks) => {
        for (const k of ks) await page.keyboard.press(k);
      };
      await keys('Insert', 'Control+d');
      assert.equal((await viewState()).position, 6, 'the clone is selected');
      await keys('Delete', 'Alt+ArrowUp');
      assert.deepEqual(await taken(), [
        { type: 'insert-position', position: 5 },
        { type: 'clone-position', position: 5 },
        { type: 'delete-position', position: 6 },
        { type: 'move-position', from: 6, to: 5 },
      ]);
      // The bass's entry at position 5 (theme_a): another of its patterns, a new one, silence.
      await keys('Enter');
      await page.keyboard.type('groove_b');
      await keys('Enter', 'Enter');
      await page.keyboard.type('verse');
      await keys('Enter', 'Enter', 'Enter'); // the first choice is silence
      await keys('r');
      await page.keyboard.press('Control+a');
      await page.keyboard.type('48');
      await keys('Enter');
      await page.click('#order-list button:text("Clone")');
      assert.deepEqual(await taken(), [
        { type: 'set-order-entry', position: 5, track: BASS, pattern: 'groove_b' },
        { type: 'set-order-entry', position: 5, track: BASS, pattern: 'verse' },
        { type: 'set-order-entry', position: 5, track: BASS, pattern: null },
        { type: 'set-rows', position: 5, rows: 48 },
        { type: 'clone-position', position: 5 },
      ]);
      // The studio's state after the insert: 21 positions, the new one playing what 5 plays.
      const next = structuredClone(model);
      next.order.splice(5, 0, structuredClone(next.order[5]));
      await setModel(next);
      await frames();
      assert.equal(await page.locator('#order-list .order-row').count(), 21);
      assert.equal(await page.textContent('#order-list .order-row[data-position="5"] .oc[data-track="3"]'), 'theme_a');
    });

    await t.test('the transport keys, and the grid following the row heard', async () => {
      await reset({ position: 3, row: 0, col: first(BASS) });
      await page.keyboard.press('Space'); // played by the studio, from the start
      await page.waitForFunction(() => window.studio.store.get().playing && window.studio.store.get().position !== null, null, { timeout: 30000 });
      // Following: the grid shows the position and row heard, which comes from the worklet.
      await page.waitForFunction(() => {
        const p = window.studio.store.get().position;
        const v = window.studio.songView;
        const bar = document.querySelector('#pattern-grid .ov-play');
        if (!p || bar.hidden) return false;
        const row = Number(/translate\([^,]+, ([\d.]+)px\)/.exec(bar.style.transform)[1]) / 20;
        return v.s.position === p.order && Math.abs(row - p.row) <= 1;
      }, null, { timeout: 30000 });
      await page.mouse.move(600, 600); // no button left hovered in the picture
      await page.waitForFunction(() => window.studio.store.get().position?.row >= 6, null, { timeout: 30000 });
      await frames();
      await page.screenshot({ path: screenshotPath('studio-song-view.png') });
      await page.keyboard.press('Control+f'); // not following: the view stays where it is put
      const shown = (await viewState()).position;
      await page.keyboard.press('Control+ArrowDown');
      await frames();
      await frames();
      assert.equal((await viewState()).position, shown + 1);
      await page.keyboard.press('Control+f');
      await page.waitForFunction(() => window.studio.songView.s.position === window.studio.store.get().position?.order);

      // Editing elsewhere while it plays: position 2, rows 4..11 of the pad selected, the
      // cursor on a control cell.
      await page.keyboard.press('Control+f');
      await page.evaluate((pad) => {
        const v = window.studio.songView;
        v.selectPosition(2);
        v.moveTo(4, pad);
        v.moveTo(11, pad + 3, 0, true);
      }, first(PAD));
      await frames();
      await page.screenshot({ path: screenshotPath('studio-song-view-edit.png') });
      await taken();
      await page.keyboard.press('Shift+Space');
      await page.keyboard.press('F7');
      await page.keyboard.press('Escape');
      assert.deepEqual(await taken(), [
        { type: 'play', from: { position: 2, row: 11 }, loop: false, fresh: false },
        { type: 'play', from: { position: 2, row: 4 }, loop: true, fresh: false, to: { position: 2, row: 11 } },
        { type: 'stop' },
      ]);
      await page.waitForFunction(() => !window.studio.store.get().playing, null, { timeout: 30000 });

      await page.keyboard.press('?');
      await page.waitForSelector('#help:not([hidden])');
      await page.screenshot({ path: screenshotPath('studio-keys.png') });
      await page.keyboard.press('Escape');
      await page.waitForSelector('#help', { state: 'hidden' });
    });

    await t.test('the columns line up: header and cells, the order list over the grid, in both bases', async () => {
      await reset({ position: 3, row: 0, col: first(16) }); // the master, last: scrolled right
      for (const hex of [true, false]) {
        await page.evaluate((h) => window.studio.songView.set({ hex: h }), hex);
        await frames();
        const problems = await page.evaluate(() => {
          const out = [];
          const near = (a, b) => Math.abs(a - b) < 0.5;
          const rows = [...document.querySelectorAll('#pattern-grid .grid-row:not([hidden])')];
          for (const box of document.querySelectorAll('#pattern-grid .gh-track')) {
            const track = box.dataset.track;
            const order = document.querySelectorAll('#order-list .oh-track')[track];
            const a = box.getBoundingClientRect();
            const b = order.getBoundingClientRect();
            if (!near(a.x, b.x) || !near(a.width, b.width)) out.push(`track ${track}: grid ${a.x}+${a.width}, order ${b.x}+${b.width}`);
          }
          const labels = [...document.querySelectorAll('#pattern-grid .gh-col')];
          labels.forEach((label, i) => {
            const l = label.getBoundingClientRect();
            for (const row of rows) {
              const c = row.children[i];
              const r = c.getBoundingClientRect();
              if (!near(l.x, r.x) || !near(l.width, r.width)) out.push(`column ${i} row ${row.dataset.row}: ${r.x}+${r.width} under ${l.x}+${l.width}`);
              if (c.scrollWidth > c.clientWidth + 0.5) out.push(`column ${i} row ${row.dataset.row} overflows: ${c.textContent}`);
            }
          });
          return out.slice(0, 5);
        });
        assert.deepEqual(problems, [], hex ? 'hexadecimal' : 'decimal');
        const [grid, order] = await page.evaluate(() => [document.getElementById('grid-scroll').scrollLeft, document.getElementById('order-scroll').scrollLeft]);
        assert.ok(grid > 0 && Math.abs(grid - order) <= 1, `scrolled together: grid ${grid}, order ${order}`);
      }
      assert.deepEqual(page.problems, []);
    });
  } finally {
    await browser.close();
    const exit = await studio.stop();
    assert.deepEqual(exit, { code: 0, signal: null }, studio.stderr());
  }
});
