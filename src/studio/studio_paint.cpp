/*
 * Draws a studio layout by turning its elements into calls on a `StudioPainter`.
 * `paint_studio_layout` places and clips each frame, then draws the video itself or passes the
 * element to `paint_studio_element`, which picks a painter by the type of its content. Those
 * painters look up channel values at the context's time and size strokes, margins and text as
 * fractions of the element, so a layout keeps its look at any resolution. The context holds only
 * pointers: the caches and the recording must outlive the painting. The `ImGuiStudioPainter`
 * methods forward the same calls to a draw list.
 */
#include "studio/studio_paint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/geo/map_track.h"
#include "core/text_case.h"
#include "framework/track_line.h"
#include "gpu/paint_callback.h"
#include "gpu/video360_gpu.h"
#include "video_window/video_gpu.h"

namespace vorn::studio {

namespace {

constexpr float kMinPaint = 8.0f;  // points: smaller elements are not drawn
constexpr double kDeg = std::numbers::pi / 180.0;

// The colours below are given premultiplied; ImGui blends straight alpha.
ImU32 premul(int r, int g, int b, int a) {
    // Dividing by the alpha undoes the premultiplication: 7 at alpha 175 becomes 7 * 255 / 175 =
    // 10. Alpha 0 has to leave first, as it would divide by zero; the cap holds a channel larger
    // than its alpha at 255.
    if (a <= 0) return 0;
    const auto straight = [a](int c) { return std::min(255, c * 255 / a); };
    return IM_COL32(straight(r), straight(g), straight(b), a);
}
const ImU32 kPanel = premul(7, 8, 11, 175);
const ImU32 kGrey = IM_COL32(175, 175, 175, 255);
const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
const ImU32 kAccent = IM_COL32(255, 86, 40, 255);

// Text anchored at `at`: ax, ay 0 (left, top), 0.5 (centre) or 1 (right, bottom).
void put_text(StudioPainter& dl, float size, ImVec2 at, float ax, float ay, ImU32 colour, const std::string& text) {
    // The painters below send all their text through here, so numbers are localised in one place,
    // after formatting.
    if (text.empty()) return;
    dl.text(size, at, ax, ay, colour, localize_number_text(text));
}

// Counts the bytes that do not continue a character (10xxxxxx in binary): "°C" is three bytes but
// two characters.
std::size_t utf8_chars(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The label of a dial or digit box: its own, else the channel's name after its source.
std::string compteur_label(const Compteur& c) {
    std::string label = std::string(trim_ascii(c.libelle));
    if (!label.empty()) return label;
    // Cuts at the last colon, so "a:b:c" gives "c"; a name without a colon is shown whole.
    const auto colon = c.canal.rfind(':');
    return colon == std::string::npos ? c.canal : c.canal.substr(colon + 1);
}

// The precision is a nested format argument, so `decimals` must not be negative: fmt throws on a
// negative precision.
std::string fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

// Every size here follows the box's height; its width only places the right-aligned unit and
// value. Both are read from the recording at `ctx.time`.
void paint_digits(StudioPainter& dl, const ScreenRect& r, const Compteur& c, const StudioDrawContext& ctx) {
    const float h = r.max.y - r.min.y;
    if (h < kMinPaint) return;
    dl.fill_rect(r.min, r.max, kPanel, std::min(std::round(0.12f * h), 255.0f));
    put_text(dl, 0.2f * h, ImVec2(r.min.x + 0.1f * h, r.min.y + 0.07f * h), 0, 0, kGrey, compteur_label(c));
    const auto value = ctx.recording ? channel_value_at(*ctx.recording, c.canal, ctx.time) : std::nullopt;
    const std::string unit = value ? value->unit : std::string();
    put_text(dl, 0.18f * h, ImVec2(r.max.x - 0.1f * h, r.max.y - 0.07f * h), 1, 1, kGrey, unit);
    // The painter interface cannot measure text, so the unit's width is estimated at 0.6 of its
    // text size per character, plus a gap. In a box 100 pixels high, "km/h" reserves 10 + 0.6 * 18
    // * 4 = 53.2 pixels, and the value ends that much further left.
    const float u = unit.empty() ? 0.0f : 0.1f * h + 0.6f * 0.18f * h * float(utf8_chars(unit));
    const std::string text = value ? fixed(value->value, c.decimales) : "\u2014";
    put_text(dl, 0.52f * h, ImVec2(r.max.x - 0.1f * h - u, (r.min.y + r.max.y) / 2 + 0.1f * h), 1, 0.5f,
             kWhite, text);
}

// A point at radius `radius` and angle `theta` (radians, counter-clockwise, y up).
ImVec2 polar(ImVec2 c, float radius, double theta) {
    // The sine is subtracted because pixel rows grow downwards: a quarter turn lands above the
    // centre.
    return ImVec2(c.x + radius * float(std::cos(theta)), c.y - radius * float(std::sin(theta)));
}

void paint_dial(StudioPainter& dl, const ScreenRect& r, const Compteur& c, const StudioDrawContext& ctx) {
    const ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    const float R = 0.96f * std::min(r.max.x - r.min.x, r.max.y - r.min.y) / 2;
    if (R < kMinPaint) return;
    const DialScale s = dial_scale(c, ctx.auto_ranges);
    // The scale runs clockwise over 240 degrees, from 210 (lower left) to -30 (lower right). On a
    // scale from 0 to 200, 50 gives f = 0.25 and 150 degrees. Values beyond the ends are held
    // there, so the needle never leaves the arc; `dial_scale` widens an empty span, which keeps
    // the divisor from being zero.
    const auto angle = [&](double v) {
        const double f = std::clamp((v - s.lo) / (s.hi - s.lo), 0.0, 1.0);
        return (210.0 - 240.0 * f) * kDeg;
    };
    dl.fill_circle(centre, R, kPanel, 64);
    ImVec2 arc[61];
    // Sixty steps of 4 degrees make the same 240-degree sweep as `angle`; the two must change
    // together.
    for (int j = 0; j <= 60; ++j) arc[j] = polar(centre, 0.93f * R, (210.0 - 4.0 * j) * kDeg);
    dl.polyline(arc, premul(70, 70, 70, 70), 0.02f * R);
    // Major ticks lie on multiples of the step, not on the lower end itself: from 15 with a step
    // of 20, the first is at 20.
    const double first = s.step * std::ceil(s.lo / s.step);
    for (int k = 0;; ++k) {
        // Each tick is computed from `first` rather than from the one before, so rounding errors
        // do not add up. The millionth of a step of slack below keeps a tick that falls on the
        // upper end, the negated test also stops on NaN, and the cap on `k` bounds the loop.
        const double v = first + s.step * k;
        if (!(v <= s.hi + s.step * 1e-6) || k > 1000) break;
        const double th = angle(v);
        dl.line(polar(centre, 0.8f * R, th), polar(centre, 0.93f * R, th), kWhite, 0.022f * R);
        put_text(dl, 0.12f * R, polar(centre, 0.66f * R, th), 0.5f, 0.5f, kWhite, dial_tick_text(s, v));
        for (int m = 1; m <= 4; ++m) {
            const double w = v + s.step * m / 5;
            // `angle` clamps, so without this stop the minor ticks past the upper end would pile
            // up at the end of the arc.
            if (!(w < s.hi)) break;
            dl.line(polar(centre, 0.87f * R, angle(w)), polar(centre, 0.93f * R, angle(w)), kGrey, 0.01f * R);
        }
    }
    put_text(dl, 0.11f * R, ImVec2(centre.x, centre.y - 0.32f * R), 0.5f, 0.5f, kGrey, compteur_label(c));
    const auto value = ctx.recording ? channel_value_at(*ctx.recording, c.canal, ctx.time) : std::nullopt;
    const std::string unit = value ? value->unit : std::string();
    // The factor applies to the tick labels alone; the value below is written in full. Trimming
    // removes the space left after the factor when there is no unit.
    put_text(dl, 0.1f * R, ImVec2(centre.x, centre.y + 0.72f * R), 0.5f, 0.5f, kGrey,
             std::string(trim_ascii(s.thousands ? "\u00d71000 " + unit : unit)));
    put_text(dl, 0.22f * R, ImVec2(centre.x, centre.y + 0.45f * R), 0.5f, 0.5f, kWhite,
             value ? fixed(value->value, c.decimales) : "\u2014");
    // Without a value the dial keeps its scale and a dash, but has no needle.
    if (!value) return;
    const double th = angle(value->value);
    // Half a turn is added to the first angle so that a short tail sticks out behind the centre;
    // the hub is painted afterwards to cover the needle.
    dl.line(polar(centre, 0.12f * R, th + std::numbers::pi), polar(centre, 0.86f * R, th), kAccent, 0.035f * R);
    dl.fill_circle(centre, 0.07f * R, kAccent, 0);
    dl.fill_circle(centre, 0.03f * R, kPanel, 0);
}

void paint_gg(StudioPainter& dl, const ScreenRect& r, const Gg& gg, const StudioDrawContext& ctx) {
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    const float R = 0.96f * std::min(r.max.x - r.min.x, r.max.y - r.min.y) / 2;
    if (R < kMinPaint) return;
    // A limit that is zero, negative or NaN falls back to 1.5, so the divisions by `g` below stay
    // defined.
    const double g = gg.g_max > 0 ? gg.g_max : 1.5;
    const float P = 0.86f * R;
    // Maps lateral to the right and longitudinal upwards, with `g` at the radius `P`. For g = 1.5
    // and P = 86, a lateral 0.75 lies 43 pixels right of the centre. Each axis is clamped by
    // itself.
    const auto at = [&](double a, double b) {
        return ImVec2(c.x + float(std::clamp(a, -g, g) * P / g), c.y - float(std::clamp(b, -g, g) * P / g));
    };
    dl.fill_circle(c, R, kPanel, 64);
    // The rings mark thirds of the limit: 0.5, 1 and 1.5 for the default.
    for (int k = 1; k <= 3; ++k) dl.stroke_circle(c, P * float(k) / 3, premul(60, 60, 60, 60), 0.012f * R, 64);
    dl.line(ImVec2(c.x - P, c.y), ImVec2(c.x + P, c.y), premul(45, 45, 45, 45), 0.01f * R);
    dl.line(ImVec2(c.x, c.y - P), ImVec2(c.x, c.y + P), premul(45, 45, 45, 45), 0.01f * R);
    put_text(dl, 0.09f * R, ImVec2(c.x + 0.71f * P, c.y - 0.71f * P), 0, 1, kGrey,
             fmt::format("{} g", std::round(g * 10) / 10));
    if (!ctx.recording) return;
    const Dataset& rec = *ctx.recording;
    std::vector<ImVec2> trail;
    // Samples the last 1.5 seconds in 31 points, oldest first, so the trail ends at the cursor. A
    // moment where either channel has no value is left out, and the line joins its neighbours.
    for (int k = 30; k >= 0; --k) {
        const double t = ctx.time - 0.05 * k;
        const auto a = channel_value_at(rec, gg.lateral, t), b = channel_value_at(rec, gg.longitudinal, t);
        if (a && b) trail.push_back(at(a->value, b->value));
    }
    if (trail.size() > 1)
        dl.polyline(trail, premul(140, 47, 22, 140), 0.025f * R);
    const auto a = channel_value_at(rec, gg.lateral, ctx.time), b = channel_value_at(rec, gg.longitudinal, ctx.time);
    if (!a || !b) return;
    const ImVec2 p = at(a->value, b->value);
    dl.fill_circle(p, 0.06f * R, kAccent, 0);
    dl.stroke_circle(p, 0.06f * R, kWhite, 0.015f * R, 0);
    // The figure is taken from the unclamped values, so it can exceed the limit at which the dot
    // is held: 0.6 and 0.8 read "1.00 g".
    put_text(dl, 0.11f * R, ImVec2(c.x, c.y + 0.97f * R), 0.5f, 1, kWhite,
             fmt::format("{:.2f} g", std::hypot(a->value, b->value)));
}

void paint_map(StudioPainter& dl, const ScreenRect& r, const StudioDrawContext& ctx) {
    const float m = std::min(r.max.x - r.min.x, r.max.y - r.min.y);
    if (m < kMinPaint) return;
    dl.fill_rect(r.min, r.max, kPanel, std::min(std::round(0.08f * m), 255.0f));
    if (!ctx.track_points || ctx.track_points->empty()) return;
    // The bounds start inside out. If no point is finite they stay so, and the test after the loop
    // leaves before anything is computed from them.
    double lat_lo = INFINITY, lat_hi = -INFINITY, lon_lo = INFINITY, lon_hi = -INFINITY;
    for (const auto& [lat, lon] : *ctx.track_points) {
        if (!std::isfinite(lat) || !std::isfinite(lon)) continue;
        lat_lo = std::min(lat_lo, lat);
        lat_hi = std::max(lat_hi, lat);
        lon_lo = std::min(lon_lo, lon);
        lon_hi = std::max(lon_hi, lon);
    }
    if (!(lat_lo <= lat_hi)) return;
    const double mid_lat = (lat_lo + lat_hi) / 2, mid_lon = (lon_lo + lon_hi) / 2;
    // A degree of longitude shrinks with the cosine of the latitude, to half at 60 degrees, so
    // longitudes are scaled by it to keep the track's shape. The floor keeps the factor positive
    // at the poles.
    const double k = std::max(std::cos(mid_lat * kDeg), 1e-6);
    const double ix = (r.min.x + r.max.x) / 2.0, iy = (r.min.y + r.max.y) / 2.0;
    const double iw = r.max.x - r.min.x - 0.2 * m, ih = r.max.y - r.min.y - 0.2 * m;
    // One scale for both axes, set by the tighter one, with a tenth of `m` left free on each side.
    // In 200 × 100 pixels, a track 0.01 degrees high and 0.01 wide after the cosine gets min(180 /
    // 0.01, 80 / 0.01) = 8000 pixels a degree. The 1e-9 floors avoid dividing by zero for a single
    // point or a straight north-south or east-west line.
    const double s = std::min(iw / std::max((lon_hi - lon_lo) * k, 1e-9), ih / std::max(lat_hi - lat_lo, 1e-9));
    const auto place = [&](double lat, double lon) {
        return ImVec2(float(ix + s * (k * lon - k * mid_lon)), float(iy - s * (lat - mid_lat)));
    };
    std::vector<ImVec2> line;
    line.reserve(ctx.track_points->size());
    for (const auto& [lat, lon] : *ctx.track_points)
        if (std::isfinite(lat) && std::isfinite(lon)) line.push_back(place(lat, lon));
    // The points as recorded; where jitter folds the line back, its corners
    // are cut rather than mitred into spikes.
    dl.polyline(line, premul(0, 0, 0, 160), 0.03f * m);
    // The narrower white line goes over the dark one, which remains visible as an outline on both
    // sides.
    dl.polyline(line, kWhite, 0.013f * m);
    // Both the pointer and the optional behind it may be empty; the track is then shown without
    // the car.
    if (!ctx.recording || !ctx.track_channels || !*ctx.track_channels) return;
    const auto& [lat_name, lng_name] = **ctx.track_channels;
    const auto pos = gps_position_at(*ctx.recording, lat_name, lng_name, std::nullopt, ctx.time);
    if (!pos) return;
    const ImVec2 car = place(pos->lat, pos->lng);
    if (pos->heading) {
        // The heading is used in radians, clockwise from north: 0 points up and a quarter turn
        // points right.
        const double h = *pos->heading;
        dl.line(car, ImVec2(car.x + 0.08f * m * float(std::sin(h)), car.y - 0.08f * m * float(std::cos(h))),
                    kAccent, 0.02f * m);
    }
    dl.fill_circle(car, 0.035f * m, kAccent, 0);
    dl.stroke_circle(car, 0.035f * m, kWhite, 0.01f * m, 0);
}

} // namespace

// Passing true intersects the rectangle with the current clip instead of replacing it.
void ImGuiStudioPainter::push_clip(ImVec2 min, ImVec2 max) { list_->PushClipRect(min, max, true); }
void ImGuiStudioPainter::pop_clip() { list_->PopClipRect(); }
void ImGuiStudioPainter::fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) {
    list_->AddRectFilled(min, max, colour, rounding);
}
void ImGuiStudioPainter::fill_circle(ImVec2 centre, float radius, ImU32 colour, int segments) {
    list_->AddCircleFilled(centre, radius, colour, segments);
}
void ImGuiStudioPainter::stroke_circle(ImVec2 centre, float radius, ImU32 colour, float width, int segments) {
    // `AddCircle` takes the segment count before the thickness, the reverse of this method's
    // order.
    list_->AddCircle(centre, radius, colour, segments, width);
}
void ImGuiStudioPainter::polyline(std::span<const ImVec2> points, ImU32 colour, float width) {
    ui::add_track_line(list_, points, colour, width);
}
void ImGuiStudioPainter::line(ImVec2 a, ImVec2 b, ImU32 colour, float width) { list_->AddLine(a, b, colour, width); }
void ImGuiStudioPainter::text(float size, ImVec2 at, float ax, float ay, ImU32 colour, std::string_view text) {
    if (!font_ || text.empty()) return;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // Measured without wrapping, then moved back by the anchor's share of the size: with ax = 1, a
    // text 40 pixels wide anchored at x = 100 starts at 60.
    const ImVec2 extent = font_->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end);
    list_->AddText(font_, size, ImVec2(at.x - ax * extent.x, at.y - ay * extent.y), colour, begin, end);
}
void ImGuiStudioPainter::image(ImTextureID texture, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1) {
    list_->AddImage(texture, min, max, uv0, uv1);
}
void ImGuiStudioPainter::gl_paint(ImVec2 min, ImVec2 max, std::function<void()> paint) {
    gpu::add_gl_paint(list_, min, max, std::move(paint));
}

