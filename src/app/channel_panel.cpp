/*
 * Turns the open recording into a flat list of header and channel rows, draws it, and reports what
 * the user asked for. On each call channel_list_ui filters the channels, has channel_list_rows
 * group the result, then draws row by row while clicks collect in a RowClicks. Pin and fold clicks
 * are written back to the panel after the last row; the other requests go to the caller. Rows and
 * requests name a channel by its index in the recording, while pins go by exact name and folds by
 * group key.
 */
#include "app/channel_panel.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "base/i18n.h"
#include "core/native_rate.h"
#include "core/text_format.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/channel_popups.h"
#include "plot_window/dispatch.h"

namespace vorn {

std::string channel_group_key(std::string_view name) {
    // "gps_lat" is cut at 3 and gives "gps"; "speed" has no separator and is its own key; "_x" is
    // cut at 0, so names that start with a separator share one group with an empty key.
    const std::size_t cut = name.find_first_of(" ._");
    return std::string(cut == std::string_view::npos ? name : name.substr(0, cut));
}

std::string channel_rate_text(double rate_hz, std::string_view unit) {
    // Never localised: the rate column reads the same in both languages.
    std::string rate;
    // Whole hertz from 1 up, so 99.6 reads "100 Hz"; two decimals below that, so 0.5 reads "0.50
    // Hz". Zero, negative and NaN rates fail both tests and leave the text empty.
    if (rate_hz >= 1.0)
        rate = fmt::format("{:.0f} Hz", rate_hz);
    else if (rate_hz > 0.0)
        rate = fmt::format("{:.2f} Hz", rate_hz);
    if (unit.empty()) return rate;
    // The two spaces stay even when the rate text is empty: rate 0 with unit "bar" gives "  bar".
    return fmt::format("{}  {}", rate, unit);
}

std::vector<std::size_t> channel_indices_in_set(const std::vector<std::size_t>& indices,
                                                const std::set<std::string>& names, const Dataset& recording) {
    std::vector<std::size_t> out;
    // The range test has to come first because it guards the indexing. Order and duplicates of the
    // input are kept.
    for (std::size_t i : indices)
        if (i < recording.channels.size() && names.contains(recording.channels[i].name)) out.push_back(i);
    return out;
}

std::vector<ChannelListRow> channel_list_rows(const Dataset& recording, const std::vector<std::size_t>& filtered,
                                              const std::set<std::string>& pinned,
                                              const std::set<std::string>& collapsed) {
    // n filtered channels give at most n entries, n prefix headers and one pinned header, which is
    // the bound reserved below.
    std::vector<ChannelListRow> rows;
    // Room for every header and entry up front: no row is ever moved.
    rows.reserve(2 * filtered.size() + 1);
    const std::vector<std::size_t> pins = channel_indices_in_set(filtered, pinned, recording);
    if (!pins.empty()) {
        // The count covers the pinned channels that passed the filter, not the whole pinned set,
        // which may also hold names absent from this recording.
        rows.emplace_back(std::in_place_type<GroupHeader>, std::string(kPinnedGroupKey), pins.size(), false, true);
        for (std::size_t i : pins) rows.emplace_back(std::in_place_type<ChannelEntry>, i);
    }

    struct Group {
        std::string key;
        std::vector<std::size_t> members;
    };
    // A vector searched linearly keeps the groups in order of first appearance, which a map sorted
    // by key would lose. For example gps_lat, rpm, gps_lng give "gps" with members 0 and 2, then
    // "rpm" with member 1.
    std::vector<Group> groups;
    for (std::size_t i : filtered) {
        if (i >= recording.channels.size()) continue;
        const std::string& name = recording.channels[i].name;
        if (pinned.contains(name)) continue;  // shown in the pinned group only
        std::string key = channel_group_key(name);
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.key == key; });
        if (it == groups.end()) {
            groups.push_back(Group{std::move(key), {}});
            // push_back may have reallocated the vector, so the old iterator is dead and is
            // pointed at the new last group.
            it = groups.end() - 1;
        }
        it->members.push_back(i);
    }
    for (Group& g : groups) {
        // A folded group still gets its header with the full member count. Keys in `collapsed`
        // that match no group here are ignored and stay folded for later.
        const bool folded = collapsed.contains(g.key);
        rows.emplace_back(std::in_place_type<GroupHeader>, g.key, g.members.size(), folded, false);
        if (!folded)
            for (std::size_t i : g.members) rows.emplace_back(std::in_place_type<ChannelEntry>, i);
    }
    return rows;
}

