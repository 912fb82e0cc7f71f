// Equalizer (534): band designs, skipped and undesigned bands, the default input.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "engine/modules/equalizer.h"
#include "module_harness.h"

namespace corv {
namespace {

using testing::fill;
using testing::ModuleTest;

std::complex<double> response(const EqualizerBand& b, double omega) {
  const std::complex<double> z1 = std::polar(1.0, -omega);
  const std::complex<double> z2 = z1 * z1;
  return (b.b0 + b.b1 * z1 + b.b2 * z2) / (1.0 + b.a1 * z1 + b.a2 * z2);
}

class EqualizerTest : public ModuleTest {
 protected:
  // Every band off except those given: {band, type, freq, gain step, width}.
  struct Band {
    int k;
    float type, freq, gain, width;
  };
  Module& makeEq(std::initializer_list<Band> bands) {
    Module& m = add(KIND_EQUALIZER, 1);
    using P = EqualizerParam;
    const auto slot = [&](P first, int band) -> float& {
      return m.params[indexOf(nth(first, band))].value;
    };
    for (int k = 0; k < EQUALIZER_BANDS; ++k) slot(P::Type0, k) = -1.0f;
    for (const Band& b : bands) {
      slot(P::Type0, b.k) = b.type;
      slot(P::Freq0, b.k) = b.freq;
      slot(P::Gain0, b.k) = b.gain;
      slot(P::Width0, b.k) = b.width;
    }
    initModule(m, true, InitContext{1});
    return m;
  }
};

TEST_F(EqualizerTest, BandsHaveTheirGainsAtCentreAndEdges) {
  const double gainStep = 5.0;                                // 8 dB
  const double peak = std::pow(10.0, 1.6 * gainStep / 20.0);  // linear gain at full effect
  const double w0 = 2.0 * M_PI * 1000.0 / 44100.0;
  Module& m = makeEq({{0, 0, 1000, float(gainStep), 8},
                      {1, 1, 1000, float(gainStep), 0},
                      {2, 2, 1000, float(gainStep), 0}});
  const EqualizerBand* b = m.stateAs<EqualizerState>().bands;
  EXPECT_NEAR(std::abs(response(b[0], w0)), peak, 1e-3);
  EXPECT_NEAR(std::abs(response(b[0], 0.0)), 1.0, 1e-4);
  EXPECT_NEAR(std::abs(response(b[1], 0.0)), peak, 1e-3);
  EXPECT_NEAR(std::abs(response(b[1], M_PI)), 1.0, 1e-4);
  EXPECT_NEAR(std::abs(response(b[2], 0.0)), 1.0, 1e-4);
  EXPECT_NEAR(std::abs(response(b[2], M_PI)), peak, 1e-3);
}

TEST_F(EqualizerTest, UnconnectedInputFiltersTheConstantOne) {
  // A low shelf lifts DC by its full gain: the default input settles there, not at silence.
  Module& m = makeEq({{3, 1, 200, 5, 0}});
  std::vector<float> out = runBlocks(m, 40);
  // Single-precision coefficients move the low-frequency gain slightly off its design value.
  EXPECT_NEAR(out.back(), std::pow(10.0, 8.0 / 20.0), 1e-3);
}

TEST_F(EqualizerTest, BandsOffPassTheInputAndUndesignedTypesSilence) {
  struct Case {
    float type;
    bool silent;
  };
  for (const Case c : {Case{-1, false}, Case{3, true}, Case{6, true}}) {
    // The band under test sits between two designed bands.
    Module& m = makeEq({{0, 0, 3000, 2, 4}, {4, c.type, 1000, 5, 0}, {7, 2, 5000, -3, 0}});
    Module& ref = makeEq({{0, 0, 3000, 2, 4}, {7, 2, 5000, -3, 0}});
    Module& src = feed(m, 0);
    Module& srcRef = feed(ref, 0);
    for (int block = 0; block < 3; ++block) {
      for (int i = 0; i < BLOCK_FRAMES; ++i) {
        src.output[i] = srcRef.output[i] = std::sin(0.1 * (block * BLOCK_FRAMES + i));
      }
      const float* out = run(m);
      const float* expect = run(ref);
      for (int i = 0; i < BLOCK_FRAMES; ++i) {
        if (c.silent) {
          ASSERT_EQ(out[i], 0.0f) << c.type << " " << i;
        } else {
          ASSERT_EQ(out[i], expect[i]) << c.type << " " << i;
        }
      }
    }
  }
}

TEST_F(EqualizerTest, AllBandsOffCopiesTheInput) {
  Module& m = makeEq({});
  Module& src = feed(m, 0);
  for (int i = 0; i < BLOCK_FRAMES; ++i) src.output[i] = 0.01f * i - 0.7f;
  const float* out = run(m);
  for (int i = 0; i < BLOCK_FRAMES; ++i) ASSERT_EQ(out[i], src.output[i]);
}

}  // namespace
}  // namespace corv
