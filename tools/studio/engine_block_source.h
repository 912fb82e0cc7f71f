// A BlockSource on the plain Block pipeline (engine/block_pipeline.h): playing starts a fresh
// engine from the song's stream at its first Block, exactly as `songtool render --blocks` does,
// and goes on round the order list as the programs do; stopping drops it. The next fresh engine is
// loaded in the background as soon as one starts playing, so playing again starts at once. Edits
// while playing are not its business: a live session takes its place for that (block_source.h).
// Threading: as BlockSource; a mutex hands the transport to the rendering thread, and a loading
// thread builds the next engine.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/engine.h"
#include "tools/studio/block_source.h"

namespace corv::studio {

class EngineBlockSource final : public BlockSource {
 public:
  // Builds the first engine at once (a stream the loader refuses throws StatusError), so the first
  // play starts without the loading pause.
  EngineBlockSource(std::vector<uint8_t> stream, int workers);
  ~EngineBlockSource() override;

  Status render(int count, BlockSink& sink) override;
  void playFromStart() override;
  void stop() override;

 private:
  std::unique_ptr<Engine> load() const;

  const std::vector<uint8_t> stream_;
  const int workers_;
  std::mutex mutex_;  // guards the two requests below
  bool playRequested_ = false;
  bool stopRequested_ = false;
  // The rendering thread's own:
  std::unique_ptr<Engine> engine_;              // playing when set
  std::future<std::unique_ptr<Engine>> fresh_;  // the next engine, loaded or loading
};

}  // namespace corv::studio
