// A region of the workspace: its heading (with the key that focuses it) and a body to fill; and
// the small element maker the views draw with.
export function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function regionBody(root, title, key) {
  root.replaceChildren();
  const h = document.createElement('h2');
  h.textContent = title;
  if (key) {
    const k = document.createElement('kbd');
    k.textContent = key;
    h.append(k);
  }
  const body = document.createElement('div');
  body.className = 'body';
  root.append(h, body);
  return body;
}

export function placeholder(body, text) {
  const p = document.createElement('p');
  p.className = 'placeholder';
  p.textContent = text;
  body.replaceChildren(p);
}
