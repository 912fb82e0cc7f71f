// The mixer: a strip per track (the master's last, wider) with its name, solo, mute and dry
// switches, its sends (bus, pre or post fader, and a level bar where the Module feeding the send
// has a gain), a volume fader on the stream's byte steps, and peak and short-term loudness meters
// with a hold mark and a clip light; the master's strip adds the programme's integrated loudness
// and true peak. The heading names every track that clipped until it is clicked. The switches,
// fader and send levels send intents (mixer/intents.js); the meters follow the studio's `levels`
// messages (the store's `levels`), drawn once a frame while they move.
import { regionBody, el } from './region.js';
import { songView } from '../song_view/song_view.js';
import * as M from '../mixer/mixer_model.js';
import * as I from '../mixer/intents.js';
import { MeterState, meterFraction } from '../mixer/meter_ballistics.js';

const FADER_TAPER = 3; // position = gain^(1/3): -6 dB near 80 % of the travel, -30 dB near a third
const faderPosition = (raw) => Math.pow(raw / M.VOLUME_MAX, 1 / FADER_TAPER);
const faderRaw = (pos) => Math.round(M.VOLUME_MAX * Math.pow(Math.max(0, Math.min(1, pos)), FADER_TAPER));
const LEVEL_PIXELS = 120; // a send level's whole range in a drag (8 times that with Shift)
const SCALE_MARKS = [6, 0, -6, -12, -20, -40];
const PENDING_STATES = 2;
const TEXT_SECONDS = 0.25;

export function mixerView(app) {
  if (!app.mixerView) app.mixerView = new MixerView(app);
  return app.mixerView;
}

class MixerView {
  constructor(app) {
    this.app = app;
    const mix = app.store.get().mix;
    this.masks = { solo: mix?.solo ?? 0, mute: mix?.mute ?? 0, dry: mix?.dry ?? 0 };
    this.clips = new Map(); // track index (or 'master') -> name, latched until cleared
    this.pending = new Map(); // `v:t` or `p:t:m:param` -> { raw, states }: shown until the model has it
    this.listeners = new Set();
  }

  changed() {
    for (const f of this.listeners) f();
  }

  toggle(kind, track) {
    this.masks[kind] = M.toggleBit(this.masks[kind], track);
    const make = { solo: I.soloMask, mute: I.muteMask, dry: I.dryMask }[kind];
    this.app.intent(make(this.masks[kind]));
    this.changed();
  }

  setVolume(track, raw, live) {
    raw = Math.max(0, Math.min(M.VOLUME_MAX, raw));
    this.pending.set(`v:${track}`, { raw, states: 0 });
    this.app.intent(I.setVolume(track, raw, live));
    this.changed();
  }

  // The fader moved by keys: each press is one written change.
  nudgeVolume(track, steps) {
    const model = this.app.store.get().model;
    const now = this.pending.get(`v:${track}`)?.raw ?? model?.tracks[track]?.volume;
    if (now === undefined) return;
    this.setVolume(track, now + steps, false);
  }

  setParam(track, module, param, raw, live) {
    this.pending.set(`p:${track}:${module}:${param}`, { raw, states: 0 });
    this.app.intent(I.setParam(track, module, param, raw, live));
    this.changed();
  }

  clearClips(which = null) {
    if (which === null) this.clips.clear();
    else this.clips.delete(which);
    this.changed();
  }
}

