// A small list under an element to choose one of a few values, or to type one: the order list's
// pattern choice and its rows. Up and Down move, Enter takes, Escape or a click elsewhere closes;
// typing filters the list, and `accept` may turn the typed text into a value of its own.
import { el } from './region.js';

let open = null;

export function closePicker(restoreFocus = true) {
  if (!open) return;
  const { box, restore } = open;
  open = null;
  box.remove();
  if (restoreFocus && restore) restore.focus({ preventScroll: true });
}

// items: [{ label, detail?, value }]; accept(text): an item for typed text, or null.
export function openPicker({ anchor, title, items, text = '', accept = () => null, onPick }) {
  closePicker();
  const box = el('div', 'picker');
  box.id = 'picker';
  const heading = el('div', 'picker-title', title);
  const input = el('input', 'picker-input');
  input.value = text;
  input.spellcheck = false;
  input.setAttribute('aria-label', title);
  const list = el('ul', 'picker-list');
  box.append(heading, input, list);
  let shown = [];
  let at = 0;

  function render() {
    const q = input.value.trim();
    shown = items.filter((i) => !q || i.label.toLowerCase().includes(q.toLowerCase()) || String(i.value) === q);
    const extra = q && !items.some((i) => i.label === q) ? accept(q) : null;
    if (extra) shown.push(extra);
    at = Math.max(0, Math.min(at, shown.length - 1));
    list.replaceChildren(
      ...shown.map((item, i) => {
        const li = el('li', i === at ? 'on' : '', item.label);
        if (item.detail) li.append(el('span', 'detail', item.detail));
        li.addEventListener('mousedown', (e) => {
          e.preventDefault();
          pick(item);
        });
        return li;
      }),
    );
    list.children[at]?.scrollIntoView({ block: 'nearest' });
  }

  function pick(item) {
    closePicker();
    onPick(item.value);
  }

  input.addEventListener('input', () => {
    at = 0;
    render();
  });
  input.addEventListener('keydown', (e) => {
    e.stopPropagation();
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      at = Math.max(0, Math.min(shown.length - 1, at + (e.key === 'ArrowDown' ? 1 : -1)));
      render();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (shown[at]) pick(shown[at]);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      closePicker();
    }
  });
  input.addEventListener('blur', () => setTimeout(() => open && open.box === box && closePicker(false), 0));

  const r = anchor.getBoundingClientRect();
  box.style.left = `${Math.max(4, Math.min(r.left, window.innerWidth - 240))}px`;
  box.style.top = `${Math.min(r.bottom + 2, window.innerHeight - 260)}px`;
  open = { box, restore: document.activeElement instanceof HTMLElement ? document.activeElement : null };
  document.body.append(box);
  render();
  input.focus();
  input.select();
}
