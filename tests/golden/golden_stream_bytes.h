// Every golden case's stream, as the build machine's golden_streams wrote them into a generated
// source (golden_stream_bytes.cpp in the build tree), so the runner needs the engine alone.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace corv::golden {

// The stream of the case with this name; empty when the generated source holds none.
std::span<const uint8_t> goldenStream(std::string_view name);

}  // namespace corv::golden
