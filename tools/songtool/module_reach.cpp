/*
 * Walks depth-first from Module 0 over each Module's links with an explicit stack, giving one flag
 * per Module.
 */
#include "tools/songtool/module_reach.h"

#include <cstddef>
#include <cstdint>

namespace corv::songtool {

std::vector<bool> reachableModules(const InstrumentDesc& inst) {
  std::vector<bool> seen(inst.modules.size(), false);
  if (inst.modules.empty()) return seen;
  std::vector<size_t> todo = {0};
  // Marked on push, so each Module is queued once, even in a cycle.
  seen[0] = true;
  while (!todo.empty()) {
    const ModuleDesc& m = inst.modules[todo.back()];
    todo.pop_back();
    for (uint8_t link : m.links) {
      if (link == 0 || link >= inst.modules.size() || seen[link]) continue;
      seen[link] = true;
      todo.push_back(link);
    }
  }
  return seen;
}

}  // namespace corv::songtool
