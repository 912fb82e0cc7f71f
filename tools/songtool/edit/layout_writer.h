// Small text changes to a YAML document that keep its layout: a scalar rewritten in the style it
// was written in, an item or entry added in the style of its collection (after the last one, on a
// line of its own in a block collection, after a comma in a flow one), an item or entry removed
// with its separator or its lines. Each plans spans into a TextPatch over the SourceTree's text and
// reports what it cannot place. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/status.h"
#include "tools/songtool/edit/source_tree.h"
#include "tools/songtool/edit/text_patch.h"

namespace corv::songtool::edit {

// Where an error about a node is reported.
Position positionOf(const SourceTree& tree, int node, const std::string& file);

// Whether a node lies inside brackets (a plain scalar there may not hold , [ ] { }).
bool inFlow(const SourceTree& tree, int node);

// A value as a plain scalar when that reads back as the same string, else double-quoted.
std::string scalarText(std::string_view value, bool flow);
// A value in double quotes.
std::string quotedText(std::string_view value);
// A value written as `like` was written (its quotes kept; a plain one quoted when it must be).
std::string scalarTextLike(const SourceTree& tree, int like, std::string_view value);

// Rewrites a scalar node in its own style (its anchor and tag kept).
Status replaceScalar(TextPatch& patch, const SourceTree& tree, int node, std::string_view value,
                     const std::string& file);
// Replaces a node's text after its anchor and tag with `text`, written as it is.
Status replaceNode(TextPatch& patch, const SourceTree& tree, int node, std::string text,
                   const std::string& file);

// The column of a block collection's entries (a sequence: its dashes), and the column of an
// item's content after its dash.
int blockColumn(const SourceTree& tree, int collection);
int itemContentColumn(const SourceTree& tree, int seq);

// Inserts items, already written as YAML, before item `at` (at the end for the item count). A
// block item's later lines carry their own indentation.
Status insertItems(TextPatch& patch, const SourceTree& tree, int seq, int at,
                   const std::vector<std::string>& items, const std::string& file);
// Removes items [from, to) with their separators or lines. A block sequence keeps at least one.
Status removeItems(TextPatch& patch, const SourceTree& tree, int seq, int from, int to,
                   const std::string& file);

// Adds "key: value" (written as YAML; a block value's later lines carry their own indentation)
// before entry `before`, or after the last entry for -1.
Status addEntry(TextPatch& patch, const SourceTree& tree, int map, const std::string& entry,
                const std::string& file, int before = -1);
// Removes one entry of a map with its separator or lines.
Status removeEntry(TextPatch& patch, const SourceTree& tree, int map, int entry,
                   const std::string& file);

// Removes several entries of one map (indices in increasing order) with their separators or
// lines; neighbouring entries of a flow map go as one run.
Status removeEntries(TextPatch& patch, const SourceTree& tree, int map,
                     const std::vector<int>& entries, const std::string& file);

// The text of [from, to) without the anchors defined by `node` and the nodes inside it (each
// "&name" with the blanks after it, or before it when it ends its line): a copy that defines an
// anchor again would take over the aliases after it.
std::string textWithoutAnchors(const SourceTree& tree, int node, size_t from, size_t to);

// Refuses to write inside text that an alias repeats elsewhere (`what` names the target). `use`,
// when it is an alias, is where the target was reached: the message points there.
Status checkNotShared(const SourceTree& tree, int node, const std::string& what,
                      const std::string& file, int use = -1);

}  // namespace corv::songtool::edit
