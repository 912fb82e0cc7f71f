// The selected track's instrument as a graph: a box per module (its name and kind, a row per
// input of its kind) and a wire per link, from a module's output on the right of its box to the
// input it feeds on the left of the reader's box, laid out in layers (instrument/graph_layout.js).
// Modules the root never reaches are drawn faint and dashed. A click selects a module (the
// controls show it), a double-click renames it; a drag from an output to an input wires them, a
// drag of a wire's end off its input disconnects it (onto another input: moves it there).
import { el } from './region.js';
import { instrumentView } from '../instrument/instrument_view.js';
import { layoutGraph, graphKey, wirePath, NODE_HEAD } from '../instrument/graph_layout.js';
import { trackModules } from '../instrument/model.js';

const SVG = 'http://www.w3.org/2000/svg';
// Expanded, the drawing stays readable and scrolls; beside the song view it is an overview that
// always fits.
const MIN_SCALE = 0.7;
const MIN_SCALE_OVERVIEW = 0.25;
const PORT_HIT = 8; // half the height of an input's target

function svg(tag, attrs = {}, text) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

// Text cut to fit a width at about 6.6 px a character.
const fit = (text, px) => (text.length * 6.6 > px ? text.slice(0, Math.max(1, Math.floor(px / 6.6) - 1)) + '…' : text);

