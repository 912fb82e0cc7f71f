// One parameter's control, drawn from its row of the kinds (no page code per kind): a knob for a
// range of values, a list for value names, a switch for 0..1. It shows the name, the value in the
// song's units, the exact value the song's text holds (on the stream's grid), the range and, for
// an automatable parameter, its automation. A knob moves in raw steps: a drag sends live values
// (at most one each 30 ms) and the last one on release; keys step it; a double-click or Enter
// types a value (in the song's units, snapped to the grid, showing what will be stored);
// Backspace or a double-click on the name resets it. A parameter whose change rebuilds its
// module says so.
import { el } from './region.js';
import { controlKind, displayText, exactText, rangeText, endText, knobPosition, knobRaw, parseTyped, rawSpan } from '../instrument/units.js';
import { throttled } from '../instrument/throttle.js';

const SVG = 'http://www.w3.org/2000/svg';
// Pixels of mouse travel for the knob's whole travel (ten times as many with Shift).
export const DRAG_PX = 240;
export const FINE = 10;
// A run of key steps is written once the keys rest this long.
const KEY_COMMIT_MS = 350;
const SWEEP = 270; // degrees of the knob's travel

function polar(r, deg) {
  const a = ((deg - 90) * Math.PI) / 180;
  return [24 + r * Math.cos(a), 24 + r * Math.sin(a)];
}

// An arc of the dial from one fraction of the travel to another.
function arc(r, from, to) {
  const a = -SWEEP / 2 + Math.min(from, to) * SWEEP;
  const b = -SWEEP / 2 + Math.max(from, to) * SWEEP;
  if (b - a < 0.01) return '';
  const [x1, y1] = polar(r, a);
  const [x2, y2] = polar(r, b);
  return `M${x1.toFixed(2)},${y1.toFixed(2)} A${r},${r} 0 ${b - a > 180 ? 1 : 0} 1 ${x2.toFixed(2)},${y2.toFixed(2)}`;
}

