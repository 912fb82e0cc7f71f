// The order list: a row per position, and under each track the pattern it plays there ("—":
// silent), its columns lined up with the pattern grid's below and scrolled with them. The
// selected position is the grid's; the selected track is the grid cursor's. Its actions (keys.js
// and the buttons) send intents; the list changes when the studio's next state arrives.
import { regionBody, el } from './region.js';
import { openPicker } from './picker.js';
import { songView } from '../song_view/song_view.js';
import { patternNames, trackPatterns } from '../song_view/model.js';
import { geometry, measureCh } from '../song_view/geometry.js';

const ROW = 20;
const NEW_NAME = /^[A-Za-z_][A-Za-z0-9_.]*$/;

// A calm hue per pattern name, so that repeats and sections show across the tracks (no reds,
// which read as errors).
const HUES = [205, 165, 260, 125, 290, 40, 185, 230, 145, 315];
function hue(name) {
  let h = 0;
  for (const c of name) h = (h * 31 + c.charCodeAt(0)) % 9973;
  return HUES[h % HUES.length];
}

export function mountOrderList(root, app) {
  const view = songView(app);
  const body = regionBody(root, 'Order', 'Alt+1');
  body.classList.add('order-body');
  const heading = root.querySelector('h2');

  const tools = el('span', 'order-tools');
  const action = (label, title, run) => {
    const b = el('button', 'mini', label);
    b.type = 'button';
    b.title = title;
    b.tabIndex = -1;
    b.addEventListener('click', () => {
      run();
      root.focus({ preventScroll: true });
    });
    tools.append(b);
    return b;
  };
  action('Insert', 'Insert a position playing the same patterns (Insert)', () => view.insertPosition());
  action('Clone', 'Clone the position: a new one after it with copies of its patterns (Ctrl+D)', () => view.clonePosition());
  action('Delete', 'Delete the position (Delete)', () => view.deletePosition());
  action('↑', 'Move the position up (Alt+↑)', () => view.movePosition(-1));
  action('↓', 'Move the position down (Alt+↓)', () => view.movePosition(1));
  action('Pattern…', "Choose the selected track's pattern here (Enter)", () => pickPattern());
  action('Rows…', 'Change the rows of the patterns at the position (R)', () => editRows());
  heading.insertBefore(tools, heading.lastChild);

  const scroller = el('div', 'order-scroll');
  scroller.id = 'order-scroll';
  const head = el('div', 'order-head');
  const list = el('div', 'order-rows');
  scroller.append(head, list);
  body.append(scroller);

  let geo = null;
  let built = null; // { order, layout, hex } the list was drawn for
  let rowEls = [];
  let frame = 0;
  let shown = { position: -1, track: -1, playing: -1 };

  function schedule() {
    if (!frame) frame = requestAnimationFrame(draw);
  }

  function cellBox(e, x, w) {
    e.style.left = `${x}px`;
    e.style.width = `${w}px`;
  }

  // What the list shows of the model: a new state that leaves it alone redraws nothing.
  const shownOf = (model) => (model ? JSON.stringify([model.form, model.order]) : '');

  function build() {
    const model = view.model;
    built = { order: shownOf(model), layout: view.layout, hex: view.s.hex };
    geo = geometry(view.layout, view.s.hex, measureCh(scroller));
    head.style.width = list.style.width = `${geo.width}px`;
    const corner = el('div', 'oh-corner', 'pos rows');
    corner.style.width = `${geo.left}px`;
    const names = (model?.tracks || []).map((t, track) => {
      const n = el('div', 'oh-track', t.name);
      n.title = t.name;
      cellBox(n, geo.tracks[track].x, geo.tracks[track].w);
      return n;
    });
    head.replaceChildren(corner, ...names);
    const combined = model?.form === 'combined';
    rowEls = (model?.order || []).map((entry, position) => {
      const row = el('div', position % 2 ? 'order-row alt' : 'order-row');
      row.dataset.position = position;
      row.style.top = `${position * ROW}px`;
      row.style.width = `${geo.width}px`;
      const num = el('span', position % 2 ? 'op alt' : 'op');
      num.style.top = `${position * ROW}px`;
      num.append(el('b', '', String(position).padStart(2, '0')), el('span', 'rows', String(entry.rows)));
      num.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        root.focus({ preventScroll: true });
        view.selectPosition(position);
      });
      num.addEventListener('dblclick', () => editRows());
      const cells = [];
      const tracks = combined ? [0] : model.tracks.map((t, i) => i);
      for (const track of tracks) {
        const name = entry.patterns[track];
        const cell = el('span', name === null || name === undefined ? 'oc silent' : 'oc', name ?? '—');
        if (name) {
          cell.style.setProperty('--hue', hue(name));
          cell.title = `${model.tracks[track].name}: ${name} (${trackPatterns(model, track)[name]?.rows ?? '?'} rows)`;
        }
        const g = geo.tracks[track];
        if (combined) cellBox(cell, g.x, geo.width - g.x);
        else cellBox(cell, g.x, g.w);
        cell.dataset.track = track;
        row.append(cell);
        cells.push(cell);
      }
      row.addEventListener('mousedown', (e) => {
        if (e.button !== 0) return;
        root.focus({ preventScroll: true });
        view.selectPosition(position);
        const t = e.target.closest('.oc');
        if (t && !combined) view.focusTrack(Number(t.dataset.track));
      });
      row.addEventListener('dblclick', (e) => {
        if (e.target.closest('.oc')) pickPattern();
      });
      return { el: row, num, cells };
    });
    // The positions stay at the left as the list scrolls sideways: one sticky column.
    const gutter = el('div', 'order-gutter');
    gutter.style.width = `${geo.left}px`;
    gutter.style.height = list.style.height = `${rowEls.length * ROW}px`;
    gutter.append(...rowEls.map((r) => r.num));
    list.replaceChildren(gutter, ...rowEls.map((r) => r.el));
    shown = { position: -1, track: -1, playing: -1 };
  }

  // The cells of a track's column (none in the combined form, which has one column).
  const columnCells = (track) => (view.model?.form === 'combined' || track < 0 ? [] : rowEls.map((r) => r.cells[track]).filter(Boolean));

  function mark(position, cls, on) {
    rowEls[position]?.el.classList.toggle(cls, on);
    rowEls[position]?.num.classList.toggle(cls, on);
  }

  function draw() {
    frame = 0;
    const s = view.s;
    if (!built || built.layout !== view.layout || built.hex !== s.hex || built.order !== shownOf(view.model)) build();
    const store = app.store.get();
    const playing = store.playing && store.position ? store.position.order : -1;
    const track = view.column()?.track ?? -1;
    const combined = view.model?.form === 'combined';
    if (s.position !== shown.position) {
      mark(shown.position, 'selected', false);
      mark(s.position, 'selected', true);
      const y = s.position * ROW;
      const viewH = scroller.clientHeight - ROW;
      if (y < scroller.scrollTop) scroller.scrollTop = y;
      else if (y + ROW > scroller.scrollTop + viewH) scroller.scrollTop = y + ROW - viewH;
    }
    if (track !== shown.track) {
      for (const c of columnCells(shown.track)) c.classList.remove('on');
      for (const c of columnCells(track)) c.classList.add('on');
    }
    if (track !== shown.track || s.position !== shown.position) {
      const at = combined ? rowEls[s.position]?.cells[0] : rowEls[s.position]?.cells[track];
      root.querySelector('.oc.cursor')?.classList.remove('cursor');
      at?.classList.add('cursor');
    }
    if (playing !== shown.playing) {
      mark(shown.playing, 'playing', false);
      mark(playing, 'playing', true);
    }
    shown = { position: s.position, track, playing };
  }

  // Choose the pattern the cursor's track plays at the position: one of its patterns, silence,
  // or a new (empty) pattern by a new name.
  function pickPattern() {
    const model = view.model;
    const c = view.column();
    if (!model || !c) return;
    const track = model.form === 'combined' ? 0 : c.track;
    const current = model.order[view.s.position]?.patterns[track] ?? null;
    const items = [{ label: '—', detail: 'silent', value: null }].concat(
      patternNames(model, track).map((name) => ({ label: name, detail: `${trackPatterns(model, track)[name]?.rows ?? '?'} rows`, value: name })),
    );
    const anchor = rowEls[view.s.position]?.cells.find((e) => model.form === 'combined' || Number(e.dataset.track) === track) || root;
    openPicker({
      anchor,
      title: model.form === 'combined' ? `Pattern at position ${view.s.position}` : `${model.tracks[track].name} at position ${view.s.position}`,
      items,
      text: '',
      accept: (text) => (model.form !== 'combined' && NEW_NAME.test(text) ? { label: text, detail: 'new pattern', value: text } : null),
      onPick: (pattern) => {
        if (pattern !== current) view.setOrderEntry(track, pattern);
      },
    });
  }

  function editRows() {
    const model = view.model;
    if (!model) return;
    const rows = view.rows;
    const anchor = rowEls[view.s.position]?.num || root;
    const common = [16, 32, 48, 64, 96, 128].map((n) => ({ label: String(n), detail: n === rows ? 'now' : 'rows', value: n }));
    openPicker({
      anchor,
      title: `Rows of the patterns at position ${view.s.position}`,
      items: common,
      text: String(rows),
      accept: (text) => (/^\d{1,3}$/.test(text) && Number(text) >= 1 && Number(text) <= 255 ? { label: text, detail: 'rows', value: Number(text) } : null),
      onPick: (n) => view.setRows(n),
    });
  }

  view.ui.pickPattern = pickPattern;
  view.ui.editRows = editRows;

  view.state.subscribe(schedule);
  let lastModel = null;
  let lastPlaying = -1;
  app.store.subscribe((s) => {
    const playing = s.playing && s.position ? s.position.order : -1;
    if (s.model !== lastModel || playing !== lastPlaying) {
      lastModel = s.model;
      lastPlaying = playing;
      schedule();
    }
  });
  scroller.addEventListener('scroll', () => view.scrolledX(scroller.scrollLeft, scroller));
  view.onScrollX((x, from) => {
    if (from !== scroller && scroller.scrollLeft !== x) scroller.scrollLeft = x;
  });
  schedule();
}
