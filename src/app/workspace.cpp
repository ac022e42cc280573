/*
 * Keeps the tabs of plot windows, draws their bar and decides which panes a filter shows. The
 * active tab's windows live in Workspace::windows while its own Tab holds an empty list, so a
 * switch must stash them before loading another tab's. Drawing the bar changes no tab: tab_bar_ui
 * returns what was clicked, and apply_tab_requests carries it out afterwards.
 */
#include "app/workspace.h"

#include "framework/palette.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/import/cells.h"
#include "framework/fonts.h"
#include "plot_window/window_titles.h"

namespace vorn {

const char* pane_filter_label(PaneFilter f) {
    switch (f) {
    case PaneFilter::All: return tr("Tout", "All");
    case PaneFilter::Graphs: return tr("Graphiques", "Graphs");
    case PaneFilter::Video: return tr("Vidéo", "Video");
    case PaneFilter::Map: return tr("Carte", "Map");
    case PaneFilter::VideoAndGraphs: return tr("Vidéo + graphiques", "Video + graphs");
    }
    return "";
}

bool pane_filter_keeps(PaneFilter f, PaneKind kind) {
    switch (f) {
    case PaneFilter::All: return true;
    case PaneFilter::Graphs: return kind == PaneKind::PlotWindow;
    case PaneFilter::Video: return kind == PaneKind::VideoView;
    case PaneFilter::Map: return kind == PaneKind::Map;
    // Defined by what it leaves out: everything but the map.
    case PaneFilter::VideoAndGraphs: return kind != PaneKind::Map;
    }
    return true;
}

// Leaves one empty tab, active, so that `active` is a valid index. The window counter is not
// touched; close_session resets it separately.
void Workspace::reset() {
    tabs.clear();
    tabs.push_back(Tab{tr("Panneau 1", "Panel 1"), {}, std::nullopt, {}, {}});
    active = 0;
    windows.clear();
    renaming.reset();
    rename_text.clear();
}

void Workspace::stash_active_tab() {
    if (active >= tabs.size()) return;
    tabs[active].windows = std::move(windows);
    windows.clear();
}

// Overwrites `windows`: whatever was not stashed before is lost.
void Workspace::load_tab(std::size_t index) {
    if (index >= tabs.size()) return;
    active = index;
    windows = std::move(tabs[index].windows);
    tabs[index].windows.clear();
}

void remap_curve_colours(Workspace& ws, const ui::Palette& from, const ui::Palette& to) {
    // Converts between the indexed colour of the curves and the palette's r, g, b, a form, and
    // writes the result in place.
    auto remap = [&](Rgba& c) {
        const ui::Rgba u = ui::remap_series_colour(ui::Rgba{c[0], c[1], c[2], c[3]}, from, to);
        c = Rgba{u.r, u.g, u.b, u.a};
    };
    ws.for_each_window([&](PlotWindow& w) {
        for (PlotCurve& c : w.curves) remap(c.color);
        for (PlotCurve& c : w.xy_x_curves) remap(c.color);
    });
}

void apply_tab_requests(Workspace& ws, const TabBarRequest& req) {
    if (req.start_renaming && *req.start_renaming < ws.tabs.size()) {
        ws.renaming = req.start_renaming;
        ws.rename_text = ws.tabs[*req.start_renaming].name;
        ws.rename_focus = true;
    }
    // Handled before activate, add and close, which drop the renaming: a name committed in the
    // same frame is kept. A name of spaces alone leaves the old one.
    if (req.commit_rename && ws.renaming) {
        if (*ws.renaming < ws.tabs.size()) {
            const std::string name(trim_unicode_space(ws.rename_text));
            if (!name.empty()) ws.tabs[*ws.renaming].name = name;
        }
        ws.renaming.reset();
    }
    // Asking for the tab already active does nothing, so a renaming in progress stays open.
    if (req.activate && *req.activate != ws.active && *req.activate < ws.tabs.size()) {
        ws.renaming.reset();
        ws.stash_active_tab();
        ws.load_tab(*req.activate);
    }
    if (req.add) {
        ws.renaming.reset();
        ws.stash_active_tab();
        // Numbered by the new count: with three tabs open, the next is "Panel 4".
        ws.tabs.push_back(Tab{fmt::format("{} {}", tr("Panneau", "Panel"), ws.tabs.size() + 1), {}, std::nullopt, {}, {}});
        ws.load_tab(ws.tabs.size() - 1);
    }
    if (req.close && ws.tabs.size() >= 2 && *req.close < ws.tabs.size()) {
        const std::size_t k = *req.close;
        ws.renaming.reset();
        // Stashed before the erase, so that a closed active tab takes its windows with it and any
        // other active tab keeps its own.
        ws.stash_active_tab();
        ws.tabs.erase(ws.tabs.begin() + static_cast<std::ptrdiff_t>(k));
        std::size_t next = ws.active;
        // Closing tab 0 while 2 is active makes it 1, the same tab moved down. Closing the active
        // tab selects the one that takes its place, or the new last one: closing 2 of 0..2 gives
        // 1.
        if (k < ws.active) next = ws.active - 1;
        else if (k == ws.active) next = std::min(k, ws.tabs.size() - 1);
        ws.load_tab(next);
    }
}

void recall_tab(Workspace& ws, std::size_t index) {
    if (index >= ws.tabs.size() || index == ws.active) return;
    ws.renaming.reset();
    ws.stash_active_tab();
    ws.load_tab(index);
}

TabBarRequest tab_bar_ui(Workspace& ws) {
    TabBarRequest req;
    std::vector<std::string> names;
    for (const Tab& t : ws.tabs) names.push_back(shown_tab_name(t.name));
    ImGui::Dummy(ImVec2(0, 2));
    for (std::size_t i = 0; i < names.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (i > 0) ImGui::SameLine();
        if (ws.renaming == i) {
            // As wide as the name being typed, with room for the next letter
            // (110 points at least): the whole name shows at any zoom.
            const float text_w = ImGui::CalcTextSize(ws.rename_text.c_str()).x + ImGui::GetFontSize();
            const float field_w = std::max(ui::pt(110), text_w + 2 * ImGui::GetStyle().FramePadding.x);
            ImGui::SetNextItemWidth(field_w);
            // A name pasted wider than the field scrolled it; once the field
            // has grown to the name, it shows from its first letter again.
            if (ImGuiInputTextState* st = ImGui::GetInputTextState(ImGui::GetID("##tab_rename")))
                st->ScrollX = 0.0f;
            if (ws.rename_focus) {
                ws.rename_focus = false;
                ImGui::SetKeyboardFocusHere();
            }
            char buf[256];
            // At most 255 bytes reach the field. rename_text is replaced only on an edit, so a
            // longer name left untouched stays whole.
            const std::size_t n = std::min(ws.rename_text.size(), sizeof buf - 1);
            ws.rename_text.copy(buf, n);
            buf[n] = '\0';
            if (ImGui::InputText("##tab_rename", buf, sizeof buf)) ws.rename_text = buf;
            if (ImGui::IsItemDeactivated()) req.commit_rename = true;
        } else {
            // Only the first nine tabs carry a digit, for Alt+digit. After "###" the id no longer
            // depends on the label, so renaming keeps it; PushID tells the tabs apart.
            const std::string label = (i < 9 ? fmt::format("{}\u00b7{}", i + 1, names[i]) : names[i]) + "###tab";
            const bool selected = i == ws.active;
            if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetStyleColorVec4(ImGuiCol_ButtonActive));
            if (ImGui::Button(label.c_str())) req.activate = i;
            if (selected) ImGui::PopStyleColor();
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) req.start_renaming = i;
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr("Clic : activer \u00b7 Double-clic : renommer \u00b7 Alt+chiffre : rappel",
                                           "Click: activate \u00b7 Double-click: rename \u00b7 Alt+digit: recall"));
        }
        // The last tab has no close button; apply_tab_requests checks the count again.
        if (names.size() >= 2) {
            ImGui::SameLine(0, 2);
            if (ImGui::SmallButton("\u00d7")) req.close = i;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Fermer ce panneau", "Close this panel"));
        }
        ImGui::SameLine();
        ImGui::TextDisabled("|");
        ImGui::PopID();
    }
    ImGui::SameLine();
    if (ImGui::SmallButton("+")) req.add = true;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Nouveau panneau", "New panel"));
    ImGui::Dummy(ImVec2(0, 2));
    return req;
}

} // namespace vorn
