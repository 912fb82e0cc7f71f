// The main thread's side of the connection: the WebSocket lives on the connection worker
// (connection_worker.js), started by boot.js before this code ran; it hands over the studio's
// text messages and takes ours.
export class Connection {
  constructor({ onMessage, onClose, onProblem }) {
    const { worker, early } = window.studioBoot;
    this.worker = worker;
    const handle = (m) => {
      if (m.type === 'message') onMessage(m.message);
      else if (m.type === 'close') onClose();
      else if (m.type === 'problem') onProblem(m.text);
    };
    this.pending = early;
    this.handle = handle;
  }

  // Takes over the worker's messages, those that came before first.
  start() {
    for (const m of this.pending.splice(0)) this.handle(m);
    this.worker.onmessage = (e) => this.handle(e.data);
  }

  send(message) {
    this.worker.postMessage({ type: 'send', message });
  }

  // Hands the shared audio buffers of a new stream to the worker, which starts it.
  beginStream(shared, sampleRate) {
    this.worker.postMessage({ type: 'stream', ...shared, sampleRate });
  }
}
