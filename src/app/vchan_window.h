#pragma once
// The formula-channel editor window ("Canaux virtuels") and the function
// reference window of the formula language. Both draw and report; the form's
// logic (src/core/formula/vchan_form.h) changes the recording.
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/dataset.h"
#include "core/formula/vchan_form.h"

namespace vorn {

// What the editor asked of the recording in one frame.
struct VchanRequest {
    bool submit = false;                 // "Ajouter" / "Mettre à jour"
    std::optional<std::size_t> remove;   // a row's delete button
};

// Draws the editor while `form.open` (its close box clears it). Edits of the
// form itself (loading a channel, inserting a reference, "Nouveau") happen
// here; changes of the recording come back as the request.
VchanRequest vchan_window_ui(VchanForm& form, const Dataset& ds);
// Carries the request out: the delete, then the main button. True when the
// recording changed.
bool apply_vchan_request(VchanForm& form, Dataset& ds, const VchanRequest& request);
// Both of the above: true when a formula channel was added, updated or
// deleted in this frame.
bool show_vchan_window(VchanForm& form, Dataset& ds);

// Draws the reference window while `state.open` (its close box clears it).
void show_vchan_reference_window(VchanReferenceState& state);

// The reference table filtered by `key` (trimmed and lower-cased already).
void vchan_reference_ui(std::string_view key);

} // namespace vorn
