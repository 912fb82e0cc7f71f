// libFuzzer target: for every stream the decoder accepts, compiling its dump gives back exactly
// the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>
#include <string>

#include "engine/song/stream_codec.h"
#include "tools/songtool/diagnostics.h"
#include "tools/songtool/song_compiler.h"
#include "tools/songtool/song_dumper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv;
  const std::span<const uint8_t> stream(data, size);
  const auto song = decodeSong(stream);
  // Only streams the decoder accepts are checked; any other input simply ends the run.
  if (!song) return 0;
  const std::string text = songtool::dumpSong(*song);
  songtool::Diagnostics diag("dump.yaml");
  const auto compiled = songtool::compileSongText(text, diag);
  if (!compiled) {
    // The compiler's messages are printed first, naming the dump as dump.yaml.
    diag.print(std::cerr);
    std::fprintf(stderr, "the dump of an accepted stream does not compile\n");
    std::abort();
  }
  // The four-iterator std::equal also compares lengths, so a compiled stream that is a prefix or
  // an extension of the input fails as well.
  if (!std::equal(compiled->bytes.begin(), compiled->bytes.end(), stream.begin(), stream.end())) {
    std::fprintf(stderr, "compile(dump(stream)) differs from the stream (%zu vs %zu bytes)\n",
                 compiled->bytes.size(), size);
    std::abort();
  }
  return 0;
}
