// A song as plain data, exactly as the stream says it: the stream encoder writes it, the stream
// decoder reads it, the loader builds an Engine from it and the song compiler produces it.
// Cells that are absent (short vectors) are 0, as in the stream's model.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/song/song.h"

namespace corv {

struct ParamDesc {
  uint32_t raw = 0;   // the raw field bits as stored (1, 2 or 4 bytes)
  int32_t key = 0;    // automatable rows only: zigzag-decoded key
  uint16_t low = 0;   // automatable rows only
  uint16_t high = 0;  // automatable rows only
};

struct ModuleDesc {
  uint32_t kind = 512;            // 512 + kind byte
  std::vector<ParamDesc> params;  // one per ParamSpec row of the kind; missing rows are 0
  uint8_t links[16] = {};         // module index per input, 0 = unconnected
};

struct InstrumentDesc {
  uint8_t format = 2;
  std::vector<ModuleDesc> modules;
};

struct TrackDesc {
  uint8_t noteColumns = 0;
  std::vector<uint8_t> controlKeys;  // one per control column (controlColumns = size)
  uint8_t volume = 255;
  InstrumentDesc instrument;
};

struct PatternDesc {
  uint8_t rowCount = 0;
  // notes[track][column][row] and controls[track][column][row]; absent entries are 0.
  std::vector<std::vector<std::vector<uint8_t>>> notes;
  std::vector<std::vector<std::vector<ControlCell>>> controls;

  uint8_t note(int t, int c, int r) const;
  ControlCell control(int t, int c, int r) const;
  void setNote(int t, int c, int r, uint8_t n);
  void setControl(int t, int c, int r, ControlCell cell);
};

struct ArpTableDesc {
  uint8_t stepCount = 0;
  uint8_t voiceRows = 0;
  uint8_t stepsPerBeat = 0;
  std::vector<std::vector<ArpStep>> rows;  // rows[voiceRow][step]; absent entries are 0

  ArpStep step(int row, int s) const;
};

struct SongDescription {
  uint8_t ticksPerRow = 46;
  uint8_t rowsPerBeat = 4;
  uint8_t masterTrack = 0;
  std::vector<uint8_t> orderList;
  std::vector<TrackDesc> tracks;
  std::vector<PatternDesc> patterns;  // pattern p; patternCount = largest order entry + 1
  std::vector<ArpTableDesc> tables;

  int patternCount() const;
};

}  // namespace corv
