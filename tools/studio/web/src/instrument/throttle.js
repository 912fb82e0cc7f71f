// Sends the latest of a stream of values at most once every `interval` ms: at once when the last
// send is older, else when the interval is up (a drag's live parameter moves).
export function throttled(send, interval = 30, now = () => performance.now()) {
  let last = -Infinity;
  let timer = 0;
  let waiting;
  let has = false;
  function flush() {
    clearTimeout(timer);
    timer = 0;
    if (!has) return;
    has = false;
    last = now();
    send(waiting);
  }
  return {
    push(value) {
      waiting = value;
      has = true;
      const wait = interval - (now() - last);
      if (wait <= 0) flush();
      else if (!timer) timer = setTimeout(flush, wait);
    },
    // Drops what waits (the drag ended: its release sends the final value itself).
    cancel() {
      clearTimeout(timer);
      timer = 0;
      has = false;
    },
  };
}
