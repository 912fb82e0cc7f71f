// The page's keys, in one table: what each does, so the help and the handler agree.
export function keyTable(app) {
  return [
    { key: ' ', label: 'Space', does: 'play from the start / stop', run: () => (app.store.get().playing ? app.stop() : app.play()) },
    { key: 'Escape', label: 'Esc', does: 'stop', run: () => app.stop() },
    { key: '1', alt: true, label: 'Alt+1', does: 'focus the order list', run: () => app.focus('order-list') },
    { key: '2', alt: true, label: 'Alt+2', does: 'focus the pattern grid', run: () => app.focus('pattern-grid') },
    { key: '3', alt: true, label: 'Alt+3', does: 'focus the song text', run: () => app.focus('yaml-text') },
    { key: '4', alt: true, label: 'Alt+4', does: 'focus the tracks', run: () => app.focus('instrument-panel') },
  ];
}

function typingInto(target) {
  return target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

export function installKeys(app) {
  const table = keyTable(app);
  window.addEventListener(
    'keydown',
    (e) => {
      if (e.ctrlKey || e.metaKey || typingInto(e.target)) return;
      const entry = table.find((k) => k.key === e.key && !!k.alt === e.altKey);
      if (!entry) return;
      e.preventDefault();
      entry.run();
    },
    true,
  );
}
