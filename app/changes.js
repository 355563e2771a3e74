// The change notices of one project over the server's WebSocket. The socket
// is opened again after it drops (the server restarted, the network went
// away), so the editor goes on following the project without a reload.

const RETRY_FIRST_MS = 500;
const RETRY_LAST_MS = 5000;

export class Changes {
  // onMessage(message, first) gets every notice, first being true for the
  // one the server sends as soon as a socket opens; onState(text) gets
  // "live", "connecting" or "offline".
  constructor({onMessage, onState}) {
    this.onMessage = onMessage;
    this.onState = onState;
    this.socket = null;
    this.url = null;
    this.retry = RETRY_FIRST_MS;
    this.timer = null;
  }

  open(url) {
    this.close();
    this.url = url;
    this.connect();
  }

  close() {
    clearTimeout(this.timer);
    this.timer = null;
    this.url = null;
    if (this.socket) {
      const socket = this.socket;
      this.socket = null;
      socket.onclose = socket.onmessage = socket.onopen = null;
      socket.close();
    }
    this.onState('offline');
  }

  connect() {
    this.onState('connecting');
    const socket = new WebSocket(this.url);
    this.socket = socket;
    let first = true;
    socket.onopen = () => {
      this.retry = RETRY_FIRST_MS;
      this.onState('live');
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      this.onMessage(message, first);
      first = false;
    };
    socket.onclose = () => {
      if (socket !== this.socket) return;
      this.socket = null;
      this.onState('connecting');
      this.timer = setTimeout(() => this.connect(), this.retry);
      this.retry = Math.min(this.retry * 2, RETRY_LAST_MS);
    };
  }
}
