// The page's state in one place: views subscribe and redraw what changed.
export function createStore(initial) {
  let state = { ...initial };
  const listeners = new Set();
  return {
    get: () => state,
    set(patch) {
      let changed = false;
      for (const k of Object.keys(patch)) if (state[k] !== patch[k]) changed = true;
      if (!changed) return;
      state = { ...state, ...patch };
      for (const f of listeners) f(state);
    },
    subscribe(f) {
      listeners.add(f);
      f(state);
      return () => listeners.delete(f);
    },
  };
}
