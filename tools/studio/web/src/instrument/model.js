// What the instrument view reads of the song model and of the kinds the studio sends, in one
// place:
//   kinds: [{ code, name, meaning, params: [{ index, name, min, max, scale, step, stepText, unit,
//            automatable, onChange, meaning, example, values }], inputs: [{ index, name,
//            unconnected, meaning }] }]  (tools/studio/kinds_json.h)
//   model.tracks[t].modules: [{ name, kind (code), params: [{ raw, key, low, high }],
//            inputs: [module index | -1], reachable }]  (tools/studio/instrument_json.h)
export const trackModules = (model, track) => model?.tracks?.[track]?.modules || [];

// A code without a described kind has no parameters and no inputs.
export function kindOf(kinds, code) {
  return kinds?.find((k) => k.code === code) || { code, name: `kind ${code}`, meaning: 'a code without a kind: no parameters, no evaluation', params: [], inputs: [] };
}

// A module name as the view lets one be typed: a letter or _, then letters, digits, _ . or -.
export const NAME = /^[A-Za-z_][A-Za-z0-9_.-]*$/;

// Why `name` cannot name a module of `modules` (other than module `self`), or ''.
export function nameProblem(modules, name, self = -1) {
  if (!NAME.test(name)) return 'a module name starts with a letter or _ and holds letters, digits, _ . or -';
  if (modules.some((m, i) => i !== self && m.name === name)) return `the instrument already has a module ${name}`;
  return '';
}

// A free name for a new module of a kind: its name in lower case, then 2, 3, ...
export function newModuleName(modules, kind) {
  const base = kind.name.replace(/[^A-Za-z0-9_]/g, '').toLowerCase() || 'module';
  const taken = new Set(modules.map((m) => m.name));
  if (!taken.has(base)) return base;
  for (let n = 2; ; ++n) if (!taken.has(`${base}${n}`)) return `${base}${n}`;
}

// The modules that read module `index` and through which input: [{ module, input }].
export function readersOf(modules, index) {
  const out = [];
  modules.forEach((m, module) => m.inputs.forEach((source, input) => source === index && out.push({ module, input })));
  return out;
}
