// The transport bar: play (the song, from the cursor row, the selection looped) and stop,
// following the playing row, where the song is heard now, underruns and the connection. Its
// buttons run the song view's actions, as their keys do (keys.js).
import { songView } from '../song_view/song_view.js';

function button(label, key, title, onClick) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label + ' ';
  const k = document.createElement('kbd');
  k.textContent = key;
  b.append(k);
  b.title = title;
  b.addEventListener('click', onClick);
  return b;
}

function formatTime(frames) {
  const seconds = frames / 44100;
  const m = Math.floor(seconds / 60);
  const s = (seconds - m * 60).toFixed(3).padStart(6, '0');
  return `${m}:${s}`;
}

export function mountTransportBar(root, app) {
  const title = document.createElement('span');
  title.className = 'title';
  title.textContent = 'Corvalune studio';
  const song = document.createElement('span');
  song.className = 'song';
  const buttons = document.createElement('div');
  buttons.className = 'buttons';
  const view = songView(app);
  const play = button('Play', 'Space', 'Play the song from its start, as rendered (Space toggles, F5)', () => view.playSong());
  play.id = 'play';
  const fromCursor = button('From row', '⇧Space', 'Play from the cursor row (Shift+Space, F6)', () => view.playFromCursor());
  fromCursor.id = 'play-cursor';
  const loop = button('Loop', 'F7', 'Loop the selected rows, or the whole position (F7)', () => view.loopSelection());
  loop.id = 'loop';
  const stop = button('Stop', 'Esc', 'Stop (Esc, F8)', () => view.stop());
  stop.id = 'stop';
  const follow = button('Follow', 'Ctrl+F', 'Follow the playing row: the grid shows the position and row heard (Ctrl+F)', () => view.toggleFollow());
  follow.id = 'follow';
  follow.classList.add('toggle');
  buttons.append(play, fromCursor, loop, stop, follow);
  const help = button('Keys', '?', 'Every key of the page (?)', () => view.ui.toggleHelp?.());
  help.classList.add('help');
  help.id = 'help-button';
  const readout = document.createElement('output');
  readout.className = 'readout';
  readout.id = 'position';
  const underruns = document.createElement('span');
  underruns.className = 'meter';
  underruns.id = 'underruns';
  underruns.title = 'Times the page ran out of audio and played silence instead';
  const spacer = document.createElement('span');
  spacer.className = 'spacer';
  const connection = document.createElement('span');
  connection.className = 'connection';
  connection.id = 'connection';
  root.append(title, song, buttons, readout, underruns, spacer, help, connection);

  app.store.subscribe((s) => {
    song.textContent = s.song ? s.song.file : '';
    root.classList.toggle('playing', s.playing);
    const p = s.position;
    const text = p
      ? `pos ${String(p.order).padStart(2, '0')}  row ${String(p.row).padStart(2, '0')}  ${formatTime(p.songFrame)}`
      : !s.playing ? 'stopped' : s.audio === 'device' ? 'playing on the sound device' : 'starting';
    if (readout.textContent !== text) readout.textContent = text;
    const u = s.underruns;
    const meter = s.audio === 'device' ? 'sound device' : `underruns ${u.count} (${Math.round((u.frames / 44100) * 1000)} ms)`;
    if (underruns.textContent !== meter) underruns.textContent = meter;
    underruns.classList.toggle('alert', u.count > 0);
    connection.textContent = { connecting: 'connecting', connected: 'connected', lost: 'disconnected, retrying' }[s.connection];
    connection.className = `connection ${s.connection}`;
    play.disabled = stop.disabled = s.connection !== 'connected';
    fromCursor.disabled = loop.disabled = s.connection !== 'connected' || !s.model;
  });
  view.state.subscribe((v) => {
    follow.setAttribute('aria-pressed', String(v.follow));
  });
  // Buttons take no focus from the grid: the keys go on working where the musician was.
  for (const b of root.querySelectorAll('button')) b.addEventListener('mousedown', (e) => e.preventDefault());
}
