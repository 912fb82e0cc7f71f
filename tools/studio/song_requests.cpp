/*
 * Translates the page's index-based document requests into the name-based text edits of
 * songtool::edit. songEdits dispatches on the request variant. Each branch checks its indexes
 * against the compiled song through trackName, checkPosition, patternAt, moduleAt and paramAt, and
 * turns them into source names. The first index that does not fit returns an invalid Status with a
 * readable message. Cell writes are grouped into one edit per track; the other requests give one
 * edit each. Nothing is kept between calls: the result depends only on the compiled song and the
 * request.
 */
#include "tools/studio/song_requests.h"

#include <string>

#include "engine/modules/kinds.h"
#include "tools/studio/song_model.h"

namespace corv::studio {
namespace {

using songtool::CompiledSong;
namespace edit = songtool::edit;
using Edits = std::vector<edit::SongEdit>;

// Quotes a name in single quotes for error messages.
std::string named(const std::string& name) { return "'" + name + "'"; }

Result<std::string> trackName(const CompiledSong& song, int track) {
  const int count = static_cast<int>(song.song.tracks.size());
  // For a song of 4 tracks and track 4, the message reads "track 4: the song has 4 tracks (0..3)".
  if (track < 0 || track >= count) {
    return Status::invalid("track " + std::to_string(track) + ": the song has " +
                           std::to_string(count) + " tracks (0.." + std::to_string(count - 1) +
                           ")");
  }
  return song.trackNames[track];
}

Status checkPosition(const CompiledSong& song, int position) {
  const int count = static_cast<int>(song.song.orderList.size());
  if (position < 0 || position >= count) {
    return Status::invalid("order position " + std::to_string(position) + ": the order list has " +
                           std::to_string(count) + " positions (0.." + std::to_string(count - 1) +
                           ")");
  }
  return Status();
}

// The pattern `track` plays at `position`, by its name in the source.
Result<std::string> patternAt(const CompiledSong& song, int position, int track) {
  // The position and track are checked before patternsAt's list is indexed, so the index below
  // refers to a checked position and track.
  if (Status s = checkPosition(song, position); !s.ok()) return s;
  auto name = trackName(song, track);
  if (!name) return name.status();
  const std::string pattern = patternsAt(song, position)[track];
  // An empty name means the track is silent there, and no cell or row edit can target it.
  if (pattern.empty()) {
    return Status::invalid("track " + named(*name) + " is silent at order position " +
                           std::to_string(position) + ": give it a pattern there first");
  }
  return pattern;
}

// The first track that plays a pattern at `position` (the patterns played beside it change
// length with it).
Result<int> trackPlayingAt(const CompiledSong& song, int position) {
  if (Status s = checkPosition(song, position); !s.ok()) return s;
  const auto patterns = patternsAt(song, position);
  for (size_t t = 0; t < patterns.size(); ++t) {
    if (!patterns[t].empty()) return static_cast<int>(t);
  }
  return Status::invalid("no track plays at order position " + std::to_string(position));
}

// Precondition: the position has already been checked, since orderList is indexed directly. A
// stream index past the patterns gives 0 rows, so every row check against it fails.
int rowsAt(const CompiledSong& song, int position) {
  const size_t p = song.song.orderList[position];
  return p < song.song.patterns.size() ? song.song.patterns[p].rowCount : 0;
}

// All cells are checked before anything is returned, so the first bad cell refuses the whole
// request.
Result<Edits> setCells(const CompiledSong& song, const request::SetCells& r) {
  if (Status s = checkPosition(song, r.position); !s.ok()) return s;
  // The row count comes from the position's stream pattern and is shared by every track written
  // here.
  const int rows = rowsAt(song, r.position);
  // One SetCells per track, in the order the tracks first appear.
  std::vector<int> order;
  // byTrack is indexed by track; `order` records first appearances. For cells on tracks 2, 0, 2,
  // this gives one edit for track 2 with two cells, then one for track 0.
  std::vector<edit::SetCells> byTrack(song.song.tracks.size());
  for (const CellWrite& c : r.cells) {
    // patternAt checks c.track, so the indexing of trackNames and tracks below uses a valid track.
    auto pattern = patternAt(song, r.position, c.track);
    if (!pattern) return pattern.status();
    const std::string& name = song.trackNames[c.track];
    const TrackDesc& desc = song.song.tracks[c.track];
    // Note columns come first, then control columns. With 2 note columns and 3 control keys, the
    // columns are 0..4, and column 3 is control column 1.
    const int columns = desc.noteColumns + static_cast<int>(desc.controlKeys.size());
    if (c.column >= columns) {
      return Status::invalid("column " + std::to_string(c.column) + ": track " + named(name) +
                             " has " + std::to_string(desc.noteColumns) + " note and " +
                             std::to_string(desc.controlKeys.size()) + " control columns");
    }
    if (c.row >= rows) {
      return Status::invalid("row " + std::to_string(c.row) + " is past the " +
                             std::to_string(rows) + " rows of order position " +
                             std::to_string(r.position));
    }
    edit::SetCells::Cell cell;
    cell.row = c.row;
    if (c.column < desc.noteColumns) {
      // A negative value empties the note cell with NOTE_EMPTY; 0..255 is stored as the byte.
      if (c.value > 255) {
        return Status::invalid("value " + std::to_string(c.value) + " for note column " +
                               std::to_string(c.column) + " of track " + named(name) +
                               ": a note cell holds a byte (0..255), or -1 to empty it");
      }
      cell.column = c.column;
      cell.note = c.value < 0 ? NOTE_EMPTY : static_cast<uint8_t>(c.value);
    } else {
      // Control columns are renumbered from 0 within the track's controls.
      cell.column = c.column - desc.noteColumns;
      cell.control = true;
      // A control value packs the type in the high byte and the value in the low one: 0x1234 gives
      // type 0x12 and value 0x34. A negative value leaves cell.value as default-constructed.
      if (c.value >= 0) {
        cell.value.type = static_cast<uint8_t>(c.value >> 8);
        cell.value.value = static_cast<uint8_t>(c.value & 0xff);
      }
    }
    edit::SetCells& cells = byTrack[c.track];
    // The first cell for a track also fills the track's and pattern's names.
    if (cells.cells.empty()) {
      order.push_back(c.track);
      cells.track = name;
      cells.pattern = *pattern;
    }
    cells.cells.push_back(cell);
  }
  Edits edits;
  for (int t : order) edits.emplace_back(std::move(byTrack[t]));
  return edits;
}

// A row edit of one track's pattern at a position.
template <typename Edit, typename Request>
Result<Edits> rowEdit(const CompiledSong& song, const Request& r) {
  auto pattern = patternAt(song, r.position, r.track);
  if (!pattern) return pattern.status();
  if (r.row >= rowsAt(song, r.position)) {
    return Status::invalid("row " + std::to_string(r.row) + " is past the " +
                           std::to_string(rowsAt(song, r.position)) + " rows of order position " +
                           std::to_string(r.position));
  }
  return Edits{Edit{song.trackNames[r.track], *pattern, r.row}};
}

// ---- The instrument view's requests: indexes to names ----

struct ModuleAt {
  std::string track, module;
  const KindInfo* kind = nullptr;
};

Result<ModuleAt> moduleAt(const CompiledSong& song, int track, int module) {
  auto name = trackName(song, track);
  if (!name) return name.status();
  const auto& modules = song.song.tracks[track].instrument.modules;
  const int count = static_cast<int>(modules.size());
  if (module < 0 || module >= count) {
    return Status::invalid("module " + std::to_string(module) + ": track " + named(*name) +
                           " has " + std::to_string(count) + " modules");
  }
  // A module with no source name, whether the names list is shorter or the entry is empty, cannot
  // be addressed by a name-based edit.
  const std::vector<std::string>& names = song.moduleNames[track];
  const std::string moduleName = static_cast<size_t>(module) < names.size() ? names[module] : "";
  if (moduleName.empty()) {
    return Status::invalid("module " + std::to_string(module) + " of track " + named(*name) +
                           " has no name: give it one in the text first");
  }
  return ModuleAt{*name, moduleName, kindInfo(modules[module].kind)};
}

// A parameter row of the module's kind, by its name.
Result<std::string> paramAt(const ModuleAt& m, int param) {
  // A null kind counts as zero parameters, so past this check m.kind is non-null.
  const int count = m.kind ? static_cast<int>(m.kind->params.size()) : 0;
  if (param < 0 || param >= count) {
    return Status::invalid("parameter " + std::to_string(param) + ": module " + named(m.module) +
                           " has " + std::to_string(count) + " parameters");
  }
  return std::string(m.kind->params[param].name);
}

// Common path for the four parameter requests. `if constexpr` adds the raw value for SetParam and
// the key and bounds for SetAutomation. The remove edits carry only the names.
template <typename Edit, typename Request>
Result<Edits> paramEdit(const CompiledSong& song, const Request& r) {
  auto m = moduleAt(song, r.track, r.module);
  if (!m) return m.status();
  auto param = paramAt(*m, r.param);
  if (!param) return param.status();
  Edit e;
  e.track = m->track;
  e.module = m->module;
  e.param = *param;
  if constexpr (std::is_same_v<Edit, edit::SetParam>) {
    const ParamSpec& row = m->kind->params[r.param].spec;
    // Raw values are offsets from the minimum, computed in 64 bits. For example, min -100 and max
    // 100 accept raw 0..200.
    const int64_t most = int64_t{row.max} - row.min;
    if (r.raw < 0 || r.raw > most) {
      return Status::invalid(std::string(m->kind->name) + "." + *param + " takes raw values 0.." +
                             std::to_string(most) + ", not " + std::to_string(r.raw));
    }
    e.raw = static_cast<uint32_t>(r.raw);
  } else if constexpr (std::is_same_v<Edit, edit::SetAutomation>) {
    e.key = r.key;
    e.low = static_cast<uint16_t>(r.low);
    e.high = static_cast<uint16_t>(r.high);
  }
  return Edits{std::move(e)};
}

Result<Edits> instrumentEdits(const CompiledSong& song, const request::AddModule& r) {
  auto name = trackName(song, r.track);
  if (!name) return name.status();
  // Only the track is checked; the new module's name and kind go to the edit as given, and the
  // braces leave its last field empty.
  return Edits{edit::AddModule{*name, r.name, r.kind, {}}};
}

Result<Edits> instrumentEdits(const CompiledSong& song, const request::DeleteModule& r) {
  auto m = moduleAt(song, r.track, r.module);
  if (!m) return m.status();
  return Edits{edit::DeleteModule{m->track, m->module}};
}

Result<Edits> instrumentEdits(const CompiledSong& song, const request::RenameModule& r) {
  auto m = moduleAt(song, r.track, r.module);
  if (!m) return m.status();
  return Edits{edit::RenameModule{m->track, m->module, r.name}};
}

Result<Edits> instrumentEdits(const CompiledSong& song, const request::SetInput& r) {
  auto m = moduleAt(song, r.track, r.module);
  if (!m) return m.status();
  // The input index becomes the kind's input name, with the same null-kind rule as paramAt.
  const int count = m->kind ? static_cast<int>(m->kind->inputs.size()) : 0;
  if (r.input < 0 || r.input >= count) {
    return Status::invalid("input " + std::to_string(r.input) + ": module " + named(m->module) +
                           " has " + std::to_string(count) + " inputs");
  }
  return Edits{
      edit::SetInput{m->track, m->module, std::string(m->kind->inputs[r.input].name), r.source}};
}

}  // namespace

// Any alternative not handled here, such as undo or save, is refused as not an edit of the song.
Result<Edits> songEdits(const CompiledSong& song, const DocumentRequest& request) {
  return std::visit(
      [&](const auto& r) -> Result<Edits> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, request::SetCells>) {
          return setCells(song, r);
        } else if constexpr (std::is_same_v<R, request::InsertRow>) {
          return rowEdit<edit::InsertRow>(song, r);
        } else if constexpr (std::is_same_v<R, request::DeleteRow>) {
          return rowEdit<edit::DeleteRow>(song, r);
        } else if constexpr (std::is_same_v<R, request::SetRows>) {
          // A given track is checked by patternAt; without one, the first track that plays at the
          // position is used.
          auto track = r.track ? Result<int>(*r.track) : trackPlayingAt(song, r.position);
          if (!track) return track.status();
          auto pattern = patternAt(song, r.position, *track);
          if (!pattern) return pattern.status();
          return Edits{edit::SetPatternRows{song.trackNames[*track], *pattern, r.rows}};
        } else if constexpr (std::is_same_v<R, request::InsertPosition>) {
          // The new position is inserted with "" as its second field.
          return Edits{edit::InsertPosition{r.position, ""}};
        } else if constexpr (std::is_same_v<R, request::DeletePosition>) {
          return Edits{edit::DeletePosition{r.position}};
        } else if constexpr (std::is_same_v<R, request::MovePosition>) {
          return Edits{edit::MovePosition{r.from, r.to}};
        } else if constexpr (std::is_same_v<R, request::ClonePosition>) {
          return Edits{edit::ClonePosition{r.position}};
        } else if constexpr (std::is_same_v<R, request::SetOrderEntry>) {
          // Combined form: one shared order list, so the track name is "" and the pattern is
          // passed as given.
          if (song.positionPatterns.empty()) {
            return Edits{edit::SetOrderEntry{"", r.position, r.pattern}};
          }
          if (!r.track) {
            return Status::invalid(
                "the song gives each track its own order list: say which track's entry changes");
          }
          auto name = trackName(song, *r.track);
          if (!name) return name.status();
          // Per-track form: the entry belongs to one named track, and an empty pattern name is
          // sent as "-".
          return Edits{edit::SetOrderEntry{*name, r.position, r.pattern.empty() ? "-" : r.pattern}};
        } else if constexpr (std::is_same_v<R, request::SetVolume>) {
          auto name = trackName(song, r.track);
          if (!name) return name.status();
          return Edits{edit::SetTrackVolume{*name, static_cast<uint8_t>(r.volume)}};
        } else if constexpr (std::is_same_v<R, request::SetParam>) {
          return paramEdit<edit::SetParam>(song, r);
        } else if constexpr (std::is_same_v<R, request::ResetParam>) {
          // A reset becomes the removal of the parameter's entry from the text.
          return paramEdit<edit::RemoveParam>(song, r);
        } else if constexpr (std::is_same_v<R, request::SetAutomation>) {
          return paramEdit<edit::SetAutomation>(song, r);
        } else if constexpr (std::is_same_v<R, request::RemoveAutomation>) {
          return paramEdit<edit::RemoveAutomation>(song, r);
        } else if constexpr (std::is_same_v<R, request::AddModule> ||
                             std::is_same_v<R, request::DeleteModule> ||
                             std::is_same_v<R, request::RenameModule> ||
                             std::is_same_v<R, request::SetInput>) {
          return instrumentEdits(song, r);
        } else {
          return Status::invalid("not an edit of the song");
        }
      },
      request);
}

}  // namespace corv::studio
