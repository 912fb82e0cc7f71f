// The transport bar: play and stop, where the song is, underruns and the connection.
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
  const play = button('Play', 'Space', 'Play the song from its start (Space toggles)', () => app.play());
  play.id = 'play';
  const stop = button('Stop', 'Esc', 'Stop (Esc)', () => app.stop());
  stop.id = 'stop';
  buttons.append(play, stop);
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
  root.append(title, song, buttons, readout, underruns, spacer, connection);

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
  });
}
