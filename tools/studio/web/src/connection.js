// The main thread's side of the connection: the WebSocket lives on the connection worker
// (connection_worker.js), which hands over the studio's text messages and takes ours.
export class Connection {
  constructor({ token, onMessage, onClose, onProblem }) {
    this.worker = new Worker(`/connection-worker.js?token=${encodeURIComponent(token)}`, { type: 'module' });
    this.worker.onmessage = (e) => {
      const m = e.data;
      if (m.type === 'message') onMessage(m.message);
      else if (m.type === 'close') onClose();
      else if (m.type === 'problem') onProblem(m.text);
    };
    this.address = `ws://${location.host}/ws?token=${encodeURIComponent(token)}`;
  }

  connect() {
    this.worker.postMessage({ type: 'connect', address: this.address });
  }

  send(message) {
    this.worker.postMessage({ type: 'send', message });
  }

  // Hands the shared audio buffers of a new stream to the worker, which starts it.
  beginStream(shared, sampleRate) {
    this.worker.postMessage({ type: 'stream', ...shared, sampleRate });
  }
}
