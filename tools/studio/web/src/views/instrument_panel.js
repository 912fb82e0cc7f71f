// The instrument and mixer region: for now the song's tracks.
import { regionBody } from './region.js';
import { mountMixDock } from './mix_dock.js';

export function mountInstrumentPanel(root, app) {
  // The mixer and scopes have regions of their own; mounted from here until main.js lists them.
  mountMixDock(app);
  const body = regionBody(root, 'Tracks', 'Alt+4');
  let shown = null;
  app.store.subscribe((s) => {
    if (s.song === shown) return;
    shown = s.song;
    const list = document.createElement('ol');
    list.className = 'track-list';
    (s.song ? s.song.tracks : []).forEach((name, i) => {
      const li = document.createElement('li');
      const index = document.createElement('span');
      index.className = 'index';
      index.textContent = String(i);
      li.append(index, name);
      list.append(li);
    });
    body.replaceChildren(list);
  });
}
