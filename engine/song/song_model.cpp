/*
 * Copies a decoded SongDescription into the fixed-size SongData arrays and the caller's Track
 * array. It copies the header first, then each track's settings, then the pattern cells for each
 * track's columns, then the step tables. No index is checked here; all stay in range because the
 * decoder has already rejected counts above the capacities.
 */
#include "engine/song/song_model.h"

namespace corv {
namespace {

// 1/255 as a single-precision constant.
constexpr double VOLUME_SCALE = 0.003921568859368563;

}  // namespace

void buildSongHeader(const SongDescription& d, Song& s) {
  s.ticksPerRow = d.ticksPerRow;
  s.rowsPerBeat = d.rowsPerBeat;
  s.trackCount = static_cast<int32_t>(d.tracks.size());
  s.orderLength = static_cast<int32_t>(d.orderList.size());
  s.masterTrack = static_cast<int8_t>(d.masterTrack);
  for (size_t o = 0; o < d.orderList.size(); ++o) s.orderList[o] = d.orderList[o];
  s.patternCount = d.patternCount();
}

void buildTrackSettings(const TrackDesc& td, Track& tr) {
  tr.noteColumns = td.noteColumns;
  tr.controlColumns = static_cast<uint8_t>(td.controlKeys.size());
  for (size_t k = 0; k < td.controlKeys.size(); ++k) tr.controlKeys[k] = td.controlKeys[k];
  // Volume byte to float: 255 gives about 1.0, 128 about 0.502, 0 gives 0.
  tr.volume = static_cast<float>(static_cast<double>(td.volume) * VOLUME_SCALE);
}

void buildSongModel(const SongDescription& d, SongData& data, Track* tracks) {
  const int trackCount = static_cast<int>(d.tracks.size());
  const int patternCount = d.patternCount();
  buildSongHeader(d, data.song);
  for (int t = 0; t < trackCount; ++t) {
    buildTrackSettings(d.tracks[t], tracks[t]);
    // Every track starts with no step table selected.
    tracks[t].arpTable = -1;
  }

  for (int p = 0; p < patternCount; ++p) {
    const PatternDesc& pd = d.patterns[p];
    Pattern& pat = data.patterns[p];
    pat.rowCount = pd.rowCount;
    for (int t = 0; t < trackCount; ++t) {
      for (int c = 0; c < tracks[t].noteColumns; ++c) {
        // Rows beyond rowCount and columns beyond the track's counts keep what the Pattern already
        // held, which after SongData's construction is zero.
        for (int r = 0; r < pd.rowCount; ++r) pat.notes[t][c][r] = pd.note(t, c, r);
      }
      for (int c = 0; c < tracks[t].controlColumns; ++c) {
        for (int r = 0; r < pd.rowCount; ++r) pat.controls[t][c][r] = pd.control(t, c, r);
      }
    }
  }

  for (size_t i = 0; i < d.tables.size(); ++i) {
    const ArpTableDesc& ad = d.tables[i];
    ArpTable& a = data.arpTables[i];
    a.stepCount = ad.stepCount;
    a.voiceRows = ad.voiceRows;
    a.stepsPerBeat = ad.stepsPerBeat;
    for (int l = 0; l < ad.voiceRows; ++l) {
      // Steps outside the description's vectors come back zero from ArpTableDesc::step.
      for (int m = 0; m < ad.stepCount; ++m) a.steps[l][m] = ad.step(l, m);
    }
  }
}

}  // namespace corv
