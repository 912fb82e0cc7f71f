// The scopes: an oscilloscope and a spectrum of what the page has just played (the master), or of
// the selected track when the studio streams its heard mix beside the master (the audio
// messages' track channel, audio/pcm_chunk.js). Drawn once a frame from a copy of the frames the
// worklet output last (audio_output.js recentFrames): the worklet and the connection worker never
// wait for the drawing, and nothing is drawn while the region is hidden or nothing plays.
import { regionBody, el } from './region.js';
import { audioOutput } from '../audio/audio_output.js';
import { songView } from '../song_view/song_view.js';
import { scopeTrack } from '../mixer/intents.js';
import { Spectrum, SPECTRUM_SIZE, SPECTRUM_FLOOR_DB, logColumns, xOfFrequency, risingCrossing } from '../scopes/scope_math.js';

const SCOPE_FRAMES = 1024; // 23 ms on the oscilloscope
const DRAWS_PER_SECOND = 30;
const SPECTRUM_FALL_DB = 2.4; // per drawing: the spectrum's peaks sink back gently
const FREQ_MARKS = [50, 100, 200, 500, 1000, 2000, 5000, 10000];
const DB_MARKS = [0, -24, -48, -72];

export function mountScopes(root, app) {
  const body = regionBody(root, 'Scopes', null);
  body.classList.add('scopes-body');
  const heading = root.querySelector('h2');
  const source = el('span', 'scope-source');
  const master = el('button', 'mini', 'Master');
  const track = el('button', 'mini', 'Track');
  master.type = track.type = 'button';
  master.id = 'scope-master';
  track.id = 'scope-track';
  master.title = 'Draw the output (what the page plays)';
  track.title = "Draw the selected track's heard mix (when the studio streams it beside the output)";
  source.append(master, track);
  heading.append(source);

  const scope = el('canvas', 'scope');
  scope.id = 'oscilloscope';
  const spectrum = el('canvas', 'spectrum');
  spectrum.id = 'spectrum';
  const note = el('span', 'scope-note');
  body.append(scope, spectrum, note);

  const left = new Float32Array(SPECTRUM_SIZE);
  const right = new Float32Array(SPECTRUM_SIZE);
  const trackBuf = { left: new Float32Array(SPECTRUM_SIZE), right: new Float32Array(SPECTRUM_SIZE) };
  const analyser = new Spectrum(SPECTRUM_SIZE);
  let columns = null;
  let shown = null; // the spectrum as drawn, falling back slowly
  let want = 'master'; // or 'track'
  let lastEnd = -1;
  const stats = { frames: 0, drawn: 0, ms: 0 }; // for the tests and the benchmark

  const setSource = (s) => {
    want = s;
    master.setAttribute('aria-pressed', String(s === 'master'));
    track.setAttribute('aria-pressed', String(s === 'track'));
    app.intent(scopeTrack(s === 'track' ? (songView(app).column()?.track ?? -1) : -1));
    lastEnd = -1;
  };
  master.addEventListener('click', () => setSource('master'));
  track.addEventListener('click', () => setSource('track'));
  master.setAttribute('aria-pressed', 'true');
  track.setAttribute('aria-pressed', 'false');
  // The selected track follows the grid's cursor.
  let selected = -1;
  songView(app).state.subscribe(() => {
    const t = songView(app).column()?.track ?? -1;
    if (t !== selected && want === 'track') app.intent(scopeTrack(t));
    selected = t;
  });

  function fit(canvas) {
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(canvas.clientWidth * ratio);
    const h = Math.round(canvas.clientHeight * ratio);
    if (w && h && (canvas.width !== w || canvas.height !== h)) {
      canvas.width = w;
      canvas.height = h;
      return true;
    }
    return false;
  }

  let drawnAt = 0;
  function frame(now) {
    requestAnimationFrame(frame);
    stats.frames++;
    if (!root.offsetParent) return; // hidden
    // At most DRAWS_PER_SECOND: a scope reads as smoothly, and the browser paints half as often.
    if (now - drawnAt < 1000 / DRAWS_PER_SECOND - 4) return;
    const resized = fit(scope) | fit(spectrum);
    const out = audioOutput();
    const got = out && out.recentFrames(SPECTRUM_SIZE, left, right, want === 'track' ? trackBuf : null);
    if (!got || (got.end === lastEnd && !resized)) return;
    lastEnd = got.end;
    drawnAt = now;
    const t0 = performance.now();
    const useTrack = want === 'track' && got.track >= 0;
    const L = useTrack ? trackBuf.left : left;
    const R = useTrack ? trackBuf.right : right;
    const name = useTrack ? app.store.get().model?.tracks[got.track]?.name ?? `track ${got.track}` : 'output';
    const text = want === 'track' && !useTrack ? 'output (the studio streams no track yet)' : name;
    if (note.textContent !== text) note.textContent = text;
    drawScope(L, R);
    drawSpectrum(analyser.analyse(L, R));
    stats.drawn++;
    stats.ms += performance.now() - t0;
  }

  const mono = new Float32Array(SPECTRUM_SIZE);
  function drawScope(L, R) {
    const c = scope.getContext('2d');
    const w = scope.width;
    const h = scope.height;
    c.fillStyle = '#101216';
    c.fillRect(0, 0, w, h);
    c.fillStyle = '#232731';
    c.fillRect(0, Math.round(h / 2), w, 1);
    for (let i = 0; i < SPECTRUM_SIZE; ++i) mono[i] = 0.5 * (L[i] + R[i]);
    // The trace starts at a rising zero crossing just before the latest frames, so a tone stands.
    const last = SPECTRUM_SIZE - SCOPE_FRAMES;
    const start = risingCrossing(mono, last - SCOPE_FRAMES, last);
    c.strokeStyle = '#7bc98f';
    c.lineWidth = Math.max(1, (window.devicePixelRatio || 1) * 1.2);
    c.beginPath();
    for (let x = 0; x < w; ++x) {
      const y = h / 2 - mono[start + Math.floor((x * SCOPE_FRAMES) / w)] * (h / 2 - 2);
      if (x === 0) c.moveTo(x, y);
      else c.lineTo(x, y);
    }
    c.stroke();
  }

  function drawSpectrum(db) {
    const c = spectrum.getContext('2d');
    const w = spectrum.width;
    const h = spectrum.height;
    const ratio = window.devicePixelRatio || 1;
    if (!columns || columns.length !== w) {
      columns = new Float32Array(w);
      shown = new Float32Array(w).fill(SPECTRUM_FLOOR_DB);
    }
    logColumns(db, w, 44100, columns);
    c.fillStyle = '#101216';
    c.fillRect(0, 0, w, h);
    c.font = `${9 * ratio}px ui-monospace, "DejaVu Sans Mono", monospace`;
    c.fillStyle = '#4b5363';
    c.textBaseline = 'top';
    for (const f of FREQ_MARKS) {
      const x = Math.round(xOfFrequency(f, w));
      c.fillRect(x, 0, 1, h);
      c.fillText(f >= 1000 ? `${f / 1000}k` : String(f), x + 2 * ratio, h - 11 * ratio);
    }
    const yOf = (v) => h * (v / SPECTRUM_FLOOR_DB);
    c.textBaseline = 'top';
    for (const d of DB_MARKS) {
      const y = Math.round(yOf(d));
      c.fillRect(0, y, w, 1);
      if (d < 0) c.fillText(`${d}`.replace('-', '−'), 3 * ratio, y + 2 * ratio);
    }
    c.fillText('dB', 3 * ratio, 2 * ratio);
    const line = new Path2D();
    for (let x = 0; x < w; ++x) {
      shown[x] = Math.max(columns[x], shown[x] - SPECTRUM_FALL_DB);
      const y = Math.min(h, yOf(shown[x]));
      if (x === 0) line.moveTo(x, y);
      else line.lineTo(x, y);
    }
    const area = new Path2D(line);
    area.lineTo(w, h);
    area.lineTo(0, h);
    area.closePath();
    c.fillStyle = 'rgba(108, 182, 255, 0.22)';
    c.fill(area);
    c.strokeStyle = '#6cb6ff';
    c.lineWidth = Math.max(1, ratio);
    c.stroke(line);
  }

  requestAnimationFrame(frame);
  app.scopes = { stats };
}
