// The page's WebSocket to the studio (same origin, with the page's token), reconnecting after a
// second when it drops. Text messages are JSON (docs/studio-protocol.md); binary ones are audio.
export class Connection {
  constructor({ token, onOpen, onMessage, onAudio, onClose }) {
    this.token = token;
    this.handlers = { onOpen, onMessage, onAudio, onClose };
    this.ws = null;
  }

  connect() {
    const ws = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(this.token)}`);
    ws.binaryType = 'arraybuffer';
    ws.onopen = () => this.handlers.onOpen();
    ws.onmessage = (e) => {
      if (typeof e.data === 'string') this.handlers.onMessage(JSON.parse(e.data));
      else this.handlers.onAudio(e.data);
    };
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.handlers.onClose();
      setTimeout(() => this.connect(), 1000);
    };
    this.ws = ws;
  }

  send(message) {
    if (this.ws && this.ws.readyState === WebSocket.OPEN) this.ws.send(JSON.stringify(message));
  }
}
