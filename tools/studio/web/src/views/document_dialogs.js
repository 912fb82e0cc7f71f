// The questions the song's file raises, one at a time, over the page:
// - recovery: unsaved edits of an earlier session were found beside the song: restore or discard;
// - conflict: another program changed the file since it was loaded or saved: keep mine (save over
//   it) or take theirs (as a new state, so that undo brings mine back); both are shown;
// - export: what to render (the song or rows of it, as a WAV, stems or the picture), then the
//   files to download.
// The store's `dialog` says which is open; answers go to the studio as intents.

// The lines of two texts matched up: what both share at the start and the end, and a longest
// common subsequence of the lines between. Each entry is [kind, line of a, line of b] with kind
// 'same', 'a' (only in a) or 'b' (only in b); lines count from 0, -1 where the text has none.
export function lineDiff(a, b) {
  const la = a.split('\n');
  const lb = b.split('\n');
  let start = 0;
  while (start < la.length && start < lb.length && la[start] === lb[start]) start++;
  let end = 0;
  while (end < la.length - start && end < lb.length - start && la[la.length - 1 - end] === lb[lb.length - 1 - end]) end++;
  const out = [];
  for (let i = 0; i < start; i++) out.push(['same', i, i]);
  const n = la.length - start - end;
  const m = lb.length - start - end;
  if (n * m <= 4e6) {
    // lcs[i][j]: the longest common run of lines of la[start + i..] and lb[start + j..].
    const w = m + 1;
    const lcs = new Uint16Array((n + 1) * w);
    for (let i = n - 1; i >= 0; i--) {
      for (let j = m - 1; j >= 0; j--) {
        lcs[i * w + j] = la[start + i] === lb[start + j] ? lcs[(i + 1) * w + j + 1] + 1 : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
      }
    }
    let i = 0;
    let j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && la[start + i] === lb[start + j]) out.push(['same', start + i++, start + j++]);
      else if (j < m && (i === n || lcs[i * w + j + 1] >= lcs[(i + 1) * w + j])) out.push(['b', -1, start + j++]);
      else out.push(['a', start + i++, -1]);
    }
  } else {
    for (let i = 0; i < n; i++) out.push(['a', start + i, -1]);
    for (let j = 0; j < m; j++) out.push(['b', -1, start + j]);
  }
  for (let k = 0; k < end; k++) out.push(['same', la.length - end + k, lb.length - end + k]);
  return { la, lb, entries: out };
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

// Two versions side by side, only where they differ (with two lines around each change), the
// changed lines marked.
function comparison(titleA, a, titleB, b) {
  const { la, lb, entries } = lineDiff(a, b);
  const near = entries.map(() => false);
  entries.forEach(([kind], k) => {
    if (kind === 'same') return;
    for (let c = Math.max(0, k - 2); c <= Math.min(entries.length - 1, k + 2); c++) near[c] = true;
  });
  const pane = (title, side) => {
    const lines = side === 'a' ? la : lb;
    const pre = el('div', { className: 'lines' });
    let gap = false;
    entries.forEach(([kind, ia, ib], k) => {
      const index = side === 'a' ? ia : ib;
      if (!near[k] || index < 0) {
        if (!near[k]) gap = true;
        return;
      }
      if (gap && pre.childNodes.length) pre.append(el('div', { className: 'gap', textContent: '\u22ef' }));
      gap = false;
      pre.append(el('div', { className: kind === 'same' ? 'line' : 'line changed', textContent: `${String(index + 1).padStart(4)}  ${lines[index]}` }));
    });
    if (!pre.childNodes.length) pre.textContent = '(the same text)';
    return el('div', { className: 'pane' }, [el('h3', { textContent: title }), pre]);
  };
  return el('div', { className: 'comparison' }, [pane(titleA, 'a'), pane(titleB, 'b')]);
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
