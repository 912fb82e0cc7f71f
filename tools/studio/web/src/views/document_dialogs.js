// The questions the song's file raises, one at a time, over the page:
// - recovery: unsaved edits of an earlier session were found beside the song: restore or discard;
// - conflict: another program changed the file since it was loaded or saved: keep mine (save over
//   it) or take theirs (as a new state, so that undo brings mine back); both are shown;
// - export: what to render (the song or rows of it, as a WAV, stems or the picture), then the
//   files to download.
// The store's `dialog` says which is open; answers go to the studio as intents.

// The lines of `b` that differ from `a`, with a few lines around them: what both share at the
// start and the end is left out.
export function changedLines(a, b, context = 2) {
  const la = a.split('\n');
  const lb = b.split('\n');
  let start = 0;
  while (start < la.length && start < lb.length && la[start] === lb[start]) start++;
  let end = 0;
  while (end < la.length - start && end < lb.length - start && la[la.length - 1 - end] === lb[lb.length - 1 - end]) end++;
  const from = Math.max(0, start - context);
  return {
    line: from + 1,
    a: la.slice(from, Math.min(la.length, la.length - end + context)),
    b: lb.slice(from, Math.min(lb.length, lb.length - end + context)),
    same: start === la.length && start === lb.length,
  };
}

function el(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  for (const c of [].concat(children)) if (c !== null && c !== undefined) e.append(c);
  return e;
}

function button(label, onClick, primary = false) {
  const b = el('button', { type: 'button', textContent: label, className: primary ? 'primary' : '' });
  b.addEventListener('click', onClick);
  return b;
}

// Two versions side by side, only where they differ.
function comparison(titleA, a, titleB, b) {
  const diff = changedLines(a, b);
  const pane = (title, lines) =>
    el('div', { className: 'pane' }, [
      el('h3', { textContent: title }),
      el('pre', { textContent: lines.length ? lines.map((l, i) => `${String(diff.line + i).padStart(4)}  ${l}`).join('\n') : '(nothing)' }),
    ]);
  return el('div', { className: 'comparison' }, [pane(titleA, diff.a), pane(titleB, diff.b)]);
}

const MAX_CHARS = 40;
const cut = (s) => (s.length > MAX_CHARS ? `${s.slice(0, MAX_CHARS - 1)}\u2026` : s);

function recoveryDialog(app, d) {
  const doc = app.store.get().document;
  const when = d.modified ? new Date(d.modified).toLocaleString() : 'an earlier session';
  return [
    el('h2', { textContent: 'Restore unsaved edits?' }),
    el('p', {
      textContent: `The studio stopped with edits of ${doc ? doc.file : 'this song'} that were not saved (kept beside the song, ${when}). Restore them to go on where you were, or discard them.`,
    }),
    comparison(doc && doc.newFile ? 'New song (template)' : 'The file on disk', doc ? doc.text : '', 'The unsaved edits', d.text),
    el('div', { className: 'actions' }, [
      button('Discard them', () => answer(app, { type: 'recover', accept: false })),
      button('Restore edits', () => answer(app, { type: 'recover', accept: true }), true),
    ]),
  ];
}

function conflictDialog(app, d) {
  return [
    el('h2', { textContent: `${d.file} changed on disk` }),
    el('p', {
      textContent:
        'Another program changed the file since the studio loaded or last saved it, so it was not saved over. Keep your version (it is written over theirs) or take theirs (your edits stay one undo away).',
    }),
    comparison('On disk (theirs)', d.diskText, 'In the studio (mine)', d.text),
    el('div', { className: 'actions' }, [
      button('Cancel', () => app.store.set({ dialog: null })),
      button('Take theirs', () => answer(app, { type: 'resolve-conflict', keep: 'theirs' })),
      button('Keep mine', () => answer(app, { type: 'resolve-conflict', keep: 'mine' }), true),
    ]),
  ];
}

function rowInput(name, value) {
  return el('input', { type: 'text', name, value, size: 6, pattern: '\\d{1,2}(:\\d{1,3})?', title: 'POSITION:ROW, from 0 (e.g. 2:16)' });
}

function parseRow(text) {
  const m = /^\s*(\d{1,2})(?::(\d{1,3}))?\s*$/.exec(text);
  return m ? { position: Number(m[1]), row: m[2] === undefined ? 0 : Number(m[2]) } : null;
}

