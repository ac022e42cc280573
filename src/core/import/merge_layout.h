#pragma once
// The open recording's arrangement carried over to the recording a merge
// makes of it. The merge names every channel after its source
// ("run04:speed"), the open recording's too, and a layout refers to channels
// by name: without this its windows would find none of their channels and
// close.
#include <string_view>
#include <vector>

#include "core/dataset.h"
#include "core/docs/layout_doc.h"

namespace vorn {

// Points every reference of `layout` to a channel of `base` (the recording
// that was open, merged as the source `base_name`) at that channel's merged
// name "base_name:channel": the curves of every window, the map's channels,
// the channel settings, the formula channels (which the merge turned into
// plain values, so they keep their values and lose their formula) and the
// fusion inputs. Pins stay and the merged names are pinned too; aliases and
// the glossary, which speak of channels in any file, stay as they are. Names
// the base lacked (kept for another file) are left alone.
void carry_layout_to_merge(LayoutConfig& layout, const Dataset& base, std::string_view base_name);

} // namespace vorn
