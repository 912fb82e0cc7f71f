// Every message the mixer, the scopes and the MIDI keyboard send, through `app.intent(message)`.
// The mixer never changes the song model itself: the studio's next state shows the edit.
//   set-volume { track, volume, live } the track's volume byte 0..255: live while the fader is
//                                      dragged (heard, not written), then with live false on
//                                      release or a key (written, one undo step)
//   solo { tracks }, mute { tracks }, dry { tracks }
//                                      the whole mask (bit t: track t) after a switch changed;
//                                      the studio resolves them as `songtool play --solo --mute
//                                      --dry` does: a soloed track is heard with the return tracks
//                                      its sends feed, unless it is dry; mute always wins
//   set-param { track, module, param, raw, live }
//                                      the instrument view's message (instrument/intents.js) for a
//                                      send's level, bus or follows-volume: live while dragged,
//                                      then once with live false on release (one undo step)
//   scope-track { track }              stream this track's heard mix beside the master in the
//                                      audio messages, for the scopes (-1: none)
// The MIDI keyboard sends the grid's own audition and edit messages (song_view/intents.js):
// note-on { track, note, velocity, voice }, note-off { track, note }, set-cells.
export const setVolume = (track, volume, live = false) => ({ type: 'set-volume', track, volume, live });
export const soloMask = (tracks) => ({ type: 'solo', tracks });
export const muteMask = (tracks) => ({ type: 'mute', tracks });
export const dryMask = (tracks) => ({ type: 'dry', tracks });
export { setParam } from '../instrument/intents.js';
export const scopeTrack = (track) => ({ type: 'scope-track', track });
