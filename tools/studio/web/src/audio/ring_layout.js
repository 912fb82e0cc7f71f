// The shared ring between the page's main thread (which writes the PCM chunks the server sends)
// and the AudioWorklet (which plays them): interleaved 16-bit stereo frames in one
// SharedArrayBuffer and a few 32-bit counters in another. Counters wrap at 2^32; differences are
// taken with `| 0`, so a stream may run for hours.
export const RING_FRAMES = 32768; // 743 ms: far more than the server ever keeps in flight
export const RING_MASK = RING_FRAMES - 1;

export const CTL = {
  WRITTEN: 0, // frames written by the main thread
  READ: 1, // frames output by the worklet
  UNDERRUNS: 2, // times the worklet ran out of frames while streaming
  UNDERRUN_FRAMES: 3, // frames of silence it output instead
  PROGRESS: 4, // bumped (and notified) every REPORT_FRAMES frames output
  LENGTH: 8,
};

// How often the worklet tells the main thread it has played on (11.6 ms).
export const REPORT_FRAMES = 512;
