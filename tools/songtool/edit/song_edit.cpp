/*
 * Loads a song by compiling its text and parsing its layout. An edit is applied by planning a
 * patch in an EditContext, applying it to the text and loading the result again. apply() never
 * changes the song it is called on; it returns a new SongText or a refusal. applyEdit chains load
 * and apply and returns only the text.
 */
#include "tools/songtool/edit/song_edit.h"

#include "tools/songtool/diagnostics.h"
#include "tools/songtool/edit/edits.h"

namespace corv::songtool::edit {

Result<SongText> SongText::load(std::string text, std::string file,
                                std::vector<Diagnostic>* diagnostics) {
  SongText song;
  song.file_ = std::move(file);
  Diagnostics diag(song.file_);
  auto compiled = compileSongText(text, diag);
  // Diagnostics are handed back before the compile result is checked, so a caller gets them even
  // when the text is refused.
  if (diagnostics != nullptr) *diagnostics = diag.all();
  if (!compiled) return compiled.status();
  song.warnings_ = diag.all();
  auto tree = SourceTree::parse(text);
  if (!tree) {
    // A layout parse error is reported at its line and column in this file.
    const Position& p = tree.status().position();
    return Status::invalid(tree.status().message(), Position::inText(song.file_, p.line, p.column));
  }
  song.tree_ = std::move(*tree);
  song.compiled_ = std::move(*compiled);
  return song;
}

Result<SongText> SongText::apply(const SongEdit& edit) const {
  EditContext cx(tree_, compiled_, file_);
  if (cx.tracks < 0 || cx.tree[cx.tracks].type != NodeType::Sequence)
    return cx.error(cx.root, "the song has no list of tracks");
  const Status planned = std::visit([&](const auto& e) { return planEdit(cx, e); }, edit);
  if (!planned.ok()) return planned;
  // An empty patch returns a copy without recompiling.
  if (cx.patch.empty()) return *this;
  auto patched = cx.patch.apply(text());
  if (!patched) return patched.status();
  // The patched text is compiled again, and a failure is reported with its line in the edited
  // text.
  auto edited = load(std::move(*patched), file_);
  if (!edited) {
    const Status& s = edited.status();
    return Status::invalid("the edit would leave the song invalid (line " +
                           std::to_string(s.position().line) +
                           " of the edited text): " + s.message());
  }
  return edited;
}

Result<std::string> applyEdit(const std::string& text, const SongEdit& edit,
                              const std::string& file) {
  auto song = SongText::load(text, file);
  if (!song) return song.status();
  auto edited = song->apply(edit);
  if (!edited) return edited.status();
  return edited->text();
}

}  // namespace corv::songtool::edit
