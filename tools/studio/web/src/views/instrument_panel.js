// The instrument region: the selected track's instrument graph (instrument_graph.js), the
// selected module's controls (module_controls.js) and the track's automation lanes
// (automation_lanes.js). Beside the song view it shows the graph alone; expanded (F3) it takes
// the whole workspace. The track is the song view's cursor track, chosen here too.
import { regionBody, el } from './region.js';
import { openPicker } from './picker.js';
import { instrumentView } from '../instrument/instrument_view.js';
import { nameProblem } from '../instrument/model.js';
import { mountInstrumentGraph } from './instrument_graph.js';
import { mountModuleControls } from './module_controls.js';
import { mountAutomationLanes } from './automation_lanes.js';

export function mountInstrumentPanel(root, app) {
  const view = instrumentView(app);
  const body = regionBody(root, 'Instrument', 'Alt+4');
  body.classList.add('inst-body');
  const heading = root.querySelector('h2');
  const trackSelect = el('select', 'inst-track');
  trackSelect.setAttribute('aria-label', 'Track');
  trackSelect.tabIndex = -1;
  trackSelect.addEventListener('change', () => {
    view.showTrack(Number(trackSelect.value));
    root.focus({ preventScroll: true });
  });
  const tools = el('span', 'inst-tools');
  const action = (label, title, run) => {
    const b = el('button', 'mini', label);
    b.type = 'button';
    b.title = title;
    b.tabIndex = -1;
    b.addEventListener('click', () => {
      root.focus({ preventScroll: true });
      run();
    });
    tools.append(b);
    return b;
  };
  action('Add…', 'Add a module of a kind (A)', () => addModule());
  action('Rename…', 'Rename the selected module (F2)', () => rename()).classList.add('expanded-only');
  action('Delete', 'Delete the selected module and its links (Delete)', () => view.deleteModule()).classList.add('expanded-only');
  const expand = action('Expand', 'The instrument view over the whole page, and back (F3)', () => view.toggleExpanded());
  // A short message for the musician (why an action did nothing), as the grid's bar has one.
  const note = el('span', 'inst-note');
  heading.insertBefore(trackSelect, heading.lastChild);
  heading.insertBefore(tools, heading.lastChild);
  heading.insertBefore(note, heading.lastChild);

  const graph = el('div', 'inst-graph');
  const controls = el('div', 'inst-controls');
  const lanes = el('div', 'inst-lanes');
  body.append(graph, controls, lanes);
  mountInstrumentGraph(graph, app);
  mountModuleControls(controls, app);
  mountAutomationLanes(lanes, app);

  // A kind to add, each with its one-line meaning.
  function addModule() {
    const kinds = view.kinds();
    if (!view.model || !kinds.length) return;
    openPicker({
      anchor: tools,
      title: `Add a module to ${view.model.tracks[view.track()].name}`,
      items: kinds.map((k) => ({ label: k.name, detail: k.meaning, value: k.name })),
      wide: true,
      onPick: (name) => view.addModule(name),
    });
  }

  function rename(index = view.selected()) {
    const m = view.modules()[index];
    if (!m) return;
    const modules = view.modules();
    openPicker({
      anchor: tools,
      title: `Rename ${m.name} (and every link to it)`,
      items: [],
      text: m.name,
      accept: (text) => {
        const problem = nameProblem(modules, text, index);
        return problem ? { label: problem, value: null } : { label: `rename to ${text}`, value: text };
      },
      onPick: (name) => name && view.renameModule(index, name),
    });
  }
  view.ui.addModule = addModule;
  view.ui.rename = rename;

  let shown = { expanded: null, model: undefined, tracks: null, track: -1, note: null };
  function update() {
    const s = view.s;
    const model = view.model;
    if (s.expanded !== shown.expanded) {
      document.querySelector('.workspace')?.classList.toggle('instrument-mode', s.expanded);
      root.classList.toggle('expanded', s.expanded);
      expand.textContent = s.expanded ? 'Back to the song' : 'Expand';
      if (s.expanded) root.focus({ preventScroll: true });
    }
    const names = model === shown.model ? shown.tracks : model ? model.tracks.map((t) => t.name).join('\n') : '';
    if (names !== shown.tracks) {
      trackSelect.hidden = !model;
      trackSelect.replaceChildren(
        ...(model?.tracks || []).map((t, i) => {
          const o = el('option', '', `${i} ${t.name}`);
          o.value = String(i);
          return o;
        }),
      );
    }
    const track = view.track();
    if (names !== shown.tracks || track !== shown.track) trackSelect.value = String(track);
    if (s.note !== shown.note) note.textContent = s.note;
    shown = { expanded: s.expanded, model, tracks: names, track, note: s.note };
  }
  app.store.subscribe(update);
  view.state.subscribe(update);
  view.song.state.subscribe(update);
}
