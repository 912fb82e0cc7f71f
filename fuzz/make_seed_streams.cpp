// Writes small generated streams (tests/fixtures/song_generator.h) as seed inputs for the stream
// fuzz targets: `make_seed_streams DIR COUNT MAX_BYTES` writes up to COUNT streams of at most
// MAX_BYTES bytes each, named gen-<seed>.bin. Used once to make the checked-in corpora.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/song/stream_codec.h"
#include "tests/fixtures/song_generator.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_seed_streams DIR COUNT MAX_BYTES\n");
    return EXIT_FAILURE;
  }
  const std::string dir = argv[1];
  const int count = std::atoi(argv[2]);
  const size_t maxBytes = static_cast<size_t>(std::atol(argv[3]));
  int written = 0;
  for (uint32_t seed = 1; written < count && seed < 100000; ++seed) {
    const auto bytes = corv::encodeSong(corv::fixture::SongGenerator(seed).song());
    if (bytes.size() > maxBytes) continue;
    const std::string path = dir + "/gen-" + std::to_string(seed) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      return EXIT_FAILURE;
    }
    ++written;
  }
  return EXIT_SUCCESS;
}
