// The keys of the page (?): keys.js's table, by where each works, drawn from the table itself.
import { keyTable, keyLabel, ENTRY_HELP, DIGIT_HELP } from '../keys.js';
import { songView } from '../song_view/song_view.js';
import { el } from './region.js';

const TITLES = { global: 'Anywhere', grid: 'Pattern grid', order: 'Order list', instrument: 'Instrument graph', control: 'A parameter’s control', lane: 'Automation lanes', mixer: 'Mixer' };
// Keys that work anywhere but belong to one view are listed with that view (marked "anywhere").
const LISTED_WITH = { F3: 'instrument', F9: 'lane', F4: 'mixer', 'Alt+R': 'mixer' };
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

  const groups = { global: [], grid: [], order: [], instrument: [], control: [], lane: [], mixer: [] };
  for (const k of keyTable()) {
    const owner = k.context === 'global' && LISTED_WITH[k.keys[0]];
    if (owner) groups[owner].unshift([k.keys.map(keyLabel), `${k.does} (anywhere)`]);
    else groups[k.context].push([k.keys.map(keyLabel), k.does]);
  }
  groups.grid.splice(0, 0, ...ENTRY_HELP.map(([codes, does]) => [codes.map(pianoLabel), does]), [[DIGIT_HELP[0]], DIGIT_HELP[1]]);
  groups.instrument.push([['Z…M', 'Q…P'], 'the piano keys play the track’s instrument (here, in its controls and lanes)']);
  // The grid's keys are many: they take two columns, the automation lanes' under the second.
  const half = Math.ceil(groups.grid.length / 2);
  const columnsOf = [
    [[TITLES.global, groups.global]],
    [[TITLES.grid, groups.grid.slice(0, half)]],
    [['', groups.grid.slice(half)], [TITLES.lane, groups.lane]],
    [[TITLES.order, groups.order], [TITLES.mixer, groups.mixer]],
    [[TITLES.instrument, groups.instrument], [TITLES.control, groups.control]],
  ];
  for (const sections of columnsOf) {
    const column = el('div', 'help-column');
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
      column.append(section);
    }
    columns.append(column);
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
