// The command-line options that choose a section (--from, --to, --tail) and the tracks heard
// (--solo, --mute, --dry), shared by render and play.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/songtool/section.h"
#include "tools/songtool/track_selection.h"

namespace corv::songtool {

inline void addSectionOptions(CLI::App& command, Section& section) {
  command
      .add_option("--from", section.from,
                  "first order position; playback starts there with freshly initialised state, "
                  "as a tracker's play-from-here does")
      ->check(CLI::NonNegativeNumber);
  command.add_option("--to", section.to, "last order position played (default: the last)")
      ->check(CLI::NonNegativeNumber);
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
