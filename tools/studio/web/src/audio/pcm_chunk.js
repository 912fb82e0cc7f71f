// Reads the binary audio message the server sends (tools/studio/pcm_chunk.h and
// docs/studio-protocol.md): the stream frame of its first frame, where each Block played, and
// the 16-bit stereo frames.
export function readPcmChunk(buffer, layout) {
  const view = new DataView(buffer);
  if (buffer.byteLength < layout.headerBytes || view.getUint32(0, true) !== layout.magic) {
    throw new Error('not an audio chunk');
  }
  const frames = view.getUint32(4, true);
  const streamFrame = view.getFloat64(8, true);
  const blocks = view.getUint32(16, true);
  const samplesAt = layout.headerBytes + blocks * layout.blockBytes;
  if (buffer.byteLength !== samplesAt + frames * 4) throw new Error('an audio chunk of the wrong size');
  const positions = [];
  for (let b = 0; b < blocks; ++b) {
    const at = layout.headerBytes + b * layout.blockBytes;
    positions.push({
      order: view.getInt32(at, true),
      row: view.getInt32(at + 4, true),
      songFrame: view.getFloat64(at + 8, true),
    });
  }
  return { frames, streamFrame, positions, samples: new Int16Array(buffer, samplesAt, frames * 2) };
}
