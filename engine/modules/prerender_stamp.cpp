/*
 * Hands out process-wide increasing stamps from one relaxed atomic counter.
 */
#include "engine/modules/prerender_stamp.h"

#include <atomic>

namespace corv {

int32_t nextPrerenderStamp() {
  static std::atomic<int32_t> counter{1073741824};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace corv
