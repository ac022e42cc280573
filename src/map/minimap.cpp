/*
 * Draws a small corner window holding a track outline and car marks. On each call for an open
 * window, the cached outline is refreshed if its key changed, and the size and position are chosen
 * from the state. The body then fits the outline to the drawing area and records what was clicked
 * or hovered. Those events are applied only after the window has ended, so a change to the frame
 * or to transparency shows on the next call. The state carries the last rectangle, the corner
 * offset and the frame timer between calls.
 */
#include "map/minimap.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/geo/map_track.h"
#include "core/interp.h"
#include "framework/chips.h"
#include "framework/palette.h"
#include "framework/track_line.h"
#include "framework/window.h"
#include "plot_window/thumbnail_row.h"

namespace vorn {

namespace {

const ImVec2 kMinSize{80, 60};
const ImVec2 kMaxDefault{220, 160};
// Taken once per axis, so a window of the screen's size less this margin, at the default offset of
// 12, also leaves 12 on the opposite side.
constexpr float kScreenMargin = 24;
const ImVec2 kCornerOffset{12, 12};

ImU32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return IM_COL32(r, g, b, 255); }

struct Options {
    bool close = false, toggle = false, hide = false;
};

void minimap_options_ui(ui::RightToLeft& row, const MinimapState& s, Options& out) {
    const ui::Palette& p = ui::palette();
    const auto button = [&](const char* id, const char* icon, ui::Rgba tint, const char* tip) {
        row.place(20, 20);
        ImGui::PushID(id);
        const bool clicked = ui::icon_only_button(icon, tint).clicked;
        ImGui::PopID();
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        return clicked;
    };
    out.close = button("close", "x", p.text_secondary, tr("Fermer la miniature", "Close the thumbnail"));
    out.toggle = button("transparent", "eye-off", s.transparent ? p.accent : p.text_secondary,
                        tr("Fond transparent : seule la trace se voit, par-dessus le reste. Un clic sur la miniature "
                           "fait revenir le cadre.",
                           "Transparent background: only the track shows, above everything else. A click on the "
                           "thumbnail brings the frame back."));
    // Offered in transparent mode only, since an opaque window shows its decorations whatever
    // frame_visible says.
    if (s.transparent)
        out.hide = button("hide", "check", p.text_secondary, tr("Masquer le cadre", "Hide the frame"));
}

// The drawing area; true when clicked.
bool minimap_body_ui(MinimapState& s, std::span<const MinimapMark> marks, bool decorations, Options& options) {
    if (decorations) thumbnail_title_row([&](ui::RightToLeft& row) { minimap_options_ui(row, s, options); });
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The floor keeps the button's size above zero, which ImGui requires of an InvisibleButton,
    // even when the window leaves no room.
    const ImVec2 size(std::max(avail.x, 40.0f), std::max(avail.y, 30.0f));
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const ImVec2 hi(lo.x + size.x, lo.y + size.y);
    const bool clicked = ImGui::InvisibleButton("##minimap_area", size);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool dark = ui::palette().dark != 0;
    if (s.outline.empty()) {
        const char* text = tr("Pas de trace GPS", "No GPS track");
        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(11, FLT_MAX, 0, text);
        dl->AddText(ImGui::GetFont(), 11, ImVec2((lo.x + hi.x - ts.x) / 2, (lo.y + hi.y - ts.y) / 2),
                    ui::to_imgui(ui::palette().text_secondary), text);
        // The click is still reported without a track, so a transparent window can get its frame
        // back.
        return clicked;
    }
    const std::optional<OutlineFit> fit = fit_outline(s.outline, lo, hi);
    if (!fit) return clicked;
    std::vector<ImVec2> pts;
    pts.reserve(s.outline.size());
    for (const auto& [lat, lng] : s.outline) pts.push_back(fit->at(lat, lng));
    // The wide halo goes in first, under the 2-pixel line, to keep the track readable over
    // whatever lies behind a window with no background.
    if (s.transparent && !decorations) {
        const ui::Rgba halo = dark ? ui::Rgba{0, 0, 0, 190} : ui::Rgba{200, 200, 200, 200};
        ui::add_track_line(dl, pts, ui::to_imgui(halo), 5.0f);
    }
    ui::add_track_line(dl, pts, dark ? rgb(225, 225, 225) : rgb(40, 40, 40), 2.0f);
    for (const MinimapMark& m : marks) {
        const ImVec2 c = fit->at(m.lat, m.lng);
        const ImU32 col = m.colour;
        dl->AddCircleFilled(c, 5.5f, col);
        dl->AddCircle(c, 5.5f, IM_COL32_WHITE, 0, 1.5f);
        if (m.heading)
            dl->AddLine(c,
                        ImVec2(c.x + 10 * static_cast<float>(std::sin(*m.heading)),
                               c.y - 10 * static_cast<float>(std::cos(*m.heading))),
                        col, 2.0f);
    }
    return clicked;
}

} // namespace

