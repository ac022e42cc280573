/*
 * Checks what was typed for a formula channel and writes it into the recording, or removes a
 * channel. The form remembers the edited channel by name, not by position; with no such name,
 * submit creates a channel. Submit tests the name, the formula and then circular references before
 * it writes, and recomputes after the change. The circular test works on the recording itself: it
 * applies the edit, asks for the cycles and undoes it.
 */
#include "core/formula/vchan_form.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/formula/channel_ref.h"
#include "core/formula/computed_channels.h"
#include "core/formula/formula_parser.h"
#include "core/text_case.h"
#include "core/text_format.h"

namespace vorn {
namespace {

// The ring of formulas the channel at `at` (a new one when none) would sit on
// under this name and formula, as "a → b → a"; none when it would sit on none.
// A formula that failed to parse may name the new channel, so a new one can
// close a ring too. The recording is put back as it was.
std::optional<std::string> cycle_once_saved(Dataset& ds, std::optional<std::size_t> at, const std::string& new_name,
                                            const std::string& new_formula) {
    const bool added = !at;
    if (added) {
        ds.channels.emplace_back();
        // `at` is this function's own copy, so submit still sees none and goes on to create the
        // channel.
        at = ds.channels.size() - 1;
    }
    // Taken after emplace_back, which may move the channels.
    Channel& ch = ds.channels[*at];
    std::string old_name = std::exchange(ch.name, new_name);
    std::optional<std::string> old_formula = std::exchange(ch.formula, new_formula);
    std::optional<std::string> found;
    for (const std::vector<std::size_t>& cycle : formula_cycles(ds)) {
        const auto member = std::find(cycle.begin(), cycle.end(), *at);
        if (member == cycle.end()) continue;
        // Told from the edited channel's side.
        std::vector<std::size_t> from_here(member, cycle.end());
        // Turns the ring so that it starts at the edited channel: with `at` 5, the cycle 2, 5, 7
        // becomes 5, 7, 2.
        from_here.insert(from_here.end(), cycle.begin(), member);
        // Must come before the undo below, while the channel still carries its new name and
        // formula.
        found = formula_cycle_text(ds, from_here);
        break;
    }
    if (added) {
        ds.channels.pop_back();
    } else {
        ds.channels[*at].name = std::move(old_name);
        ds.channels[*at].formula = std::move(old_formula);
    }
    return found;
}

} // namespace

void VchanForm::load_channel(const Dataset& ds, std::size_t index) {
    // On a bad index or a channel without formula the form keeps what it held.
    if (index >= ds.channels.size() || !ds.channels[index].formula) return;
    const Channel& ch = ds.channels[index];
    name = ch.name;
    unit = ch.cal ? ch.cal->unit : std::string();
    formula = *ch.formula;
    edited_name = ch.name;
    error.reset();
    open = true;
}

// The `vorn::` is needed: inside the class the plain name finds this method, not the free
// function.
void VchanForm::insert_channel_ref(std::string_view channel_name) { vorn::insert_channel_ref(formula, channel_name); }

// Leaves the channel search, the reference window's state and `open` alone.
void VchanForm::clear() {
    name.clear();
    unit.clear();
    formula.clear();
    edited_name.reset();
    error.reset();
}

bool VchanForm::submit(Dataset& ds) {
    error.reset();
    const std::string new_name(trim_unicode(name));
    if (new_name.empty()) {
        error = Msg{"Donnez un nom au canal.", "Give the channel a name."};
        return false;
    }
    // Any channel counts, recorded ones too; only the edited channel may keep its own name.
    if (const std::optional<std::size_t> same = ds.find_channel(new_name)) {
        // Saving under an unchanged name finds the edited channel itself, which is no clash.
        if (!edited_name || ds.channels[*same].name != *edited_name) {
            error = Msg{fmt::format("Nom d\u00e9j\u00e0 utilis\u00e9 : {}", new_name),
                        fmt::format("Name already in use : {}", new_name)};
            return false;
        }
    }
    if (Result<ParsedFormula> parsed = parse_formula(formula, ds); !parsed) {
        error = parsed.error();
        return false;
    }
    const std::string new_unit(trim_unicode(unit));
    std::optional<std::size_t> at;
    if (edited_name) {
        // Looked up by the old name, since the rename has not been written yet; the channel may be
        // gone by now.
        at = ds.find_channel(*edited_name);
        if (!at) {
            error = Msg{"Canal introuvable.", "Channel not found."};
            return false;
        }
    }
    if (std::optional<std::string> cycle = cycle_once_saved(ds, at, new_name, formula)) {
        error = Msg{fmt::format("Formule circulaire : {}.", *cycle), fmt::format("Circular formula: {}.", *cycle)};
        return false;
    }
    if (!at) {
        Channel ch;
        ch.name = new_name;
        ch.formula = formula;  // as typed: blanks included
        // The unit is held in `cal`, so a channel without a unit gets none.
        if (!new_unit.empty()) ch.cal = ChannelCal{1.0, 0.0, new_unit};
        ds.channels.push_back(std::move(ch));
        name.clear();
        unit.clear();
        formula.clear();
    } else {
        Channel& ch = ds.channels[*at];
        ch.name = new_name;
        ch.formula = formula;
        // An existing `cal` keeps its other values, and clearing the unit field empties only its
        // unit.
        if (ch.cal)
            ch.cal->unit = new_unit;
        else if (!new_unit.empty())
            ch.cal = ChannelCal{1.0, 0.0, new_unit};
        // The form must follow the rename, or the next submit would look for the old name and not
        // find the channel.
        edited_name = new_name;
    }
    recompute_virtual_channels(ds);
    return true;
}

bool VchanForm::delete_channel(Dataset& ds, std::size_t index) {
    if (index >= ds.channels.size()) return false;
    // Has to run before the erase, which shifts later channels down and would put another one at
    // `index`.
    if (edited_name && *edited_name == ds.channels[index].name) clear();
    ds.channels.erase(ds.channels.begin() + std::ptrdiff_t(index));
    recompute_virtual_channels(ds);
    return true;
}

std::vector<std::size_t> computed_channel_indices(const Dataset& ds) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ds.channels.size(); ++i)
        if (ds.channels[i].is_virtual && !ds.channels[i].formula) out.push_back(i);
    return out;
}

std::vector<std::string> filter_channels_by_text(const Dataset& ds, std::string_view search) {
    std::vector<std::string> names;
    // The names are copied, so the list does not depend on the channels staying in place.
    for (std::size_t i : filter_channel_list(ds.channels, search, false)) names.push_back(ds.channels[i].name);
    return names;
}

} // namespace vorn
