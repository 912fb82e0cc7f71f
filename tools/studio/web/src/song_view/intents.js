// Every message the song view sends, through `app.intent(message)`. The views never edit the song
// model: the studio applies the edit to the song's text and its next `state` redraws them. Each
// edit message is one undo step.
//
// The grid (positions, rows and columns count from 0; a track's columns are its note columns,
// then its control columns):
//   set-cells      { position, cells: [[track, row, column, value], ...] }
//                  value: -1 empty; a note cell's note byte (1..96 C-0..B-7, 97 OFF, 127 CUT,
//                  others raw); a control cell's type * 256 + value. Cells of the pattern the
//                  track plays at `position` (every position that plays it changes with it).
//   insert-row     { position, track, row }  rows from `row` move down one, the last falls off
//   delete-row     { position, track, row }  rows below `row` move up one, an empty row comes in
//                                             at the end (the pattern keeps its length)
// The order list:
//   insert-position { position }  a new position at `position` playing the patterns the position
//                                 there plays now (the order list grows by one)
//   delete-position { position }
//   move-position   { from, to }  the position moves to index `to` (the others close up)
//   clone-position  { position }  a new position after it, playing copies of its patterns under
//                                 new names (so that editing one leaves the other)
//   set-order-entry { position, track, pattern }  the pattern the track plays there: a name of
//                                 the track's patterns; a new name: a new empty pattern as long
//                                 as the position; null: silent. In the combined form the
//                                 position's one pattern, with track 0.
//   set-rows        { position, rows }  every pattern played at the position gets `rows` rows
//                                 (1..255): cut at the end, or lengthened with empty rows
// Audition, sent with a note typed into the grid, at once (before the edit comes back):
//   note-on  { track, note, velocity, voice }  voice: the note column it was typed into
//   note-off { track, note }                   when the key is released
// The transport:
//   play {}  the song from its start, fresh (as `songtool render` plays it)
//   play { from: { position, row }, to?: { position, row }, loop, fresh }
//        to: the last row played (none: to the end of the order list and round); loop: back to
//        `from` after `to`; fresh: from the song's freshly loaded state, as a render
//   stop {}
// The song's history and file:
//   undo {}, redo {}, save {}
export const AUDITION_VELOCITY = 127;

export const setCells = (position, cells) => ({ type: 'set-cells', position, cells });
export const insertRow = (position, track, row) => ({ type: 'insert-row', position, track, row });
export const deleteRow = (position, track, row) => ({ type: 'delete-row', position, track, row });

export const insertPosition = (position) => ({ type: 'insert-position', position });
export const deletePosition = (position) => ({ type: 'delete-position', position });
export const movePosition = (from, to) => ({ type: 'move-position', from, to });
export const clonePosition = (position) => ({ type: 'clone-position', position });
export const setOrderEntry = (position, track, pattern) => ({ type: 'set-order-entry', position, track, pattern });
export const setRows = (position, rows) => ({ type: 'set-rows', position, rows });

export const noteOn = (track, note, voice) => ({ type: 'note-on', track, note, velocity: AUDITION_VELOCITY, voice });
export const noteOff = (track, note) => ({ type: 'note-off', track, note });

export const playSong = () => ({ type: 'play' });
export function play(from, { to = null, loop = false, fresh = false } = {}) {
  const m = { type: 'play', from, loop, fresh };
  if (to) m.to = to;
  return m;
}
export const stop = () => ({ type: 'stop' });
export const undo = () => ({ type: 'undo' });
export const redo = () => ({ type: 'redo' });
export const save = () => ({ type: 'save' });