void refresh_minimap_outline(MinimapState& s, const Dataset* ds, std::string_view lat, std::string_view lng) {
    if (!ds) return;
    MinimapKey key{ds->source, ds->time.size(), std::string(lat), std::string(lng)};
    if (s.outline_key == key) return;
    MapTrack track = extract_gps_track(*ds, lat, lng);
    s.outline = decimate_points(std::move(track.pairs), kMinimapOutlinePoints);
    // The key is stored even when the extraction gave no points, so a recording without a track is
    // not extracted again on every frame.
    s.outline_key = std::move(key);
}

ImVec2 minimap_default_size(ImVec2 screen) {
    return ImVec2(std::clamp(screen.x - kScreenMargin, kMinSize.x, kMaxDefault.x),
                  std::clamp(screen.y - kScreenMargin, kMinSize.y, kMaxDefault.y));
}

// The minimum is applied last and therefore wins on a tiny screen: a screen width of 90 leaves 66,
// which becomes 80. std::clamp would not do here, as its bounds would be reversed.
ImVec2 minimap_applied_size(ImVec2 size, ImVec2 screen) {
    return ImVec2(std::max(kMinSize.x, std::min(size.x, screen.x - kScreenMargin)),
                  std::max(kMinSize.y, std::min(size.y, screen.y - kScreenMargin)));
}

ImVec2 minimap_position(ImVec2 screen_min, ImVec2 screen_max, ImVec2 size, std::optional<ImVec2> offset) {
    const ImVec2 o = offset.value_or(kCornerOffset);
    // With a screen from 0 to 1920, a width of 220 and the default offset, x is 1920 − 12 − 220 =
    // 1688.
    return ImVec2(std::max(screen_min.x, screen_max.x - o.x - size.x),
                  std::max(screen_min.y, screen_max.y - o.y - size.y));
}

ImVec2 OutlineFit::at(double lat, double lng) const {
    return ImVec2(static_cast<float>(centre.x + scale * (lng * k - lng_mid * k)),
                  static_cast<float>(centre.y - scale * (lat - lat_mid)));
}

std::optional<OutlineFit> fit_outline(std::span<const std::pair<double, double>> outline, ImVec2 lo, ImVec2 hi) {
    if (outline.empty()) return std::nullopt;
    double lat_lo = INFINITY, lat_hi = -INFINITY, lng_lo = INFINITY, lng_hi = -INFINITY;
    for (const auto& [lat, lng] : outline) {
        lat_lo = std::min(lat_lo, lat);
        lat_hi = std::max(lat_hi, lat);
        lng_lo = std::min(lng_lo, lng);
        lng_hi = std::max(lng_hi, lng);
    }
    // A NaN fails the comparisons in min and max and so leaves the bounds alone; if every latitude
    // is NaN, the lower bound is still infinite here.
    if (!std::isfinite(lat_lo)) return std::nullopt;
    OutlineFit f;
    f.lat_mid = (lat_lo + lat_hi) / 2;
    f.lng_mid = (lng_lo + lng_hi) / 2;
    f.k = std::max(std::cos(f.lat_mid * M_PI / 180.0), 1e-6);
    const double w = std::max(0.0, double(hi.x - lo.x) - 16), h = std::max(0.0, double(hi.y - lo.y) - 16);
    // The tighter axis sets the scale. At latitude 60, k is 0.5: spans of 0.02 in longitude and
    // 0.01 in latitude in a 216 × 116 area give min(200 / 0.01, 100 / 0.01) = 10000. The 1e-9
    // floors avoid dividing by zero for a single point or a straight line along one axis.
    f.scale = std::min(w / std::max((lng_hi - lng_lo) * f.k, 1e-9), h / std::max(lat_hi - lat_lo, 1e-9));
    f.centre = ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
    return f;
}

