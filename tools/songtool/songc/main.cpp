// songc SONG.yaml OUT.cpp: compiles a song into a C++ source defining corv::embeddedSong(), the
// way `songtool compile --format cpp` does. The build uses it for the carried song, which the
// songtool itself links.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "tools/songtool/commands.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: songc SONG.yaml OUT.cpp\n");
    return EXIT_FAILURE;
  }
  return corv::songtool::compileCommand(argv[1], argv[2], corv::songtool::CompileFormat::Cpp,
                                        std::cerr);
}
