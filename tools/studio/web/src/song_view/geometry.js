// The grid's geometry in pixels, shared by the pattern grid and the order list so that their
// track columns line up under one horizontal scroll. Every column is as wide as its kind's cell
// (a note 3 characters, a control 5 in hexadecimal and 7 in decimal), whatever it shows, so
// nothing moves while the song plays.
import { controlDigits } from './cells.js';

export const ROW_HEIGHT = 20;
const GAP = 1; // characters between two columns of a track
const TRACK_PAD = 1; // characters inside each edge of a track
const TRACK_MIN = 8; // characters of a track's content at least: a pattern name fits
const LEFT = 8; // characters of the row number (and position) column

// The width of one character of the grid's font, measured in `parent`.
export function measureCh(parent) {
  const probe = document.createElement('span');
  probe.className = 'measure';
  probe.textContent = '0'.repeat(100);
  parent.append(probe);
  const ch = probe.getBoundingClientRect().width / 100;
  probe.remove();
  return ch || 8;
}

// { ch, left, width, tracks: [{ x, w }], columns: [{ x, w }] } for the flat columns of `layout`
// (model.js gridColumns).
export function geometry(layout, hex, ch) {
  const ctlWidth = controlDigits(hex).width;
  const left = LEFT * ch;
  let x = left;
  const columns = [];
  const tracks = layout.tracks.map((t) => {
    const start = x;
    let at = start + TRACK_PAD * ch;
    for (let i = 0; i < t.count; ++i) {
      const w = (layout.columns[t.first + i].kind === 'note' ? 3 : ctlWidth) * ch;
      columns.push({ x: at, w });
      at += w + GAP * ch;
    }
    const content = Math.max(TRACK_MIN * ch, at - GAP * ch - (start + TRACK_PAD * ch));
    x = start + content + 2 * TRACK_PAD * ch;
    return { x: start, w: x - start };
  });
  return { ch, left, width: x, tracks, columns };
}

// The flat column under x (content coordinates), the nearest one between columns, -1 left of
// the first.
export function columnAt(geo, x) {
  if (x < geo.left) return -1;
  let best = 0;
  for (let i = 0; i < geo.columns.length; ++i) {
    if (geo.columns[i].x <= x) best = i;
    else break;
  }
  return best;
}
