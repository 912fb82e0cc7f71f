// The song being edited in the studio: its YAML text, the one source of truth of every view, with
// what it compiles to. Every change (a grid or order-list edit made by the layout-keeping edit
// library, a replacement in the text editor, undo, redo, another version taken) makes a new text,
// which is compiled at once: when it compiles, the song is handed on to be played (the live
// session) and becomes the last good song; when it does not, the last good song goes on playing
// and the compiler's diagnostics say what is wrong and where. The document also knows what is on
// disk (what it loaded or last saved), so that it saves only a changed text and never over
// another editor's change, and what the recovery file beside the song should hold.
// One thread at a time (the studio's document thread; tests call it directly).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/status.h"
#include "tools/songtool/diagnostics.h"
#include "tools/songtool/edit/song_edit.h"
#include "tools/studio/edit_history.h"
#include "tools/studio/song_file.h"

namespace corv::studio {

class Document {
 public:
  // Milliseconds on any steady scale (typing that follows within a second is one undo step).
  using Clock = std::function<int64_t()>;
  // Takes a song that compiled as the one that plays; an error (the engine refuses the stream)
  // leaves the text as not playing, with the message as its diagnostic.
  using PlaySong = std::function<Status(const songtool::CompiledSong&)>;

  // Opens `path`: the file's text, or the new-song template when there is no file (written only by
  // the first save). A recovery file that differs from it is offered (pendingRecovery()); one that
  // holds the same text is removed. The text may not compile: see compiles().
  static Result<std::unique_ptr<Document>> open(const std::string& path, Clock clock = {});

  // Set once the song plays somewhere; every later song that compiles goes through it.
  void setPlaySong(PlaySong play) { play_ = std::move(play); }

  // ---- What it holds ----
  const SongFile& file() const { return file_; }
  // Counts every change of the text.
  int64_t revision() const { return revision_; }
  const std::string& text() const { return text_; }
  // The text differs from the file on disk, or there is no file yet.
  bool dirty() const { return !disk_ || *disk_ != text_; }
  bool newFile() const { return !disk_.has_value(); }
  bool canUndo() const { return history_.canUndo(); }
  bool canRedo() const { return history_.canRedo(); }
  // The text compiles (and the engine took the song).
  bool compiles() const { return compiles_; }
  // The text's errors and warnings, in the order the compiler found them.
  const std::vector<songtool::Diagnostic>& diagnostics() const { return diagnostics_; }
  // The last text that compiled: the song that plays.
  const std::shared_ptr<const songtool::edit::SongText>& song() const { return song_; }
  // Counts the changes of song().
  int64_t songVersion() const { return songVersion_; }
  const std::optional<RecoveryText>& pendingRecovery() const { return recovery_; }
  // What to do with the recovery file now: leave it while its offer is pending; hold the text
  // while it differs from the file on disk (a new song: from the template); else remove it.
  struct RecoveryWish {
    enum class Kind { Leave, Write, Remove } kind = Kind::Leave;
    std::string text;
  };
  RecoveryWish recoveryWish() const;

  // ---- Changes: each accepted one is one undo step; a refused one changes nothing ----

  // Why grid and order-list edits are refused now (the text does not compile, a recovery offer
  // waits), or OK.
  Status editable() const;

  // Grid and order-list edits made together (a paste into several tracks): the text must compile,
  // and each edit must leave it compiling.
  Status edit(const std::vector<songtool::edit::SongEdit>& edits);
  // The text editor's replacement of [from, to) by `insert`, in UTF-16 code units of the text at
  // `revision`; refused when the text has changed since.
  Status editText(int64_t revision, int64_t from, int64_t to, const std::string& insert);
  Status undo();
  Status redo();

  // ---- The file ----
  struct SaveOutcome {
    enum class Kind { Saved, Unchanged, Conflict } kind = Kind::Unchanged;
    std::optional<std::string> diskText;  // Conflict: the file as it is now (nothing: gone)
  };
  // Writes the text when it differs from the file. Unless `overwrite`, a file that changed on disk
  // since it was loaded or saved is left alone and reported as a conflict. Refused while the text
  // does not compile (the file would not give the song that plays).
  Result<SaveOutcome> save(bool overwrite);
  // Takes the file as it is on disk now as the text: one undo step (undo gives the edits back).
  Status takeDiskVersion();
  // The offered recovery file: taken as the text (one undo step), or declined and removed.
  Status recover(bool accept);

 private:
  Document(SongFile file, Clock clock);
  // Makes `text` the document's text: compiles it and takes the song when it compiles.
  void setText(std::string text);
  Status refusedWhileRecoveryPending() const;
  void compile();
  Status playIfNew(const std::shared_ptr<const songtool::edit::SongText>& song);
  int64_t now() const { return clock_ ? clock_() : 0; }

  SongFile file_;
  Clock clock_;
  PlaySong play_;
  std::string text_;
  int64_t revision_ = 1;
  bool validUtf8_ = true;
  std::optional<std::string> disk_;  // the file as loaded or last saved; nothing: no file
  std::string baseline_;             // disk_, or the template of a new song
  bool compiles_ = false;
  std::vector<songtool::Diagnostic> diagnostics_;
  std::shared_ptr<const songtool::edit::SongText> song_;
  int64_t songVersion_ = 0;
  EditHistory history_;
  std::optional<RecoveryText> recovery_;
};

}  // namespace corv::studio
