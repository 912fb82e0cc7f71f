// The mixer and the scopes under the song view, with the MIDI keyboard's bar: mounted on their
// regions of index.html (#mixer, #scopes). F4 shows or hides them.
import { mountMixer } from './mixer.js';
import { mountScopes } from './scopes.js';
import { mountMidiBar } from './midi_bar.js';

export function mountMixDock(app) {
  const mixer = document.getElementById('mixer');
  const scopes = document.getElementById('scopes');
  if (!mixer || !scopes) return;
  mountMixer(mixer, app);
  mountScopes(scopes, app);
  const heading = mixer.querySelector('h2');
  mountMidiBar(heading, app);
  heading.append(heading.querySelector('kbd')); // the region's key stays last
  app.mixDock = {
    toggle() {
      const hidden = !document.body.classList.contains('no-dock');
      document.body.classList.toggle('no-dock', hidden);
    },
  };
}
