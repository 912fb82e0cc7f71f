// `songtool kinds`: one kind by name or code, an unknown name refused, and the generated tables of
// docs/song-format.md equal to what the tool prints, so the documentation cannot drift from the
// kinds' descriptors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/songtool/commands.h"
#include "tools/songtool/kinds_listing.h"

namespace corv::songtool {
namespace {

namespace fs = std::filesystem;

TEST(Kinds, OneKindByNameInAnyCaseOrByCode) {
  const auto filter = kindListing("filter");
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(kindListing("Filter"), filter);
  EXPECT_EQ(kindListing("516"), filter);
  EXPECT_EQ(filter->rfind("Filter (516): ", 0), 0u) << *filter;
  EXPECT_NE(filter->find("values: 0 lowpass, 1 highpass, 2 bandpass"), std::string::npos);
  EXPECT_NE(filter->find("0 Hz..10000 Hz"), std::string::npos);
  EXPECT_NE(filter->find("in 1 cutoff_mod"), std::string::npos);
  // A value that is not what it reads like comes with its worked example, from the descriptor.
  const auto pitch = kindListing("Pitch");
  ASSERT_TRUE(pitch.has_value());
  EXPECT_NE(pitch->find("       example: per unit of mod"), std::string::npos) << *pitch;
  EXPECT_NE(pitch->find("amount -76 in semitones mode = +12"), std::string::npos) << *pitch;
  // What a live change needs, from the descriptor: a Chorus's taps are built at loading, a
  // Filter reads all of its values as it evaluates.
  const auto chorus = kindListing("Chorus");
  ASSERT_TRUE(chorus.has_value());
  const size_t taps = chorus->find("   1 taps ");
  ASSERT_NE(taps, std::string::npos) << *chorus;
  EXPECT_NE(chorus->substr(taps, chorus->find('\n', taps) - taps).find(" rebuild"),
            std::string::npos)
      << *chorus;
  EXPECT_EQ(filter->find("rebuild"), std::string::npos) << *filter;
  EXPECT_NE(filter->find(" live "), std::string::npos) << *filter;
  EXPECT_EQ(kindListing("Filte"), std::nullopt);
  EXPECT_EQ(kindListing("520"), std::nullopt);  // a code without a kind

  std::ostringstream out, err;
  EXPECT_EQ(kindsCommand("Fliter", false, out, err), EXIT_USAGE);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "songtool: unknown kind 'Fliter' (did you mean 'Filter'?)\n");
}

TEST(Kinds, TheFormatDocumentHoldsTheGeneratedTables) {
  const fs::path doc = fs::path(CORV_SOURCE_DIR) / "docs/song-format.md";
  std::ifstream in(doc);
  ASSERT_TRUE(in) << doc;
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const std::string begin = "<!-- kinds:begin";
  const std::string end = "<!-- kinds:end -->";
  const size_t b = s.find(begin);
  ASSERT_NE(b, std::string::npos) << "no " << begin << " marker in " << doc;
  const size_t first = s.find('\n', b) + 1;
  const size_t e = s.find(end, first);
  ASSERT_NE(e, std::string::npos) << "no " << end << " marker in " << doc;
  EXPECT_EQ(s.substr(first, e - first), kindsMarkdown() + "\n")
      << "docs/song-format.md is out of date: paste `songtool kinds --markdown` between the "
         "markers";
}

}  // namespace
}  // namespace corv::songtool
