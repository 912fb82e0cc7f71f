// The instrument view's state and actions, shared by the graph, the controls and the automation
// lanes: the selected module of each track, the expanded view, recording knob moves into lanes,
// the lanes' zoom, values sent but not yet in the model, and every action a key, a click or a
// drag triggers. The track is the song view's (its cursor's track). Actions send intents
// (intents.js) through `app.intent`; they never change the model. instrumentView(app) makes the
// page's one view on first use.
import { createStore } from '../store.js';
import { songView } from '../song_view/song_view.js';
import { setCells } from '../song_view/intents.js';
import { pianoNote } from '../song_view/note_keys.js';
import { trackModules, kindOf, newModuleName, nameProblem } from './model.js';
import { automationLanes, controlAt, freeForPoint, rawLaneValue, pointValue, RAMP } from './lanes.js';
import * as I from './intents.js';

export function instrumentView(app) {
  if (!app.instrumentView) app.instrumentView = new InstrumentView(app);
  return app.instrumentView;
}

// A value sent is shown until the model holds it, or for two states that do not (refused).
const PENDING_STATES = 2;
export const ZOOM_MIN = 2;
export const ZOOM_MAX = 24;

class InstrumentView {
  constructor(app) {
    this.app = app;
    this.song = songView(app);
    this.state = createStore({
      selected: {}, // track -> module index
      expanded: false,
      record: false,
      zoom: 4, // lane pixels per row
      point: null, // the selected lane point: { k, position, row }
      note: '', // a short message for the musician
      pending: 0, // bumped when pending values change
    });
    this.model = null;
    this.pendingParams = new Map(); // `${track}:${module}:${param}` -> { raw, states, name }
    this.selectByName = null; // { track, name }: a module just added or renamed
    this.held = new Map(); // piano key code -> { track, note }
    this.recorded = null; // { order, row, k, value } written at the next row or release
    this.ui = {}; // what the views offer the keys: addModule, rename, focusControls, ...
    app.store.subscribe((s) => {
      if (s.model !== this.model) this.modelChanged(s.model);
      this.recordTick(s);
    });
    this.song.state.subscribe(() => this.clamp());
  }

  get s() {
    return this.state.get();
  }

  set(patch) {
    this.state.set(patch);
  }

  say(note) {
    this.set({ note });
  }

  // ---- what the views read ----

  kinds() {
    return this.app.store.get().kinds || [];
  }

  track() {
    return this.song.column()?.track ?? 0;
  }

  modules(track = this.track()) {
    return trackModules(this.model, track);
  }

  kindOf(module) {
    return kindOf(this.kinds(), module.kind);
  }

  selected(track = this.track()) {
    const n = this.modules(track).length;
    return n ? Math.min(this.s.selected[track] ?? 0, n - 1) : -1;
  }

  // The raw field a control shows: what was sent last, until the model holds it.
  paramRaw(module, param, track = this.track()) {
    const p = this.pendingParams.get(`${track}:${module}:${param}`);
    return p ? p.raw : (this.modules(track)[module]?.params[param]?.raw ?? 0);
  }

  lanes(track = this.track()) {
    return automationLanes(this.model, track, this.kinds());
  }

  modelChanged(model) {
    this.model = model;
    let dropped = false;
    for (const [key, p] of this.pendingParams) {
      const [track, module, param] = key.split(':').map(Number);
      const m = trackModules(model, track)[module];
      // Dropped once the model holds it, after states that do not, or when the module moved.
      if (m?.name !== p.name || m.params[param]?.raw === p.raw || ++p.states >= PENDING_STATES) {
        this.pendingParams.delete(key);
        dropped = true;
      }
    }
    if (this.selectByName) {
      const { track, name } = this.selectByName;
      const i = trackModules(model, track).findIndex((m) => m.name === name);
      if (i >= 0) {
        this.selectByName = null;
        this.set({ selected: { ...this.s.selected, [track]: i } });
      }
    }
    this.clamp(dropped ? { pending: this.s.pending + 1 } : {});
  }

  clamp(patch = {}) {
    const point = this.s.point;
    if (point && controlAt(this.model, this.track(), point.k, point.position, point.row)[0] === 0) patch.point = null;
    if (Object.keys(patch).length) this.set(patch);
  }

  // ---- the module cursor ----

  selectModule(index, track = this.track()) {
    if (index < 0 || index >= this.modules(track).length) return;
    this.set({ selected: { ...this.s.selected, [track]: index }, note: '' });
  }

  // Moves the cursor to the nearest box in a direction on the drawing (dx, dy: -1, 0 or 1).
  moveCursor(dx, dy) {
    const boxes = this.ui.nodeBoxes?.();
    const here = boxes?.[this.selected()];
    if (!here) return;
    const cx = (b) => b.x + b.w / 2;
    const cy = (b) => b.y + b.h / 2;
    let best = null;
    for (const b of boxes) {
      if (b === here) continue;
      const ddx = cx(b) - cx(here);
      const ddy = cy(b) - cy(here);
      const along = ddx * dx + ddy * dy;
      const across = Math.abs(dx ? ddy : ddx);
      if (along <= 1 || across > along * 2.5) continue;
      const cost = along + across * 2;
      if (!best || cost < best.cost) best = { cost, index: b.index };
    }
    if (best) this.selectModule(best.index);
  }

  // Ctrl+Left/Right: the song view's cursor moves to the track, and with it this view.
  moveTrack(d) {
    this.song.moveTrack(d);
  }