std::optional<double> apply_minimap_events(MinimapState& s, const MinimapEvents& e, double now) {
    if (e.close) s.open = false;
    if (e.toggle_transparent) {
        s.transparent = !s.transparent;
        s.frame_visible = s.transparent;
        s.shown_since = now;
    }
    if (e.hide_frame) s.frame_visible = false;
    // Only a click made while the frame was hidden brings it back, so the click that hides the
    // frame cannot also reopen it.
    if (e.area_clicked && s.transparent && !e.decorations_shown) {
        s.frame_visible = true;
        s.shown_since = now;
    }
    if (e.pointer_inside) s.shown_since = now;
    if (!s.transparent || !s.frame_visible) return std::nullopt;
    if (!s.shown_since) s.shown_since = now;
    const double elapsed = now - *s.shown_since;
    // A frame last hovered at 10.0 s and checked at 10.2 s asks for a repaint in about 0.3 s; from
    // 10.5 s on it is hidden.
    if (elapsed < kMinimapFrameLinger) return kMinimapFrameLinger - elapsed;
    s.frame_visible = false;
    return std::nullopt;
}

void show_minimap_window(MinimapState& s, const Dataset* ds, std::string_view lat, std::string_view lng,
                         std::span<const MinimapMark> marks, ImVec2 screen_min, ImVec2 screen_max) {
    if (!s.open) return;
    refresh_minimap_outline(s, ds, lat, lng);
    const bool decorations = !s.transparent || s.frame_visible;
    const ImVec2 screen(screen_max.x - screen_min.x, screen_max.y - screen_min.y);

    ImVec2 size = s.rect ? ImVec2((*s.rect)[2] - (*s.rect)[0], (*s.rect)[3] - (*s.rect)[1])
                         : minimap_default_size(screen);
    if (s.placement) {
        size = minimap_applied_size(ImVec2((*s.placement)[2] - (*s.placement)[0], (*s.placement)[3] - (*s.placement)[1]),
                                    screen);
        ImGui::SetNextWindowSize(size, ImGuiCond_Always);
        s.placement.reset();
    } else {
        ImGui::SetNextWindowSize(minimap_default_size(screen), ImGuiCond_FirstUseEver);
    }
    ImGui::SetNextWindowSizeConstraints(kMinSize, ImVec2(FLT_MAX, FLT_MAX));
    const bool held = ImGui::IsAnyMouseDown();
    // The position is forced only while no mouse button is down, otherwise it would fight ImGui's
    // own moving and resizing of the window.
    if (!held) ImGui::SetNextWindowPos(minimap_position(screen_min, screen_max, size, s.corner_offset));

    // Counts what is pushed in each mode so that the pops after End match exactly.
    int vars = 0, colours = 0;
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
    if (s.transparent && decorations) {
        ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(ui::scale_premultiplied(ui::palette().background, 0.35f)));
        ++colours;
    } else if (s.transparent) {
        flags |= ImGuiWindowFlags_NoBackground;
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6, 6));
        vars += 2;
    }
    // ImGui takes the window's identity from the part after ###, so a change of language keeps the
    // window, while a new generation makes a fresh one.
    const std::string title =
        fmt::format("{}###miniature_circuit_{}", tr("Miniature circuit", "Circuit thumbnail"), s.generation);
    Options options;
    MinimapEvents e;
    e.decorations_shown = decorations;
    if (ImGui::Begin(title.c_str(), nullptr, flags)) {
        e.area_clicked = minimap_body_ui(s, marks, decorations, options);
        e.pointer_inside = ImGui::IsWindowHovered(ImGuiHoveredFlags_RootAndChildWindows |
                                                  ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) ||
                           (ImGui::IsAnyItemActive() && decorations);
    }
    // Read before End, while this window is still ImGui's current one.
    const ImVec2 pos = ImGui::GetWindowPos(), wsize = ImGui::GetWindowSize();
    ImGui::End();
    ImGui::PopStyleVar(vars);
    ImGui::PopStyleColor(colours);

    if (held) {
        // Kept relative to the bottom-right corner, so the window follows that corner when the
        // screen area changes. The clamp at 0 brings a window dragged past the right or bottom
        // edge back inside on release.
        s.corner_offset = ImVec2(std::max(0.0f, screen_max.x - (pos.x + wsize.x)),
                                 std::max(0.0f, screen_max.y - (pos.y + wsize.y)));
    }
    e.close = options.close;
    e.toggle_transparent = options.toggle;
    e.hide_frame = options.hide;
    // The hiding depends on time rather than input, so a later repaint is requested to carry it
    // out.
    if (auto wait = apply_minimap_events(s, e, ImGui::GetTime())) ui::request_repaint_after(*wait);
    s.rect = Rect4{pos.x, pos.y, pos.x + wsize.x, pos.y + wsize.y};
}

} // namespace vorn
