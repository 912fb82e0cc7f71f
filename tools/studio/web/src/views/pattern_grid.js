// The pattern grid region: rows x tracks of the playing pattern (to come).
import { regionBody, placeholder } from './region.js';

export function mountPatternGrid(root, app) {
  const body = regionBody(root, 'Pattern', 'Alt+2');
  let shown;
  app.store.subscribe((s) => {
    if (s.song === shown) return;
    shown = s.song;
    placeholder(body, s.song ? `The tracker grid of ${s.song.tracks.length} tracks will be edited here.` : 'No song yet.');
  });
}
