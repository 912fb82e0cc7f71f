// The song's YAML text in a code editor (CodeMirror), two-way with the studio. The studio's text is
// the truth; the editor's buffer follows it:
// - what the author types goes to the studio as `text-edit`s (UTF-16 offsets of the text at a
//   revision, which is exactly what CodeMirror counts, its line separator kept at "\n" so that the
//   buffer is the text byte for byte);
// - a `state` the page has caught up with replaces only what differs (the common start and end
//   kept), so the cursor, the selection and the scroll stay where they were;
// - the compiler's errors and warnings are shown in place (underlined, with their message at the
//   line and a marker in the gutter).
// The editor keeps no history of its own: undo and redo are the studio's (keys.js).
import { EditorState, Annotation } from '@codemirror/state';
import { EditorView, lineNumbers, highlightActiveLine, highlightActiveLineGutter, keymap, drawSelection } from '@codemirror/view';
import { HighlightStyle, syntaxHighlighting, indentOnInput } from '@codemirror/language';
import { defaultKeymap, indentWithTab } from '@codemirror/commands';
import { setDiagnostics, lintGutter } from '@codemirror/lint';
import { yaml } from '@codemirror/lang-yaml';
import { tags } from '@lezer/highlight';
import { regionBody } from './region.js';

const highlight = HighlightStyle.define([
  { tag: tags.comment, color: '#6f7a8c', fontStyle: 'italic' },
  { tag: [tags.propertyName, tags.definition(tags.propertyName)], color: '#8fbcf0' },
  { tag: [tags.string, tags.content], color: '#c9d6a3' },
  { tag: [tags.number, tags.bool, tags.null], color: '#e5b567' },
  { tag: [tags.labelName, tags.meta, tags.typeName], color: '#c79ee8' },
  { tag: tags.punctuation, color: '#8a92a3' },
]);

const theme = EditorView.theme(
  {
    '&': { color: 'var(--text)', backgroundColor: 'var(--bg)', height: '100%', fontSize: '13px' },
    '.cm-scroller': { fontFamily: 'var(--mono)', lineHeight: '1.5' },
    '.cm-content': { caretColor: 'var(--accent)' },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: 'var(--accent)', borderLeftWidth: '2px' },
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection': { backgroundColor: '#2b3a55' },
    '.cm-gutters': { backgroundColor: 'var(--surface)', color: 'var(--muted)', border: 'none' },
    '.cm-activeLine': { backgroundColor: '#1f232c' },
    '.cm-activeLineGutter': { backgroundColor: '#232731', color: 'var(--text)' },
    '&.cm-focused': { outline: 'none' },
    '.cm-tooltip': { backgroundColor: 'var(--surface-2)', border: '1px solid var(--line)', color: 'var(--text)' },
    '.cm-diagnostic': { fontFamily: 'var(--sans)', fontSize: '12px' },
    '.cm-diagnostic-error': { borderLeftColor: 'var(--bad)' },
    '.cm-diagnostic-warning': { borderLeftColor: 'var(--warn)' },
    // The gutter's markers as plain dots: the lint package draws them with data: images, which the
    // page's policy does not load.
    '.cm-lint-marker': { width: '0.7em', height: '0.7em', margin: '0.3em 0.15em 0', borderRadius: '50%' },
    '.cm-lint-marker-error': { content: 'none', backgroundColor: 'var(--bad)' },
    '.cm-lint-marker-warning': { content: 'none', backgroundColor: 'var(--warn)' },
    '.cm-lint-marker-info': { content: 'none', backgroundColor: 'var(--accent)' },
    '.cm-lintRange-error': { backgroundImage: 'none', textDecoration: 'underline wavy var(--bad)', textUnderlineOffset: '3px' },
    '.cm-lintRange-warning': { backgroundImage: 'none', textDecoration: 'underline wavy var(--warn)', textUnderlineOffset: '3px' },
  },
  { dark: true },
);

// The page's Content-Security-Policy lets in only style sheets that carry this load's nonce.
const nonce = document.querySelector('meta[name="studio-style-nonce"]')?.content ?? '';

// Marks the editor's own replacements from the studio's text, which are not sent back.
const fromStudio = Annotation.define();

// The one replacement that turns `a` into `b`: what both share at the start and the end is kept.
export function minimalChange(a, b) {
  let start = 0;
  const most = Math.min(a.length, b.length);
  while (start < most && a.charCodeAt(start) === b.charCodeAt(start)) start++;
  let end = 0;
  while (end < most - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
  if (start === a.length && start === b.length) return null;
  return { from: start, to: a.length - end, insert: b.slice(start, b.length - end) };
}

// The studio's diagnostics as the editor's, on the text they were made for.
function editorDiagnostics(list, length) {
  return list.map((d) => {
    const from = Math.min(d.from, length);
    const to = Math.min(Math.max(d.to, from), length);
    return { from, to, severity: d.warning ? 'warning' : 'error', message: d.line > 0 ? `line ${d.line}, column ${d.column}: ${d.message}` : d.message };
  });
}

export function mountYamlText(root, app) {
  const body = regionBody(root, 'Song text', 'Alt+3');
  // The revision of the studio's text that the editor's buffer will be at once every edit sent so
  // far is taken: a state older than that is behind what the author has typed, and is not shown.
  let expected = null;

  const sendEdits = (update) => {
    if (!update.docChanged || expected === null) return;
    for (const tr of update.transactions) {
      if (!tr.docChanged || tr.annotation(fromStudio)) continue;
      const changes = [];
      tr.changes.iterChanges((fromA, toA, fromB, toB, inserted) => changes.push({ from: fromA, to: toA, insert: inserted.toString() }));
      // Last first, so that each one's offsets are still those of the text it applies to.
      changes.sort((a, b) => b.from - a.from);
      for (const c of changes) {
        app.intent({ type: 'text-edit', revision: expected, ...c });
        expected += 1;
      }
    }
  };

  const view = new EditorView({
    parent: body,
    state: EditorState.create({
      doc: '',
      extensions: [
        EditorView.cspNonce.of(nonce),
        EditorState.lineSeparator.of('\n'),
        lineNumbers(),
        highlightActiveLine(),
        highlightActiveLineGutter(),
        drawSelection(),
        indentOnInput(),
        keymap.of([...defaultKeymap, indentWithTab]),
        yaml(),
        syntaxHighlighting(highlight),
        lintGutter(),
        theme,
        EditorView.updateListener.of(sendEdits),
        EditorView.contentAttributes.of({ 'aria-label': 'The song as YAML text', spellcheck: 'false' }),
      ],
    }),
  });
  app.editor = view;

  let shown = null;
  app.store.subscribe((s) => {
    const d = s.document;
    if (!d || d === shown) return;
    shown = d;
    // Behind what has been typed: the studio's answer to the later edits follows.
    if (expected !== null && d.revision < expected && !d.resync) return;
    expected = d.revision;
    const change = minimalChange(view.state.doc.toString(), d.text);
    const transaction = { annotations: fromStudio.of(true) };
    if (change) transaction.changes = change;
    view.dispatch(transaction);
    view.dispatch(setDiagnostics(view.state, editorDiagnostics(d.diagnostics, view.state.doc.length)));
  });
}