StudioDrawContext studio_draw_context(const StudioState& s, const Dataset* recording, double time) {
    return studio_draw_context(s.track_points, s.track_channels, s.auto_ranges, recording, time);
}

StudioDrawContext studio_draw_context(const std::vector<std::pair<double, double>>& track_points,
                                      const std::optional<std::pair<std::string, std::string>>& track_channels,
                                      const std::map<std::string, std::pair<double, double>>& auto_ranges,
                                      const Dataset* recording, double time) {
    StudioDrawContext ctx;
    // These addresses are kept, not copies, so no argument may be a temporary that ends before the
    // context is used.
    ctx.track_points = &track_points;
    ctx.auto_ranges = &auto_ranges;
    ctx.recording = recording;
    ctx.time = time;
    ctx.track_channels = &track_channels;
    return ctx;
}

ScreenRect frame_rect(const ScreenRect& p, const Frame& f) {
    // A frame is left, top, width and height as fractions of the picture: {0.5, 0.25, 0.25, 0.5}
    // on 1920 × 1080 at the origin spans (960, 270) to (1440, 810).
    const float w = p.max.x - p.min.x, h = p.max.y - p.min.y;
    const ImVec2 min(p.min.x + w * f[0], p.min.y + h * f[1]);
    return {min, ImVec2(min.x + w * f[2], min.y + h * f[3])};
}