function svg(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

// ctx: { view, module, param, p, hover } — hover(cell, p) shows the parameter's card.
export function paramControl(ctx) {
  const { view, module, param, p } = ctx;
  const kind = controlKind(p);
  const cell = el('div', `ctl ${kind}`);
  cell.dataset.param = param;
  cell.dataset.name = p.name;
  cell.dataset.range = rangeText(p);
  const name = el('div', 'ctl-name');
  // A long name breaks after its underscores, over two lines.
  const label = el('span');
  p.name.split(/(?<=_)/).forEach((part, i) => {
    if (i) label.append(document.createElement('wbr'));
    label.append(part);
  });
  name.append(label);
  if (p.onChange === 'rebuild') {
    const mark = el('i', 'rebuild', '↻');
    mark.setAttribute('aria-label', 'changing it rebuilds the module');
    name.append(mark);
  }
  name.title = 'Double-click: back to the default';
  name.addEventListener('dblclick', () => reset());
  cell.append(name);

  let dragRaw = null; // the value under the mouse or keys, before the studio has it
  const raw = () => dragRaw ?? view.paramRaw(module, param);
  const value = el('div', 'ctl-value');
  const exact = el('div', 'ctl-exact');
  let body;
  let dial = null;

  if (kind === 'choice') {
    body = el('select', 'ctl-select');
    body.setAttribute('aria-label', p.name);
    p.values.forEach((v, i) => {
      const o = el('option', '', v);
      o.value = String(i);
      body.append(o);
    });
    body.addEventListener('change', () => view.setParam(module, param, Number(body.value), false));
    cell.append(body, el('div', 'ctl-ends'), exact);
  } else if (kind === 'toggle') {
    body = el('button', 'switch');
    body.type = 'button';
    body.tabIndex = -1;
    body.setAttribute('role', 'switch');
    body.append(el('span', 'knob-dot'));
    body.addEventListener('click', () => commit(raw() ? 0 : 1));
    cell.tabIndex = 0;
    cell.append(body, value, exact);
  } else {
    cell.tabIndex = 0;
    cell.setAttribute('role', 'slider');
    cell.setAttribute('aria-label', p.name);
    cell.setAttribute('aria-valuemin', '0');
    cell.setAttribute('aria-valuemax', String(rawSpan(p)));
    dial = svg('svg', { class: 'dial', viewBox: '0 0 48 48', width: 46, height: 46 });
    const track = svg('path', { class: 'dial-track', d: arc(18, 0, 1) });
    const fill = svg('path', { class: 'dial-fill' });
    const pointer = svg('line', { class: 'dial-pointer' });
    dial.append(track, fill, pointer);
    dial.fill = fill;
    dial.pointer = pointer;
    const ends = el('div', 'ctl-ends');
    ends.append(el('span', '', endText(p, 0)), el('span', '', endText(p, rawSpan(p))));
    cell.append(dial, ends, value, exact);
    dragOn(dial);
    dial.addEventListener('dblclick', () => typeValue());
    value.addEventListener('dblclick', () => typeValue());
  }

  let auto = null;
  if (p.automatable) {
    auto = el('button', 'ctl-auto');
    auto.type = 'button';
    auto.tabIndex = -1;
    auto.addEventListener('click', () => view.ui.editAutomation?.(cell, module, param));
    cell.append(auto);
  }

  // The knob's fill starts at zero where the range holds it (a bipolar knob), else at its start.
  const zero = p.min < 0 && p.max > 0 ? knobPosition(p, -p.min) : 0;

  function update() {
    const r = raw();
    const slot = view.modules()[module]?.params[param];
    value.textContent = displayText(p, r);
    const stored = exactText(p, r);
    exact.textContent = stored === value.textContent ? '' : stored;
    exact.title = `stored in the song as ${stored} (raw ${r})`;
    if (kind === 'choice') {
      if (body.value !== String(r)) body.value = String(r);
      exact.textContent = r >= 0 && r < p.values.length ? '' : `raw ${r}`;
    } else if (kind === 'toggle') {
      body.setAttribute('aria-checked', r ? 'true' : 'false');
      exact.textContent = r === 0 || r === 1 ? '' : `raw ${r}`;
    } else {
      const at = knobPosition(p, r);
      dial.fill.setAttribute('d', arc(18, zero, at));
      const [x1, y1] = polar(8, -SWEEP / 2 + at * SWEEP);
      const [x2, y2] = polar(17, -SWEEP / 2 + at * SWEEP);
      Object.entries({ x1, y1, x2, y2 }).forEach(([k, v]) => dial.pointer.setAttribute(k, v.toFixed(2)));
      cell.setAttribute('aria-valuenow', String(r));
      cell.setAttribute('aria-valuetext', value.textContent);
    }
    cell.classList.toggle('changed', dragRaw !== null);
    if (auto) {
      const on = slot && slot.key >= 0;
      const lane = on ? view.laneOf(module, param) : null;
      auto.classList.toggle('on', !!on);
      auto.classList.toggle('orphan', !!on && !lane);
      auto.textContent = on ? `k${slot.key} · ${endText(p, slot.low)}..${endText(p, slot.high)}` : '+ automate';
      auto.title = on
        ? lane
          ? `follows lane k${slot.key} (control column ${lane.k + 1}): 0 is ${exactText(p, slot.low)}, 255 is ${exactText(p, slot.high)}; click or K to change`
          : `key ${slot.key}: no control column of the track carries it, so nothing moves it; click or K to change`
        : 'Give it an automation lane (K)';
      cell.classList.toggle('automated', !!on);
    }
  }

  // ---- changes ----

  function commit(r) {
    dragRaw = null;
    view.setParam(module, param, r, false);
    update();
  }

  function reset() {
    dragRaw = null;
    view.resetParam(module, param);
    update();
  }

  // A drag: the live values go at most every 30 ms, the last one on release. While the song
  // plays with record on, the moves of a parameter on a lane become that lane's points instead.
  function dragOn(target) {
    target.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      cell.focus({ preventScroll: true });
      target.setPointerCapture(e.pointerId);
      const first = raw();
      const recording = view.recording(module, param);
      const live = throttled((r) => view.setParam(module, param, r, true));
      let base = { y: e.clientY, at: knobPosition(p, first), fine: e.shiftKey };
      let sent = false;
      const move = (ev) => {
        if (ev.shiftKey !== base.fine) base = { y: ev.clientY, at: knobPosition(p, raw()), fine: ev.shiftKey };
        const r = knobRaw(p, base.at + (base.y - ev.clientY) / (DRAG_PX * (base.fine ? FINE : 1)));
        if (r === raw()) return;
        dragRaw = r;
        update();
        if (recording) view.record(module, param, r);
        else {
          live.push(r);
          sent = true;
        }
      };
      const up = () => {
        target.removeEventListener('pointermove', move);
        target.removeEventListener('pointerup', up);
        target.removeEventListener('pointercancel', up);
        live.cancel();
        const r = raw();
        if (recording) {
          view.flushRecorded();
          dragRaw = null;
          update();
        } else if (sent || r !== first) commit(r);
        else dragRaw = null;
      };
      target.addEventListener('pointermove', move);
      target.addEventListener('pointerup', up);
      target.addEventListener('pointercancel', up);
    });
  }

  // Key steps: heard at once (live), written when the keys rest.
  let keyTimer = 0;
  let keyLive = null;
  function keyTo(r) {
    const span = rawSpan(p);
    r = Math.max(0, Math.min(span, r));
    if (r === raw()) return;
    dragRaw = r;
    update();
    if (view.recording(module, param)) {
      view.record(module, param, r);
      clearTimeout(keyTimer);
      keyTimer = setTimeout(() => {
        view.flushRecorded();
        dragRaw = null;
        update();
      }, KEY_COMMIT_MS);
      return;
    }
    if (!keyLive) keyLive = throttled((v) => view.setParam(module, param, v, true));
    keyLive.push(r);
    clearTimeout(keyTimer);
    keyTimer = setTimeout(() => {
      keyLive.cancel();
      keyLive = null;
      commit(raw());
    }, KEY_COMMIT_MS);
  }

  // ---- typing a value ----

  function typeValue() {
    if (kind === 'choice') return body.focus();
    if (cell.querySelector('.ctl-typing')) return;
    const box = el('div', 'ctl-typing');
    const input = el('input', 'ctl-input');
    input.value = exactText(p, raw());
    input.spellcheck = false;
    input.setAttribute('aria-label', `${p.name} value`);
    const preview = el('div', 'ctl-preview');
    box.append(input, preview);
    cell.append(box);
    let parsed = null;
    const show = () => {
      parsed = parseTyped(p, input.value);
      preview.classList.toggle('bad', !!parsed.error);
      preview.textContent = parsed.error ? parsed.error : `→ ${parsed.stored}${parsed.rounded ? ' (nearest step)' : ''}`;
    };
    const close = (focus = true) => {
      box.remove();
      if (focus) cell.focus({ preventScroll: true });
    };
    input.addEventListener('input', show);
    input.addEventListener('keydown', (e) => {
      e.stopPropagation();
      if (e.key === 'Enter') {
        e.preventDefault();
        show();
        if (parsed.error) return;
        close();
        commit(parsed.raw);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        close();
      }
    });
    input.addEventListener('blur', () => setTimeout(() => box.isConnected && close(false), 0));
    show();
    input.focus();
    input.select();
  }

  // What the keys (keys.js) do on a focused control.
  cell.ctl = {
    step(d) {
      if (kind === 'toggle') return commit(d > 0 ? 1 : 0);
      keyTo(raw() + d);
    },
    // A tenth of the knob's travel.
    page(d) {
      if (kind !== 'knob') return this.step(d);
      keyTo(knobRaw(p, knobPosition(p, raw()) + d / 10));
    },
    end(top) {
      if (kind === 'toggle') return commit(top ? 1 : 0);
      keyTo(top ? rawSpan(p) : 0);
    },
    enter() {
      if (kind === 'toggle') return commit(raw() ? 0 : 1);
      typeValue();
    },
    reset,
    automation() {
      if (p.automatable) view.ui.editAutomation?.(cell, module, param);
      else view.say(`${p.name} cannot be automated`);
    },
  };

  cell.addEventListener('pointerenter', () => ctx.hover?.(cell, p));
  cell.addEventListener('focus', () => ctx.hover?.(cell, p, true));
  update();
  return { el: cell, update };
}
