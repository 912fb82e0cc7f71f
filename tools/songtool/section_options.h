// The command-line options that choose a section (--from, --to, --tail), shared by render and
// play.
#pragma once

#include <CLI/CLI.hpp>

#include "tools/songtool/section.h"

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
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
}

// Whether any option that bounds a section was given.
inline bool sectionGiven(const CLI::App& command) {
  return command.count("--from") > 0 || command.count("--to") > 0 || command.count("--tail") > 0;
}

}  // namespace corv::songtool
