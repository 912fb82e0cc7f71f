// The song's structure by name, read from its layout (the names the compiled stream no longer
// has: per-track patterns and orders).
#include "tools/songtool/cells.h"
#include "tools/songtool/edit/edit_context.h"
#include "tools/songtool/edit/grid_lines.h"
#include "tools/songtool/edit/grid_text.h"
#include "tools/songtool/edit/song_edit.h"

namespace corv::songtool::edit {
namespace {

std::vector<std::string> entries(const SourceTree& tree, int list) {
  std::vector<std::string> names;
  for (int i = 0; i < tree.itemCount(list); ++i) names.push_back(tree.scalar(tree.item(list, i)));
  return names;
}

}  // namespace

SongOutline SongText::outline() const {
  const EditContext cx(tree_, compiled_, file_);
  const SourceTree& tree = tree_;
  SongOutline o;
  o.perTrack = cx.perTrack();
  if (!o.perTrack) {
    o.order = entries(tree, tree.deref(tree.get(cx.song, "order")));
    for (int e = 0; e < tree.entryCount(cx.patterns); ++e) {
      const int rows = tree.get(tree.valueOf(cx.patterns, e), "rows");
      o.patterns.push_back(
          {tree.scalar(tree.keyOf(cx.patterns, e)),
           static_cast<int>(parseInteger(tree.scalar(rows), 0, MAX_ROWS).value_or(0))});
    }
    return o;
  }
  for (const std::string& track : compiled_.trackNames) {
    const int seq = tree.deref(tree.get(cx.sequences, track));
    o.trackOrders.push_back(entries(tree, tree.deref(tree.get(seq, "order"))));
    std::vector<SongOutline::Pattern> patterns;
    const int pats = tree.deref(tree.get(seq, "patterns"));
    for (int e = 0; e < tree.entryCount(pats); ++e) {
      const std::string name = tree.scalar(tree.keyOf(pats, e));
      auto site = cx.patternSite(track, name);
      patterns.push_back({name, site ? site->rows : 0});
    }
    o.trackPatterns.push_back(std::move(patterns));
  }
  return o;
}

}  // namespace corv::songtool::edit
