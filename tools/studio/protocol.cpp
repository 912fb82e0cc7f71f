/*
 * Defines the page's protocol as data. Each MessageSpec row has a field list, a meaning text and
 * an action lambda, and the same table drives validation and the Markdown reference. parseMessage
 * bounds size and nesting, then parses with a callback that refuses repeated keys. validateMessage
 * then matches the type and checks every field recursively against its spec, so the actions read
 * fields without checks of their own. studioProtocolMarkdown walks the same rows, so the reference
 * always lists what is validated.
 */
#include "tools/studio/protocol.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/base/constants.h"
#include "tools/studio/studio_actions.h"

namespace corv::studio {
namespace {

using nlohmann::json;

// ---- The table: every message the page may send ----------------------------------------------

constexpr FieldSpec COMMON_FIELDS[] = {
    {"type", FieldType::String, true, 0, 0, 32, {}, "the message type (the tables below)"},
    {"id",
     FieldType::Integer,
     false,
     0,
     2147483647,
     0,
     {},
     "any number the page chooses; an error reply to this message carries it back"},
};

// Shorthands for the rows below.
constexpr FieldSpec integer(std::string_view name, bool required, int64_t min, int64_t max,
                            std::string_view meaning) {
  // An integer row: min and max bound the value inclusively, and the byte limit, choices and
  // members stay empty.
  return {name, FieldType::Integer, required, min, max, 0, {}, meaning};
}
// A boolean row: only the JSON type is checked, so 0 or 1 is refused where a boolean is asked for.
constexpr FieldSpec boolean(std::string_view name, bool required, std::string_view meaning) {
  return {name, FieldType::Boolean, required, 0, 0, 0, {}, meaning};
}

// These are the highest values the table accepts, inclusive: LAST_POSITION 98 allows positions
// 0..98.
constexpr int64_t LAST_POSITION = 98;  // order positions 0..98
constexpr int64_t LAST_ROW = 254;      // rows 0..254 of a pattern
constexpr int64_t LAST_TRACK = 31;     // tracks 0..31
constexpr int64_t LAST_COLUMN = 15;    // 8 note columns, then 8 control columns
// The largest signed 32-bit value, bounding text offsets.
constexpr int64_t MAX_OFFSET = 2147483647;

// With min equal to max the field is pinned: only 44100 passes, and the reference shows that
// single value.
constexpr FieldSpec AUDIO_START_FIELDS[] = {
    integer("sampleRate", true, 44100, 44100,
            "the AudioContext's rate; the studio streams 44,100 Hz only"),
};

constexpr FieldSpec PLAYED_FIELDS[] = {
    integer("frame", true, 0, MAX_SAFE_INTEGER,
            "stream frames the worklet has output so far (never fewer than last reported, never "
            "more than were sent)"),
};

// The members of a {position, row} object. The `from` and `to` of play and export use it, and
// rowRef reads it.
constexpr FieldSpec ROW_REF[] = {
    integer("position", true, 0, LAST_POSITION, "order position, from 0"),
    integer("row", true, 0, LAST_ROW, "row of its pattern, from 0"),
};

// `from` and `to` are checked member by member against ROW_REF, so an unknown member or a missing
// row is refused before play runs.
constexpr FieldSpec PLAY_FIELDS[] = {
    {"from",
     FieldType::Object,
     false,
     0,
     0,
     0,
     {},
     "where to start (default: position 0, row 0)",
     ROW_REF},
    {"to",
     FieldType::Object,
     false,
     0,
     0,
     0,
     {},
     "the last row played (default: the order list plays on and wraps round, as the programs "
     "play it)",
     ROW_REF},
    boolean("loop", false, "after `to`, start again at `from`, voices and effects going on"),
    boolean("fresh", false,
            "start from the song's freshly loaded state, so that it sounds as `songtool render "
            "--from --to` of the rows; otherwise every voice is released and the song goes on "
            "from `from` with the state it has (default: true without `from`, so that a bare "
            "play is the song as rendered)"),
};

// voice admits -1 besides 0..MAX_VOICES-1; the action also receives -1 when voice is absent.
constexpr FieldSpec NOTE_ON_FIELDS[] = {
    integer("track", true, 0, LAST_TRACK, "the track whose instrument plays it"),
    integer("note", true, 1, 96, "the note, 1..96 (C-0 is 1, A-4 is 58)"),
    integer("velocity", false, 1, 127, "the velocity (default 127)"),
    integer("voice", false, -1, MAX_VOICES - 1,
            "the voice (the grid's note column); -1 or absent: the track picks a free one"),
};

constexpr FieldSpec NOTE_OFF_FIELDS[] = {
    integer("track", true, 0, LAST_TRACK, "the track"),
    integer("note", true, 1, 96, "the note to release on the voices that still play it"),
};

// The positional members of each set-cells tuple: an item is [track, row, column, value], checked
// by position and read in that order by the action. Their empty meanings show only inside the
// tuple's range text.
constexpr FieldSpec CELL[] = {
    integer("track", true, 0, LAST_TRACK, ""),
    integer("row", true, 0, LAST_ROW, ""),
    integer("column", true, 0, LAST_COLUMN, ""),
    integer("value", true, -1, 65535, ""),
};

// cells holds at most MAX_CELLS tuples; a longer array is refused whole.
constexpr FieldSpec SET_CELLS_FIELDS[] = {
    integer("position", true, 0, LAST_POSITION,
            "the order position whose patterns are edited (a combined pattern plays wherever "
            "the order list names it)"),
    {"cells",
     FieldType::Tuples,
     true,
     0,
     0,
     0,
     {},
     "the cells, written in order: `column` counts the track's note columns first, then its "
     "control columns; `value` is a note byte (0..255) in a note column, type x 256 + value in "
     "a control column, -1 to empty the cell",
     CELL,
     MAX_CELLS},
};

constexpr FieldSpec ROW_EDIT_FIELDS[] = {
    integer("position", true, 0, LAST_POSITION, "the order position"),
    integer("track", true, 0, LAST_TRACK, "the track whose column of the pattern changes"),
    integer("row", true, 0, LAST_ROW, "the row"),
};

// track is optional here, so SetRows carries std::nullopt without it.
constexpr FieldSpec SET_ROWS_FIELDS[] = {
    integer("position", true, 0, LAST_POSITION, "the order position"),
    integer("track", false, 0, LAST_TRACK,
            "the track whose pattern there changes length (default: the first track that plays "
            "there; every pattern played beside it changes with it)"),
    integer("rows", true, 0, 255, "the new row count"),
};

constexpr FieldSpec POSITION_FIELDS[] = {
    integer("position", true, 0, LAST_POSITION, "the order position"),
};

// This is one above LAST_POSITION, so a position can be inserted after the last: 99.
constexpr FieldSpec INSERT_POSITION_FIELDS[] = {
    integer("position", true, 0, LAST_POSITION + 1,
            "the new position's index (the count of positions: at the end)"),
};

constexpr FieldSpec MOVE_POSITION_FIELDS[] = {
    integer("from", true, 0, LAST_POSITION, "the position that moves"),
    integer("to", true, 0, LAST_POSITION, "its index afterwards; the others close up"),
};

// pattern may be up to 256 bytes, and the empty string passes validation.
constexpr FieldSpec SET_ORDER_ENTRY_FIELDS[] = {
    integer("position", true, 0, LAST_POSITION, "the order position"),
    integer("track", false, 0, LAST_TRACK,
            "per-track form: the track whose entry changes (required there; the combined form "
            "has one entry per position)"),
    {"pattern",
     FieldType::String,
     true,
     0,
     0,
     256,
     {},
     "the pattern's name; per-track form: \"-\" (or \"\") leaves the track silent there"},
};

// revision starts at 1. Each offset is checked on its own against 0..MAX_OFFSET, and insert may be
// as long as a whole message.
constexpr FieldSpec TEXT_EDIT_FIELDS[] = {
    integer("revision", true, 1, MAX_SAFE_INTEGER,
            "the revision of the text the offsets count in (the latest `state`'s)"),
    integer("from", true, 0, MAX_OFFSET, "start of the replaced text, in UTF-16 code units"),
    integer("to", true, 0, MAX_OFFSET, "its end (not included)"),
    {"insert", FieldType::String, true, 0, 0, MAX_MESSAGE_BYTES, {}, "the text put there"},
};

constexpr FieldSpec RECOVER_FIELDS[] = {
    boolean("accept", true,
            "true: take the recovered text (one undo step); false: discard it and remove the "
            "recovery file"),
};

constexpr std::string_view KEEP_CHOICES[] = {"mine", "theirs"};
// A Choice row takes its allowed strings from `choices`, compared exactly.
constexpr FieldSpec RESOLVE_CONFLICT_FIELDS[] = {
    {"keep", FieldType::Choice, true, 0, 0, 0, KEEP_CHOICES,
     "`mine`: save over the file on disk; `theirs`: take the file on disk as the text (one undo "
     "step, so undo gives the edits back)"},
};

constexpr std::string_view EXPORT_CHOICES[] = {"wav", "stems", "picture"};
// `what` must equal one of the three names exactly, so "WAV" is refused.
constexpr FieldSpec EXPORT_FIELDS[] = {
    {"what", FieldType::Choice, true, 0, 0, 0, EXPORT_CHOICES,
     "`wav`: the song as a 16-bit WAV; `stems`: a WAV of each track feeding the master; "
     "`picture`: the spectrogram and levels PNG"},
    {"from",
     FieldType::Object,
     false,
     0,
     0,
     0,
     {},
     "the first row (as `songtool render --from POS:ROW`; default: the whole song)",
     ROW_REF},
    {"to", FieldType::Object, false, 0, 0, 0, {}, "the last row (as `--to POS:ROW`)", ROW_REF},
};

// The mixer's.
constexpr FieldSpec SET_VOLUME_FIELDS[] = {
    integer("track", true, 0, LAST_TRACK, "the track (the master's volume is the output's)"),
    integer("volume", true, 0, 255, "the volume byte of the stream (255: full)"),
    boolean("live", false,
            "true: heard at once, not written (a fader being dragged); false (default): written "
            "into the track's `volume` in the text, one undo step"),
};
// The range 0..4294967295 is exactly uint32_t, so mask's get<uint32_t> never narrows. A larger
// number arrives as unsigned JSON and fails the range check.
constexpr FieldSpec MASK_FIELDS[] = {
    integer("tracks", true, 0, 4294967295,
            "the whole mask: bit t for track t (never the master's); the state's `mix` shows it"),
};
// -1 is passed on to scopeTrack as it is.
constexpr FieldSpec SCOPE_TRACK_FIELDS[] = {
    integer("track", true, -1, LAST_TRACK, "the track; -1: none"),
};

// Shared by solo, mute and dry: the whole mask goes to the named switch as a SetMix document
// request.
Status mask(StudioActions& a, request::MixSwitch which, const json& m) {
  return a.document(request::SetMix{which, m["tracks"].get<uint32_t>()});
}
// The instrument view's messages: indexes into the song model's tracks, a track's `modules` and
// the hello's `kinds` (a kind's `params` and `inputs`).
constexpr int64_t LAST_MODULE = 255;
constexpr int64_t LAST_PARAM = 255;
constexpr int64_t LAST_INPUT = 15;
constexpr size_t MAX_NAME_BYTES = 128;
constexpr FieldSpec text(std::string_view name, size_t maxBytes, std::string_view meaning) {
  return {name, FieldType::String, true, 0, 0, maxBytes, {}, meaning};
}
// These single rows head several field lists, so track, module and param read the same in each.
constexpr FieldSpec TRACK_AT = integer("track", true, 0, LAST_TRACK, "the track");
constexpr FieldSpec MODULE_AT =
    integer("module", true, 0, LAST_MODULE, "the module, an index into its `modules`");
constexpr FieldSpec PARAM_AT =
    integer("param", true, 0, LAST_PARAM, "the parameter, a row of its kind's `params`");
// raw is read as int64_t; its upper bound is the largest signed 32-bit value.
constexpr FieldSpec SET_PARAM_FIELDS[] = {
    TRACK_AT,
    MODULE_AT,
    PARAM_AT,
    integer("raw", true, 0, 2147483647, "the stored value, 0 .. max - min of the row"),
    boolean("live", false,
            "true: heard from the next Block, the text untouched (a control being dragged); "
            "false (default): written into the text, one undo step"),
};
constexpr FieldSpec PARAM_AT_FIELDS[] = {TRACK_AT, MODULE_AT, PARAM_AT};
// low and high are each checked on their own, 0..65535, and read as int.
constexpr FieldSpec SET_AUTOMATION_FIELDS[] = {
    TRACK_AT,
    MODULE_AT,
    PARAM_AT,
    integer("key", true, 0, 127, "the lane: the key of the control columns it follows"),
    integer("low", true, 0, 65535, "the raw value lane value 0 stands for"),
    integer("high", true, 0, 65535, "the raw value lane value 255 stands for"),
};
// Only the byte length of name and kind is checked here.
constexpr FieldSpec ADD_MODULE_FIELDS[] = {
    TRACK_AT,
    text("name", MAX_NAME_BYTES, "the new module's name (unique in the instrument)"),
    text("kind", 32, "the kind's name in the song format (the hello's `kinds`)"),
};
constexpr FieldSpec MODULE_AT_FIELDS[] = {
    TRACK_AT,
    MODULE_AT,
};
constexpr FieldSpec RENAME_MODULE_FIELDS[] = {
    TRACK_AT,
    MODULE_AT,
    text("name", MAX_NAME_BYTES, "its new name (unique in the instrument)"),
};
// source may be the empty string, which the meaning names as unconnected.
constexpr FieldSpec SET_INPUT_FIELDS[] = {
    TRACK_AT,
    MODULE_AT,
    integer("input", true, 0, LAST_INPUT, "the input, a row of its kind's `inputs`"),
    text("source", MAX_NAME_BYTES, "the name of the module it reads; \"\": unconnected"),
};

// The JSON of an optional {position, row} field.
std::optional<RowRef> rowRef(const json& m, const char* field) {
  // This runs after validation, so when the field exists both members are present, in range, and
  // fit an int.
  if (!m.contains(field)) return std::nullopt;
  const json& r = m[field];
  return RowRef{r["position"].get<int>(), r["row"].get<int>()};
}

// Each document lambda ends here, its request struct converted to a DocumentRequest at the call.
Status document(StudioActions& a, DocumentRequest r) { return a.document(std::move(r)); }

// Each row holds a type, a field list, a meaning (also the reference text) and an action. Actions
// use unchecked get<> because parseMessage returns a spec only after every present field has
// passed its check and every required one is there; optional fields go through contains or value.
// A row with {} fields accepts only the common fields.
constexpr MessageSpec MESSAGES[] = {
    {"audio-start", AUDIO_START_FIELDS,
     "The page's AudioWorklet is ready: stream the audio to it from stream frame 0 (once per "
     "connection; refused when the studio plays on the sound device)",
     [](StudioActions& a, const json& m) { return a.startAudio(m["sampleRate"].get<int64_t>()); }},
    {"played", PLAYED_FIELDS,
     "How far the worklet has played: the studio keeps a small lead of rendered audio beyond it",
     [](StudioActions& a, const json& m) { return a.played(m["frame"].get<int64_t>()); }},
    {"play", PLAY_FIELDS,
     "Play rows of the song: from a row, once to a last row (then every voice is released and "
     "the tails ring out) or in a loop, or on without end",
     [](StudioActions& a, const json& m) {
       PlayRequest r;
       // An absent `from` gives a value-initialised RowRef; an absent `to` stays std::nullopt.
       r.from = rowRef(m, "from").value_or(RowRef{});
       r.to = rowRef(m, "to");
       r.loop = m.value("loop", false);
       // fresh defaults to whether `from` is absent: {"type":"play"} is fresh, and a play with
       // `from` is not unless it says so.
       r.fresh = m.value("fresh", !m.contains("from"));
       return a.play(r);
     }},
    {"stop",
     {},
     "Stop playing: every voice is released and the tails ring out; the stream goes on",
     [](StudioActions& a, const json&) { return a.stop(); }},
    {"note-on", NOTE_ON_FIELDS,
     "Play a note on a track's instrument now, outside the sequence (typing a note in the grid "
     "sends this beside the edit)",
     [](StudioActions& a, const json& m) {
       // value() supplies 127 for an absent velocity and -1 for an absent voice.
       return a.noteOn(m["track"].get<int>(), m["note"].get<int>(), m.value("velocity", 127),
                       m.value("voice", -1));
     }},
    {"note-off", NOTE_OFF_FIELDS, "Release an auditioned note",
     [](StudioActions& a, const json& m) {
       return a.noteOff(m["track"].get<int>(), m["note"].get<int>());
     }},
    {"set-cells", SET_CELLS_FIELDS,
     "Write cells of the grid at an order position (a note, a paste, a cut, a transposed "
     "selection): one undo step for the whole message",
     [](StudioActions& a, const json& m) {
       request::SetCells r;
       r.position = m["position"].get<int>();
       // Each item has been checked as four integers in CELL's ranges, read by position.
       for (const json& c : m["cells"]) {
         r.cells.push_back({c[0].get<int>(), c[1].get<int>(), c[2].get<int>(), c[3].get<int>()});
       }
       return document(a, std::move(r));
     }},
    {"insert-row", ROW_EDIT_FIELDS,
     "Insert an empty row in one track's column of the pattern at a position: the rows below "
     "move down, the last one falls off",
     [](StudioActions& a, const json& m) {
       return document(a, request::InsertRow{m["position"].get<int>(), m["track"].get<int>(),
                                             m["row"].get<int>()});
     }},
    {"delete-row", ROW_EDIT_FIELDS,
     "Delete a row of one track's column of the pattern at a position: the rows below move up, "
     "an empty row comes in at the end",
     [](StudioActions& a, const json& m) {
       return document(a, request::DeleteRow{m["position"].get<int>(), m["track"].get<int>(),
                                             m["row"].get<int>()});
     }},
    {"set-rows", SET_ROWS_FIELDS,
     "Change the length of the pattern a track plays at a position, and of every pattern played "
     "beside it, so that the song stays valid",
     [](StudioActions& a, const json& m) {
       request::SetRows r{m["position"].get<int>(), std::nullopt, m["rows"].get<int>()};
       if (m.contains("track")) r.track = m["track"].get<int>();
       return document(a, r);
     }},
    {"insert-position", INSERT_POSITION_FIELDS,
     "Insert an order position that plays what the position it is inserted before plays (at the "
     "end: the last one)",
     [](StudioActions& a, const json& m) {
       return document(a, request::InsertPosition{m["position"].get<int>()});
     }},
    {"delete-position", POSITION_FIELDS, "Delete an order position",
     [](StudioActions& a, const json& m) {
       return document(a, request::DeletePosition{m["position"].get<int>()});
     }},
    {"move-position", MOVE_POSITION_FIELDS, "Move an order position",
     [](StudioActions& a, const json& m) {
       return document(a, request::MovePosition{m["from"].get<int>(), m["to"].get<int>()});
     }},
    {"clone-position", POSITION_FIELDS,
     "Play copies of a position's patterns (under new names) at a new position right after it",
     [](StudioActions& a, const json& m) {
       return document(a, request::ClonePosition{m["position"].get<int>()});
     }},
    {"set-order-entry", SET_ORDER_ENTRY_FIELDS,
     "Set the pattern an order position plays (per-track form: for one track)",
     [](StudioActions& a, const json& m) {
       request::SetOrderEntry r;
       r.position = m["position"].get<int>();
       // track is set only when given, the per-track form; the combined form leaves it unset.
       if (m.contains("track")) r.track = m["track"].get<int>();
       r.pattern = m["pattern"].get<std::string>();
       return document(a, std::move(r));
     }},
    {"text-edit", TEXT_EDIT_FIELDS,
     "Replace text in the song's YAML (the text editor): refused when the text has changed "
     "since `revision`, and then answered with the current `state` (`resync`)",
     [](StudioActions& a, const json& m) {
       return document(a,
                       request::TextEdit{m["revision"].get<int64_t>(), m["from"].get<int64_t>(),
                                         m["to"].get<int64_t>(), m["insert"].get<std::string>()});
     }},
    {"undo",
     {},
     "Undo the last change of the song (grid, order list and text alike)",
     [](StudioActions& a, const json&) { return document(a, request::Undo{}); }},
    {"redo",
     {},
     "Redo the last undone change",
     [](StudioActions& a, const json&) { return document(a, request::Redo{}); }},
    {"save",
     {},
     "Write the text to the song's file when it changed; a file changed on disk meanwhile is "
     "not written over but answered with `conflict`",
     [](StudioActions& a, const json&) { return document(a, request::Save{}); }},
    {"recover", RECOVER_FIELDS, "Answer the `recovery` offer of an earlier session's unsaved edits",
     [](StudioActions& a, const json& m) {
       return document(a, request::Recover{m["accept"].get<bool>()});
     }},
    {"resolve-conflict", RESOLVE_CONFLICT_FIELDS, "Answer a `conflict`",
     [](StudioActions& a, const json& m) {
       // Validation admits only "mine" and "theirs", so anything other than "mine" here is
       // "theirs".
       return document(a, request::ResolveConflict{m["keep"].get<std::string>() == "mine"});
     }},
    {"export", EXPORT_FIELDS,
     "Render the song (or rows of it) as `songtool render` does, off the audio's threads, and "
     "offer the files for download (`export` answers)",
     [](StudioActions& a, const json& m) {
       request::Export r;
       const std::string& what = m["what"].get_ref<const std::string&>();
       // Only three strings pass validation, so the last branch is "picture".
       r.what = what == "wav"     ? request::ExportKind::Wav
                : what == "stems" ? request::ExportKind::Stems
                                  : request::ExportKind::Picture;
       r.from = rowRef(m, "from");
       r.to = rowRef(m, "to");
       return document(a, std::move(r));
     }},
    // The mixer's.
    {"set-volume", SET_VOLUME_FIELDS, "Set a track's volume: heard at once, or written",
     [](StudioActions& a, const json& m) {
       const int track = m["track"].get<int>(), volume = m["volume"].get<int>();
       // A live volume goes straight to liveVolume, with no DocumentRequest.
       if (m.value("live", false)) return a.liveVolume(track, volume);
       return document(a, request::SetVolume{track, volume});
     }},
    {"solo", MASK_FIELDS,
     "The soloed tracks: only they are heard, each with the return tracks its sends feed unless "
     "it is dry (as `songtool play --solo`); not written into the song",
     [](StudioActions& a, const json& m) { return mask(a, request::MixSwitch::Solo, m); }},
    {"mute", MASK_FIELDS,
     "The muted tracks: left out of the mix whatever is soloed (they still play); not written",
     [](StudioActions& a, const json& m) { return mask(a, request::MixSwitch::Mute, m); }},
    {"dry", MASK_FIELDS,
     "The dry tracks: a soloed dry track is heard without the return tracks its sends feed",
     [](StudioActions& a, const json& m) { return mask(a, request::MixSwitch::Dry, m); }},
    {"scope-track", SCOPE_TRACK_FIELDS,
     "The track whose heard mix the audio messages carry beside the output, for the scopes",
     [](StudioActions& a, const json& m) { return a.scopeTrack(m["track"].get<int>()); }},
    // The instrument view (and the mixer's send controls, which are parameters of the root).
    {"set-param", SET_PARAM_FIELDS,
     "Set a module's parameter: while dragging (`live`) only heard, at most ~30 a second; "
     "otherwise written into the text as one undo step",
     [](StudioActions& a, const json& m) {
       const int t = m["track"].get<int>(), mod = m["module"].get<int>(), p = m["param"].get<int>();
       const int64_t raw = m["raw"].get<int64_t>();
       // Live edits go to setParamLive; otherwise the same indexes become a SetParam document
       // request.
       if (m.value("live", false)) return a.setParamLive(t, mod, p, raw);
       return document(a, request::SetParam{t, mod, p, raw});
     }},
    {"reset-param", PARAM_AT_FIELDS, "A parameter back to its default (raw 0): its key goes",
     [](StudioActions& a, const json& m) {
       return document(a, request::ResetParam{m["track"].get<int>(), m["module"].get<int>(),
                                              m["param"].get<int>()});
     }},
    {"set-automation", SET_AUTOMATION_FIELDS,
     "Let a parameter follow an automation lane, its lane values 0..255 spanning raw low..high",
     [](StudioActions& a, const json& m) {
       return document(a, request::SetAutomation{m["track"].get<int>(), m["module"].get<int>(),
                                                 m["param"].get<int>(), m["key"].get<int>(),
                                                 m["low"].get<int>(), m["high"].get<int>()});
     }},
    {"remove-automation", PARAM_AT_FIELDS, "The parameter follows no lane any more",
     [](StudioActions& a, const json& m) {
       return document(a, request::RemoveAutomation{m["track"].get<int>(), m["module"].get<int>(),
                                                    m["param"].get<int>()});
     }},
    {"add-module", ADD_MODULE_FIELDS,
     "Add a module of a kind at the end of a track's instrument, unconnected, its parameters "
     "at their defaults",
     [](StudioActions& a, const json& m) {
       return document(a, request::AddModule{m["track"].get<int>(), m["name"].get<std::string>(),
                                             m["kind"].get<std::string>()});
     }},
    {"delete-module", MODULE_AT_FIELDS,
     "Delete a module and every input link naming it (not the root, module 0)",
     [](StudioActions& a, const json& m) {
       return document(a, request::DeleteModule{m["track"].get<int>(), m["module"].get<int>()});
     }},
    {"rename-module", RENAME_MODULE_FIELDS, "Rename a module and every input link naming it",
     [](StudioActions& a, const json& m) {
       return document(a, request::RenameModule{m["track"].get<int>(), m["module"].get<int>(),
                                                m["name"].get<std::string>()});
     }},
    {"set-input", SET_INPUT_FIELDS,
     "Connect an input of a module to another module, or disconnect it",
     [](StudioActions& a, const json& m) {
       return document(a, request::SetInput{m["track"].get<int>(), m["module"].get<int>(),
                                            m["input"].get<int>(), m["source"].get<std::string>()});
     }},
};

// ---- Validation -------------------------------------------------------------------------------

// A value as the error message shows it: JSON, cut short.
std::string shown(const json& value) {
  // ensure_ascii escapes non-ASCII, and the replace handler keeps invalid UTF-8 from throwing.
  // Beyond 40 characters, the first 37 are kept plus "...", 40 in all.
  std::string s = value.dump(-1, ' ', true, json::error_handler_t::replace);
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

// A name from the page as the error message shows it: printable ASCII, cut short.
std::string shownName(std::string_view name) {
  std::string s;
  // Bytes outside 0x20..0x7e become '?', each byte of a multi-byte character too. Only the first
  // 40 bytes are shown, with "..." after when the name is longer.
  for (char c : name.substr(0, 40)) s += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (name.size() > 40) s += "...";
  return s;
}

// Integers and floats both read as "a number"; anything not named above is reported as an object.
const char* typeName(const json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "a boolean";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a string";
  if (v.is_array()) return "an array";
  return "an object";
}

// Declared ahead because checkValue's object case calls it.
const FieldSpec* findField(std::span<const FieldSpec> fields, std::string_view name);

// `where` names the value in messages ("play: field 'from' ").
Status checkValue(const std::string& where, const FieldSpec& f, const json& v) {
  // Only the first failure is returned. Nested values extend `where`, e.g. "play: field 'from'
  // member 'row' must be an integer from 0 to 254, not 300".
  switch (f.type) {
    case FieldType::Integer: {
      const std::string range =
          "an integer from " + std::to_string(f.min) + " to " + std::to_string(f.max);
      // This refuses 1.5, and also 1.0, which the parser stores as a float.
      if (!v.is_number_integer())
        return Status::invalid(where + "must be " + range + ", not " + shown(v));
      bool inRange = false;
      // The parser stores non-negative integers as unsigned, so a value above INT64_MAX is
      // compared without conversion. A negative max admits no unsigned value, and a min at or
      // below 0 is met by any.
      if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        inRange = f.max >= 0 && u <= static_cast<uint64_t>(f.max) &&
                  (f.min <= 0 || u >= static_cast<uint64_t>(f.min));
      } else {
        // Negative values come this way, e.g. voice -1 against -1..MAX_VOICES-1.
        const int64_t i = v.get<int64_t>();
        inRange = i >= f.min && i <= f.max;
      }
      if (!inRange) return Status::invalid(where + "must be " + range + ", not " + shown(v));
      return Status();
    }
    case FieldType::Boolean:
      if (!v.is_boolean()) return Status::invalid(where + "must be true or false, not " + shown(v));
      return Status();
    case FieldType::String:
      if (!v.is_string()) return Status::invalid(where + "must be a string, not " + typeName(v));
      // maxBytes counts bytes, so a multi-byte character uses several.
      if (v.get_ref<const std::string&>().size() > f.maxBytes) {
        return Status::invalid(where + "is longer than " + std::to_string(f.maxBytes) + " bytes");
      }
      return Status();
    case FieldType::Choice: {
      std::string allowed;
      // Lists the choices for the error, e.g. "mine, theirs".
      for (std::string_view c : f.choices)
        allowed += (allowed.empty() ? "" : ", ") + std::string(c);
      if (!v.is_string() || std::find(f.choices.begin(), f.choices.end(),
                                      v.get_ref<const std::string&>()) == f.choices.end()) {
        return Status::invalid(where + "must be one of " + allowed + ", not " + shown(v));
      }
      return Status();
    }
    case FieldType::Object: {
      if (!v.is_object()) return Status::invalid(where + "must be an object, not " + typeName(v));
      // Members are checked in the object's order, and required ones are sought afterwards. A bad
      // value is therefore reported ahead of a missing member.
      for (const auto& [name, value] : v.items()) {
        const FieldSpec* member = findField(f.members, name);
        if (member == nullptr) {
          return Status::invalid(where + "has an unknown member '" + shownName(name) + "'");
        }
        if (Status s =
                checkValue(where + "member '" + std::string(member->name) + "' ", *member, value);
            !s.ok()) {
          return s;
        }
      }
      for (const FieldSpec& member : f.members) {
        if (member.required && !v.contains(member.name)) {
          return Status::invalid(where + "needs the member '" + std::string(member.name) + "'");
        }
      }
      return Status();
    }
    case FieldType::Tuples: {
      if (!v.is_array()) return Status::invalid(where + "must be an array, not " + typeName(v));
      // The count is checked before any item, so an overlong array is refused without per-item
      // work.
      if (v.size() > f.maxItems) {
        return Status::invalid(where + "has more than " + std::to_string(f.maxItems) + " items");
      }
      for (size_t i = 0; i < v.size(); ++i) {
        const json& item = v[i];
        const std::string at = where + "item " + std::to_string(i) + " ";
        // Each item must be an array with exactly as many values as members, so [0, 3, 1] is
        // refused for CELL.
        if (!item.is_array() || item.size() != f.members.size()) {
          std::string names;
          for (const FieldSpec& m : f.members)
            names += (names.empty() ? "" : ", ") + std::string(m.name);
          return Status::invalid(at + "must be an array [" + names + "], not " + shown(item));
        }
        for (size_t k = 0; k < f.members.size(); ++k) {
          if (Status s = checkValue(at + "(" + std::string(f.members[k].name) + ") ", f.members[k],
                                    item[k]);
              !s.ok()) {
            return s;
          }
        }
      }
      return Status();
    }
  }
  // Reached only for a FieldType value no case names.
  return Status::invalid(where + "has no type");
}

Status checkField(std::string_view type, const FieldSpec& f, const json& v) {
  return checkValue(std::string(type) + ": field '" + std::string(f.name) + "' ", f, v);
}

// A linear scan of a short list; the first match wins.
const FieldSpec* findField(std::span<const FieldSpec> fields, std::string_view name) {
  for (const FieldSpec& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The deepest nesting of objects and arrays in JSON text (strings skipped), stopping early once
// past `limit`; refused before parsing so that no input can exhaust the parser's memory.
int nestingDepth(std::string_view text, int limit) {
  // Only brackets outside strings count: {"a":"[["} has depth 1. A backslash skips the next
  // character, so \" does not end the string.
  int depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
      // Returns as soon as the limit is passed, so a long run of '[' is read only until the
      // bracket past the limit.
      if (deepest > limit) return deepest;
    } else if (c == '}' || c == ']') {
      // Surplus closers can drive depth below zero; such text is not valid JSON and the parser
      // refuses it afterwards.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

// Views of the static tables, valid for the whole run.
std::span<const MessageSpec> pageMessages() { return MESSAGES; }
std::span<const FieldSpec> commonFields() { return COMMON_FIELDS; }

// Checks in order that the message is an object, that "type" is present and a string, and that the
// type is known. It then checks each present field, and finally each required field of the
// message; the first failure is the reply.
Result<const MessageSpec*> validateMessage(const json& message) {
  if (!message.is_object()) {
    return Status::invalid(std::string("a message must be a JSON object, not ") +
                           typeName(message));
  }
  const auto typeIt = message.find("type");
  if (typeIt == message.end()) return Status::invalid("a message needs a \"type\"");
  if (!typeIt->is_string()) return Status::invalid("\"type\" must be a string");
  const std::string& type = typeIt->get_ref<const std::string&>();
  const MessageSpec* spec = nullptr;
  // The scan has no break, so a type appearing twice would match its last row.
  for (const MessageSpec& m : MESSAGES) {
    if (m.type == type) spec = &m;
  }
  if (spec == nullptr) return Status::invalid("unknown message type '" + shownName(type) + "'");

  for (const auto& [name, value] : message.items()) {
    // Common fields are looked up first, so "type" and "id" are always checked against
    // COMMON_FIELDS.
    const FieldSpec* f = findField(COMMON_FIELDS, name);
    if (f == nullptr) f = findField(spec->fields, name);
    if (f == nullptr) {
      return Status::invalid(type + ": unknown field '" + shownName(name) + "'");
    }
    if (Status s = checkField(type, *f, value); !s.ok()) return s;
  }
  // Only the message's own list is checked here: "type" is known to be present and "id" is
  // optional.
  for (const FieldSpec& f : spec->fields) {
    if (f.required && !message.contains(f.name)) {
      return Status::invalid(type + ": field '" + std::string(f.name) + "' is required");
    }
  }
  return spec;
}

Result<ParsedMessage> parseMessage(std::string_view text) {
  // Size is checked first, so nothing below reads more than MAX_MESSAGE_BYTES.
  if (text.size() > MAX_MESSAGE_BYTES) {
    return Status::invalid("a message of " + std::to_string(text.size()) +
                           " bytes is longer than " + std::to_string(MAX_MESSAGE_BYTES));
  }
  // A message deeper than MAX_MESSAGE_DEPTH never reaches the parser.
  if (nestingDepth(text, MAX_MESSAGE_DEPTH) > MAX_MESSAGE_DEPTH) {
    return Status::invalid("a message nested deeper than " + std::to_string(MAX_MESSAGE_DEPTH) +
                           " levels");
  }
  // The parser keeps the last of two equal keys; a message that says one thing twice is refused.
  std::vector<std::vector<std::string>> keys;
  std::string duplicate;
  // Keeps one key list per open object; a key already in the innermost list is a duplicate, and
  // the first one found names the error. Keys may repeat across objects, so `from` and `to` can
  // both hold "row". Returning true keeps every value.
  const json::parser_callback_t noteKeys = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::object_end && !keys.empty()) {
      keys.pop_back();
    } else if (event == json::parse_event_t::key && !keys.empty()) {
      const std::string& k = parsed.get_ref<const std::string&>();
      if (std::find(keys.back().begin(), keys.back().end(), k) != keys.back().end()) {
        if (duplicate.empty()) duplicate = k;
      } else {
        keys.back().push_back(k);
      }
    }
    return true;
  };
  ParsedMessage out;
  // With allow_exceptions false, malformed text yields a discarded value instead of throwing.
  out.json = json::parse(text.begin(), text.end(), noteKeys, /*allow_exceptions=*/false);
  if (out.json.is_discarded()) return Status::invalid("a message that is not valid JSON");
  // Checked after parsing, so invalid JSON is reported ahead of a repeated key.
  if (!duplicate.empty()) {
    return Status::invalid("the key '" + shownName(duplicate) + "' appears twice");
  }
  // Only a fully validated message reaches the caller, with its spec.
  Result<const MessageSpec*> spec = validateMessage(out.json);
  if (!spec) return spec.status();
  out.spec = *spec;
  return out;
}

namespace {

// Gives the range column of the reference; objects and tuples list their members recursively.
// ROW_REF gives {`position`: 0 .. 98, `row`: 0 .. 254}.
std::string rangeText(const FieldSpec& f) {
  switch (f.type) {
    case FieldType::Integer:
      // A pinned range shows one value: sampleRate reads 44100.
      return f.min == f.max ? std::to_string(f.min)
                            : std::to_string(f.min) + " .. " + std::to_string(f.max);
    case FieldType::Boolean:
      return "";
    case FieldType::String:
      return "at most " + std::to_string(f.maxBytes) + " bytes";
    case FieldType::Choice: {
      std::string range;
      for (std::string_view c : f.choices) {
        range += (range.empty() ? "" : ", ") + std::string("`") + std::string(c) + "`";
      }
      return range;
    }
    case FieldType::Object: {
      std::string range = "{";
      for (const FieldSpec& m : f.members) {
        range += (range.size() > 1 ? ", " : "") + std::string("`") + std::string(m.name) +
                 "`: " + rangeText(m);
      }
      return range + "}";
    }
    case FieldType::Tuples: {
      std::string range = "at most " + std::to_string(f.maxItems) + " of [";
      for (size_t k = 0; k < f.members.size(); ++k) {
        range += (k ? ", " : "") + std::string("`") + std::string(f.members[k].name) + "` " +
                 rangeText(f.members[k]);
      }
      return range + "]";
    }
  }
  return "";
}

std::string fieldRow(const FieldSpec& f) {
  // Names indexed by the FieldType's numeric value, so their order has to follow the enum's.
  static constexpr std::string_view TYPES[] = {"integer", "boolean", "string",
                                               "string",  "object",  "array"};
  return "| `" + std::string(f.name) + "` | " + std::string(TYPES[static_cast<int>(f.type)]) +
         " | " + rangeText(f) + " | " + (f.required ? "yes" : "no") + " | " +
         std::string(f.meaning) + " |\n";
}

}  // namespace

// Builds the reference: the common fields' table, then for each message a heading, its meaning
// with a full stop added, and its field table or "No other fields.".
std::string studioProtocolMarkdown() {
  std::string md;
  md += "Every message may carry:\n\n";
  md += "| field | type | range | required | meaning |\n|---|---|---|---|---|\n";
  for (const FieldSpec& f : COMMON_FIELDS) md += fieldRow(f);
  for (const MessageSpec& m : MESSAGES) {
    md += "\n### `" + std::string(m.type) + "`\n\n" + std::string(m.meaning) + ".\n";
    if (m.fields.empty()) {
      md += "\nNo other fields.\n";
      continue;
    }
    md += "\n| field | type | range | required | meaning |\n|---|---|---|---|---|\n";
    for (const FieldSpec& f : m.fields) md += fieldRow(f);
  }
  return md;
}

}  // namespace corv::studio
