#include "tools/songtool/kinds_listing.h"

#include <cstdio>
#include <sstream>

#include "engine/modules/kinds.h"
#include "tools/songtool/units.h"

namespace corv::songtool {

std::string kindsListing() {
  std::ostringstream o;
  o << "Module kinds (kind: name or code). Parameters: name, range, scale (step), unit, "
       "automatable.\n"
       "Unlisted codes 512..767 are accepted: no parameters, no evaluation.\n";
  for (const KindInfo& k : allKinds()) {
    o << "\n" << k.name << " (" << k.code << ")\n";
    if (k.params.empty()) o << "  parameters: none\n";
    for (size_t i = 0; i < k.params.size(); ++i) {
      const ParamInfo& p = k.params[i];
      const Unit unit = parameterUnit(k.code, static_cast<int>(i));
      char line[256];
      std::snprintf(line, sizeof line, "  %2zu %-22s %-26s step %-12s %-30s %s", i, p.name,
                    rangeText(p.spec, unit).c_str(), displayScale(p.spec.scale).c_str(),
                    unitDescription(unit).c_str(),
                    (p.spec.automatable & 0xFF) != 0 ? "automatable" : "");
      std::string s = line;
      while (!s.empty() && s.back() == ' ') s.pop_back();
      o << s << "\n";
    }
    if (k.inputs.empty()) {
      o << "  inputs: none\n";
    } else {
      o << "  inputs:";
      for (size_t j = 0; j < k.inputs.size(); ++j) o << " " << j << "=" << k.inputs[j].name;
      o << "\n";
    }
  }
  return o.str();
}

}  // namespace corv::songtool
