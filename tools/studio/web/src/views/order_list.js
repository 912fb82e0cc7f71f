// The order list region: the song's positions and their per-track patterns (to come).
import { regionBody, placeholder } from './region.js';

export function mountOrderList(root, app) {
  const body = regionBody(root, 'Order', 'Alt+1');
  let shown;
  app.store.subscribe((s) => {
    if (s.song === shown) return;
    shown = s.song;
    placeholder(body, s.song ? 'The order list of positions and patterns will be edited here.' : 'No song yet.');
  });
}
