#include "app/layout_autosave.h"

#include "core/io/atomic_file.h"

namespace vorn {

Result<bool> autosave_layout(LayoutAutosave& state, const LayoutConfig& layout, bool has_recording,
                             const std::filesystem::path& path) {
    // Without a recording the state holds no layout worth keeping; whatever
    // changed meanwhile reaches the file on the first frame with one.
    if (!has_recording) return false;
    std::string text = layout_to_compact(layout, state.last_text.size());
    if (text == state.last_text) return false;
    Result<void> written = write_file_atomic(path, text);
    state.last_text = std::move(text);
    if (!written) {
        const Msg& e = written.error();
        return fail("Disposition non sauvegardée : " + e.fr, "Layout not saved: " + e.en);
    }
    return true;
}

} // namespace vorn
