// Loaded before the page's code: starts the connection worker at once, so that the worker's
// script and the WebSocket load while the page's code (the editor above all) is evaluated. The
// worker's first messages wait in `early` until the page takes them over (connection.js).
const token = new URLSearchParams(location.search).get('token') || '';
const worker = new Worker(`/connection-worker.js?token=${encodeURIComponent(token)}`, { type: 'module' });
const early = [];
worker.onmessage = (e) => early.push(e.data);
worker.postMessage({ type: 'connect', address: `ws://${location.host}/ws?token=${encodeURIComponent(token)}` });
window.studioBoot = { worker, early };
