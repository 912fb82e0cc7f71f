// What the page's three threads share for the audio: the connection worker writes the PCM chunks
// the server sends into a ring of interleaved 16-bit stereo frames and each Block's position into
// a ring of positions; the AudioWorklet plays the frames; the main thread reads where the song is
// and the underrun counts, and the scopes copy the frames just played. When the chunks carry a
// track's heard mix too (pcm_chunk.js), the worker writes it into the track ring at the same
// places as the output's frames. Counters are 32-bit and wrap; differences are taken with `| 0`.
export const RING_FRAMES = 32768; // 743 ms: far more than the server ever keeps in flight
export const RING_MASK = RING_FRAMES - 1;
export const BLOCK_FRAMES = 150;

// Int32 counters.
export const CTL = {
  WRITTEN: 0, // frames written by the connection worker
  READ: 1, // frames output by the worklet
  UNDERRUNS: 2, // times the worklet ran out of frames while streaming
  UNDERRUN_FRAMES: 3, // frames of silence it output instead
  PROGRESS: 4, // bumped (and notified) every REPORT_FRAMES frames output
  BLOCKS: 5, // Blocks whose position is in the position ring
  SONG_START: 6, // the stream frame where the song last started playing (-1: not yet)
  TRACK: 7, // the track whose heard mix the track ring holds (-1: none)
  TRACK_FROM: 8, // the stream frame from which the track ring holds that track
  LENGTH: 10,
};

// How often the worklet tells the connection worker it has played on (11.6 ms).
export const REPORT_FRAMES = 512;

// Positions of the last POSITION_BLOCKS Blocks (Float64: order position, row, song frame; -1 while
// stopped), Block b at (b % POSITION_BLOCKS) * 3.
export const POSITION_BLOCKS = 1024;

export function createSharedAudio() {
  return {
    pcm: new SharedArrayBuffer(RING_FRAMES * 4),
    trackPcm: new SharedArrayBuffer(RING_FRAMES * 4),
    ctl: new SharedArrayBuffer(CTL.LENGTH * 4),
    positions: new SharedArrayBuffer(POSITION_BLOCKS * 3 * 8),
  };
}