export function mountInstrumentGraph(pane, app) {
  const view = instrumentView(app);
  const scroller = el('div', 'graph-scroll');
  const empty = el('p', 'placeholder graph-empty');
  const canvas = svg('svg', { class: 'graph' });
  scroller.append(canvas, empty);
  pane.append(scroller);

  let drawn = null; // { track, key, kindsRef }
  let layout = null;
  let scale = 1;
  let nodeEls = [];
  let drag = null; // a wire being drawn: { from, path, detach: { module, input } | null }
  let shownSelection = -1;
  view.ui.nodeBoxes = () => layout?.nodes ?? null;

  let seen = [];
  function draw() {
    const track = view.track();
    const modules = view.modules(track);
    const kinds = view.kinds();
    // The store changes with every frame the song plays: only these change the drawing.
    const now = [view.model, kinds, track, view.s.selected];
    if (now.every((x, i) => x === seen[i])) return;
    seen = now;
    const key = graphKey(modules);
    if (drawn && drawn.track === track && drawn.key === key && drawn.kinds === kinds) {
      if (view.selected() !== shownSelection) select();
      return;
    }
    drawn = { track, key, kinds };
    canvas.replaceChildren();
    nodeEls = [];
    const name = view.model?.tracks?.[track]?.name;
    if (!modules.length || !kinds.length) {
      layout = null;
      canvas.style.display = 'none';
      empty.hidden = false;
      empty.textContent = !view.model ? (app.store.get().song ? 'Waiting for the studio’s song model…' : 'No song yet.') : !kinds.length ? 'Waiting for the kinds from the studio…' : `${name ?? 'This track'} has no instrument: add a module (A).`;
      return;
    }
    canvas.style.display = '';
    empty.hidden = true;
    layout = layoutGraph(modules, kinds);
    canvas.setAttribute('viewBox', `0 0 ${layout.width} ${layout.height}`);
    const wires = svg('g', { class: 'wires' });
    const boxes = svg('g', { class: 'nodes' });
    modules.forEach((m, i) =>
      m.inputs.forEach((source, input) => {
        if (source < 0 || source >= modules.length) return;
        const d = wirePath(layout.nodes[source].out, layout.nodes[i].inputs[input]);
        wires.append(svg('path', { class: 'wire', d, 'data-from': source, 'data-to': i, 'data-input': input }));
      }),
    );
    modules.forEach((m, i) => boxes.append(node(m, i)));
    canvas.append(wires, boxes);
    fitScale();
    select();
  }

  function node(m, i) {
    const box = layout.nodes[i];
    const kind = view.kindOf(m);
    const g = svg('g', { class: `node${m.reachable ? '' : ' unreached'}${i === 0 ? ' root' : ''}`, transform: `translate(${box.x},${box.y})`, 'data-module': i });
    const title = svg('title', {}, `${m.name}: ${kind.name}, ${kind.meaning}${m.reachable ? '' : '\nNot reached from the root: it never plays.'}`);
    g.append(title, svg('rect', { class: 'box', width: box.w, height: box.h, rx: 6 }));
    g.append(svg('rect', { class: 'head', width: box.w, height: NODE_HEAD - 4, rx: 6 }));
    g.append(svg('text', { class: 'name', x: 10, y: 16 }, fit(m.name, box.w - 20)));
    const tag = i === 0 ? ' · root' : m.reachable ? '' : ' · not reached';
    g.append(svg('text', { class: 'kind', x: 10, y: 30 }, fit(kind.name + tag, box.w - 20)));
    kind.inputs.forEach((input, j) => {
      const y = box.inputs[j].y - box.y;
      const port = svg('g', { class: `port in${m.inputs[j] >= 0 ? ' on' : ''}`, 'data-module': i, 'data-input': j });
      port.append(svg('title', {}, `${input.name}: ${input.meaning}`));
      port.append(svg('rect', { class: 'hit', x: -8, y: y - PORT_HIT, width: 96, height: PORT_HIT * 2 }));
      port.append(svg('circle', { cx: 0, cy: y, r: 4 }));
      port.append(svg('text', { x: 10, y: y + 4 }, fit(input.name, box.w - 20)));
      g.append(port);
    });
    if (i !== 0) {
      const out = svg('g', { class: 'port out', 'data-module': i });
      out.append(svg('title', {}, `${m.name}'s output: drag it to an input`));
      out.append(svg('rect', { class: 'hit', x: box.w - 10, y: NODE_HEAD / 2 - 10, width: 20, height: 20 }));
      out.append(svg('circle', { cx: box.w, cy: NODE_HEAD / 2, r: 4.5 }));
      g.append(out);
    }
    nodeEls[i] = g;
    return g;
  }

  // The drawing's scale: the whole graph when it fits readably, else scrolled.
  function fitScale() {
    if (!layout) return;
    const w = scroller.clientWidth - 4;
    const h = scroller.clientHeight - 4;
    const least = view.s.expanded ? MIN_SCALE : MIN_SCALE_OVERVIEW;
    scale = Math.max(least, Math.min(1, w / layout.width, h / layout.height));
    canvas.setAttribute('width', Math.round(layout.width * scale));
    canvas.setAttribute('height', Math.round(layout.height * scale));
  }

  function select() {
    const at = view.selected();
    shownSelection = at;
    nodeEls.forEach((g, i) => g.classList.toggle('selected', i === at));
    for (const w of canvas.querySelectorAll('.wire')) {
      w.classList.toggle('near', Number(w.dataset.from) === at || Number(w.dataset.to) === at);
    }
    const box = layout?.nodes[at];
    if (box) {
      // Keep the cursor's box in view when the drawing scrolls.
      const x = box.x * scale;
      const y = box.y * scale;
      if (x < scroller.scrollLeft || x + box.w * scale > scroller.scrollLeft + scroller.clientWidth) scroller.scrollLeft = x - 20;
      if (y < scroller.scrollTop || y + box.h * scale > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = y - 20;
    }
  }

  // ---- the mouse ----

  function point(e) {
    const p = canvas.createSVGPoint();
    p.x = e.clientX;
    p.y = e.clientY;
    return p.matrixTransform(canvas.getScreenCTM().inverse());
  }

  const portAt = (e) => document.elementFromPoint(e.clientX, e.clientY)?.closest?.('.port.in');

  canvas.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const target = e.target.closest('[data-module]');
    if (!target) return;
    const module = Number(target.dataset.module);
    pane.closest('.region').focus({ preventScroll: true });
    const modules = trackModules(view.model, view.track());
    if (target.classList.contains('out')) {
      startDrag(e, module, null);
    } else if (target.classList.contains('in') && modules[module].inputs[Number(target.dataset.input)] >= 0) {
      const input = Number(target.dataset.input);
      startDrag(e, modules[module].inputs[input], { module, input });
    } else {
      view.selectModule(module);
    }
  });

  function startDrag(e, from, detach) {
    e.preventDefault();
    canvas.setPointerCapture(e.pointerId);
    const path = svg('path', { class: 'wire dragging' });
    canvas.append(path);
    if (detach) canvas.querySelector(`.wire[data-to="${detach.module}"][data-input="${detach.input}"]`)?.classList.add('lifted');
    drag = { from, path, detach, over: null };
    moveDrag(e);
  }

  function moveDrag(e) {
    const p = point(e);
    const port = portAt(e);
    if (drag.over && drag.over !== port) drag.over.classList.remove('target');
    drag.over = port || null;
    if (port) port.classList.add('target');
    const to = port ? layout.nodes[Number(port.dataset.module)].inputs[Number(port.dataset.input)] : { x: p.x, y: p.y };
    drag.path.setAttribute('d', wirePath(layout.nodes[drag.from].out, to));
  }

  canvas.addEventListener('pointermove', (e) => drag && moveDrag(e));
  canvas.addEventListener('pointerup', (e) => {
    if (!drag) return;
    const { from, detach, path, over } = drag;
    drag = null;
    path.remove();
    over?.classList.remove('target');
    canvas.querySelector('.wire.lifted')?.classList.remove('lifted');
    const port = portAt(e);
    const to = port ? { module: Number(port.dataset.module), input: Number(port.dataset.input) } : null;
    if (detach && to && to.module === detach.module && to.input === detach.input) return;
    if (to) view.setInput(to.module, to.input, from);
    if (detach) view.setInput(detach.module, detach.input, -1);
  });
  canvas.addEventListener('pointercancel', () => {
    if (!drag) return;
    drag.path.remove();
    drag = null;
  });
  canvas.addEventListener('dblclick', (e) => {
    const target = e.target.closest('.node');
    if (target && !e.target.closest('.port')) view.ui.rename?.(Number(target.dataset.module));
  });

  new ResizeObserver(() => {
    fitScale();
  }).observe(scroller);
  app.store.subscribe(draw);
  view.state.subscribe(draw);
  view.song.state.subscribe(draw);
}
