/*
 * Draws the replay's track line and head-up display straight into an ImGui draw list, as
 * immediate-mode painting that keeps no state between calls. The track line is projected point by
 * point through the scene camera and is broken wherever a point can't be shown. The display sits
 * at fixed distances from the view's edges and takes its numbers, angles and texts from the hud_
 * helpers, so this code only decides placement, colour and order. Later shapes cover earlier ones,
 * which is why dials come before their marks.
 */
#include "view3d/replay_paint.h"

#include <cmath>

#include <fmt/format.h>

#include "core/view3d/replay_hud.h"
#include "framework/fonts.h"
#include "framework/widgets.h"
#include "panels/time_row.h"

namespace vorn {

namespace {

constexpr double kReplayPi = 3.141592653589793;

ui::Rgba replay_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return ui::Rgba{r, g, b, 255}; }

const ui::Rgba kReplayMainText = replay_rgb(232, 238, 248);
const ui::Rgba kReplaySecondText = replay_rgb(120, 120, 120);
// The painter blends straight alpha: these are the premultiplied dial colours undone.
constexpr ImU32 kReplayDial = IM_COL32(16, 20, 28, 175);
constexpr ImU32 kReplayRing = IM_COL32(120, 120, 120, 153);
constexpr ImU32 kReplayCross = IM_COL32(120, 120, 120, 102);
constexpr ImU32 kReplaySecond = IM_COL32(120, 120, 120, 255);

// Screen y grows downwards, so angles run clockwise from the right: 0 degrees gives (c.x + radius,
// c.y) and 90 gives the point straight below the centre.
ImVec2 replay_polar(ImVec2 c, float radius, double degrees) {
    const double a = degrees * kReplayPi / 180.0;
    return ImVec2(c.x + radius * float(std::cos(a)), c.y + radius * float(std::sin(a)));
}

} // namespace

std::size_t paint_track_line(ImDrawList* dl, const SceneCamera& camera, const TrackCache& track,
                             const GroundGrid* ground) {
    // Positions and times may differ in length; the shorter one bounds the loop.
    const std::size_t n = std::min(track.smoothed.size(), track.times.size());
    if (n < 2) return 0;
    const std::size_t step = track_line_stride(n);
    const ImU32 blue = IM_COL32(60, 156, 255, 255);
    std::optional<ImVec2> previous;
    std::size_t drawn = 0;
    // With n = 10 and a step of 4 this visits points 0, 4 and 8. The step must not be zero, or the
    // loop would not end.
    for (std::size_t i = 0; i < n; i += step) {
        const Vec3d& p = track.smoothed[i];
        const Vec3d lifted{p[0], p[1], ground_height_at(ground, p[0], p[1], p[2]) + 0.15};
        const auto at = project_point(camera, lifted);
        // Written as a negated greater-than so that a NaN depth is refused too. Clearing
        // `previous` breaks the line, so no segment joins the points on either side of a hidden
        // stretch.
        if (!at || !(at->second > kNearLimit)) {
            previous.reset();
            continue;
        }
        const ImVec2 s(at->first[0], at->first[1]);
        if (previous) dl->AddLine(*previous, s, blue, 2.0f);
        previous = s;
        // Counts points, not segments: a lone visible point between two hidden ones adds 1 but
        // draws no line.
        ++drawn;
    }
    return drawn;
}

void paint_replay_hud(ImDrawList* dl, ImVec2 lo, ImVec2 hi, const Dataset& recording, const TrackCache& track,
                      double cursor, float frame_rate) {
    ui::paint_localised_text(dl, {}, splat_time_text(cursor), ui::FontId{18}, kReplayMainText,
                             ImVec2(lo.x + ui::pt(10), lo.y + ui::pt(8)));
    ui::paint_localised_text(dl, {ui::Align::End, ui::Align::Start}, hud_frame_rate_text(frame_rate), ui::FontId{11},
                             kReplaySecondText, ImVec2(hi.x - ui::pt(10), lo.y + ui::pt(8)));

    // Speedometer.
    const double speed = hud_speed_kmh(recording, track, cursor);
    const ImVec2 c(lo.x + ui::pt(78), hi.y - ui::pt(96));
    dl->AddCircleFilled(c, ui::pt(62), kReplayDial, 48);
    // Seven ticks, for 0, 40, 80 and so on up to 240 km/h.
    for (int i = 0; i <= 6; ++i) {
        const double a = hud_tick_angle(40.0 * i);
        dl->AddLine(replay_polar(c, ui::pt(46), a), replay_polar(c, ui::pt(52), a), kReplaySecond, 1.5f);
    }
    // The arc is 41 points at every speed, as the speed only changes their angles; the array size,
    // the loop's end and the count given to AddPolyline must change together. Its radius of 50
    // lies between the ticks' ends at 46 and 52, and it is painted over them.
    ImVec2 arc[41];
    for (int k = 0; k <= 40; ++k) arc[k] = replay_polar(c, ui::pt(50), hud_arc_angle(k, speed));
    dl->AddPolyline(arc, 41, IM_COL32(245, 166, 35, 255), ImDrawFlags_None, 3.0f);
    ui::paint_localised_text(dl, {ui::Align::Center, ui::Align::Center}, fmt::format("{:.0f}", speed), ui::FontId{24},
                             kReplayMainText, ImVec2(c.x, c.y - ui::pt(4)));
    ui::paint_localised_str(dl, {ui::Align::Center, ui::Align::Center}, "km/h", ui::FontId{11}, kReplaySecondText,
                            ImVec2(c.x, c.y + ui::pt(16)));

    // g-g diagram, 36 points per g.
    const ImVec2 g(hi.x - ui::pt(84), c.y);
    const float per_point = ui::pt(1);
    dl->AddCircleFilled(g, ui::pt(64.32f), kReplayDial, 48);
    // At 36 points per g the rings stand for 0.5, 1 and 1.5 g. The "1g" label starts 39 points to
    // the right, just outside the middle ring.
    for (float r : {18.0f, 36.0f, 54.0f}) dl->AddCircle(g, ui::pt(r), kReplayRing, 48, 1.0f);
    const float lim = float(kHudGgLimit) * per_point;
    dl->AddLine(ImVec2(g.x - lim, g.y), ImVec2(g.x + lim, g.y), kReplayCross, 1.0f);
    dl->AddLine(ImVec2(g.x, g.y - lim), ImVec2(g.x, g.y + lim), kReplayCross, 1.0f);
    ui::paint_localised_str(dl, {ui::Align::Start, ui::Align::Center}, "1g", ui::FontId{10}, kReplaySecondText,
                            ImVec2(g.x + ui::pt(39), g.y - ui::pt(10)));
    // Offsets come in points from the dial's centre, with y already pointing down the screen, so
    // they are only scaled and added.
    const auto at = [&](const std::array<double, 2>& o) {
        return ImVec2(g.x + float(o[0]) * per_point, g.y + float(o[1]) * per_point);
    };
    for (const HudTrailPoint& p : hud_gg_trail(recording, track, cursor))
        dl->AddCircleFilled(at(p.offset), ui::pt(2), IM_COL32(230, 60, 50, p.alpha), 12);
    // Painted after the trail so that the current value stays on top; without a value at the
    // cursor the dot is left out.
    if (auto now = hud_gg_offset(recording, track, cursor)) {
        dl->AddCircleFilled(at(*now), ui::pt(4.5f), IM_COL32(230, 50, 50, 255), 16);
        dl->AddCircle(at(*now), ui::pt(4.5f), IM_COL32_WHITE, 16, 1.5f);
    }
}

} // namespace vorn
