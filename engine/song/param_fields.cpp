/*
 * Derives each parameter's field width from its table row's range, then reads one module record's
 * parameter fields in table order. After the raw value of each automatable row come its three
 * automation fields.
 */
#include "engine/song/param_fields.h"

#include <bit>
#include <string>

namespace corv {

int paramRowCount(const ParamSpec* rows) {
  int n = 0;
  while (n < MAX_PARAMS && rows[n].scale != 0.0f) ++n;
  return n;
}

int paramWidth(const ParamSpec& row) {
  // The range is max minus min in 32-bit unsigned arithmetic; for example 0..100 gives 100, bit
  // width 7, so one byte is read.
  const int32_t d =
      static_cast<int32_t>(static_cast<uint32_t>(row.max) - static_cast<uint32_t>(row.min));
  if (d < 0) return 32;  // the range spans 2^31 or more
  // A fixed value still takes one bit, and so one byte.
  if (d == 0) return 1;
  return static_cast<int>(std::bit_width(static_cast<uint32_t>(d)));
}

std::vector<ParamDesc> readParameters(uint32_t kind, BitReader& reader) {
  const ParamSpec* rows = paramSpecs(kind);
  const int count = paramRowCount(rows);
  std::vector<ParamDesc> params(count);
  for (int k = 0; k < count; ++k) {
    const std::string name = "parameter " + std::to_string(k);
    ParamDesc& p = params[k];
    p.raw = static_cast<uint32_t>(reader.readBits(paramWidth(rows[k]), name.c_str()));
    if (isAutomatable(rows[k])) {
      p.key = reader.readZigzag((name + " automation key").c_str());
      p.low = static_cast<uint16_t>(reader.readBits(16, (name + " automation low").c_str()));
      p.high = static_cast<uint16_t>(reader.readBits(16, (name + " automation high").c_str()));
    }
  }
  return params;
}

}  // namespace corv