const char* channel_kind_icon(const Channel& ch) {
    // Tested before is_virtual, so a channel with both set shows the formula icon.
    if (ch.formula) return "square-function";
    if (ch.is_virtual) return "sigma";
    return "chart-line";
}

void toggle_in_set(std::set<std::string>& set, const std::string& name) {
    // erase returns 0 when the name was absent, and only then is it inserted. Toggling the same
    // name twice restores the set.
    if (!set.erase(name)) set.insert(name);
}

namespace {

// Clicks gathered while the rows are drawn; applied once they are all drawn.
struct RowClicks {
    std::vector<std::string> pin_toggles;
    std::vector<std::string> group_toggles;
    // A single slot: a later row's double-click in the same frame overwrites an earlier one.
    std::optional<std::size_t> open_request;
    std::vector<CalibrationEdit> channel_edits;
    std::optional<std::size_t> formula_request;
};

void weak_label(const char* text) {
    ui::text_label(text, ui::text_style(ui::TextStyle::Body), ui::palette().text_weak);
}

// The A→Z chip at the right edge, the search field filling the rest.
void channel_search_row_ui(std::string& search, bool& sort_az) {
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_NoPadOuterX | ImGuiTableFlags_NoSavedSettings;
    if (!ImGui::BeginTable("##chan_search_row", 2, kFlags)) return;
    ImGui::TableSetupColumn("##search", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("##az", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableNextRow();
    // The chip is submitted before the search field, although it shows on the right;
    // TableSetColumnIndex can move to either column of the current row.
    ImGui::TableSetColumnIndex(1);
    if (ui::toggle_chip(sort_az, "A\u2192Z").hovered)
        ImGui::SetTooltip("%s", tr("Trier par nom (A\u2192Z) / ordre du fichier", "Sort by name (A\u2192Z) / file order"));
    ImGui::TableSetColumnIndex(0);
    ui::input_field(search, tr("Rechercher\u2026", "Search\u2026"));
    ImGui::EndTable();
}

// A frameless button: an icon and a text on one line.
bool header_button(const ui::IconImage& img, const std::string& text) {
    const ui::Palette& p = ui::palette();
    const float h = ImGui::GetFrameHeight();
    const float icon_px = img.size * ui::zoom();
    const float gap = ui::pt(6);
    const ImVec2 text_size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Takes all the width left on the line so the whole row reacts to the mouse, but never less
    // than icon, gap and text need.
    const float w = std::max(ImGui::GetContentRegionAvail().x, icon_px + gap + text_size.x);
    // Every header uses this same id, so the caller must wrap each one in its own PushID.
    const bool clicked = ImGui::InvisibleButton("##header", ImVec2(w, h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The hover fill goes into the draw list before the icon and text, since later commands paint
    // over earlier ones.
    if (ImGui::IsItemHovered())
        dl->AddRectFilled(o, ImVec2(o.x + w, o.y + h), ui::to_imgui(p.hover_fill), ui::pt(3));
    ui::draw_icon(dl, ImVec2(o.x, o.y + (h - icon_px) * 0.5f), img);
    dl->AddText(ImVec2(o.x + icon_px + gap, o.y + (h - text_size.y) * 0.5f), ui::to_imgui(p.text), text.c_str());
    return clicked;
}

void group_header_ui(const GroupHeader& g, RowClicks& clicks) {
    const ui::Palette& p = ui::palette();
    if (g.pinned) {
        // The button's result is dropped, so a click here adds no group toggle.
        header_button(ui::icon("star", p.accent, 14), fmt::format(fmt::runtime(tr("\u00c9pingl\u00e9s  ({})", "Pinned  ({})")), g.count));
        return;  // the pinned group never folds
    }
    const char* chevron = g.collapsed ? "chevron-right" : "chevron-down";
    if (header_button(ui::icon(chevron, p.text_weak, 14), fmt::format("{}  ({})", g.key, g.count)))
        clicks.group_toggles.push_back(g.key);
}

// The ghost that follows the pointer while a channel is dragged.
void drag_ghost_ui(std::size_t index, const std::string& name) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    ImGui::SetNextWindowPos(ImVec2(m.x + 12, m.y + 4));
    // NoInputs keeps the ghost from becoming the hovered window, so the window under the pointer
    // can still be found as the drop target.
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                        ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                        ImGuiWindowFlags_NoNav;
    const std::string id = fmt::format("##drag_ghost_{}", index);
    ImGui::Begin(id.c_str(), nullptr, kFlags);
    ui::add_icon(ui::icon("chart-line", ui::palette().text_secondary, 14));
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name.c_str());
    ImGui::End();
}

// `i` must be a valid channel index; channel_list_rows has already dropped those out of range. The
// cells are placed by hand in screen coordinates: `o` is the row's top left corner and `x` moves
// right past each cell.
void channel_row_ui(const ChannelPanel& panel, const Dataset& ds, std::size_t i, RowClicks& clicks) {
    const ui::Palette& p = ui::palette();
    const Channel& ch = ds.channels[i];
    const bool pinned = panel.pinned_channels.contains(ch.name);
    const std::string rate = channel_rate_text(estimate_sample_period(ds, ch), ch.cal ? ch.cal->unit : "");

    // The widget ids below are the same in each row, and two channels could share a name, so the
    // index is what keeps them apart.
    ImGui::PushID(static_cast<int>(i));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = ImGui::GetFrameHeight();
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 o = ImGui::GetCursorScreenPos();
    float x = o.x;

    // Pin star, 12 × 12, half-strength muted colour when not pinned.
    const float star = ui::pt(12);
    ImGui::SetCursorScreenPos(ImVec2(x, o.y + (h - star) * 0.5f));
    if (ImGui::InvisibleButton("##pin", ImVec2(star, star))) clicks.pin_toggles.push_back(ch.name);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("\u00c9pingler / d\u00e9s\u00e9pingler", "Pin / unpin"));
    const ui::Rgba star_tint = pinned ? p.accent : ui::scale_premultiplied(p.text_weak, 0.5f);
    ui::draw_icon(dl, ImGui::GetItemRectMin(), ui::icon("star", star_tint, 12));
    x += star + gap;

    // Rate and unit, centred in a 64-point cell.
    const float cell = ui::pt(64);
    const ImVec2 rs = ImGui::CalcTextSize(rate.c_str());
    // Centring by half the spare width: a 40-pixel text in a 64-pixel cell starts 12 pixels in.
    dl->AddText(ImVec2(x + (cell - rs.x) * 0.5f, o.y + (h - rs.y) * 0.5f), ui::to_imgui(p.text_weak), rate.c_str());
    x += cell + gap;

    const float icon_px = ui::pt(14);
    ui::draw_icon(dl, ImVec2(x, o.y + (h - icon_px) * 0.5f), ui::icon(channel_kind_icon(ch), p.text_weak, 14));
    x += icon_px + gap;

    // The name carries the gestures: hover text, double-click, context menu, drag.
    const ImVec2 ns = ImGui::CalcTextSize(ch.name.c_str());
    ImGui::SetCursorScreenPos(ImVec2(x, o.y));
    // InvisibleButton does not accept a zero width, which an empty name would measure, hence the
    // minimum of one pixel.
    ImGui::InvisibleButton("##name", ImVec2(std::max(ns.x, 1.0f), h),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    dl->AddText(ImVec2(x, o.y + (h - ns.y) * 0.5f), ui::to_imgui(p.text), ch.name.c_str());
    // Kept in a variable because the tooltip test comes after the drag code. The drawing call just
    // above submits no item, so "##name" is still the last item for this query and for the drag
    // source.
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        // ImGui 1.86 has no grab cursor; the hand is the nearest.
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) clicks.open_request = i;
    }
    bool dragging = false;
    // ImGui's own preview tooltip is turned off because drag_ghost_ui draws the ghost.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        // Widened to a fixed 64-bit type so the payload size matches what the drop side expects.
        // ImGui copies the bytes, so a local variable is enough.
        const std::uint64_t payload = i;
        ImGui::SetDragDropPayload(kChannelPayload, &payload, sizeof payload);
        ImGui::EndDragDropSource();
        dragging = true;
    }
    if (hovered && !dragging) {
        auto it = panel.glossary.find(ch.name);
        // A description made only of whitespace counts as none and shows no tooltip.
        if (it != panel.glossary.end() && it->second.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
            ImGui::SetTooltip("%s", it->second.c_str());
    }
    if (ui::begin_context_menu("##chan_ctx")) {
        channel_context_menu_ui(ch, ds, i, clicks.channel_edits, clicks.formula_request);
        ui::end_menu_popup();
    }
    if (dragging && ImGui::IsMousePosValid()) drag_ghost_ui(i, ch.name);
    ImGui::PopID();
}

} // namespace

