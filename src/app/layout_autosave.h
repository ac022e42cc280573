#pragma once
// Saves the layout without any user action: called at the end of every
// frame, it writes the layout file only when the document's text changed,
// so moving the cursor or idling costs no disk write.
#include <filesystem>

#include "core/docs/layout_doc.h"
#include "base/result.h"

namespace vorn {

struct LayoutAutosave {
    std::string last_text;  // the text last handled, written or not
};

// Writes the compact text of `layout` to `path` when a recording is open and
// the text differs from the last one. True when the file was written, false
// when there was nothing to write. A failed write is returned once and not
// retried for the same text: the next change writes again.
Result<bool> autosave_layout(LayoutAutosave& state, const LayoutConfig& layout, bool has_recording,
                             const std::filesystem::path& path);

} // namespace vorn
