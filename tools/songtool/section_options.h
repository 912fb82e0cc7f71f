// The command-line options that choose a section (--from, --to, --tail) and the tracks heard
// (--solo, --mute, --dry), shared by render and play.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/songtool/section.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {

// "POS" or "POS:ROW": an order position and a row of its pattern, both from 0.
inline bool parseRowPosition(const std::string& text, int& position, int& row) {
  const size_t colon = text.find(':');
  const std::string pos = text.substr(0, colon);
  const std::string r = colon == std::string::npos ? "" : text.substr(colon + 1);
  auto number = [](const std::string& s, int& out) {
    if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos)
      return false;
    out = std::stoi(s);
    return true;
  };
  if (!number(pos, position)) return false;
  if (colon == std::string::npos) return true;
  return number(r, row);
}

inline void addSectionOptions(CLI::App& command, Section& section) {
  command.add_option_function<std::string>(
      "--from",
      [&section](const std::string& v) {
        if (!parseRowPosition(v, section.from, section.fromRow))
          throw CLI::ValidationError("--from", v + " is not POS or POS:ROW (e.g. 3 or 3:16)");
      },
      "first order position, and optionally the row (POS[:ROW], from 0); playback starts there "
      "with freshly initialised state, as a tracker's play-from-here does");
  command.add_option_function<std::string>(
      "--to",
      [&section](const std::string& v) {
        int row = -1;
        if (!parseRowPosition(v, section.to, row))
          throw CLI::ValidationError("--to", v + " is not POS or POS:ROW (e.g. 5 or 5:31)");
        section.toRow = row;
      },
      "last order position played, and optionally its last row (POS[:ROW]; default: the last)");
  command
      .add_option("--tail", section.tailSeconds,
                  "seconds rendered after the last row, with every voice released and the "
                  "sequencer stopped, so releases and effects ring out")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            // CLI11's own range check would print the largest double as its upper limit.
            double v = 0;
            return CLI::detail::lexical_cast(text, v) && v >= 0 ? "" : "must be 0 seconds or more";
          },
          "SECONDS"))
      ->capture_default_str();
}

inline void addTrackSelectionOptions(CLI::App& command, TrackSelection& selection) {
  CLI::Option* solo =
      command.add_option("--solo", selection.solo,
                         "hear this track (name or index; repeatable) as in the mix, with the "
                         "return tracks it sends into; the others are left out");
  command.add_option("--mute", selection.mute, "leave this track out (name or index; repeatable)");
  command
      .add_flag("--dry", selection.dry,
                "with --solo: only the soloed tracks, without the return tracks they send into")
      ->needs(solo);
}

// Whether any option that bounds a section was given.
inline bool sectionGiven(const CLI::App& command) {
  return command.count("--from") > 0 || command.count("--to") > 0 || command.count("--tail") > 0;
}

}  // namespace corv::songtool
