// The pattern grid: the rows of the selected position across every track's columns (notes, then
// controls), with the cursor, the selection and the playing row. Only the rows in view exist in
// the page (rows scrolled away are reused), and a new state rewrites only the cells whose text
// changed; the cursor, selection and playing row are overlays that move without touching a cell.
// Keys are keys.js's; the mouse places the cursor and selects (drag, a track's name, a column's
// label, the row numbers).
import { regionBody, el } from './region.js';
import { songView } from '../song_view/song_view.js';
import { patternAt, positionRows } from '../song_view/model.js';
import { noteDisplay, controlDisplay, controlDigits, rowLabel, noteText, controlText } from '../song_view/cells.js';
import { geometry, measureCh, columnAt, ROW_HEIGHT } from '../song_view/geometry.js';

const OVERSCAN = 6; // rows drawn beyond each edge of the view
const HEAD_LINES = 2;

// Changes a text in place (no new text node, so nothing around it is laid out again).
function setText(e, text) {
  if (e.firstChild) e.firstChild.data = text;
  else e.textContent = text;
}

// Writes only what changed: any write, even of the same value, costs the browser a new layout
// or paint, and the grid draws on every row the song plays.
function write(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

function show(e, on) {
  if (e.hidden === on) e.hidden = !on;
}

function place(e, x, y, w, h) {
  const key = `${x},${y},${w},${h}`;
  if (e.placed === key) return;
  e.placed = key;
  e.style.transform = `translate(${x}px, ${y}px)`;
  e.style.width = `${w}px`;
  e.style.height = `${h}px`;
}

function button(label, title, onClick) {
  const b = el('button', 'mini', label);
  b.type = 'button';
  b.title = title;
  b.tabIndex = -1;
  b.addEventListener('click', onClick);
  return b;
}

export function mountPatternGrid(root, app) {
  const view = songView(app);
  const body = regionBody(root, 'Pattern', 'Alt+2');
  body.classList.add('grid-body');
  const heading = root.querySelector('h2');
  const where = el('span', 'where');
  heading.insertBefore(where, heading.lastChild);

  // The bar: entry settings and what the cursor is on.
  const bar = el('div', 'grid-bar');
  const octave = el('span', 'setting');
  const octaveValue = el('b');
  octave.append('Oct ', button('−', 'Octave down ([)', () => view.octave(-1)), octaveValue, button('+', 'Octave up (])', () => view.octave(1)));
  const step = el('span', 'setting');
  const stepValue = el('b');
  step.append('Step ', button('−', 'Edit step down ({)', () => view.step(-1)), stepValue, button('+', 'Edit step up (})', () => view.step(1)));
  const base = button('', 'Hexadecimal or decimal display (Ctrl+H)', () => view.toggleHex());
  base.classList.add('base');
  base.id = 'grid-base';
  const note = el('span', 'grid-note');
  note.id = 'grid-note';
  const info = el('span', 'grid-info');
  info.id = 'grid-info';
  bar.append(octave, step, base, note, info);

  const scroller = el('div', 'grid-scroll');
  scroller.id = 'grid-scroll';
  const head = el('div', 'grid-head');
  const rowsEl = el('div', 'grid-rows');
  scroller.append(head, rowsEl);
  body.append(bar, scroller);

  const overlays = {
    play: el('div', 'ov-play'),
    sel: el('div', 'ov-sel'),
    cursor: el('div', 'ov-cursor'),
    field: el('div', 'ov-field'),
  };
  const silentLayer = el('div', 'silent-layer');
  // The row numbers stay at the left as the grid scrolls sideways: one sticky column (a sticky
  // number per row would make the browser composite every row apart).
  const gutter = el('div', 'grid-gutter');
  const sepLayer = el('div', 'sep-layer');

  let geo = null;
  let geoKey = null; // what the geometry was made for
  let rowEls = new Map(); // row -> element
  let free = [];
  let shownPosition = -1;
  let shownRows = -1;
  let contentDirty = true;
  let frame = 0;
  let lastPlayRow = null;
  let lastPlaying = false;
  let shownSilent = null;
  let shownTrack = -1;

  function schedule() {
    if (!frame) frame = requestAnimationFrame(draw);
  }

  // ---- structure: rebuilt when the tracks or the display base change ----

  function rebuild() {
    const model = view.model;
    const hex = view.s.hex;
    geo = geometry(view.layout, hex, measureCh(scroller));
    geoKey = { layout: view.layout, hex };
    rowEls = new Map();
    free = [];
    rowsEl.replaceChildren(gutter, sepLayer, silentLayer, overlays.play, overlays.sel, overlays.cursor, overlays.field);
    gutter.replaceChildren();
    gutter.style.width = `${geo.left}px`;
    rowsEl.style.width = head.style.width = `${geo.width}px`;
    head.style.height = `${HEAD_LINES * ROW_HEIGHT}px`;

    const corner = el('div', 'gh-corner');
    corner.style.width = `${geo.left}px`;
    corner.append(el('span', 'gh-name', 'row'));
    const parts = [corner];
    sepLayer.replaceChildren();
    (model?.tracks || []).forEach((t, track) => {
      const g = geo.tracks[track];
      const box = el('div', 'gh-track');
      box.dataset.track = track;
      box.style.left = `${g.x}px`;
      box.style.width = `${g.w}px`;
      const name = el('div', 'gh-name', t.name);
      name.title = `${t.name}: select the whole track`;
      name.addEventListener('mousedown', (e) => {
        e.preventDefault();
        root.focus({ preventScroll: true });
        view.selectTrack(track);
      });
      box.append(name);
      const first = view.layout.tracks[track].first;
      for (let i = 0; i < view.layout.tracks[track].count; ++i) {
        const c = view.layout.columns[first + i];
        const label = c.kind === 'note' ? `n${c.index + 1}` : c.key === null || c.key === undefined ? 'ctl' : `k${c.key}`;
        const lab = el('span', `gh-col ${c.kind}`, label);
        lab.style.left = `${geo.columns[first + i].x - g.x}px`;
        lab.style.width = `${geo.columns[first + i].w}px`;
        lab.title =
          c.kind === 'note'
            ? `note column ${c.index + 1}: select it`
            : `control column ${c.index + 1}${c.key === null || c.key === undefined ? ' (no automation key)' : `: automation key ${c.key}`}: select it`;
        lab.addEventListener('mousedown', (e) => {
          e.preventDefault();
          root.focus({ preventScroll: true });
          view.selectColumn(first + i);
        });
        box.append(lab);
      }
      parts.push(box);
      const sep = el('div', 'sep');
      sep.style.left = `${g.x}px`;
      sepLayer.append(sep);
    });
    head.replaceChildren(...parts);
    shownRows = -1;
    shownSilent = null;
    shownTrack = -1;
    contentDirty = true;
  }

  function makeRow() {
    const row = el('div', 'grid-row');
    row.style.width = `${geo.width}px`;
    const rn = el('span', 'rn');
    const cells = view.layout.columns.map((c, i) => {
      const cell = el('span', `c ${c.kind}`);
      cell.style.left = `${geo.columns[i].x}px`;
      cell.style.width = `${geo.columns[i].w}px`;
      const entry = { el: cell, text: null };
      if (c.kind === 'control') {
        entry.t = el('span', 't');
        entry.v = el('span', 'v');
        cell.append(entry.t, entry.v);
      }
      row.append(cell);
      return entry;
    });
    return { el: row, rn, cells, row: -1 };
  }

  // Writes the row's cells, touching only what changed; `playing[t]`: track t has a pattern at
  // the position.
  function fillRow(r, row, playing) {
    const s = view.s;
    if (r.row !== row) {
      r.row = row;
      r.el.dataset.row = row;
      r.el.style.top = `${row * ROW_HEIGHT}px`;
      r.rn.style.top = `${row * ROW_HEIGHT}px`;
      setText(r.rn, rowLabel(row));
      const beat = view.beatRows();
      const accent = row % (beat * 4) === 0 ? ' bar' : row % beat === 0 ? ' beat' : '';
      r.el.className = `grid-row${accent}`;
      r.rn.className = `rn${accent}`;
    }
    view.layout.columns.forEach((c, i) => {
      const entry = r.cells[i];
      const silent = !playing[c.track];
      let text = '';
      let kind = 'silent';
      let parts = null;
      if (!silent && c.kind === 'note') {
        ({ text, kind } = noteDisplay(view.value(s.position, c.track, c.column, row)));
      } else if (!silent) {
        const v = view.value(s.position, c.track, c.column, row);
        const d = controlDisplay(v, s.hex);
        parts = d ? [d.type, d.value] : s.hex ? ['··', '··'] : ['···', '···'];
        text = parts.join(':');
        kind = !d ? 'empty' : v >> 8 === 0 ? 'zero' : 'set';
      } else if (c.kind === 'control') {
        parts = ['', ''];
      }
      const pending = !silent && view.isPending(s.position, c.track, c.column, row);
      const key = `${kind}|${text}|${pending}`;
      if (key !== entry.text) {
        entry.text = key;
        if (parts) {
          setText(entry.t, parts[0]);
          setText(entry.v, parts[1]);
        } else {
          setText(entry.el, text);
        }
        entry.el.className = `c ${c.kind} ${kind}${pending ? ' pending' : ''}`;
      }
    });
  }

  function visibleRange(rows) {
    const top = scroller.scrollTop;
    const height = scroller.clientHeight - HEAD_LINES * ROW_HEIGHT;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(rows - 1, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
    return [first, last];
  }

  function drawRows() {
    const rows = view.rows;
    const playing = (view.model?.tracks || []).map((t, track) => !!patternAt(view.model, view.s.position, track));
    if (rows !== shownRows) {
      rowsEl.style.height = gutter.style.height = `${rows * ROW_HEIGHT}px`;
      shownRows = rows;
    }
    const [first, last] = visibleRange(rows);
    // Rows scrolled away take the rows scrolled in, where they are: nothing leaves the page.
    const spare = [];
    for (const [row, r] of rowEls) {
      if (row < first || row > last) {
        rowEls.delete(row);
        spare.push(r);
      }
    }
    for (let row = first; row <= last; ++row) {
      let r = rowEls.get(row);
      const fresh = !r;
      if (fresh) {
        r = spare.pop() || free.pop();
        if (!r) {
          r = makeRow();
          rowsEl.insertBefore(r.el, sepLayer);
          gutter.append(r.rn);
        }
        show(r.el, true);
        show(r.rn, true);
        rowEls.set(row, r);
      }
      if (fresh || contentDirty) fillRow(r, row, playing);
    }
    for (const r of spare) {
      show(r.el, false);
      show(r.rn, false);
      r.row = -1;
      delete r.el.dataset.row;
      free.push(r);
    }
    contentDirty = false;
  }

  function drawOverlays() {
    const s = view.s;
    const model = view.model;
    const c = geo.columns[s.col];
    const { digits, valueAt } = controlDigits(s.hex);
    if (c && model) {
      show(overlays.cursor, true);
      place(overlays.cursor, c.x - 2, s.row * ROW_HEIGHT, c.w + 4, ROW_HEIGHT);
      const control = view.column().kind === 'control';
      show(overlays.field, control);
      if (control) {
        const at = s.field < digits ? s.field : valueAt + s.field - digits;
        place(overlays.field, c.x + at * geo.ch, s.row * ROW_HEIGHT + 2, geo.ch, ROW_HEIGHT - 4);
      }
    } else {
      show(overlays.cursor, false);
      show(overlays.field, false);
    }
    if (s.sel) {
      const r = view.rect();
      const a = geo.columns[r.left];
      const b = geo.columns[Math.min(r.right, geo.columns.length - 1)];
      const bottom = Math.min(r.bottom, view.rows - 1);
      show(overlays.sel, true);
      place(overlays.sel, a.x - 3, r.top * ROW_HEIGHT, b.x + b.w - a.x + 6, (bottom - r.top + 1) * ROW_HEIGHT);
    } else {
      show(overlays.sel, false);
    }
    const track = view.column()?.track ?? -1;
    if (track !== shownTrack) {
      head.querySelector('.gh-track.on')?.classList.remove('on');
      head.querySelector(`.gh-track[data-track="${track}"]`)?.classList.add('on');
      shownTrack = track;
    }
    const playing = view.playingRow();
    show(overlays.play, playing !== null && playing < view.rows);
    if (!overlays.play.hidden) place(overlays.play, 0, playing * ROW_HEIGHT, geo.width, ROW_HEIGHT);
    // Tracks silent at this position, hatched.
    const silentKey = (model?.tracks || []).map((t, track) => (patternAt(model, s.position, track) ? '' : track)).join(',');
    if (silentKey === shownSilent) return;
    shownSilent = silentKey;
    const silent = [];
    (model?.tracks || []).forEach((t, track) => {
      if (patternAt(model, s.position, track)) return;
      const g = geo.tracks[track];
      const d = el('div', 'silent');
      d.style.left = `${g.x}px`;
      d.style.width = `${g.w}px`;
      silent.push(d);
    });
    silentLayer.replaceChildren(...silent);
  }

  function drawBar() {
    const s = view.s;
    const model = view.model;
    write(octaveValue, String(s.octave));
    write(stepValue, String(s.step));
    write(base, s.hex ? 'Hex' : 'Dec');
    write(note, s.note);
    const c = view.column();
    if (!model || !c) {
      write(where, '');
      write(info, '');
      return;
    }
    write(where, `position ${s.position} · ${positionRows(model, s.position)} rows`);
    const t = model.tracks[c.track];
    const at = patternAt(model, s.position, c.track);
    const v = view.value(s.position, c.track, c.column, s.row);
    const cell = c.kind === 'note' ? noteText(v) : controlText(v, model.tables || []);
    const column = c.kind === 'note' ? `note ${c.index + 1}` : `control ${c.index + 1}`;
    write(info, `${t.name} ${at ? `(${at.name})` : '(silent)'} · ${column} · row ${s.row} · ${at ? cell : '—'}`);
  }

  // Keeps the cursor in view (unless the view follows the playing row).
  function revealCursor() {
    const s = view.s;
    const c = geo.columns[s.col];
    if (!c) return;
    const viewH = scroller.clientHeight - HEAD_LINES * ROW_HEIGHT;
    const y = s.row * ROW_HEIGHT;
    // A margin of rows around the cursor, but none while the mouse drags a selection: scrolling
    // then would move other rows under the pointer and the selection past where it points.
    const margin = drag ? 0 : 2 * ROW_HEIGHT;
    if (y - margin < scroller.scrollTop) scroller.scrollTop = Math.max(0, y - margin);
    else if (y + ROW_HEIGHT + margin > scroller.scrollTop + viewH) scroller.scrollTop = y + ROW_HEIGHT + margin - viewH;
    const left = scroller.scrollLeft + geo.left;
    const right = scroller.scrollLeft + scroller.clientWidth;
    if (c.x - geo.ch < left) scroller.scrollLeft = Math.max(0, c.x - geo.ch - geo.left);
    else if (c.x + c.w + geo.ch > right) scroller.scrollLeft = c.x + c.w + geo.ch - scroller.clientWidth;
  }

  // Keeps the playing row in the middle of the view while following.
  function followRow(row) {
    const viewH = scroller.clientHeight - HEAD_LINES * ROW_HEIGHT;
    scroller.scrollTop = Math.max(0, row * ROW_HEIGHT + ROW_HEIGHT / 2 - viewH / 2);
  }

  let revealWanted = false;
  let lastCursor = '';

  function draw() {
    frame = 0;
    const s = view.s;
    if (!geoKey || geoKey.layout !== view.layout || geoKey.hex !== s.hex) rebuild();
    if (s.position !== shownPosition) {
      shownPosition = s.position;
      contentDirty = true;
    }
    const store = app.store.get();
    const playRow = view.playingRow();
    const following = s.follow && store.playing && playRow !== null;
    if (following && playRow !== lastPlayRow) followRow(playRow);
    lastPlayRow = playRow;
    if (revealWanted && !following) revealCursor();
    revealWanted = false;
    drawRows();
    drawOverlays();
    drawBar();
  }

  // ---- what redraws ----

  let shownModel = null;
  let shownPending = -1;
  view.state.subscribe((s) => {
    const cursor = `${s.position}:${s.row}:${s.col}`;
    if (cursor !== lastCursor) {
      lastCursor = cursor;
      revealWanted = true;
    }
    if (s.pending !== shownPending) {
      shownPending = s.pending;
      contentDirty = true;
    }
    schedule();
  });
  app.store.subscribe((s) => {
    if (s.model !== shownModel) {
      shownModel = s.model;
      contentDirty = true;
      schedule();
    }
    const playRow = view.playingRow();
    if (playRow !== lastPlayRow || s.playing !== lastPlaying) {
      lastPlaying = s.playing;
      schedule();
    }
  });
  scroller.addEventListener('scroll', () => {
    view.scrolledX(scroller.scrollLeft, scroller);
    schedule();
  });
  view.onScrollX((x, from) => {
    if (from !== scroller && scroller.scrollLeft !== x) scroller.scrollLeft = x;
  });
  new ResizeObserver(schedule).observe(scroller);

  // ---- the mouse ----

  function cellAt(e) {
    const box = rowsEl.getBoundingClientRect();
    const x = e.clientX - box.left;
    const row = Math.max(0, Math.min(view.rows - 1, Math.floor((e.clientY - box.top) / ROW_HEIGHT)));
    const inNumbers = e.clientX - scroller.getBoundingClientRect().left < geo.left;
    const col = inNumbers ? -1 : columnAt(geo, x);
    let field = 0;
    if (col >= 0 && view.layout.columns[col].kind === 'control') {
      const { digits, valueAt } = controlDigits(view.s.hex);
      const ch = Math.floor((x - geo.columns[col].x) / geo.ch);
      field = ch < digits ? Math.max(0, ch) : Math.min(2 * digits - 1, digits + Math.max(0, ch - valueAt));
    }
    return { row, col, field };
  }

  let drag = null;
  rowsEl.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !view.model || !geo) return;
    e.preventDefault();
    root.focus({ preventScroll: true });
    const at = cellAt(e);
    if (at.col < 0) {
      const anchor = e.shiftKey && view.s.sel ? view.rect().top : at.row;
      view.selectRows(anchor, at.row);
      drag = { rows: true, anchor };
    } else if (e.shiftKey) {
      view.moveTo(at.row, at.col, at.field, true);
      drag = { rows: false };
    } else {
      view.moveTo(at.row, at.col, at.field);
      drag = { rows: false, start: at };
    }
  });
  window.addEventListener('mousemove', (e) => {
    if (!drag || !(e.buttons & 1)) return;
    const at = cellAt(e);
    if (drag.rows) view.selectRows(drag.anchor, at.row);
    else if (at.col >= 0 && (!drag.start || at.row !== drag.start.row || at.col !== drag.start.col)) {
      view.moveTo(at.row, at.col, 0, true);
      drag.start = null;
    }
  });
  window.addEventListener('mouseup', () => {
    drag = null;
  });

  // ---- the clipboard: the system's, when the browser hands it over ----

  const gridFocused = () => root.contains(document.activeElement);
  document.addEventListener('copy', (e) => {
    if (!gridFocused() || !view.clipText) return;
    e.clipboardData.setData('text/plain', view.clipText);
    e.preventDefault();
  });
  document.addEventListener('cut', (e) => {
    if (!gridFocused() || !view.clipText) return;
    e.clipboardData.setData('text/plain', view.clipText);
    e.preventDefault();
  });
  document.addEventListener('paste', (e) => {
    if (!gridFocused()) return;
    e.preventDefault();
    view.pasteFromSystem(e.clipboardData.getData('text/plain'));
  });

  schedule();
}
