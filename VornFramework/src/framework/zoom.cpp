/*
 * Moves `Settings::scale` between fixed steps and offers that through shortcuts, commands, a
 * compact control and menu rows. Each entry point ends in zoom_in, zoom_out or zoom_reset, which
 * pick a target and hand it to store, the one place that writes the scale. No state is kept here:
 * the current step is worked out from the scale each time. The interface functions need a current
 * ImGui context and must be called while a window is being built.
 */
#include "framework/zoom.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/keys.h"
#include "framework/menu.h"
#include "framework/theme.h"

namespace vorn::ui {
namespace {

// Writes `next` even when the move is too small to count: resetting 1.0005 returns false, yet
// leaves exactly 1.0.
bool store(Settings& s, float next) {
    const float old = s.scale;
    s.scale = next;
    // A NaN scale never compares within the tolerance: a step onto a real value counts.
    return !(std::fabs(old - next) <= kZoomTolerance);
}

constexpr const char* kMinusSign = "\xE2\x88\x92";

} // namespace

float zoom_step_up(float scale) {
    // A scale a hair off a step counts as on it: 1.0995 gives 1.1005, so the answer is 1.25, not
    // an invisible move to 1.1.
    const float x = scale + kZoomTolerance;
    // Relies on kZoomSteps being in ascending order, as does the reverse walk below.
    for (float s : kZoomSteps)
        if (s > x) return s;
    // Reached from the top step, from beyond it, and with NaN, which fails every comparison.
    return 2.0f;
}

float zoom_step_down(float scale) {
    const float x = scale - kZoomTolerance;
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < x) return *it;
    return 0.5f;
}

std::string zoom_percent_text(float scale) {
    // Rounding matters: 0.9f is slightly below 0.9, and truncation would show 89.
    const double pct = std::round(double(scale) * 100.0);  // halves away from zero
    // Converting NaN or infinity to an integer is undefined, so those show as 100.
    const long long n = std::isfinite(pct) ? static_cast<long long>(pct) : 100;
    return is_english() ? fmt::format("{}%", n) : fmt::format("{}\u00A0%", n);
}

bool zoom_in(Settings& s) { return store(s, zoom_step_up(s.scale)); }
bool zoom_out(Settings& s) { return store(s, zoom_step_down(s.scale)); }
bool zoom_reset(Settings& s) { return store(s, 1.0f); }

bool run_zoom_command(std::string_view id, Settings& settings) {
    if (id == "vorn.zoom.in") {
        zoom_in(settings);
    } else if (id == "vorn.zoom.out") {
        zoom_out(settings);
    } else if (id == "vorn.zoom.reset") {
        zoom_reset(settings);
    } else {
        return false;
    }
    return true;
}

bool handle_zoom_shortcuts(Settings& settings) {
    // Logical keys (the keypad's count as the same). "+" is Shift with "=" on
    // a US keyboard, whose key then reads "="; Shift is ignored, so both zoom in.
    if (consume_presses(GLFW_KEY_0, true)) return zoom_reset(settings);
    // The `||` stops at the first key that reports a press, so both together still give one step.
    if (consume_presses(kKeyPlus, true) || consume_presses(GLFW_KEY_EQUAL, true)) return zoom_in(settings);
    if (consume_presses(GLFW_KEY_MINUS, true)) return zoom_out(settings);
    return false;
}

std::vector<Command> zoom_commands(std::string_view group) {
    struct Entry {
        const char* id;
        const char* icon;
        const char* fr;
        const char* en;
        std::string shortcut;
    };
    // The ids must match those run_zoom_command compares; the shortcut texts are labels only, the
    // keys being read in handle_zoom_shortcuts.
    const Entry entries[] = {
        {"vorn.zoom.in", "zoom-in", "Agrandir l'interface", "Zoom in", "Ctrl +"},
        {"vorn.zoom.out", "zoom-out", "Réduire l'interface", "Zoom out", std::string("Ctrl ") + kMinusSign},
        {"vorn.zoom.reset", "undo-2", "Taille réelle", "Actual size", "Ctrl 0"},
    };
    std::vector<Command> out;
    for (const Entry& e : entries) {
        Command c = Command::make(e.id, e.icon, tr(e.fr, e.en));
        c.shortcut = e.shortcut;
        c.group = std::string(group);
        out.push_back(std::move(c));
    }
    return out;
}

bool zoom_control(Settings& settings) {
    const Palette& p = palette();
    bool changed = false;
    ImGui::PushID("vorn_zoom_control");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
    {
        // The lowest step plus the tolerance: false at 0.5, true from 0.67 up.
        EnableScope scope(settings.scale > 0.501f);
        const Response r = icon_only_button("zoom-out", p.text_weak);
        if (r.hovered) ImGui::SetTooltip("%s", tr("Réduire l'interface (Ctrl \xE2\x88\x92)", "Zoom out (Ctrl \xE2\x88\x92)"));
        if (r.clicked) changed |= zoom_out(settings);
    }
    ImGui::SameLine();
    {
        // Read after the zoom-out click is handled, so the percentage is already the new one.
        const std::string text = zoom_percent_text(settings.scale);
        const FontId f = mono_font(11);
        ImGui::PushFont(font(f));
        ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(p.text_secondary));
        ImGui::PushStyleColor(ImGuiCol_Button, 0);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, 0);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, 0);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
        // Measured after PushFont, since CalcTextSize uses the current font.
        const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
        const ImVec2 size(std::max(pt(44), ts.x + 2 * ImGui::GetStyle().FramePadding.x),
                          std::max(pt(20), ts.y + 2 * ImGui::GetStyle().FramePadding.y));
        // ImGui derives the id from the `###` part alone, so the button keeps its identity when
        // the percentage changes.
        const bool clicked = ImGui::Button((text + "###vorn_zoom_percent").c_str(), size);
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor(4);
        ImGui::PopFont();
        // Shown after the pops, so the tooltip does not inherit the small font and text colour.
        if (hovered) ImGui::SetTooltip("%s", tr("Taille réelle (Ctrl 0)", "Actual size (Ctrl 0)"));
        if (clicked) changed |= zoom_reset(settings);
    }
    ImGui::SameLine();
    {
        EnableScope scope(settings.scale < 1.999f);
        const Response r = icon_only_button("zoom-in", p.text_weak);
        if (r.hovered) ImGui::SetTooltip("%s", tr("Agrandir l'interface (Ctrl +)", "Zoom in (Ctrl +)"));
        if (r.clicked) changed |= zoom_in(settings);
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    return changed;
}

bool zoom_menu(Settings& settings) {
    bool changed = false;
    const std::string minus = std::string("Ctrl ") + kMinusSign;
    {
        EnableScope scope(settings.scale < 1.999f);
        if (menu_item("zoom-in", tr("Agrandir", "Zoom in"), "Ctrl +").clicked) changed |= zoom_in(settings);
    }
    {
        EnableScope scope(settings.scale > 0.501f);
        if (menu_item("zoom-out", tr("Réduire", "Zoom out"), minus).clicked) changed |= zoom_out(settings);
    }
    // Built after the rows above, so it includes a step they just made.
    const std::string reset = fmt::format("{} ({})", tr("Taille réelle", "Actual size"), zoom_percent_text(settings.scale));
    if (menu_item("undo-2", reset, "Ctrl 0").clicked) changed |= zoom_reset(settings);
    return changed;
}

} // namespace vorn::ui
