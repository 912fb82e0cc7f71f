// The body of one Module in a song file: its parameter values (in their units or {raw: N}), its
// automation slots and its input links. The parameter-value parsing lives here, beside the kind
// facts it reads. One compilation's context, on one thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/modules/kinds.h"
#include "engine/song/song_description.h"
#include "tools/songtool/compiler/compile_context.h"

namespace corv::songtool {

// A module entry as the first pass over an instrument found it.
struct ModuleSource {
  std::string name;
  YAML::Node node;
  uint32_t kind = 0;
  bool kindOk = false;
};

// Module names of one instrument, to their index.
using ModuleNames = std::map<std::string, int>;

// Fills the parameters, automation slots and links of `m` from `src`; `where` names the module in
// messages.
void compileModuleBody(CompileContext& cx, const ModuleSource& src, ModuleDesc& m,
                       const ModuleNames& names, const std::string& where);

// The raw field for the value `v` of parameter `p`: a value in the parameter's unit, the name of
// a choice parameter's value, or {raw: N}. `automationEnd` checks against the 16-bit range of an
// automation low or high end. A value between two steps is stored as the nearer, with a warning.
std::optional<uint32_t> paramRaw(CompileContext& cx, const YAML::Node& v, uint32_t kind,
                                 const ParamInfo& p, const std::string& what, bool automationEnd);

}  // namespace corv::songtool
