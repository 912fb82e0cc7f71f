// Reads the binary audio message the server sends (tools/studio/pcm_chunk.h and
// docs/studio-protocol.md): the stream frame of its first frame, where each Block played, and
// the 16-bit stereo frames. The word at byte 20 (0 until now) names a track whose heard mix
// follows the output's frames: track + 1, then as many frames of that track after them, in the
// same form (the scopes show it; nothing plays it).
export function readPcmChunk(buffer, layout) {
  const view = new DataView(buffer);
  if (buffer.byteLength < layout.headerBytes || view.getUint32(0, true) !== layout.magic) {
    throw new Error('not an audio chunk');
  }
  const frames = view.getUint32(4, true);
  const streamFrame = view.getFloat64(8, true);
  const blocks = view.getUint32(16, true);
  const trackWord = view.getUint32(20, true);
  const samplesAt = layout.headerBytes + blocks * layout.blockBytes;
  const channels = trackWord === 0 ? 1 : 2;
  if (buffer.byteLength !== samplesAt + channels * frames * 4) throw new Error('an audio chunk of the wrong size');
  const positions = [];
  for (let b = 0; b < blocks; ++b) {
    const at = layout.headerBytes + b * layout.blockBytes;
    positions.push({
      order: view.getInt32(at, true),
      row: view.getInt32(at + 4, true),
      songFrame: view.getFloat64(at + 8, true),
    });
  }
  const chunk = { frames, streamFrame, positions, samples: new Int16Array(buffer, samplesAt, frames * 2), track: null };
  if (trackWord !== 0) {
    chunk.track = { index: trackWord - 1, samples: new Int16Array(buffer, samplesAt + frames * 4, frames * 2) };
  }
  return chunk;
}
