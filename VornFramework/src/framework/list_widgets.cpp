/*
 * Draws list controls afresh on each frame and reports clicks through return values or request
 * structs. The checklist turns its filter text into a key once, then tests each channel name
 * against it. Button wrapping is worked out from measured text before the scrolling area opens,
 * because the area's height depends on the number of lines. Formula rows and video windows only
 * record requests, whereas the insert buttons and the checklist edit the caller's string or
 * selection directly.
 */
#include "framework/list_widgets.h"

#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/formula/channel_ref.h"
#include "core/text_case.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn::ui {

// --- Filter and search fields ------------------------------------------------

std::string list_filter_key(std::string_view text) { return to_lower(trim_unicode(text)); }

// Only the name is lower-cased here, so the key must already come from list_filter_key: "spe" is
// found in "GPS Speed", but a key of "Spe" would match nothing.
bool name_matches_filter(std::string_view name, std::string_view key) {
    return key.empty() || to_lower(name).find(key) != std::string::npos;
}

Response channel_filter_field(std::string& text) {
    ImGui::PushID("vorn_channel_filter");
    const Response r = input_field(text, tr("Filtrer\u2026", "Filter\u2026"));
    ImGui::PopID();
    return r;
}

Response reference_search_field(std::string& text) {
    ImGui::PushID("vorn_reference_search");
    const Response r = input_field(text, tr("Rechercher (nom, mot-cl\u00e9)\u2026", "Search (name, keyword)\u2026"));
    ImGui::PopID();
    return r;
}

// --- Channel insert buttons --------------------------------------------------

std::vector<std::size_t> wrap_lines(std::span<const float> widths, float line_width, float spacing) {
    std::vector<std::size_t> lines;
    lines.reserve(widths.size());
    std::size_t line = 0;
    float x = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0 && x + spacing + widths[i] > line_width) {
            ++line;
            x = 0;
        } else if (i > 0) {
            x += spacing;
        }
        x += widths[i];
        lines.push_back(line);
    }
    return lines;
}

bool channel_insert_buttons(std::span<const std::string> names, std::string& formula) {
    // This early return also protects lines.back() below, which needs at least one entry.
    if (names.empty()) {
        text_label(tr("Aucun canal.", "No channel."), text_style(TextStyle::Body), palette().text_weak);
        return false;
    }
    // The scrollbar's width is set aside even when no bar shows, so its appearance cannot change
    // the wrapping.
    const ImGuiStyle& st = ImGui::GetStyle();
    // Laid out beforehand, so the area is as high as its lines up to 140 points.
    const float inner_w = std::max(ImGui::GetContentRegionAvail().x - st.ScrollbarSize, 1.0f);
    std::vector<float> widths(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        widths[i] = ImGui::CalcTextSize(names[i].data(), names[i].data() + names[i].size()).x + 2 * st.FramePadding.x;
    const std::vector<std::size_t> lines = wrap_lines(widths, inner_w, st.ItemSpacing.x);
    const float line_h = ImGui::GetFrameHeight() + st.ItemSpacing.y;
    // Three lines of 24 pixels with a padding of 8 ask for 80 pixels; beyond the cap the area
    // scrolls.
    const float h = std::min(float(lines.back() + 1) * line_h + st.WindowPadding.y, pt(140));
    bool changed = false;
    ImGui::BeginChild("vorn_channel_insert", ImVec2(0, h), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // An item that starts a new line skips SameLine, and ImGui's normal flow then moves the
        // cursor down.
        if (i > 0 && lines[i] == lines[i - 1]) ImGui::SameLine();
        // Every button has the same label, so the index alone tells them apart, even when two
        // names are equal.
        ImGui::PushID(int(i));
        // The label is the name as text: "##" in a name must not cut it.
        const ImVec2 size(widths[i], ImGui::GetFrameHeight());
        // Taken before the button is submitted, since that moves the cursor away from the place
        // where the name is painted.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Button("##insert", size)) {
            insert_channel_ref(formula, names[i]);
            changed = true;
        }
        ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + st.FramePadding.x, at.y + st.FramePadding.y),
                                            ImGui::GetColorU32(ImGuiCol_Text), names[i].data(),
                                            names[i].data() + names[i].size());
        ImGui::PopID();
    }
    // ImGui wants EndChild after every BeginChild, whatever BeginChild returned, so its result is
    // ignored.
    ImGui::EndChild();
    return changed;
}

// --- Formula-channel rows ----------------------------------------------------

std::string formula_channel_title(const Channel& channel) {
    // A calibration with an empty unit takes the plain form, which avoids a pair of empty
    // brackets.
    if (channel.cal && !channel.cal->unit.empty()) return fmt::format("\u0192 {} [{}]", channel.name, channel.cal->unit);
    return fmt::format("\u0192 {}", channel.name);
}

std::string formula_channel_text(const Channel& channel) {
    return fmt::format("= {}", channel.formula ? *channel.formula : std::string());
}

namespace {

bool icon_request(const char* icon_name, const char* tooltip) {
    const Response r = icon_only_button(icon_name, palette().text);
    // The text goes through "%s" so that a percent sign in a translation is not read as a format.
    if (r.hovered) ImGui::SetTooltip("%s", tooltip);
    return r.clicked;
}

} // namespace

