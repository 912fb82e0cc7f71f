// What a message from the page may do to the studio. The protocol table (protocol.h) calls these
// only with validated values; an action returns an error (sent back to the page) when it does not
// apply in the studio's current state, and then changes nothing. Requests that change or save the
// song (DocumentRequest) are carried out in order on the studio's document thread, which answers
// them itself (an error, or the new state); the others act at once.
// The Studio implements it; tests and the fuzzer use fakes.
// Threading: called from the server's connection threads; implementations lock what they share.
//
// The page's mixer, scopes and MIDI keyboard (web/src/mixer/intents.js) send set-volume (live:
// heard only, then written on release), solo / mute / dry masks (resolved as `songtool play --solo
// --mute --dry` does, dry per track), scope-track, and the grid's note-on, note-off and set-cells.
// They read `levels` messages (MixMeters' levelsJson, ~30 a second, from a MeterThread fed each
// Block the page plays), each track's `volume` in the song model, and the masks as a state's
// `mix {solo, mute, dry}`. The instrument view (web/src/instrument/intents.js) sends set-param (live
// by LiveSession::setParameter, then one text edit; also the mixer's sends), reset-param, the
// automation slots and the module edits, and reads the hello's `kinds` (the descriptors) and each
// track's `modules` in the song model (instrument_json.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/base/status.h"

namespace corv::studio {

// A row of an order position.
struct RowRef {
  int position = 0;
  int row = 0;
  bool operator==(const RowRef&) const = default;
};

// One cell of the grid at one order position: `column` counts the track's note columns first, then
// its control columns; `value` is a note byte, or type * 256 + value for a control cell; -1 empties
// the cell.
struct CellWrite {
  int track = 0;
  int row = 0;
  int column = 0;
  int value = -1;
  bool operator==(const CellWrite&) const = default;
};

namespace request {
struct SetCells {
  int position = 0;
  std::vector<CellWrite> cells;
};
struct InsertRow {
  int position = 0;
  int track = 0;
  int row = 0;
};
struct DeleteRow {
  int position = 0;
  int track = 0;
  int row = 0;
};
struct SetRows {
  int position = 0;
  std::optional<int> track;  // none: the first track that plays at the position
  int rows = 0;
};
struct InsertPosition {
  int position = 0;
};
struct DeletePosition {
  int position = 0;
};
struct MovePosition {
  int from = 0;
  int to = 0;
};
struct ClonePosition {
  int position = 0;
};
struct SetOrderEntry {
  int position = 0;
  std::optional<int> track;  // the per-track form's track; the combined form has none
  std::string pattern;       // "" or "-": silent (per-track form)
};
struct TextEdit {
  int64_t revision = 0;
  int64_t from = 0;  // UTF-16 code units of the text at `revision`
  int64_t to = 0;
  std::string insert;
};
struct Undo {};
struct Redo {};
struct Save {};
struct Recover {
  bool accept = false;
};
struct ResolveConflict {
  bool keepMine = false;
};
enum class ExportKind { Wav, Stems, Picture };
struct Export {
  ExportKind what = ExportKind::Wav;
  std::optional<RowRef> from;
  std::optional<RowRef> to;
};
// The mixer's: a track's volume written into the text; a mask of solo, mute or dry switches
// (not in the text: what the session leaves out of the mix).
struct SetVolume {
  int track = 0;
  int volume = 255;
};
enum class MixSwitch { Solo, Mute, Dry };
struct SetMix {
  MixSwitch which = MixSwitch::Solo;
  uint32_t tracks = 0;
};
// The instrument view's edits. Tracks, modules, parameters and inputs are indexes into the song's
// tracks, a track's modules and the kind's parameter and input rows (the song model's and the
// hello's `kinds`); the edit library takes the names they stand for.
struct SetParam {
  int track = 0, module = 0, param = 0;
  int64_t raw = 0;  // 0 .. max - min of the kind's row
};
struct ResetParam {
  int track = 0, module = 0, param = 0;
};
struct SetAutomation {
  int track = 0, module = 0, param = 0;
  int key = 0;
  int low = 0, high = 0;
};
struct RemoveAutomation {
  int track = 0, module = 0, param = 0;
};
struct AddModule {
  int track = 0;
  std::string name;
  std::string kind;  // the kind's name in the song format
};
struct DeleteModule {
  int track = 0, module = 0;
};
struct RenameModule {
  int track = 0, module = 0;
  std::string name;
};
struct SetInput {
  int track = 0, module = 0, input = 0;
  std::string source;  // a module's name; "": unconnected
};
}  // namespace request

using DocumentRequest =
    std::variant<request::SetCells, request::InsertRow, request::DeleteRow, request::SetRows,
                 request::InsertPosition, request::DeletePosition, request::MovePosition,
                 request::ClonePosition, request::SetOrderEntry, request::TextEdit, request::Undo,
                 request::Redo, request::Save, request::Recover, request::ResolveConflict,
                 request::Export, request::SetVolume, request::SetMix, request::SetParam,
                 request::ResetParam, request::SetAutomation, request::RemoveAutomation,
                 request::AddModule, request::DeleteModule, request::RenameModule,
                 request::SetInput>;

// What the transport plays: from a row, to a last row or on without end, once or in a loop, from
// the song's fresh state (as a render of the rows) or going on with the state it has.
struct PlayRequest {
  RowRef from;
  std::optional<RowRef> to;
  bool loop = false;
  bool fresh = false;
};

class StudioActions {
 public:
  virtual ~StudioActions() = default;

  // The message about to be acted on (its type and id), so that an answer given later (by the
  // document thread) can name it.
  virtual void received(std::string_view type, std::optional<int64_t> id) {
    (void)type;
    (void)id;
  }

  // The page's AudioWorklet runs at `sampleRate`: stream audio to it from stream frame 0.
  virtual Status startAudio(int64_t sampleRate) = 0;
  // The page has output `frame` frames of the stream (flow control).
  virtual Status played(int64_t frame) = 0;
  // Transport.
  virtual Status play(const PlayRequest& request) = 0;
  virtual Status stop() = 0;
  // Audition: a note on a track's instrument outside the sequence (voice -1: the track picks).
  virtual Status noteOn(int track, int note, int velocity, int voice) = 0;
  virtual Status noteOff(int track, int note) = 0;
  // A parameter moved while a control is dragged: heard from the next Block, the text untouched
  // (the drag's release comes as a SetParam edit). Indexes as in request::SetParam.
  virtual Status setParamLive(int track, int module, int param, int64_t raw) = 0;
  // A change of the song, or its saving or export.
  virtual Status document(DocumentRequest request) = 0;
  // The mixer's: a track's volume heard, not written (a fader dragged); the track whose heard mix
  // the audio messages carry beside the output (-1: none).
  virtual Status liveVolume(int track, int volume) = 0;
  virtual Status scopeTrack(int track) = 0;
};

}  // namespace corv::studio
