// libFuzzer target: any text through the song compiler. Whatever it accepts must be a stream the
// decoder accepts too (the compiler checks that itself; a failure there is a fault).
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/songtool/diagnostics.h"
#include "tools/songtool/song_compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corv::songtool;
  const std::string text(reinterpret_cast<const char*>(data), size);
  Diagnostics diag("fuzz.yaml");
  (void)compileSongText(text, diag);
  return 0;
}
