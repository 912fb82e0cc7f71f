// The instruments an imported song starts with: a few templates kept as YAML text (each a module
// list written into the song as it stands, so the author edits it like any other), the General
// MIDI program families that choose them, and the drum kit's note columns by General MIDI drum
// key. Constant tables: any thread.
#pragma once

#include <span>
#include <string_view>

namespace corv::songtool {

struct InstrumentTemplate {
  std::string_view name;
  std::string_view meaning;
  int volumePercent = 100;   // the track volume before the file's channel volume scales it
  std::string_view modules;  // YAML: one "- {...}" line per module; the first is the Output
};

// Every template, the drum kit and the master included.
std::span<const InstrumentTemplate> instrumentTemplates();

// The template a General MIDI program 0..127 plays with; -1 (no program change) plays "keys".
const InstrumentTemplate& programTemplate(int program);
// The program's family ("piano", "bass", ...), used to name a track; "" for -1.
std::string_view programFamily(int program);

const InstrumentTemplate& drumKitTemplate();
// The master track: the other tracks' mix plus a reverb of send bus 0, which the melodic
// templates feed.
const InstrumentTemplate& masterTemplate();

// The drum kit gives each kind of drum its own voice (the VoiceInput picks the sound by voice),
// so a drum key plays in its kind's note column; the last kind has three columns.
struct DrumColumns {
  std::string_view kind;
  int first = 0;
  int count = 1;
};
constexpr int DRUM_KIT_COLUMNS = 8;
DrumColumns drumColumns(int key);

}  // namespace corv::songtool
