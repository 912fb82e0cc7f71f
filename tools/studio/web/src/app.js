// What the page's views ask for: each intent (a plain object shaped like the message it becomes,
// with a `type`) goes through the one table below to the studio. The table names, for each intent,
// the message type and the fields the message takes (anything else the view added is left out),
// what a field left null stands for in the message (`nulls`), and whether the page's audio must
// run first (browsers start audio only from a key or a click, which an intent such as a typed
// note is). Views never build messages themselves (the song view's intents: song_view/intents.js).
export const INTENTS = {
  // The grid.
  'set-cells': { message: 'set-cells', fields: ['position', 'cells'] },
  'insert-row': { message: 'insert-row', fields: ['position', 'track', 'row'] },
  'delete-row': { message: 'delete-row', fields: ['position', 'track', 'row'] },
  'set-rows': { message: 'set-rows', fields: ['position', 'track', 'rows'] },
  // The order list.
  'insert-position': { message: 'insert-position', fields: ['position'] },
  'delete-position': { message: 'delete-position', fields: ['position'] },
  'move-position': { message: 'move-position', fields: ['from', 'to'] },
  'clone-position': { message: 'clone-position', fields: ['position'] },
  'set-order-entry': { message: 'set-order-entry', fields: ['position', 'track', 'pattern'], nulls: { pattern: '-' } },
  // The text editor.
  'text-edit': { message: 'text-edit', fields: ['revision', 'from', 'to', 'insert'] },
  // The song as a whole.
  undo: { message: 'undo', fields: [] },
  redo: { message: 'redo', fields: [] },
  save: { message: 'save', fields: [] },
  recover: { message: 'recover', fields: ['accept'] },
  'resolve-conflict': { message: 'resolve-conflict', fields: ['keep'] },
  export: { message: 'export', fields: ['what', 'from', 'to'] },
  // Hearing it.
  'note-on': { message: 'note-on', fields: ['track', 'note', 'velocity', 'voice'], audio: true },
  'note-off': { message: 'note-off', fields: ['track', 'note'] },
  play: { message: 'play', fields: ['from', 'to', 'loop', 'fresh'], audio: true },
  stop: { message: 'stop', fields: [] },
  // The mixer and the scopes (mixer/intents.js).
  'set-volume': { message: 'set-volume', fields: ['track', 'volume', 'live'] },
  solo: { message: 'solo', fields: ['tracks'] },
  mute: { message: 'mute', fields: ['tracks'] },
  dry: { message: 'dry', fields: ['tracks'] },
  'scope-track': { message: 'scope-track', fields: ['track'] },
  // The instrument view (set-param also the mixer's sends); a live set-param is heard only.
  'set-param': { message: 'set-param', fields: ['track', 'module', 'param', 'raw', 'live'] },
  'reset-param': { message: 'reset-param', fields: ['track', 'module', 'param'] },
  'set-automation': { message: 'set-automation', fields: ['track', 'module', 'param', 'key', 'low', 'high'] },
  'remove-automation': { message: 'remove-automation', fields: ['track', 'module', 'param'] },
  'add-module': { message: 'add-module', fields: ['track', 'name', 'kind'] },
  'delete-module': { message: 'delete-module', fields: ['track', 'module'] },
  'rename-module': { message: 'rename-module', fields: ['track', 'module', 'name'] },
  'set-input': { message: 'set-input', fields: ['track', 'module', 'input', 'source'] },
};

// The message an intent becomes, or null for an intent the table does not know.
export function messageOf(intent) {
  const row = INTENTS[intent && intent.type];
  if (!row) return null;
  const m = { type: row.message };
  for (const f of row.fields) {
    if (intent[f] !== undefined && intent[f] !== null) m[f] = intent[f];
    else if (intent[f] === null && row.nulls && f in row.nulls) m[f] = row.nulls[f];
  }
  return m;
}

// `send` takes a message; `startAudio` returns null while the page's audio runs, else a promise
// that resolves once it does (or rejects); `problem` shows what went wrong. An intent is sent at
// once, in the order the views made them, unless the audio has yet to start.
export function createIntents({ send, startAudio, problem }) {
  return async function intent(i) {
    const m = messageOf(i);
    if (!m) {
      problem(`the page asked for "${i && i.type}", which the studio does not know`);
      return false;
    }
    const starting = INTENTS[i.type].audio ? startAudio() : null;
    if (starting) {
      try {
        await starting;
      } catch (e) {
        problem(`audio: ${e.message}`);
        return false;
      }
    }
    send(m);
    return true;
  };
}