DialScale dial_scale(const Compteur& c, const std::map<std::string, std::pair<double, double>>* auto_ranges) {
    std::optional<std::pair<double, double>> automatic;
    if (auto_ranges)
        if (const auto it = auto_ranges->find(c.canal); it != auto_ranges->end()) automatic = it->second;
    DialScale s;
    // Each end is chosen separately: the element's own bound, else the channel's automatic one,
    // else 0 or 1.
    s.lo = c.min.value_or(automatic ? automatic->first : 0.0);
    s.hi = c.max.value_or(automatic ? automatic->second : 1.0);
    // The lower end is repaired first because the upper one may be rebuilt from it.
    if (!std::isfinite(s.lo)) s.lo = 0;
    if (!(s.hi > s.lo) || !std::isfinite(s.hi)) s.hi = s.lo + 1;
    // Aims at about six intervals, then rounds the step to 1, 2, 5 or 10 times a power of ten. For
    // 0 to 8000, raw is 1333, p is 1000 and m is 1.33, so the step is 1000 and the ticks are
    // written in thousands.
    const double raw = (s.hi - s.lo) / 6;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / p;
    s.step = p * (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10);
    s.thousands = s.step >= 500 && std::max(std::fabs(s.lo), std::fabs(s.hi)) >= 2000;
    return s;
}

