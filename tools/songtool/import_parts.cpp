#include "tools/songtool/import_parts.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace corv::songtool {
namespace {

constexpr int DEFAULT_CHANNEL_VOLUME = 100;

// A setting of a part's channel: the last one at or before its first note, else the first one;
// settings of the part's own MIDI track win over other tracks'. Later changes are counted.
int channelSetting(const std::vector<MidiChannelSetting>& all, const Part& part, int64_t firstTick,
                   int& laterChanges) {
  std::vector<const MidiChannelSetting*> mine;
  for (bool ownTrack : {true, false}) {
    for (const MidiChannelSetting& s : all) {
      if (s.channel == part.channel && (!ownTrack || s.track == part.track)) mine.push_back(&s);
    }
    if (!mine.empty()) break;
  }
  if (mine.empty()) return -1;
  const MidiChannelSetting* chosen = mine.front();
  for (const MidiChannelSetting* s : mine) {
    if (s->tick <= firstTick) chosen = s;
  }
  for (const MidiChannelSetting* s : mine) {
    if (s->tick > firstTick && s->value != chosen->value) ++laterChanges;
  }
  return chosen->value;
}

// A name the song can use as a plain YAML key: lower-case letters, digits and underscores.
std::string plainName(const std::string& text) {
  std::string s;
  for (unsigned char c : text) {
    if (std::isalnum(c) && c < 0x80) {
      s += static_cast<char>(std::tolower(c));
    } else if (!s.empty() && s.back() != '_') {
      s += '_';
    }
    if (s.size() >= 24) break;
  }
  while (!s.empty() && s.back() == '_') s.pop_back();
  if (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0]))) s = "t" + s;
  // Words YAML reads as something other than a string.
  for (const char* word : {"null", "true", "false", "yes", "no", "on", "off", "y", "n"}) {
    if (s == word) s += "_track";
  }
  return s;
}

// Names, origins, templates and volumes; names unique among the parts and the master.
void describeParts(const MidiFile& midi, std::vector<Part>& parts, int& laterPrograms,
                   int& laterVolumes) {
  std::vector<int> partsOfTrack(midi.trackCount + 1, 0);
  for (const Part& p : parts) ++partsOfTrack[p.track];
  std::set<std::string> used = {"master"};
  for (Part& p : parts) {
    const int64_t firstTick = p.notes.front()->startTick;
    const int program = channelSetting(midi.programs, p, firstTick, laterPrograms);
    int channelVolume = channelSetting(midi.volumes, p, firstTick, laterVolumes);
    if (channelVolume <= 0) channelVolume = DEFAULT_CHANNEL_VOLUME;
    p.instrument = p.drums() ? &drumKitTemplate() : &programTemplate(program);
    p.origin =
        "MIDI track " + std::to_string(p.track) + ", channel " + std::to_string(p.channel + 1);
    if (p.drums()) {
      p.origin += " (drums)";
    } else if (program >= 0) {
      p.origin += ", program " + std::to_string(program + 1) + " (" +
                  std::string(programFamily(program)) + ")";
    }
    p.origin += ": " + std::string(p.instrument->name);
    p.volume =
        std::clamp((p.instrument->volumePercent * 255 * channelVolume + 5000) / 10000, 0, 255);

    std::string base;
    const std::string& trackName = midi.trackNames[p.track - 1];
    if (!plainName(trackName).empty()) {
      base = plainName(trackName);
      if (partsOfTrack[p.track] > 1) base += "_ch" + std::to_string(p.channel + 1);
    } else if (p.drums()) {
      base = "drums";
    } else if (program >= 0) {
      base = std::string(programFamily(program));
    } else {
      base = "ch" + std::to_string(p.channel + 1);
    }
    p.name = base;
    for (int k = 2; used.count(p.name); ++k) p.name = base + "_" + std::to_string(k);
    used.insert(p.name);
  }
}

}  // namespace

FileParts splitParts(const MidiFile& midi) {
  std::map<std::pair<int, int>, Part> byPart;
  for (const MidiNote& n : midi.notes) {
    Part& p = byPart[{n.track, n.channel}];
    p.track = n.track;
    p.channel = n.channel;
    p.notes.push_back(&n);
  }
  FileParts out;
  for (auto& [key, part] : byPart) out.parts.push_back(std::move(part));
  describeParts(midi, out.parts, out.laterPrograms, out.laterVolumes);
  return out;
}

}  // namespace corv::songtool
