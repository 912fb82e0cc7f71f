// A small form beside a control to give its parameter an automation lane, or take it away: the
// lane's key (one of the track's control columns, or another 0..127) and the values the lane's 0
// and 255 stand for, typed in the song's units and snapped to the grid. Enter sets, Escape
// closes.
import { el } from './region.js';
import { exactText, parseTyped, rawSpan } from '../instrument/units.js';

const RAW_LIMIT = 65535; // the slot's ends are 16-bit raw fields
let open = null;

export function closeAutomationEditor(focus = true) {
  if (!open) return;
  const { box, cell } = open;
  open = null;
  box.remove();
  if (focus) cell.focus({ preventScroll: true });
}

export function openAutomationEditor(view, cell, module, param) {
  closeAutomationEditor(false);
  const m = view.modules()[module];
  const p = view.kindOf(m).params[param];
  const slot = m.params[param];
  const t = view.model.tracks[view.track()];
  const box = el('div', 'auto-editor');
  box.id = 'automation-editor';
  box.append(el('div', 'ae-title', `Automation of ${m.name}.${p.name}`));

  // The key: the track's keyed control columns first.
  const keyRow = el('label', 'ae-row');
  keyRow.append(el('span', '', 'lane'));
  const keySelect = el('select', 'ae-key');
  const keys = [];
  t.controlKeys.forEach((key, k) => {
    if (key === null || keys.includes(key)) return;
    keys.push(key);
    const o = el('option', '', `k${key} · control column ${k + 1}`);
    o.value = String(key);
    keySelect.append(o);
  });
  const other = el('option', '', 'another key…');
  other.value = 'other';
  keySelect.append(other);
  const keyInput = el('input', 'ae-key-number');
  keyInput.type = 'number';
  keyInput.min = '0';
  keyInput.max = '127';
  keyRow.append(keySelect, keyInput);
  const current = slot.key >= 0 ? slot.key : (keys[0] ?? 0);
  keySelect.value = keys.includes(current) ? String(current) : 'other';
  keyInput.value = String(current);
  const showKey = () => (keyInput.hidden = keySelect.value !== 'other');
  keySelect.addEventListener('change', showKey);
  showKey();

  const end = (label, raw) => {
    const row = el('label', 'ae-row');
    const input = el('input', 'ae-value');
    input.value = exactText(p, Math.min(raw, rawSpan(p)));
    input.spellcheck = false;
    const preview = el('span', 'ae-preview');
    row.append(el('span', '', label), input, preview);
    box.append(row);
    const read = () => {
      const r = parseTyped(p, input.value);
      if (!r.error && r.raw > RAW_LIMIT) r.error = `the lane's ends are raw 0..${RAW_LIMIT}`;
      preview.textContent = r.error ? r.error : r.rounded ? `→ ${r.stored}` : '';
      preview.classList.toggle('bad', !!r.error);
      return r;
    };
    input.addEventListener('input', read);
    return { input, read };
  };
  box.append(keyRow);
  const automated = slot.key >= 0;
  const low = end('at 0', automated ? slot.low : 0);
  const high = end('at 255', automated ? slot.high : rawSpan(p));

  const note = el('div', 'ae-note');
  const buttons = el('div', 'ae-buttons');
  const set = el('button', '', 'Set');
  set.type = 'button';
  const remove = el('button', '', 'Remove');
  remove.type = 'button';
  remove.disabled = !automated;
  const cancel = el('button', '', 'Cancel');
  cancel.type = 'button';
  buttons.append(set, remove, cancel);
  box.append(note, buttons);

  function submit() {
    const key = keySelect.value === 'other' ? Number(keyInput.value) : Number(keySelect.value);
    if (!Number.isInteger(key) || key < 0 || key > 127) return (note.textContent = 'a lane key is 0..127');
    const a = low.read();
    const b = high.read();
    if (a.error || b.error) return (note.textContent = 'fix the values first');
    closeAutomationEditor();
    view.setAutomation(module, param, key, a.raw, b.raw);
  }
  set.addEventListener('click', submit);
  remove.addEventListener('click', () => {
    closeAutomationEditor();
    view.removeAutomation(module, param);
  });
  cancel.addEventListener('click', () => closeAutomationEditor());
  box.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'Enter' && e.target.tagName !== 'BUTTON') {
      e.preventDefault();
      submit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closeAutomationEditor();
    }
  });
  box.addEventListener('focusout', () =>
    setTimeout(() => {
      if (open?.box === box && !box.contains(document.activeElement)) closeAutomationEditor(false);
    }, 0),
  );

  document.body.append(box);
  const r = cell.getBoundingClientRect();
  box.style.left = `${Math.round(Math.max(6, Math.min(r.left, window.innerWidth - box.offsetWidth - 6)))}px`;
  box.style.top = `${Math.round(Math.min(r.bottom + 4, window.innerHeight - box.offsetHeight - 6))}px`;
  open = { box, cell };
  (automated ? low.input : keySelect).focus();
  low.read();
  high.read();
}
