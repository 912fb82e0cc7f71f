// The song's YAML text in a code editor (CodeMirror), read-only for now.
import { EditorState } from '@codemirror/state';
import { EditorView, lineNumbers, highlightActiveLine } from '@codemirror/view';
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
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
    '.cm-gutters': { backgroundColor: 'var(--surface)', color: 'var(--muted)', border: 'none' },
    '.cm-activeLine': { backgroundColor: '#1f232c' },
    '&.cm-focused': { outline: 'none' },
  },
  { dark: true },
);

// The page's Content-Security-Policy lets in only style sheets that carry this load's nonce.
const nonce = document.querySelector('meta[name="studio-style-nonce"]')?.content ?? '';

function editorState(text) {
  return EditorState.create({
    doc: text,
    extensions: [
      EditorView.cspNonce.of(nonce),
      lineNumbers(),
      highlightActiveLine(),
      yaml(),
      syntaxHighlighting(highlight),
      theme,
      EditorState.readOnly.of(true),
    ],
  });
}

export function mountYamlText(root, app) {
  const body = regionBody(root, 'Song text', 'Alt+3');
  const view = new EditorView({ parent: body, state: editorState('') });
  let shown = null;
  app.store.subscribe((s) => {
    if (!s.song || s.song === shown) return;
    shown = s.song;
    view.setState(editorState(s.song.text));
  });
}
