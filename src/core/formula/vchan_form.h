#pragma once
// The formula-channel editor's form and what its buttons do to the recording:
// create, update and delete channels that carry a formula, and build a formula
// by inserting channel references. No drawing: the window calls these.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/dataset.h"

namespace vorn {

// The function reference window's own state, kept in the form.
struct VchanReferenceState {
    std::string search;
    bool open = false;
};

struct VchanForm {
    std::string name;
    std::string unit;
    std::string formula;
    std::string channel_search;
    VchanReferenceState reference;
    std::optional<std::string> edited_name;  // present while an existing channel is edited
    std::optional<Msg> error;                // the last validation message
    bool open = false;

    // Loads formula channel `index` into the form and opens the window;
    // nothing for an index out of range or a channel without formula.
    void load_channel(const Dataset& ds, std::size_t index);
    // Appends the channel's reference to the formula ("[name]" unless it is an identifier).
    void insert_channel_ref(std::string_view channel_name);
    // "Ajouter" / "Mettre à jour": validates, then creates or updates the
    // channel and recomputes the formula channels. True when the recording
    // changed; on failure `error` says why and nothing changed.
    bool submit(Dataset& ds);
    // "Nouveau": back to creating, fields emptied.
    void clear();
    // Removes channel `index` (the form empties when it is the edited one)
    // and recomputes the formula channels. False for an index out of range.
    bool delete_channel(Dataset& ds, std::size_t index);
};

// Channels computed by the program that carry no formula (read-only in the
// editor), in table order.
std::vector<std::size_t> computed_channel_indices(const Dataset& ds);

// Names of the channels whose lower-cased name contains the trimmed,
// lower-cased search text (all when empty), in table order.
std::vector<std::string> filter_channels_by_text(const Dataset& ds, std::string_view search);

} // namespace vorn
