// The keys of the page (?): keys.js's table, by where each works, drawn from the table itself.
import { keyTable, keyLabel, ENTRY_HELP, DIGIT_HELP } from '../keys.js';
import { songView } from '../song_view/song_view.js';
import { el } from './region.js';

const TITLES = { global: 'Anywhere', grid: 'Pattern grid', order: 'Order list' };
const PIANO_LABELS = { Comma: ',', Period: '.', Semicolon: ';', Slash: '/' };

function keys(labels) {
  const span = el('span', 'keys');
  labels.forEach((l, i) => {
    if (i) span.append(' ');
    span.append(el('kbd', '', l));
  });
  return span;
}

function pianoLabel(code) {
  return PIANO_LABELS[code] || code.replace(/^Key|^Digit/, '');
}

export function mountHelpOverlay(app) {
  const view = songView(app);
  const box = el('div', 'help-overlay');
  box.id = 'help';
  box.hidden = true;
  const panel = el('div', 'help-panel');
  const title = el('h2', '', 'Keys');
  title.append(el('span', 'hint', 'Esc or ? closes'));
  const columns = el('div', 'help-columns');
  panel.append(title, columns);
  box.append(panel);
  box.addEventListener('mousedown', (e) => {
    if (e.target === box) toggle();
  });

  const groups = { global: [], grid: [], order: [] };
  for (const k of keyTable()) groups[k.context].push([k.keys.map(keyLabel), k.does]);
  groups.grid.splice(0, 0, ...ENTRY_HELP.map(([codes, does]) => [codes.map(pianoLabel), does]), [[DIGIT_HELP[0]], DIGIT_HELP[1]]);
  // The grid's keys are many: they take two columns.
  const half = Math.ceil(groups.grid.length / 2);
  const sections = [
    [TITLES.global, groups.global],
    [TITLES.grid, groups.grid.slice(0, half)],
    ['', groups.grid.slice(half)],
    [TITLES.order, groups.order],
  ];
  for (const [heading, rows] of sections) {
    const section = el('section');
    section.append(el('h3', '', heading || '\u00a0'));
    const dl = el('dl');
    for (const [labels, does] of rows) {
      const dt = el('dt');
      dt.append(keys(labels));
      dl.append(dt, el('dd', '', does));
    }
    section.append(dl);
    columns.append(section);
  }
  document.body.append(box);

  let restore = null;
  function toggle() {
    box.hidden = !box.hidden;
    if (!box.hidden) {
      restore = document.activeElement;
      box.tabIndex = -1;
      box.focus();
    } else if (restore instanceof HTMLElement) {
      restore.focus({ preventScroll: true });
    }
  }
  view.ui.toggleHelp = toggle;
  view.ui.helpOpen = () => !box.hidden;
}
