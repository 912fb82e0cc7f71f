// The selected module's controls: its name, kind and meaning, what it feeds, a list per input to
// choose the module it reads (the keyboard's way to rewire), and a control per parameter of its
// kind (param_control.js). The controls are rebuilt only when the module or its links change; a
// new value updates them in place, so the focus and the mouse stay where they are.
import { el } from './region.js';
import { instrumentView } from '../instrument/instrument_view.js';
import { readersOf } from '../instrument/model.js';
import { rangeText, unitText } from '../instrument/units.js';
import { paramControl } from './param_control.js';
import { openAutomationEditor } from './automation_editor.js';

const UNCONNECTED = { zero: 'reads 0', one: 'reads 1', gate: "reads the voice's gate", none: 'not read' };
const HOVER_DELAY_MS = 350;

export function mountModuleControls(pane, app) {
  const view = instrumentView(app);
  const head = el('div', 'mc-head');
  const scroller = el('div', 'mc-scroll');
  pane.append(head, scroller);
  const card = hoverCard();
  let built = null;
  let controls = [];
  view.ui.editAutomation = (cell, module, param) => openAutomationEditor(view, cell, module, param);
  view.ui.focusControls = () => scroller.querySelector('.ctl[tabindex="0"], .ctl select')?.focus();

  // What the controls are built from: a state that leaves it alone updates values only.
  function shapeOf() {
    const track = view.track();
    const at = view.selected(track);
    const modules = view.modules(track);
    const m = modules[at];
    return JSON.stringify([track, at, m && [m.name, m.kind, m.inputs, m.reachable], modules.map((x) => x.name), view.kinds().length]);
  }

  // The store changes with every frame the song plays: only a new model, new kinds, a value sent
  // or a move of the song view's cursor can change what the controls show.
  let seen = [];
  function build() {
    const now = [view.model, view.kinds(), view.s, view.song.column()?.track];
    if (now.every((x, i) => x === seen[i])) return;
    seen = now;
    const shape = shapeOf();
    if (shape === built) return controls.forEach((c) => c.update());
    built = shape;
    card.hide();
    const track = view.track();
    const at = view.selected(track);
    const modules = view.modules(track);
    const m = modules[at];
    controls = [];
    head.replaceChildren();
    scroller.replaceChildren();
    if (!m) {
      head.append(el('p', 'placeholder', modules.length ? '' : 'No module selected.'));
      return;
    }
    const kind = view.kindOf(m);
    const title = el('div', 'mc-title');
    title.append(el('h3', '', m.name), el('span', 'mc-kind', kind.name));
    if (at === 0) title.append(el('span', 'badge', 'root'));
    if (!m.reachable) title.append(el('span', 'badge warn', 'not reached: never plays'));
    const meaning = el('div', 'mc-meaning', kind.meaning);
    const readers = readersOf(modules, at).map(({ module, input }) => `${modules[module].name}.${view.kindOf(modules[module]).inputs[input]?.name ?? input}`);
    const feeds = el('div', 'mc-feeds', readers.length ? `feeds ${readers.join(', ')}` : at === 0 ? 'plays the track' : 'feeds nothing');
    head.append(title, meaning, feeds);

    if (kind.inputs.length) {
      const inputs = el('div', 'mc-inputs');
      kind.inputs.forEach((input, j) => {
        const row = el('label', 'mc-input');
        row.title = input.meaning;
        row.append(el('span', 'mc-input-name', input.name));
        const select = el('select', 'mc-input-source');
        select.dataset.input = j;
        const none = el('option', '', `— (${UNCONNECTED[input.unconnected] ?? 'unconnected'})`);
        none.value = '-1';
        select.append(none);
        modules.forEach((other, i) => {
          if (i === 0) return;
          const o = el('option', '', `${other.name} · ${view.kindOf(other).name}`);
          o.value = String(i);
          select.append(o);
        });
        select.value = String(m.inputs[j] ?? -1);
        select.addEventListener('change', () => view.setInput(at, j, Number(select.value)));
        row.append(select);
        inputs.append(row);
      });
      scroller.append(inputs);
    }

    const grid = el('div', 'mc-params');
    kind.params.forEach((p, param) => {
      const c = paramControl({ view, module: at, param, p, hover: (cell, q, focused) => card.show(cell, q, focused) });
      controls.push(c);
      grid.append(c.el);
    });
    if (!kind.params.length) grid.append(el('p', 'placeholder', 'No parameters.'));
    scroller.append(grid);
  }

  app.store.subscribe(build);
  view.state.subscribe(build);
  view.song.state.subscribe(build);
  scroller.addEventListener('pointerleave', () => card.hide());
  scroller.addEventListener('scroll', () => card.hide(), { passive: true });
}

// The card a control shows while the mouse rests on it (or it has the focus): the parameter's
// meaning, its worked example, unit, range and step, and whether a change rebuilds the module.
function hoverCard() {
  const box = el('div', 'hover-card');
  box.hidden = true;
  document.body.append(box);
  let timer = 0;
  let shownFor = null;
  function fill(p) {
    box.replaceChildren();
    const title = el('div', 'hc-title');
    title.append(el('b', '', p.name));
    if (p.automatable) title.append(el('span', 'hc-tag', 'automatable'));
    if (p.onChange === 'rebuild') title.append(el('span', 'hc-tag warn', '↻ rebuilds the module'));
    box.append(title, el('div', 'hc-meaning', p.meaning));
    if (p.example) box.append(el('div', 'hc-example', p.example));
    const facts = p.values ? `values: ${p.values.map((v, i) => `${p.min + i} ${v}`).join(', ')}` : `${rangeText(p)} · step ${p.stepText}${unitText(p) ? ` · ${unitText(p)}` : ''}`;
    box.append(el('div', 'hc-facts', facts));
    if (p.onChange === 'rebuild') box.append(el('div', 'hc-note', 'A change builds the module afresh: its sound restarts (heard as the change lands).'));
    box.append(el('div', 'hc-keys', p.values ? 'Choose from the list; Backspace: default' : 'Drag or ↑ ↓ (Shift: finer), double-click or Enter: type, Backspace: default'));
  }
  // Beside the control (right, else left), so that the module's heading stays in view.
  function place(cell) {
    const r = cell.getBoundingClientRect();
    box.hidden = false;
    const w = box.offsetWidth;
    const h = box.offsetHeight;
    let x = r.right + 8;
    if (x + w > window.innerWidth - 6) x = Math.max(6, r.left - w - 8);
    const y = Math.max(6, Math.min(r.top, window.innerHeight - h - 6));
    box.style.left = `${Math.round(x)}px`;
    box.style.top = `${Math.round(y)}px`;
  }
  return {
    show(cell, p, now = false) {
      clearTimeout(timer);
      const go = () => {
        if (!cell.isConnected) return;
        if (shownFor !== p) fill(p);
        shownFor = p;
        place(cell);
      };
      if (now || !box.hidden) go();
      else timer = setTimeout(go, HOVER_DELAY_MS);
    },
    hide() {
      clearTimeout(timer);
      box.hidden = true;
    },
  };
}