  showTrack(track) {
    this.song.focusTrack(track);
  }

  toggleExpanded() {
    this.set({ expanded: !this.s.expanded });
  }

  // ---- editing the graph ----

  addModule(kindName) {
    const track = this.track();
    const kind = this.kinds().find((k) => k.name === kindName);
    if (!this.model || !kind) return;
    const name = newModuleName(this.modules(track), kind);
    this.selectByName = { track, name };
    this.app.intent(I.addModule(track, name, kind.name));
  }

  deleteModule(index = this.selected()) {
    if (index < 0) return;
    if (index === 0) return this.say('the root (module 0) plays the track: it stays');
    this.app.intent(I.deleteModule(this.track(), index));
  }

  renameModule(index, name) {
    const track = this.track();
    const modules = this.modules(track);
    if (!modules[index] || modules[index].name === name) return;
    const problem = nameProblem(modules, name, index);
    if (problem) return this.say(`not renamed: ${problem}`);
    this.selectByName = { track, name };
    this.app.intent(I.renameModule(track, index, name));
  }

  // Input `input` of `module` reads module `source` (-1: disconnected).
  setInput(module, input, source) {
    const track = this.track();
    const modules = this.modules(track);
    if (!modules[module] || modules[module].inputs[input] === source) return;
    if (source === 0) return this.say('the root cannot be an input');
    this.app.intent(I.setInput(track, module, input, source >= 0 ? modules[source].name : ''));
  }

  // ---- parameters ----

  pend(track, module, param, raw) {
    this.pendingParams.set(`${track}:${module}:${param}`, { raw, states: 0, name: this.modules(track)[module]?.name });
  }

  setParam(module, param, raw, live) {
    const track = this.track();
    this.pend(track, module, param, raw);
    this.app.intent(I.setParam(track, module, param, raw, live));
    this.set({ pending: this.s.pending + 1 });
  }

  // The studio refused an edit: the controls show what the song holds again.
  forgetPending() {
    if (!this.pendingParams.size) return;
    this.pendingParams.clear();
    this.set({ pending: this.s.pending + 1 });
  }

  resetParam(module, param) {
    const track = this.track();
    this.pend(track, module, param, 0);
    this.app.intent(I.resetParam(track, module, param));
    this.set({ pending: this.s.pending + 1 });
  }

  setAutomation(module, param, key, low, high) {
    this.app.intent(I.setAutomation(this.track(), module, param, key, low, high));
  }

  removeAutomation(module, param) {
    this.app.intent(I.removeAutomation(this.track(), module, param));
  }

  // The lane a parameter follows on its track, or null.
  laneOf(module, param, track = this.track()) {
    return this.lanes(track).find((l) => l.targets.some((t) => t.module === module && t.param === param)) || null;
  }

  // ---- recording knob moves into lanes ----

  toggleRecord() {
    this.set({ record: !this.s.record, note: '' });
  }

  // Whether a move of this parameter is recorded now (record on, playing, the parameter on a lane).
  recording(module, param) {
    const s = this.app.store.get();
    return this.s.record && s.playing && s.position && this.laneOf(module, param) !== null;
  }

  // A recorded move: the lane's point at the playing row takes the value the knob has when the
  // song leaves that row (or the knob is let go).
  record(module, param, raw) {
    const lane = this.laneOf(module, param);
    const at = this.app.store.get().position;
    if (!lane || !at) return;
    const value = rawLaneValue(lane.targets.find((t) => t.module === module && t.param === param), raw);
    if (value === null) return this.say('the automation’s low and high are equal: nothing to record');
    if (this.recorded && (this.recorded.order !== at.order || this.recorded.row !== at.row)) this.flushRecorded();
    this.recorded = { order: at.order, row: at.row, k: lane.k, column: lane.column, value, track: this.track() };
  }

  recordTick(s) {
    const r = this.recorded;
    if (r && s.position && (s.position.order !== r.order || s.position.row !== r.row)) this.flushRecorded();
  }

  flushRecorded() {
    const r = this.recorded;
    this.recorded = null;
    if (!r || !this.model) return;
    const cell = controlAt(this.model, r.track, r.k, r.order, r.row);
    if (!freeForPoint(cell)) return this.say(`row ${r.row} of position ${r.order} holds another control: not recorded there`);
    if (this.model.order[r.order]?.patterns[r.track] == null) return;
    this.app.intent(setCells(r.order, [[r.track, r.row, r.column, pointValue(RAMP, r.value)]]));
  }

  // ---- lane points ----

  // Writes the cells of one position as one edit.
  editLane(position, cells) {
    if (cells.length) this.app.intent(setCells(position, cells));
  }

  selectPoint(point) {
    this.set({ point });
  }

  zoom(d) {
    this.set({ zoom: Math.max(ZOOM_MIN, Math.min(ZOOM_MAX, this.s.zoom * (d > 0 ? 1.5 : 1 / 1.5))) });
  }

  // ---- audition ----

  pianoDown(code) {
    if (this.held.has(code)) return;
    const note = pianoNote(code, this.song.s.octave);
    if (note === null) return;
    const track = this.track();
    this.held.set(code, { track, note });
    this.app.intent(I.auditionOn(track, note));
  }

  pianoUp(code) {
    const h = this.held.get(code);
    if (!h) return;
    this.held.delete(code);
    this.app.intent(I.auditionOff(h.track, h.note));
  }

  releaseAll() {
    for (const code of [...this.held.keys()]) this.pianoUp(code);
  }
}
