// The status line: the studio's last word (saved, refused, a fault) and, while the song's text has
// errors or warnings, how many and the first of them (the text view shows each in place). The
// export button sits at its end.
function plural(n, word) {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function mountStatusLine(root, app) {
  const notice = document.createElement('span');
  notice.className = 'notice';
  notice.id = 'notice';
  const problems = document.createElement('span');
  problems.className = 'problems';
  problems.id = 'problems';
  const spacer = document.createElement('span');
  spacer.className = 'spacer';
  const exportButton = document.createElement('button');
  exportButton.type = 'button';
  exportButton.id = 'export';
  exportButton.textContent = 'Export\u2026';
  exportButton.title = 'Render the song, a selection, stems or the picture (Ctrl+Shift+E)';
  exportButton.addEventListener('click', () => app.store.set({ dialog: { kind: 'export' } }));
  root.replaceChildren(problems, notice, spacer, exportButton);

  let shown = null;
  app.store.subscribe((s) => {
    const d = s.document;
    const key = [s.notice, d && d.diagnostics, d && d.compiles];
    if (shown && key.every((k, i) => k === shown[i])) return;
    shown = key;
    notice.textContent = s.notice ? s.notice.text : '';
    notice.classList.toggle('error', !!(s.notice && s.notice.error));
    const list = d ? d.diagnostics : [];
    const errors = list.filter((x) => !x.warning);
    const warnings = list.filter((x) => x.warning);
    if (list.length === 0) {
      problems.textContent = '';
      problems.className = 'problems';
      return;
    }
    const first = errors[0] || warnings[0];
    const counts = [errors.length ? plural(errors.length, 'error') : '', warnings.length ? plural(warnings.length, 'warning') : ''].filter(Boolean).join(', ');
    const where = first.line > 0 ? `line ${first.line}: ` : '';
    problems.textContent = `${counts}${errors.length ? ' (the last good song plays on)' : ''} \u2014 ${where}${first.message}`;
    problems.className = `problems ${errors.length ? 'error' : 'warning'}`;
  });
}