std::string dial_tick_text(const DialScale& s, double v) {
    // Thousands are used only with steps of 500 or more, so one decimal is enough: 1500 reads 1.5.
    if (s.thousands) return fmt::format("{}", std::round(v / 1000 * 10) / 10);
    if (s.step >= 1) return fixed(v, 0);
    return fixed(v, 1);
}

void paint_studio_element(StudioPainter& painter, const ScreenRect& rect, const Element& e,
                          const StudioDrawContext& ctx) {
    if (!frame_is_finite(e.cadre)) return;
    if (const auto* c = std::get_if<Compteur>(&e.contenu)) {
        if (c->style == StyleCompteur::Numerique) paint_digits(painter, rect, *c, ctx);
        else paint_dial(painter, rect, *c, ctx);
    } else if (const auto* g = std::get_if<Gg>(&e.contenu)) {
        paint_gg(painter, rect, *g, ctx);
    } else if (std::holds_alternative<Plan>(e.contenu)) {
        paint_map(painter, rect, ctx);
    }
}

void paint_studio_layout(StudioPainter& painter, const ScreenRect& output, const MiseEnPage& layout,
                         const StudioDrawContext& ctx, const StudioVideoPictures& video) {
    // Each 360 view writes its own angles just before its own draw, so any
    // number of video elements share the pipeline without a slot each.
    for (const Element& e : layout.elements) {
        if (!frame_is_finite(e.cadre)) continue;
        const ScreenRect r = frame_rect(output, e.cadre);
        // Only the clip is cut to the picture. The element is still laid out in its whole
        // rectangle, so one that hangs over the edge is cropped, not squeezed.
        const ImVec2 lo(std::max(r.min.x, output.min.x), std::max(r.min.y, output.min.y));
        const ImVec2 hi(std::min(r.max.x, output.max.x), std::min(r.max.y, output.max.y));
        if (!(hi.x > lo.x && hi.y > lo.y)) continue;
        painter.push_clip(lo, hi);
        if (const auto* v = std::get_if<Video>(&e.contenu)) {
            const float w = r.max.x - r.min.x, h = r.max.y - r.min.y;
            if (video.is_360 && video.gpu) {
                gpu::Video360Callback view;
                view.correction = video.correction;
                view.yaw = v->lacet;
                view.pitch = v->tangage;
                view.fov = v->champ;
                // The aspect is height over width, 0.5625 for 960 × 540; the floor avoids a
                // division by zero.
                view.aspect = h / std::max(w, 1.0f);
                // The callback may run after this loop has moved on, so it holds its own copy of
                // the view and a shared reference to the GPU object.
                painter.gl_paint(r.min, r.max, [g = video.gpu, view] { g->draw(view); });
            } else if (!video.is_360 && video.flat) {
                const TextureSpan span = studio_fill_span(video.flat_width, video.flat_height, w, h);
                painter.image(*video.flat, r.min, r.max, span.uv0, span.uv1);
            }
        } else {
            paint_studio_element(painter, r, e, ctx);
        }
        // The skips above all come before the push, so each push meets its pop, even when there
        // was no picture to draw.
        painter.pop_clip();
    }
}

} // namespace vorn::studio