ChannelPanelActions channel_list_ui(ChannelPanel& panel, const Dataset* recording) {
    const ui::Palette& p = ui::palette();
    ChannelPanelActions actions;
    ui::section_title(tr("Canaux", "Channels"));
    // Wrapped at the pane's edge: the pane is narrower than the hint at most widths and zooms.
    ImGui::PushTextWrapPos(0.0f);
    ui::text_label(tr("Double-clic : ouvrir \u00b7 Glisser sur une fen\u00eatre : ajouter",
                      "Double-click: open \u00b7 Drag onto a window: add"),
                   ui::text_style(ui::TextStyle::Body), p.text_weak);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, ui::pt(4)));
    if (recording) channel_search_row_ui(panel.channel_search, panel.channel_sort_az);
    ImGui::Separator();
    if (!recording) {
        weak_label(tr("Ouvrez un fichier pour lister les canaux.", "Open a file to list the channels."));
        // No rows are drawn, so the panel's pins and folds stay as they are and the returned
        // actions are empty.
        return actions;
    }

    const std::vector<std::size_t> filtered =
        filter_channel_list(recording->channels, panel.channel_search, panel.channel_sort_az);
    // The code carries on after the notice: with nothing filtered there are no rows, and the child
    // region is simply empty.
    if (filtered.empty()) {
        ImGui::Dummy(ImVec2(0, ui::pt(4)));
        weak_label(tr("Aucun canal ne correspond.", "No channel matches."));
    }
    const std::vector<ChannelListRow> rows =
        channel_list_rows(*recording, filtered, panel.pinned_channels, panel.collapsed_groups);

    RowClicks clicks;
    // EndChild must be called even when BeginChild returns false, so it sits outside this block.
    if (ImGui::BeginChild("##channel_rows", ImVec2(0, 0), false)) {
        int header_no = 0;
        for (const ChannelListRow& row : rows) {
            if (const auto* g = std::get_if<GroupHeader>(&row)) {
                // A header number may equal a channel index, but the widget labels beneath the two
                // differ, so their ids do not clash.
                ImGui::PushID(header_no++);
                group_header_ui(*g, clicks);
                ImGui::PopID();
            } else {
                channel_row_ui(panel, *recording, std::get<ChannelEntry>(row).index, clicks);
            }
        }
    }
    ImGui::EndChild();

    actions.open_time_window = clicks.open_request;
    actions.channel_edits = std::move(clicks.channel_edits);
    actions.edit_formula = clicks.formula_request;
    // Applied only now, so the pin and fold sets stay constant while the rows built from them are
    // being drawn.
    for (const std::string& name : clicks.pin_toggles) toggle_in_set(panel.pinned_channels, name);
    for (const std::string& key : clicks.group_toggles) toggle_in_set(panel.collapsed_groups, key);
    return actions;
}

} // namespace vorn