function exportDialog(app) {
  const s = app.store.get();
  const range = s.range;
  const what = el('fieldset', { className: 'choices' }, [
    el('legend', { textContent: 'Render' }),
    ...[
      ['wav', 'The mix as a WAV (16-bit, as songtool render)'],
      ['stems', 'Stems: a WAV of each track and the output'],
      ['picture', 'The picture: spectrogram and levels (PNG)'],
    ].map(([v, label], i) => el('label', {}, [el('input', { type: 'radio', name: 'what', value: v, checked: i === 0 }), ` ${label}`])),
  ]);
  const from = rowInput('from', range && range.to ? `${range.from.position}:${range.from.row}` : '0:0');
  const to = rowInput('to', range && range.to ? `${range.to.position}:${range.to.row}` : '');
  const whole = el('input', { type: 'radio', name: 'range', value: 'song', checked: !(range && range.to) });
  const rows = el('input', { type: 'radio', name: 'range', value: 'rows', checked: !!(range && range.to) });
  const where = el('fieldset', { className: 'choices' }, [
    el('legend', { textContent: 'Of' }),
    el('label', {}, [whole, ' the whole song']),
    el('label', {}, [rows, ' the rows from ', from, ' to ', to, ' (and the tail)']),
  ]);
  const list = el('ul', { className: 'downloads', id: 'downloads' });
  const drawExports = () => {
    list.replaceChildren(
      ...app.store
        .get()
        .exports.slice(-4)
        .reverse()
        .map((x) => {
          if (x.state === 'running') return el('li', { className: 'running', textContent: `Rendering ${x.what}\u2026` });
          if (x.state === 'failed') return el('li', { className: 'failed', textContent: `${x.what}: ${x.message}` });
          return el(
            'li',
            {},
            x.files.map((f) => el('a', { href: app.downloadUrl(f.id), download: f.name, textContent: `${cut(f.name)} (${(f.bytes / 1e6).toFixed(1)} MB)` })),
          );
        }),
    );
  };
  drawExports();
  const go = () => {
    const kind = what.querySelector('input:checked').value;
    const intent = { type: 'export', what: kind };
    if (rows.checked) {
      const a = parseRow(from.value);
      const b = to.value.trim() === '' ? null : parseRow(to.value);
      if (!a || (to.value.trim() !== '' && !b)) {
        app.say('export: write the rows as POSITION:ROW, e.g. 1:0 to 2:15', true);
        return;
      }
      intent.from = a;
      if (b) intent.to = b;
    }
    app.intent(intent);
  };
  return {
    body: [
      el('h2', { textContent: 'Export' }),
      el('p', { textContent: 'Rendered by the studio exactly as songtool render renders the song as it is now (saved or not), while it plays on.' }),
      what,
      where,
      list,
      el('div', { className: 'actions' }, [button('Close', () => app.store.set({ dialog: null })), button('Export', go, true)]),
    ],
    update: drawExports,
  };
}

function answer(app, intent) {
  app.intent(intent);
  app.store.set({ dialog: null });
}

export function mountDocumentDialogs(root, app) {
  const backdrop = el('div', { className: 'backdrop' });
  const box = el('div', { className: 'dialog', role: 'dialog' });
  box.setAttribute('aria-modal', 'true');
  backdrop.append(box);
  root.replaceChildren(backdrop);
  let shown = null;
  let exports = null;
  let update = null;
  app.store.subscribe((s) => {
    if (s.dialog === shown) {
      if (update && s.exports !== exports) update();
      exports = s.exports;
      return;
    }
    shown = s.dialog;
    exports = s.exports;
    update = null;
    backdrop.classList.toggle('open', !!s.dialog);
    if (!s.dialog) {
      box.replaceChildren();
      return;
    }
    box.dataset.kind = s.dialog.kind;
    if (s.dialog.kind === 'recovery') box.replaceChildren(...recoveryDialog(app, s.dialog));
    else if (s.dialog.kind === 'conflict') box.replaceChildren(...conflictDialog(app, s.dialog));
    else if (s.dialog.kind === 'export') {
      const d = exportDialog(app);
      update = d.update;
      box.replaceChildren(...d.body);
    }
    const primary = box.querySelector('button.primary');
    if (primary) primary.focus();
  });
  // Escape closes a dialog that may be put off (not the recovery question).
  window.addEventListener(
    'keydown',
    (e) => {
      const d = app.store.get().dialog;
      if (e.key === 'Escape' && d && d.kind !== 'recovery') {
        e.preventDefault();
        e.stopImmediatePropagation(); // not also a stop of the transport
        app.store.set({ dialog: null });
      }
    },
    true,
  );
}
