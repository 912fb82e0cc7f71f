/*
 * Keeps the studio's song text, what it compiles to and the file on disk in step. Each accepted
 * change records an undo step in history_ and bumps revision_. Text changes are recompiled through
 * setText() and compile(); grid edits take the SongText the edit library produced. A song is
 * handed to play_ only when it differs from the one playing. disk_ and baseline_ hold the file as
 * last read or written: save() uses them to detect another editor's change, and recoveryWish() to
 * decide what the recovery file holds. While a recovery offer is pending, every change except
 * recover() is refused.
 */
#include "tools/studio/document.h"

#include "tools/studio/song_template.h"
#include "tools/studio/text_offsets.h"

namespace corv::studio {
namespace {

using songtool::Diagnostic;
using songtool::edit::SongEdit;
using songtool::edit::SongText;

// A text the studio keeps whole in memory, several times over (undo, the page): a paste that would
// take it past this is refused.
constexpr size_t MAX_TEXT_BYTES = 16 * 1024 * 1024;

// A song whose compiled bytes, track names and module names all match the playing one is not
// handed to play_ again.
bool sameSong(const songtool::CompiledSong& a, const songtool::CompiledSong& b) {
  return a.bytes == b.bytes && a.trackNames == b.trackNames && a.moduleNames == b.moduleNames;
}

}  // namespace

Document::Document(SongFile file, Clock clock) : file_(std::move(file)), clock_(std::move(clock)) {}

Result<std::unique_ptr<Document>> Document::open(const std::string& path, Clock clock) {
  SongFile file(path);
  // An error aborts opening; an empty optional means there is no file yet.
  auto disk = file.read();
  if (!disk) return disk.status();
  std::unique_ptr<Document> doc(new Document(file, std::move(clock)));
  doc->disk_ = *disk;
  // For a new song the template is the baseline: an untouched template asks for no recovery file,
  // though dirty() stays true until the first save.
  doc->baseline_ = *disk ? **disk : std::string(newSongTemplate());
  doc->text_ = doc->baseline_;
  doc->validUtf8_ = !firstInvalidUtf8(doc->text_);
  doc->compile();
  auto recovery = file.readRecovery();
  if (!recovery) return recovery.status();
  if (*recovery) {
    // A leftover recovery file identical to the baseline holds nothing new and is deleted; failing
    // to delete it fails open().
    if ((*recovery)->text == doc->baseline_) {
      if (Status s = file.removeRecovery(); !s.ok()) return s;
    } else {
      doc->recovery_ = std::move(**recovery);
    }
  }
  return doc;
}

Document::RecoveryWish Document::recoveryWish() const {
  RecoveryWish wish;
  // While the offer is pending, the recovery file is left as it is.
  if (recovery_) return wish;
  if (text_ == baseline_) {
    wish.kind = RecoveryWish::Kind::Remove;
  } else {
    wish.kind = RecoveryWish::Kind::Write;
    wish.text = text_;
  }
  return wish;
}

Status Document::playIfNew(const std::shared_ptr<const SongText>& song) {
  // The song is sent to play_ only if a player is set and the song differs; songVersion_ still
  // rises on every song taken.
  if (play_ && !(song_ && sameSong(song_->compiled(), song->compiled()))) {
    // On refusal, return before song_ changes, so the last good song stays as song().
    if (Status s = play_(song->compiled()); !s.ok()) return s;
  }
  song_ = song;
  ++songVersion_;
  return Status();
}

void Document::compile() {
  std::vector<Diagnostic> diagnostics;
  auto loaded = SongText::load(text_, file_.name(), &diagnostics);
  diagnostics_ = std::move(diagnostics);
  if (!loaded) {
    compiles_ = false;
    // The compiler took it but the layout reader did not: say so rather than show no error.
    bool anError = false;
    for (const Diagnostic& d : diagnostics_) anError = anError || !d.warning;
    // When only warnings came back, the reader's own status is added as an error, at the position
    // it reports.
    if (!anError) {
      const Position& p = loaded.status().position();
      diagnostics_.insert(diagnostics_.begin(),
                          Diagnostic{{p.line, p.column}, loaded.status().message(), false});
    }
    return;
  }
  Status played = playIfNew(std::make_shared<const SongText>(std::move(*loaded)));
  compiles_ = played.ok();
  if (!compiles_) {
    diagnostics_.insert(diagnostics_.begin(),
                        Diagnostic{{0, 0}, "the engine refuses the song: " + played.message()});
  }
}

void Document::setText(std::string text) {
  text_ = std::move(text);
  ++revision_;
  validUtf8_ = !firstInvalidUtf8(text_);
  compile();
}

Status Document::refusedWhileRecoveryPending() const {
  if (!recovery_) return Status();
  return Status::invalid("unsaved edits of an earlier session wait in " + file_.recoveryPath() +
                         ": restore or discard them first");
}

Status Document::editable() const {
  if (Status s = refusedWhileRecoveryPending(); !s.ok()) return s;
  if (!compiles_) {
    return Status::invalid(
        "the song's text has errors: correct them in the text (or undo) before editing here");
  }
  return Status();
}

Status Document::edit(const std::vector<SongEdit>& edits) {
  if (Status s = editable(); !s.ok()) return s;
  // Edits are applied in order, starting from the last good song; if any edit fails, the call
  // returns before anything of the document has changed.
  std::shared_ptr<const SongText> result = song_;
  for (const SongEdit& e : edits) {
    auto next = result->apply(e);
    if (!next) return next.status();
    result = std::make_shared<const SongText>(std::move(*next));
  }
  // An edit that leaves the text as it was records no undo step and keeps the revision.
  if (result->text() == text_) return Status();
  if (Status s = playIfNew(result); !s.ok()) {
    return Status::invalid("the engine refuses the edited song: " + s.message());
  }
  history_.record(text_, result->text(), EditHistory::Kind::Action, now());
  text_ = result->text();
  ++revision_;
  validUtf8_ = !firstInvalidUtf8(text_);
  // The edited song is already compiled, so its warnings become the diagnostics without another
  // compile.
  diagnostics_ = result->warnings();
  compiles_ = true;
  return Status();
}

Status Document::editText(int64_t revision, int64_t from, int64_t to, const std::string& insert) {
  if (Status s = refusedWhileRecoveryPending(); !s.ok()) return s;
  // UTF-16 offsets only mean something against the text they were measured on, so a stale revision
  // is refused rather than applied to the wrong place.
  if (revision != revision_) {
    return Status::invalid("the text has changed since revision " + std::to_string(revision) +
                           " (it is at " + std::to_string(revision_) + "): edit the current text");
  }
  if (!validUtf8_) {
    const TextPlace p = placeOfByte(text_, *firstInvalidUtf8(text_));
    return Status::invalid("the song's text is not valid UTF-8 (line " + std::to_string(p.line) +
                           ", column " + std::to_string(p.column) +
                           "): it can be edited in the grid, or in another editor");
  }
  if (from > to) return Status::invalid("a text edit whose start lies after its end");
  auto a = byteOffsetOfUtf16(text_, from);
  if (!a) return a.status();
  auto b = byteOffsetOfUtf16(text_, to);
  if (!b) return b.status();
  // New size = old size - replaced bytes + inserted bytes: a 10-byte text with [2, 5) replaced by
  // 4 bytes becomes 11 bytes.
  if (text_.size() - (*b - *a) + insert.size() > MAX_TEXT_BYTES) {
    return Status::invalid("the text would be longer than " + std::to_string(MAX_TEXT_BYTES) +
                           " bytes");
  }
  std::string next = text_.substr(0, *a) + insert + text_.substr(*b);
  if (next == text_) return Status();
  // Typing steps that arrive close together by the clock may merge into one undo step.
  history_.record(text_, next, EditHistory::Kind::Typing, now());
  setText(std::move(next));
  return Status();
}

Status Document::undo() {
  if (Status s = refusedWhileRecoveryPending(); !s.ok()) return s;
  auto text = history_.undo(text_);
  if (!text) return Status::invalid("nothing to undo");
  setText(std::move(*text));
  return Status();
}

Status Document::redo() {
  if (Status s = refusedWhileRecoveryPending(); !s.ok()) return s;
  auto text = history_.redo(text_);
  if (!text) return Status::invalid("nothing to redo");
  setText(std::move(*text));
  return Status();
}

Result<Document::SaveOutcome> Document::save(bool overwrite) {
  if (Status s = refusedWhileRecoveryPending(); !s.ok()) return s;
  if (!compiles_) {
    std::string first;
    for (const Diagnostic& d : diagnostics_) {
      if (!d.warning) {
        first = " (line " + std::to_string(d.pos.line) + ": " + d.message + ")";
        break;
      }
    }
    return Status::invalid("the song has errors" + first +
                           ", so it is not saved: the file must give the song that plays; your "
                           "edits are kept in the recovery file");
  }
  SaveOutcome outcome;
  // A text equal to the file on disk yields the Unchanged outcome without reading the disk.
  if (!dirty()) return outcome;
  auto onDisk = file_.read();
  if (!onDisk) return onDisk.status();
  if (*onDisk && **onDisk == text_) {
    // Already there (another editor wrote the same text).
    disk_ = baseline_ = text_;
    return outcome;
  }
  // Another editor's version is never written over unasked; a file removed meanwhile is
  // written again.
  if (!overwrite && *onDisk && *onDisk != disk_) {
    outcome.kind = SaveOutcome::Kind::Conflict;
    outcome.diskText = **onDisk;
    return outcome;
  }
  if (Status s = file_.write(text_); !s.ok()) return s;
  disk_ = baseline_ = text_;
  outcome.kind = SaveOutcome::Kind::Saved;
  return outcome;
}

Status Document::takeDiskVersion() {
  if (Status s = refusedWhileRecoveryPending(); !s.ok()) return s;
  auto onDisk = file_.read();
  if (!onDisk) return onDisk.status();
  if (!*onDisk) return Status::invalid(file_.path() + " is no longer on disk: nothing to take");
  // The disk text becomes the baseline even when it already equals the text, so the document stops
  // counting as dirty.
  disk_ = baseline_ = **onDisk;
  if (**onDisk == text_) return Status();
  history_.record(text_, **onDisk, EditHistory::Kind::Action, now());
  setText(std::move(**onDisk));
  return Status();
}

Status Document::recover(bool accept) {
  if (!recovery_) return Status::invalid("no unsaved edits of an earlier session are offered");
  // The offer is cleared before either choice. Declining deletes the recovery file; accepting
  // leaves it for recoveryWish() to rewrite or remove.
  std::string text = std::move(recovery_->text);
  recovery_.reset();
  if (!accept) return file_.removeRecovery();
  if (text != text_) {
    history_.record(text_, text, EditHistory::Kind::Action, now());
    setText(std::move(text));
  }
  return Status();
}

}  // namespace corv::studio
