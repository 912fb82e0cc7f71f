// Every message the instrument view sends, through `app.intent(message)`. As with the song view
// (song_view/intents.js), the view never edits the model: the studio edits the song's text and
// its next `state` redraws the view. Tracks, modules, parameters and inputs are indexes into the
// song model's tracks, a track's `modules` and a kind's `params` and `inputs`; each edit is one
// undo step, except the live parameter moves of a drag.
//
//   set-param         { track, module, param, raw, live }  raw 0 .. max - min, the stream's grid.
//                     live: true while a control is dragged (the playing engine takes the value,
//                     the text is not edited); false: written into the song's text, one undo step
//                     (the drag's release, a typed value, a key, a choice)
//   reset-param       { track, module, param }  the parameter back to its default (raw 0): its
//                     key leaves the text
//   set-automation    { track, module, param, key, low, high }  the parameter's lane key (0..127,
//                     a control column's key) and the raw fields (0..65535) lane values 0 and
//                     255 stand for
//   remove-automation { track, module, param }
//   add-module        { track, name, kind }  a module of the kind (its song-format name) at the
//                     end of the instrument, unconnected, every parameter at its default
//   delete-module     { track, module }  and every input link naming it (not the root, module 0)
//   rename-module     { track, module, name }  and every input link naming it
//   set-input         { track, module, input, source }  source: a module name of the same
//                     instrument, or "" to disconnect
// Audition (the piano keys while the instrument view has the focus), as the grid sends it, with
// voice -1: the track's next free voice.
import { AUDITION_VELOCITY } from '../song_view/intents.js';

export const setParam = (track, module, param, raw, live) => ({ type: 'set-param', track, module, param, raw, live });
export const resetParam = (track, module, param) => ({ type: 'reset-param', track, module, param });
export const setAutomation = (track, module, param, key, low, high) => ({ type: 'set-automation', track, module, param, key, low, high });
export const removeAutomation = (track, module, param) => ({ type: 'remove-automation', track, module, param });
export const addModule = (track, name, kind) => ({ type: 'add-module', track, name, kind });
export const deleteModule = (track, module) => ({ type: 'delete-module', track, module });
export const renameModule = (track, module, name) => ({ type: 'rename-module', track, module, name });
export const setInput = (track, module, input, source) => ({ type: 'set-input', track, module, input, source });

export const ANY_VOICE = -1;
export const auditionOn = (track, note) => ({ type: 'note-on', track, note, velocity: AUDITION_VELOCITY, voice: ANY_VOICE });
export const auditionOff = (track, note) => ({ type: 'note-off', track, note });
