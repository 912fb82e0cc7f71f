// The instrument and mixer region: for now the song's tracks.
import { regionBody } from './region.js';

export function mountInstrumentPanel(root, app) {
  const body = regionBody(root, 'Tracks', 'Alt+4');
  let shown = null;
  app.store.subscribe((s) => {
    if (s.model === shown) return;
    shown = s.model;
    const list = document.createElement('ol');
    list.className = 'track-list';
    (s.model ? s.model.tracks.map((t) => t.name) : []).forEach((name, i) => {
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