// The index serves both as widget ID and as the value reported, so it must be the channel's
// position in the recording, not the row's position on screen. A request is written only on a
// click, which leaves those of earlier rows in place.
void formula_channel_row(std::size_t index, const Channel& channel, FormulaRowRequests& requests) {
    ImGui::PushID(int(index));
    if (icon_request("trash-2", tr("Supprimer", "Delete"))) requests.remove = index;
    ImGui::SameLine();
    if (icon_request("pencil", tr("Modifier", "Edit"))) requests.edit = index;
    ImGui::SameLine();
    const std::string title = formula_channel_title(channel);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(title.data(), title.data() + title.size());
    ImGui::SameLine();
    const std::string text = formula_channel_text(channel);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopID();
}

// The indices hold for the recording as it was drawn. Removing a channel from the vector shifts
// the later ones, so any other index kept from this frame must be adjusted.
FormulaRowRequests formula_channel_rows(const Dataset& ds) {
    FormulaRowRequests requests;
    for (std::size_t i = 0; i < ds.channels.size(); ++i)
        if (ds.channels[i].formula) formula_channel_row(i, ds.channels[i], requests);
    return requests;
}

// --- Channel checklist -------------------------------------------------------

void remove_name_from_list(std::vector<std::string>& list, std::string_view name) {
    // The view must not point into the list itself, because erasing moves the strings while later
    // ones are still being compared.
    std::erase_if(list, [&](const std::string& s) { return s == name; });
}

std::vector<std::size_t> checklist_channels(const Dataset& ds, std::string_view filter) {
    const std::string key = list_filter_key(filter);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < ds.channels.size(); ++i)
        if (name_matches_filter(ds.channels[i].name, key)) out.push_back(i);
    return out;
}

bool channel_checklist(const Dataset* ds, std::vector<std::string>& selection, std::string& filter) {
    if (!ds) {
        text_label(tr("Pas de s\u00e9ance ouverte.", "No session open."), text_style(TextStyle::Body),
                   palette().text_weak);
        return false;
    }
    bool changed = false;
    ImGui::SetNextItemWidth(pt(150));
    // The field comes before the rows are computed, so an edit narrows the list in the same frame.
    input_text("##vorn_checklist_filter", tr("Filtrer\u2026", "Filter\u2026"), filter);
    ImGui::SameLine();
    {
        // The state is fixed before the button can clear the selection, and the braces end the
        // scope before the check boxes are drawn.
        EnableScope enabled(!selection.empty());
        if (ImGui::Button(tr("Aucun", "None"))) {
            selection.clear();
            changed = true;
        }
    }
    const std::vector<std::size_t> rows = checklist_channels(*ds, filter);
    const float row_h = ImGui::GetFrameHeightWithSpacing();
    // With no matching channel this is just the padding; the floor of one row applied below keeps
    // the area from collapsing.
    const float h = std::min(float(rows.size()) * row_h + ImGui::GetStyle().WindowPadding.y, pt(180));
    ImGui::BeginChild("studio_gpmf_liste", ImVec2(0, std::max(h, row_h)), false);
    for (std::size_t i : rows) {
        const std::string& name = ds->channels[i].name;
        // The selection is matched by name, so channels with equal names tick together. Names
        // hidden by the filter stay selected, and "None" clears those too.
        bool ticked = std::find(selection.begin(), selection.end(), name) != selection.end();
        // The channel's index, unlike its place among the filtered rows, stays the same while the
        // filter changes.
        ImGui::PushID(int(i));
        // An empty label: the name is painted as plain text beside the box.
        if (ImGui::Checkbox("##tick", &ticked)) {
            // The check box has already flipped the flag, so it now holds the wanted state.
            if (ticked)
                selection.push_back(name);
            else
                remove_name_from_list(selection, name);
            changed = true;
        }
        ImGui::SameLine(0, ImGui::GetStyle().ItemInnerSpacing.x);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(name.data(), name.data() + name.size());
        // A click on the name toggles as well. Plain text does not flip the flag, so it still
        // holds the old state and the branches are the reverse of those above.
        if (ImGui::IsItemClicked()) {
            if (ticked)
                remove_name_from_list(selection, name);
            else
                selection.push_back(name);
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::EndChild();
    return changed;
}

// --- Extra video view windows ------------------------------------------------

std::string video_view_title(std::string_view label) {
    return fmt::format("{} \u00b7 {}", tr("Vid\u00e9o", "Video"), label);
}

void extra_video_view_window(VideoViewPanel& panel, std::uint64_t view, std::string_view label,
                             VideoViewRequests& requests) {
    // The identity follows the view, not the title, which changes with the language.
    const std::string title = fmt::format("{}###video_view{}", video_view_title(label), view);
    // ImGui sets this to false when the title bar's close button is pressed.
    bool open = true;
    ImGui::SetNextWindowSize(ImVec2(640, 420), ImGuiCond_FirstUseEver);
    // A collapsed window returns false and its panel is not run, but End must still follow.
    if (ImGui::Begin(title.c_str(), &open)) {
        switch (panel.panel_ui(view)) {
        case VideoPanelAnswer::Nothing: break;
        case VideoPanelAnswer::Close: requests.close.push_back(view); break;
        // A flag rather than a count: several panels asking in one frame yield a single request.
        case VideoPanelAnswer::AddView: requests.add_view = true; break;
        }
    }
    ImGui::End();
    // The panel may have answered Close in this same frame; the search keeps the view from being
    // listed twice.
    if (!open && std::find(requests.close.begin(), requests.close.end(), view) == requests.close.end())
        requests.close.push_back(view);
}

} // namespace vorn::ui
