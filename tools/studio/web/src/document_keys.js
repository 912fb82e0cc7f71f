// The song's keys, everywhere on the page (the text editor too, whose own history is off): undo,
// redo and save go to the studio, which keeps the one history of the grid and the text alike.
export const DOCUMENT_KEYS = [
  { key: 'z', shift: false, label: 'Ctrl+Z', does: 'undo', intent: { type: 'undo' } },
  { key: 'z', shift: true, label: 'Ctrl+Shift+Z', does: 'redo', intent: { type: 'redo' } },
  { key: 'y', shift: false, label: 'Ctrl+Y', does: 'redo', intent: { type: 'redo' } },
  { key: 's', shift: false, label: 'Ctrl+S', does: 'save', intent: { type: 'save' } },
  { key: 'e', shift: true, label: 'Ctrl+Shift+E', does: 'export', run: (app) => app.store.set({ dialog: { kind: 'export' } }) },
];

export function installDocumentKeys(app) {
  window.addEventListener(
    'keydown',
    (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const entry = DOCUMENT_KEYS.find((k) => k.key === e.key.toLowerCase() && k.shift === e.shiftKey);
      if (!entry) return;
      // Before the editor and the browser (its own undo, "save page") see the key.
      e.preventDefault();
      e.stopPropagation();
      if (entry.run) entry.run(app);
      else app.intent(entry.intent);
    },
    true,
  );
}
