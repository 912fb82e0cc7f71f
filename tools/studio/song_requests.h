// The page's grid and order-list requests as edits of the song's text (the layout-keeping edit
// library): the order positions and track indexes of the song model become the names the source
// uses (the combined form's pattern at a position, or each track's own pattern there), and the
// cells of the grid's columns become note or control cells; the instrument view's module,
// parameter and input indexes become the module's name and its kind's parameter and input names.
// A request that does not fit the song (a track, position, module or parameter it does not have,
// a silent track, a value a note cell or a parameter cannot hold) is refused with a message that
// says so. Plain functions: any thread.
#pragma once

#include <vector>

#include "engine/base/status.h"
#include "tools/songtool/edit/song_edit.h"
#include "tools/songtool/song_compiler.h"
#include "tools/studio/studio_actions.h"

namespace corv::studio {

// The edits a request makes, in order (set-cells: one per track it writes); an error for a
// request that does not fit the song, or that is not an edit of it (undo, save, ...).
Result<std::vector<songtool::edit::SongEdit>> songEdits(const songtool::CompiledSong& song,
                                                        const DocumentRequest& request);

}  // namespace corv::studio
