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

// Tenths of a second: the readout changes ten times a second, not on every frame, which spares
// the page a repaint per frame while the song plays.
function formatTime(frames) {
  const tenths = Math.floor((frames / 44100) * 10);
  const m = Math.floor(tenths / 600);
  const s = ((tenths - m * 600) / 10).toFixed(1).padStart(4, '0');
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

  // The store changes on every frame while the song plays: only what changed is written, since
  // any text written, even the same, makes the browser lay out and paint the page again.
  const write = (e, text) => {
    if (e.textContent !== text) e.textContent = text;
  };
  app.store.subscribe((s) => {
    write(song, s.document ? s.document.file : '');
    root.classList.toggle('playing', s.playing);
    const p = s.position;
    const text = p
      ? `pos ${String(p.order).padStart(2, '0')}  row ${String(p.row).padStart(2, '0')}  ${formatTime(p.songFrame)}`
      : !s.playing ? 'stopped' : s.audio === 'device' ? 'playing on the sound device' : 'starting';
    write(readout, text);
    const u = s.underruns;
    const meter = s.audio === 'device' ? 'sound device' : `underruns ${u.count} (${Math.round((u.frames / 44100) * 1000)} ms)`;
    write(underruns, meter);
    underruns.classList.toggle('alert', u.count > 0);
    write(connection, { connecting: 'connecting', connected: 'connected', lost: 'disconnected, retrying' }[s.connection]);
    if (connection.className !== `connection ${s.connection}`) connection.className = `connection ${s.connection}`;
    play.disabled = stop.disabled = s.connection !== 'connected';
    fromCursor.disabled = loop.disabled = s.connection !== 'connected' || !s.model;
  });
  view.state.subscribe((v) => {
    follow.setAttribute('aria-pressed', String(v.follow));
  });
  // Buttons take no focus from the grid: the keys go on working where the musician was.
  for (const b of root.querySelectorAll('button')) b.addEventListener('mousedown', (e) => e.preventDefault());
}
