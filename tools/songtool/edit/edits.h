// The edit families, each planning its patch into the context: pattern cells and rows, the order
// list, a module's parameters and links, the instrument's modules, track settings. Internal to the
// editor (song_edit.cpp dispatches to them); one context per edit, on one thread.
#pragma once

#include "engine/base/status.h"
#include "tools/songtool/edit/edit_context.h"
#include "tools/songtool/edit/song_edit.h"

namespace corv::songtool::edit {

Status planEdit(EditContext& cx, const SetNote& e);
Status planEdit(EditContext& cx, const SetControl& e);
Status planEdit(EditContext& cx, const SetCells& e);
Status planEdit(EditContext& cx, const InsertRow& e);
Status planEdit(EditContext& cx, const DeleteRow& e);
Status planEdit(EditContext& cx, const SetPatternRows& e);

Status planEdit(EditContext& cx, const InsertPosition& e);
Status planEdit(EditContext& cx, const DeletePosition& e);
Status planEdit(EditContext& cx, const MovePosition& e);
Status planEdit(EditContext& cx, const ClonePosition& e);
Status planEdit(EditContext& cx, const SetOrderEntry& e);

Status planEdit(EditContext& cx, const SetParam& e);
Status planEdit(EditContext& cx, const RemoveParam& e);
Status planEdit(EditContext& cx, const SetAutomation& e);
Status planEdit(EditContext& cx, const RemoveAutomation& e);
Status planEdit(EditContext& cx, const SetInput& e);

Status planEdit(EditContext& cx, const AddModule& e);
Status planEdit(EditContext& cx, const DeleteModule& e);
Status planEdit(EditContext& cx, const RenameModule& e);

Status planEdit(EditContext& cx, const SetTrackVolume& e);
Status planEdit(EditContext& cx, const SetControlKey& e);
Status planEdit(EditContext& cx, const SetTrackColumns& e);
Status planEdit(EditContext& cx, const RenameTrack& e);

Status planEdit(EditContext& cx, const ExpandAlias& e);

}  // namespace corv::songtool::edit
