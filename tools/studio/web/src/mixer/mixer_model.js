// What the mixer reads of the song model and the kinds the studio sends, in one place: a strip per
// track with its volume and its sends. Nothing here knows a kind: a track's sends are the root
// Module's inputs that have a `<input>_bus` and a `<input>_follows_volume` parameter beside them
// (the root is Module 0, the track's Output), and a send's level is the gain parameter of the
// Module that feeds it: one of unit gain named `gain`, or `gain<x>` / `gain_<x>` for a connected
// input whose name ends in <x> (a Mixer's gain0 for in0, a Math's gain_a for a).
//
// Shapes (from the studio):
//   kinds: [{ code, name, params: [{ index, name, min, max, scale, unit, ... }], inputs: [{ index, name }] }]
//   model.tracks[t]: { name, volume (0..255), master, modules: [{ name, kind, params: [{ raw }], inputs: [m | -1] }] }
export const VOLUME_MAX = 255;

export function kindTable(kinds) {
  const byCode = new Map();
  for (const k of kinds || []) byCode.set(k.code, k);
  return byCode;
}

// A parameter's value in the song's units: (raw + min) * scale.
export const paramValue = (row, raw) => (raw + row.min) * row.scale;
export const linearDb = (gain) => (gain > 0 ? 20 * Math.log10(gain) : -Infinity);
export const volumeGain = (raw) => raw / VOLUME_MAX;

export function formatDb(db, digits = 1) {
  if (db === null || db === undefined || !Number.isFinite(db)) return '−∞';
  const text = Math.abs(db).toFixed(digits);
  return db < 0 && Number(text) !== 0 ? `−${text}` : text;
}

// "200 −2.1": the stored byte and what it does to the track in dB.
export const volumeText = (raw) => `${raw} ${formatDb(linearDb(volumeGain(raw)))}`;

function gainRows(kind, module) {
  const rows = [];
  for (const row of kind.params) {
    if (row.unit !== 'gain') continue;
    const m = /^gain_?(.*)$/.exec(row.name);
    if (!m) continue;
    const suffix = m[1];
    if (suffix === '') {
      rows.push(row);
      continue;
    }
    const fed = kind.inputs.some((input) => input.name.endsWith(suffix) && module.inputs[input.index] >= 0);
    if (fed) rows.push(row);
  }
  return rows;
}

// The sends of a track's instrument: [{ input, bus, follows, busParam, followsParam, source, levels }]
// with source { module, name, kindName } and levels [{ module, param, name, raw, row }].
export function trackSends(track, kinds) {
  const modules = track.modules || [];
  const root = modules[0];
  const rootKind = root && kinds.get(root.kind);
  if (!rootKind) return [];
  const sends = [];
  for (const input of rootKind.inputs) {
    const busRow = rootKind.params.find((p) => p.name === `${input.name}_bus`);
    const followsRow = rootKind.params.find((p) => p.name === `${input.name}_follows_volume`);
    const from = root.inputs[input.index];
    if (!busRow || !followsRow || from === undefined || from < 0) continue;
    const sourceModule = modules[from];
    const sourceKind = sourceModule && kinds.get(sourceModule.kind);
    const raw = (row) => root.params[row.index]?.raw ?? 0;
    sends.push({
      input: input.name,
      bus: paramValue(busRow, raw(busRow)),
      follows: paramValue(followsRow, raw(followsRow)) > 0,
      busParam: { module: 0, param: busRow.index, row: busRow, raw: raw(busRow) },
      followsParam: { module: 0, param: followsRow.index, row: followsRow, raw: raw(followsRow) },
      source: { module: from, name: sourceModule?.name ?? String(from), kindName: sourceKind?.name ?? `kind ${sourceModule?.kind}` },
      levels: sourceKind
        ? gainRows(sourceKind, sourceModule).map((row) => ({
            module: from,
            param: row.index,
            name: row.name,
            row,
            raw: sourceModule.params[row.index]?.raw ?? 0,
          }))
        : [],
    });
  }
  return sends;
}

// A strip per track, the master's last.
export function mixerStrips(model, kinds) {
  if (!model) return [];
  const table = kinds instanceof Map ? kinds : kindTable(kinds);
  const strips = model.tracks.map((t, index) => ({
    index,
    name: t.name,
    volume: t.volume ?? VOLUME_MAX,
    master: !!t.master,
    sends: trackSends(t, table),
  }));
  return [...strips.filter((s) => !s.master), ...strips.filter((s) => s.master)];
}

// "b1 post": the bus, and whether the send follows the fader (post) or goes at full level (pre).
export const sendLabel = (send) => `b${send.bus} ${send.follows ? 'post' : 'pre'}`;

// A gain row's value as the song writes it, with its level in dB.
export function gainText(row, raw) {
  const v = paramValue(row, raw);
  return `${Number(v.toFixed(4))} · ${formatDb(linearDb(Math.abs(v)))} dB`;
}

// ---- the solo / mute / dry masks: bit t for track t ----

export const hasBit = (mask, t) => ((mask >>> t) & 1) === 1;
export const toggleBit = (mask, t) => (mask ^ (1 << t)) >>> 0;
