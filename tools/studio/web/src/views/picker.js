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

// items: [{ label, detail?, value }]; accept(text): an item for typed text, or null. A wide
// picker shows each item's detail on a line of its own (a kind and its meaning).
export function openPicker({ anchor, title, items, text = '', accept = () => null, onPick, wide = false }) {
  closePicker();
  const box = el('div', wide ? 'picker wide' : 'picker');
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
    const lq = q.toLowerCase();
    // What the text names exactly first, then what starts with it, then the rest that holds it.
    const rank = (i) => (i.label.toLowerCase() === lq ? 0 : i.label.toLowerCase().startsWith(lq) ? 1 : 2);
    shown = items.filter((i) => !q || i.label.toLowerCase().includes(lq) || String(i.value) === q);
    if (q) shown = shown.map((i, n) => [rank(i), n, i]).sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((x) => x[2]);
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
  const width = wide ? 420 : 240;
  box.style.left = `${Math.max(4, Math.min(r.left, window.innerWidth - width))}px`;
  box.style.top = `${Math.min(r.bottom + 2, window.innerHeight - (wide ? 380 : 260))}px`;
  open = { box, restore: document.activeElement instanceof HTMLElement ? document.activeElement : null };
  document.body.append(box);
  render();
  input.focus();
  input.select();
}