export function mountMixer(root, app) {
  const view = mixerView(app);
  const songs = songView(app);
  const body = regionBody(root, 'Mixer', 'Alt+5');
  body.classList.add('mixer-body');
  const heading = root.querySelector('h2');
  const clipBanner = el('button', 'clip-banner');
  clipBanner.type = 'button';
  clipBanner.id = 'clip-banner';
  clipBanner.hidden = true;
  clipBanner.title = 'Tracks whose mix reached full scale (the master: samples clipped at 16 bits). Click to clear.';
  clipBanner.addEventListener('click', () => view.clearClips());
  heading.insertBefore(clipBanner, heading.lastChild);

  const strips = el('div', 'strips');
  strips.id = 'mixer-strips';
  const scale = el('canvas', 'meter-scale');
  body.append(scale, strips);

  let shownKey = '';
  let stripEls = [];
  let meters = new Map(); // track index or 'master' -> { state, canvas }

  function build(model, kinds) {
    const list = M.mixerStrips(model, kinds);
    stripEls = list.map((s) => stripOf(s));
    strips.replaceChildren(...stripEls.map((x) => x.root));
    meters = new Map();
    for (const x of stripEls) meters.set(x.strip.master ? 'master' : x.strip.index, { state: new MeterState(), canvas: x.meter });
    if (!list.length) strips.append(el('p', 'placeholder', 'The tracks of the song appear here once it is loaded.'));
    sizeCanvases();
    update();
  }

  function stripOf(strip) {
    const r = el('div', strip.master ? 'strip master' : 'strip');
    r.dataset.track = String(strip.index);
    const name = el('button', 'strip-name', strip.name);
    name.type = 'button';
    name.title = strip.master ? `${strip.name}: the master track (its volume is the output's)` : `${strip.name}: select the track (the grid's cursor, the MIDI keyboard and the scopes follow)`;
    name.addEventListener('click', () => songs.focusTrack(strip.index));

    const switches = el('div', 'strip-switches');
    const sw = (kind, label, title) => {
      const b = el('button', `sw ${kind}`, label);
      b.type = 'button';
      b.title = title;
      b.addEventListener('click', () => view.toggle(kind, strip.index));
      switches.append(b);
      return b;
    };
    const solo = strip.master ? null : sw('solo', 'S', 'Solo: hear this track (with the return tracks its sends feed, unless dry) and the other soloed ones');
    const mute = strip.master ? null : sw('mute', 'M', 'Mute: leave this track out of the mix (it still plays, and its meter moves)');
    const dry = strip.master ? null : sw('dry', 'D', 'Dry: while soloed, hear this track without the return tracks its sends feed');

    const sends = el('div', 'strip-sends');
    const sendEls = strip.sends.map((send) => sendOf(strip, send));
    sends.append(...sendEls.map((x) => x.root));
    if (!strip.sends.length && !strip.master) sends.append(el('span', 'no-sends', 'no sends'));

    const main = el('div', 'strip-main');
    const fader = el('div', 'fader');
    fader.tabIndex = -1;
    fader.setAttribute('role', 'slider');
    fader.setAttribute('aria-label', `${strip.name} volume`);
    fader.setAttribute('aria-valuemin', '0');
    fader.setAttribute('aria-valuemax', String(M.VOLUME_MAX));
    const thumb = el('div', 'thumb');
    fader.append(el('div', 'groove'), thumb);
    faderDrag(fader, strip);
    const meterBox = el('div', 'meter-box');
    const led = el('button', 'clip-led');
    led.type = 'button';
    led.title = strip.master ? 'The output clipped at 16 bits (click to clear)' : 'This track reached full scale (click to clear)';
    led.addEventListener('click', () => view.clearClips(strip.master ? 'master' : strip.index));
    const meter = el('canvas', 'meter');
    meterBox.append(led, meter);
    main.append(fader, meterBox);

    const readout = el('output', 'strip-volume');
    const loud = el('output', 'strip-loudness');
    loud.title = 'Short-term loudness (LUFS, the last 3 s). The meter: the peak (its bar and hold mark) and the short-term loudness (the thin blue bar)';
    r.append(name, switches, sends, main, readout, loud);
    let programme = null;
    if (strip.master) {
      programme = el('dl', 'programme');
      programme.id = 'programme';
      main.append(programme);
    }
    return { root: r, strip, name, solo, mute, dry, thumb, fader, readout, loud, led, meter, sendEls, programme };
  }

  // A send: its label (bus, pre or post: a click switches) over its level bars. The entry's send
  // and levels are replaced by each new state.
  function sendOf(strip, send) {
    const r = el('div', 'send');
    const label = el('button', 'send-label');
    label.type = 'button';
    const entry = { root: r, send, knobs: [], label };
    label.addEventListener('click', () => {
      const p = entry.send.followsParam;
      const raw = shownParam(strip.index, p) > 0 ? 0 : 1;
      view.setParam(strip.index, p.module, p.param, raw, false);
    });
    entry.knobs = send.levels.map((level) => {
      const k = { el: el('div', 'send-level'), level };
      k.el.tabIndex = -1;
      k.el.setAttribute('role', 'slider');
      levelDrag(k, strip);
      return k;
    });
    r.append(label, ...entry.knobs.map((x) => x.el));
    return entry;
  }

  // ---- dragging ----

  function faderDrag(fader, strip) {
    let live = null;
    let queued = null;
    const send = () => {
      queued = null;
      if (live !== null) view.setVolume(strip.index, live, true);
    };
    const at = (e) => {
      const box = fader.getBoundingClientRect();
      return faderRaw(1 - (e.clientY - box.top - 6) / (box.height - 12));
    };
    fader.addEventListener('pointerdown', (e) => {
      fader.setPointerCapture(e.pointerId);
      live = at(e);
      send();
      e.preventDefault();
    });
    fader.addEventListener('pointermove', (e) => {
      if (live === null) return;
      const v = at(e);
      if (v === live) return;
      live = v;
      if (!queued) queued = requestAnimationFrame(send); // at most one live change a frame
    });
    const end = () => {
      if (live === null) return;
      if (queued) cancelAnimationFrame(queued);
      queued = null;
      const v = live;
      live = null;
      view.setVolume(strip.index, v, false);
    };
    fader.addEventListener('pointerup', end);
    fader.addEventListener('pointercancel', end);
    fader.addEventListener('dblclick', () => view.setVolume(strip.index, M.VOLUME_MAX, false));
  }

  // Sideways drags move a send's level: its whole range in LEVEL_PIXELS (Shift: 8 times finer), on
  // the parameter's raw steps; live while dragging, written on release.
  function levelDrag(knob, strip) {
    let drag = null;
    knob.el.addEventListener('pointerdown', (e) => {
      knob.el.setPointerCapture(e.pointerId);
      const raw = shownParam(strip.index, knob.level);
      drag = { x: e.clientX, raw, now: raw, level: knob.level };
      e.preventDefault();
    });
    knob.el.addEventListener('pointermove', (e) => {
      if (!drag) return;
      const { level } = drag;
      const span = level.row.max - level.row.min;
      const pixels = LEVEL_PIXELS * (e.shiftKey ? 8 : 1);
      const raw = Math.max(0, Math.min(span, Math.round(drag.raw + ((e.clientX - drag.x) * span) / pixels)));
      if (raw === drag.now) return;
      drag.now = raw;
      view.setParam(strip.index, level.module, level.param, raw, true);
    });
    const end = () => {
      if (!drag) return;
      const { now, raw, level } = drag;
      drag = null;
      if (now !== raw) view.setParam(strip.index, level.module, level.param, now, false);
    };
    knob.el.addEventListener('pointerup', end);
    knob.el.addEventListener('pointercancel', end);
  }

  // ---- values ----

  const shownVolume = (strip) => view.pending.get(`v:${strip.index}`)?.raw ?? strip.volume;
  const shownParam = (track, level) => view.pending.get(`p:${track}:${level.module}:${level.param}`)?.raw ?? level.raw;

  const write = (e, text) => {
    if (e.textContent !== text) e.textContent = text;
  };

  function update() {
    const selected = songs.column()?.track ?? -1;
    const anySolo = view.masks.solo !== 0;
    for (const x of stripEls) {
      const t = x.strip.index;
      x.root.classList.toggle('selected', t === selected);
      if (x.solo) {
        const solo = M.hasBit(view.masks.solo, t);
        const muted = M.hasBit(view.masks.mute, t);
        x.solo.setAttribute('aria-pressed', String(solo));
        x.mute.setAttribute('aria-pressed', String(muted));
        x.dry.setAttribute('aria-pressed', String(M.hasBit(view.masks.dry, t)));
        x.dry.classList.toggle('idle', !solo);
        x.root.classList.toggle('muted', muted || (anySolo && !solo));
      }
      const raw = shownVolume(x.strip);
      x.thumb.style.bottom = `calc(${(faderPosition(raw) * 100).toFixed(2)}% - ${(faderPosition(raw) * 12).toFixed(1)}px)`;
      x.fader.setAttribute('aria-valuenow', String(raw));
      write(x.readout, M.volumeText(raw));
      x.readout.title = `volume ${raw} of 255 (${M.formatDb(M.linearDb(M.volumeGain(raw)))} dB); drag the fader, double-click for 255, or ↑ ↓ in the mixer`;
      for (const s of x.sendEls) {
        const follows = shownParam(t, s.send.followsParam) > 0;
        write(s.label, `b${s.send.bus} ${follows ? 'post' : 'pre'}`);
        s.label.classList.toggle('pre', !follows);
        s.label.title = `${s.send.input} from ${s.send.source.name} (${s.send.source.kindName}) into bus ${s.send.bus}, ${follows ? 'after the fader (it follows the track volume)' : 'before the fader (at full level)'}: click for ${follows ? 'pre' : 'post'}`;
        for (const k of s.knobs) {
          const r = shownParam(t, k.level);
          const span = k.level.row.max - k.level.row.min;
          k.el.style.setProperty('--v', String(span > 0 ? r / span : 0));
          k.el.setAttribute('aria-valuenow', String(r));
          k.el.title = `${s.send.source.name}.${k.level.name} = ${M.gainText(k.level.row, r)}: the send's level (drag sideways; Shift for fine steps)`;
        }
      }
      const clipKey = x.strip.master ? 'master' : t;
      x.led.classList.toggle('on', view.clips.has(clipKey));
    }
    const names = [...view.clips.values()];
    clipBanner.hidden = names.length === 0;
    write(clipBanner, names.length ? `CLIP  ${names.join(' · ')}` : '');
  }

  // A new state: the model's values replace what was shown as sent, once it shows them or after
  // two states that do not (a refused or undone change).
  function modelChanged(model) {
    if (!model) return;
    for (const [key, p] of view.pending) {
      const [kind, t, m, param] = key.split(':');
      const track = model.tracks[Number(t)];
      const now = kind === 'v' ? track?.volume : track?.modules?.[Number(m)]?.params?.[Number(param)]?.raw;
      if (now === p.raw || now === undefined || ++p.states >= PENDING_STATES) view.pending.delete(key);
    }
  }

  // ---- meters ----

  let frame = 0;
  let lastLevels = null;
  let textAt = -Infinity;
  const stats = { drawn: 0, ms: 0 }; // for the benchmark
  app.meters = { stats };
  const programmeText = { integrated: '', truePeak: '', seconds: '' };

  function levelsArrived(levels) {
    const now = performance.now() / 1000;
    levels.tracks?.forEach((l, t) => meters.get(t)?.state.reading(l.peak, l.shortTerm, now));
    const master = levels.master;
    if (master) meters.get('master')?.state.reading(master.peak, master.shortTerm, now);
    let clipped = false;
    for (const t of levels.clipped || []) {
      const name = app.store.get().model?.tracks[t]?.name ?? `track ${t}`;
      if (!view.clips.has(t)) {
        view.clips.set(t, name);
        clipped = true;
      }
    }
    if (master?.clip && !view.clips.has('master')) {
      view.clips.set('master', 'master output');
      clipped = true;
    }
    writeFigures(now);
    if (clipped) update();
    schedule();
  }

  // The figures change as text a few times a second (the latest reading's): readable, and the
  // page lays out less.
  let textTimer = 0;
  function writeFigures(now) {
    if (now - textAt < TEXT_SECONDS) {
      const wait = (TEXT_SECONDS - (now - textAt)) * 1000 + 1;
      if (!textTimer) {
        textTimer = setTimeout(() => {
          textTimer = 0;
          writeFigures(performance.now() / 1000);
        }, wait);
      }
      return;
    }
    textAt = now;
    const levels = lastLevels;
    for (const x of stripEls) {
      const l = x.strip.master ? levels.master : levels.tracks?.[x.strip.index];
      write(x.loud, l ? M.formatDb(l.shortTerm) : '');
      if (x.programme && levels.master) programme(x.programme, levels.master);
    }
  }

  function programme(dl, m) {
    const seconds = Math.floor(m.seconds ?? 0);
    const rows = [
      ['integrated', M.formatDb(m.integrated), 'LUFS', 'Integrated loudness since the song started playing (the figure of songtool render’s level report)'],
      ['true peak', M.formatDb(m.truePeak), 'dBTP', 'True peak since the song started playing (as the level report)'],
      ['measured', `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`, '', 'How long these figures have measured'],
    ];
    if (m.clippedSamples) rows.push(['clipped', String(m.clippedSamples), 'samples', 'Samples clipped at 16 bits since the song started playing']);
    const key = rows.map((r) => r[1]).join('|');
    if (programmeText.key === key) return;
    programmeText.key = key;
    dl.replaceChildren(
      ...rows.flatMap(([k, v, unit, title]) => {
        const dt = el('dt', '', k);
        const dd = el('dd', '', v);
        if (unit) dd.append(' ', el('small', '', unit));
        dt.title = dd.title = title;
        return [dt, dd];
      }),
    );
  }

  function schedule() {
    if (!frame) frame = requestAnimationFrame(draw);
  }

  function draw() {
    frame = 0;
    if (!root.offsetParent) return; // hidden: the next reading draws again
    const t0 = performance.now();
    const now = t0 / 1000;
    let moving = false;
    for (const { state, canvas } of meters.values()) {
      if (state.advance(now)) moving = true;
      drawMeter(canvas, state);
    }
    if (moving) schedule();
    stats.drawn++;
    stats.ms += performance.now() - t0;
  }

  function sizeCanvases() {
    const ratio = window.devicePixelRatio || 1;
    for (const { canvas } of meters.values()) fit(canvas, ratio);
    fit(scale, ratio);
    drawScale();
  }

  function fit(canvas, ratio) {
    const w = Math.round(canvas.clientWidth * ratio);
    const h = Math.round(canvas.clientHeight * ratio);
    if (w && h && (canvas.width !== w || canvas.height !== h)) {
      canvas.width = w;
      canvas.height = h;
    }
  }

  function drawScale() {
    const master = stripEls.find((x) => x.strip.master);
    if (!master) return;
    const c = scale.getContext('2d');
    const ratio = window.devicePixelRatio || 1;
    c.clearRect(0, 0, scale.width, scale.height);
    const meterRect = master.meter.getBoundingClientRect();
    const own = scale.getBoundingClientRect();
    c.fillStyle = '#6b7486';
    c.font = `${10 * ratio}px ui-monospace, "DejaVu Sans Mono", monospace`;
    c.textAlign = 'right';
    c.textBaseline = 'middle';
    for (const db of SCALE_MARKS) {
      const y = (meterRect.bottom - own.top - meterFraction(db) * meterRect.height) * ratio;
      c.fillText(db > 0 ? `+${db}` : String(db).replace('-', '−'), scale.width - 3 * ratio, y);
    }
  }

  // A meter is painted again only when one of its bars moved by a pixel: a page at rest, or a
  // meter at its floor, costs the browser no paint.
  function drawMeter(canvas, state) {
    const w = canvas.width;
    const h = canvas.height;
    if (!w || !h) return;
    // Whole pixels: crisp edges.
    const peak = Math.round(meterFraction(state.peak) * h);
    const hold = Math.round(meterFraction(state.hold) * h);
    const loud = Math.round(meterFraction(state.loudness) * h);
    const key = `${w}:${h}:${peak}:${hold}:${loud}:${state.hold >= 0}`;
    if (canvas.drawn === key) return;
    canvas.drawn = key;
    const c = canvas.getContext('2d');
    c.fillStyle = '#101216';
    c.fillRect(0, 0, w, h);
    const bar = Math.round(w * 0.62);
    // Marks at the scale's levels, under the bars.
    c.fillStyle = '#262b35';
    for (const db of SCALE_MARKS) c.fillRect(0, Math.round(h - meterFraction(db) * h), w, 1);
    if (peak > 0) {
      c.fillStyle = gradient(c, h);
      c.fillRect(0, h - peak, bar, peak);
    }
    if (hold > 0) {
      c.fillStyle = state.hold >= 0 ? '#ef7b7b' : '#e8ecf2';
      c.fillRect(0, Math.max(0, h - hold - 1), bar, 2);
    }
    if (loud > 0) {
      c.fillStyle = '#6cb6ff';
      c.fillRect(bar + 2, h - loud, w - bar - 2, loud);
    }
  }

  let grad = null;
  function gradient(c, h) {
    if (grad && grad.h === h) return grad.g;
    const g = c.createLinearGradient(0, h, 0, 0);
    const at = (db) => meterFraction(db);
    g.addColorStop(0, '#2f7d4f');
    g.addColorStop(at(-18), '#4fbf78');
    g.addColorStop(at(-9), '#d9c35a');
    g.addColorStop(at(-3), '#e59a4f');
    g.addColorStop(at(0), '#ef6b6b');
    g.addColorStop(1, '#ff4d4d');
    grad = { h, g };
    return g;
  }

  // ---- wiring ----

  let shownModel = null;
  let shownKinds = null;
  let shownMix = app.store.get().mix;
  app.store.subscribe((s) => {
    const kinds = s.kinds || [];
    // The studio's masks (another page's switches, an undo) replace the page's own.
    if (s.mix && s.mix !== shownMix) {
      shownMix = s.mix;
      view.masks = { solo: s.mix.solo ?? 0, mute: s.mix.mute ?? 0, dry: s.mix.dry ?? 0 };
      update();
    }
    if (s.model !== shownModel || s.kinds !== shownKinds) {
      shownModel = s.model;
      shownKinds = s.kinds;
      // The strips are built again only when the tracks or their sends' wiring change.
      const key = s.model ? JSON.stringify([s.model.tracks.map((t) => [t.name, t.master, (t.modules || []).map((m) => [m.kind, m.inputs])]), kinds.length]) : '';
      modelChanged(s.model);
      if (key !== shownKey) {
        shownKey = key;
        build(s.model, kinds);
        return;
      }
      // Same strips: their values from the new model.
      const list = M.mixerStrips(s.model, kinds);
      list.forEach((strip, i) => {
        if (stripEls[i]) {
          stripEls[i].strip = strip;
          stripEls[i].sendEls.forEach((x, k) => {
            x.send = strip.sends[k];
            x.knobs.forEach((kn, j) => (kn.level = strip.sends[k].levels[j]));
          });
        }
      });
      update();
    }
    if (s.levels && s.levels !== lastLevels) {
      lastLevels = s.levels;
      levelsArrived(s.levels);
    }
  });
  view.listeners.add(update);
  songs.state.subscribe(() => update());
  new ResizeObserver(() => {
    sizeCanvases();
    schedule();
  }).observe(body);
}
