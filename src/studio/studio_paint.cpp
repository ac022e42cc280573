#include "studio/studio_paint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/geo/map_track.h"
#include "core/text_case.h"
#include "gpu/paint_callback.h"
#include "gpu/video360_gpu.h"
#include "video_window/video_gpu.h"

namespace vorn::studio {

namespace {

constexpr float kMinPaint = 8.0f;  // points: smaller elements are not drawn
constexpr double kDeg = std::numbers::pi / 180.0;

// The colours below are given premultiplied; ImGui blends straight alpha.
ImU32 premul(int r, int g, int b, int a) {
    if (a <= 0) return 0;
    const auto straight = [a](int c) { return std::min(255, c * 255 / a); };
    return IM_COL32(straight(r), straight(g), straight(b), a);
}
const ImU32 kPanel = premul(7, 8, 11, 175);
const ImU32 kGrey = IM_COL32(175, 175, 175, 255);
const ImU32 kWhite = IM_COL32(255, 255, 255, 255);
const ImU32 kAccent = IM_COL32(255, 86, 40, 255);

// Text anchored at `at`: ax, ay 0 (left, top), 0.5 (centre) or 1 (right, bottom).
void put_text(ImDrawList* dl, ImFont* font, float size, ImVec2 at, float ax, float ay, ImU32 colour,
              const std::string& text) {
    if (!font || text.empty()) return;
    const std::string shown = localize_number_text(text);
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.c_str());
    dl->AddText(font, size, ImVec2(at.x - ax * extent.x, at.y - ay * extent.y), colour, shown.c_str());
}

std::size_t utf8_chars(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The label of a dial or digit box: its own, else the channel's name after its source.
std::string compteur_label(const Compteur& c) {
    std::string label = std::string(trim_ascii(c.libelle));
    if (!label.empty()) return label;
    const auto colon = c.canal.rfind(':');
    return colon == std::string::npos ? c.canal : c.canal.substr(colon + 1);
}

std::string fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

void paint_digits(ImDrawList* dl, const ScreenRect& r, const Compteur& c, const StudioDrawContext& ctx) {
    const float h = r.max.y - r.min.y;
    if (h < kMinPaint) return;
    dl->AddRectFilled(r.min, r.max, kPanel, std::min(std::round(0.12f * h), 255.0f));
    put_text(dl, ctx.font, 0.2f * h, ImVec2(r.min.x + 0.1f * h, r.min.y + 0.07f * h), 0, 0, kGrey, compteur_label(c));
    const auto value = ctx.recording ? channel_value_at(*ctx.recording, c.canal, ctx.time) : std::nullopt;
    const std::string unit = value ? value->unit : std::string();
    put_text(dl, ctx.font, 0.18f * h, ImVec2(r.max.x - 0.1f * h, r.max.y - 0.07f * h), 1, 1, kGrey, unit);
    const float u = unit.empty() ? 0.0f : 0.1f * h + 0.6f * 0.18f * h * float(utf8_chars(unit));
    const std::string text = value ? fixed(value->value, c.decimales) : "\u2014";
    put_text(dl, ctx.font, 0.52f * h, ImVec2(r.max.x - 0.1f * h - u, (r.min.y + r.max.y) / 2 + 0.1f * h), 1, 0.5f,
             kWhite, text);
}

// A point at radius `radius` and angle `theta` (radians, counter-clockwise, y up).
ImVec2 polar(ImVec2 c, float radius, double theta) {
    return ImVec2(c.x + radius * float(std::cos(theta)), c.y - radius * float(std::sin(theta)));
}

void paint_dial(ImDrawList* dl, const ScreenRect& r, const Compteur& c, const StudioDrawContext& ctx) {
    const ImVec2 centre((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    const float R = 0.96f * std::min(r.max.x - r.min.x, r.max.y - r.min.y) / 2;
    if (R < kMinPaint) return;
    const DialScale s = dial_scale(c, ctx.auto_ranges);
    const auto angle = [&](double v) {
        const double f = std::clamp((v - s.lo) / (s.hi - s.lo), 0.0, 1.0);
        return (210.0 - 240.0 * f) * kDeg;
    };
    dl->AddCircleFilled(centre, R, kPanel, 64);
    ImVec2 arc[61];
    for (int j = 0; j <= 60; ++j) arc[j] = polar(centre, 0.93f * R, (210.0 - 4.0 * j) * kDeg);
    dl->AddPolyline(arc, 61, premul(70, 70, 70, 70), ImDrawFlags_None, 0.02f * R);
    const double first = s.step * std::ceil(s.lo / s.step);
    for (int k = 0;; ++k) {
        const double v = first + s.step * k;
        if (!(v <= s.hi + s.step * 1e-6) || k > 1000) break;
        const double th = angle(v);
        dl->AddLine(polar(centre, 0.8f * R, th), polar(centre, 0.93f * R, th), kWhite, 0.022f * R);
        put_text(dl, ctx.font, 0.12f * R, polar(centre, 0.66f * R, th), 0.5f, 0.5f, kWhite, dial_tick_text(s, v));
        for (int m = 1; m <= 4; ++m) {
            const double w = v + s.step * m / 5;
            if (!(w < s.hi)) break;
            dl->AddLine(polar(centre, 0.87f * R, angle(w)), polar(centre, 0.93f * R, angle(w)), kGrey, 0.01f * R);
        }
    }
    put_text(dl, ctx.font, 0.11f * R, ImVec2(centre.x, centre.y - 0.32f * R), 0.5f, 0.5f, kGrey, compteur_label(c));
    const auto value = ctx.recording ? channel_value_at(*ctx.recording, c.canal, ctx.time) : std::nullopt;
    const std::string unit = value ? value->unit : std::string();
    put_text(dl, ctx.font, 0.1f * R, ImVec2(centre.x, centre.y + 0.72f * R), 0.5f, 0.5f, kGrey,
             std::string(trim_ascii(s.thousands ? "\u00d71000 " + unit : unit)));
    put_text(dl, ctx.font, 0.22f * R, ImVec2(centre.x, centre.y + 0.45f * R), 0.5f, 0.5f, kWhite,
             value ? fixed(value->value, c.decimales) : "\u2014");
    if (!value) return;
    const double th = angle(value->value);
    dl->AddLine(polar(centre, 0.12f * R, th + std::numbers::pi), polar(centre, 0.86f * R, th), kAccent, 0.035f * R);
    dl->AddCircleFilled(centre, 0.07f * R, kAccent);
    dl->AddCircleFilled(centre, 0.03f * R, kPanel);
}

void paint_gg(ImDrawList* dl, const ScreenRect& r, const Gg& gg, const StudioDrawContext& ctx) {
    const ImVec2 c((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2);
    const float R = 0.96f * std::min(r.max.x - r.min.x, r.max.y - r.min.y) / 2;
    if (R < kMinPaint) return;
    const double g = gg.g_max > 0 ? gg.g_max : 1.5;
    const float P = 0.86f * R;
    const auto at = [&](double a, double b) {
        return ImVec2(c.x + float(std::clamp(a, -g, g) * P / g), c.y - float(std::clamp(b, -g, g) * P / g));
    };
    dl->AddCircleFilled(c, R, kPanel, 64);
    for (int k = 1; k <= 3; ++k) dl->AddCircle(c, P * float(k) / 3, premul(60, 60, 60, 60), 64, 0.012f * R);
    dl->AddLine(ImVec2(c.x - P, c.y), ImVec2(c.x + P, c.y), premul(45, 45, 45, 45), 0.01f * R);
    dl->AddLine(ImVec2(c.x, c.y - P), ImVec2(c.x, c.y + P), premul(45, 45, 45, 45), 0.01f * R);
    put_text(dl, ctx.font, 0.09f * R, ImVec2(c.x + 0.71f * P, c.y - 0.71f * P), 0, 1, kGrey,
             fmt::format("{} g", std::round(g * 10) / 10));
    if (!ctx.recording) return;
    const Dataset& rec = *ctx.recording;
    std::vector<ImVec2> trail;
    for (int k = 30; k >= 0; --k) {
        const double t = ctx.time - 0.05 * k;
        const auto a = channel_value_at(rec, gg.lateral, t), b = channel_value_at(rec, gg.longitudinal, t);
        if (a && b) trail.push_back(at(a->value, b->value));
    }
    if (trail.size() > 1)
        dl->AddPolyline(trail.data(), int(trail.size()), premul(140, 47, 22, 140), ImDrawFlags_None, 0.025f * R);
    const auto a = channel_value_at(rec, gg.lateral, ctx.time), b = channel_value_at(rec, gg.longitudinal, ctx.time);
    if (!a || !b) return;
    const ImVec2 p = at(a->value, b->value);
    dl->AddCircleFilled(p, 0.06f * R, kAccent);
    dl->AddCircle(p, 0.06f * R, kWhite, 0, 0.015f * R);
    put_text(dl, ctx.font, 0.11f * R, ImVec2(c.x, c.y + 0.97f * R), 0.5f, 1, kWhite,
             fmt::format("{:.2f} g", std::hypot(a->value, b->value)));
}

void paint_map(ImDrawList* dl, const ScreenRect& r, const StudioDrawContext& ctx) {
    const float m = std::min(r.max.x - r.min.x, r.max.y - r.min.y);
    if (m < kMinPaint) return;
    dl->AddRectFilled(r.min, r.max, kPanel, std::min(std::round(0.08f * m), 255.0f));
    if (!ctx.track_points || ctx.track_points->empty()) return;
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
    const double k = std::max(std::cos(mid_lat * kDeg), 1e-6);
    const double ix = (r.min.x + r.max.x) / 2.0, iy = (r.min.y + r.max.y) / 2.0;
    const double iw = r.max.x - r.min.x - 0.2 * m, ih = r.max.y - r.min.y - 0.2 * m;
    const double s = std::min(iw / std::max((lon_hi - lon_lo) * k, 1e-9), ih / std::max(lat_hi - lat_lo, 1e-9));
    const auto place = [&](double lat, double lon) {
        return ImVec2(float(ix + s * (k * lon - k * mid_lon)), float(iy - s * (lat - mid_lat)));
    };
    std::vector<ImVec2> line;
    line.reserve(ctx.track_points->size());
    for (const auto& [lat, lon] : *ctx.track_points)
        if (std::isfinite(lat) && std::isfinite(lon)) line.push_back(place(lat, lon));
    dl->AddPolyline(line.data(), int(line.size()), premul(0, 0, 0, 160), ImDrawFlags_None, 0.03f * m);
    dl->AddPolyline(line.data(), int(line.size()), kWhite, ImDrawFlags_None, 0.013f * m);
    if (!ctx.recording || !ctx.track_channels || !*ctx.track_channels) return;
    const auto& [lat_name, lng_name] = **ctx.track_channels;
    const auto pos = gps_position_at(*ctx.recording, lat_name, lng_name, std::nullopt, ctx.time);
    if (!pos) return;
    const ImVec2 car = place(pos->lat, pos->lng);
    if (pos->heading) {
        const double h = *pos->heading;
        dl->AddLine(car, ImVec2(car.x + 0.08f * m * float(std::sin(h)), car.y - 0.08f * m * float(std::cos(h))),
                    kAccent, 0.02f * m);
    }
    dl->AddCircleFilled(car, 0.035f * m, kAccent);
    dl->AddCircle(car, 0.035f * m, kWhite, 0, 0.01f * m);
}

} // namespace

StudioDrawContext studio_draw_context(const StudioState& s, const Dataset* recording, double time, ImFont* font) {
    return studio_draw_context(s.track_points, s.track_channels, s.auto_ranges, recording, time, font);
}

StudioDrawContext studio_draw_context(const std::vector<std::pair<double, double>>& track_points,
                                      const std::optional<std::pair<std::string, std::string>>& track_channels,
                                      const std::map<std::string, std::pair<double, double>>& auto_ranges,
                                      const Dataset* recording, double time, ImFont* font) {
    StudioDrawContext ctx;
    ctx.track_points = &track_points;
    ctx.auto_ranges = &auto_ranges;
    ctx.recording = recording;
    ctx.time = time;
    ctx.track_channels = &track_channels;
    ctx.font = font;
    return ctx;
}

ScreenRect frame_rect(const ScreenRect& p, const Frame& f) {
    const float w = p.max.x - p.min.x, h = p.max.y - p.min.y;
    const ImVec2 min(p.min.x + w * f[0], p.min.y + h * f[1]);
    return {min, ImVec2(min.x + w * f[2], min.y + h * f[3])};
}

DialScale dial_scale(const Compteur& c, const std::map<std::string, std::pair<double, double>>* auto_ranges) {
    std::optional<std::pair<double, double>> automatic;
    if (auto_ranges)
        if (const auto it = auto_ranges->find(c.canal); it != auto_ranges->end()) automatic = it->second;
    DialScale s;
    s.lo = c.min.value_or(automatic ? automatic->first : 0.0);
    s.hi = c.max.value_or(automatic ? automatic->second : 1.0);
    if (!std::isfinite(s.lo)) s.lo = 0;
    if (!(s.hi > s.lo) || !std::isfinite(s.hi)) s.hi = s.lo + 1;
    const double raw = (s.hi - s.lo) / 6;
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / p;
    s.step = p * (m < 1.5 ? 1 : m < 3.5 ? 2 : m < 7.5 ? 5 : 10);
    s.thousands = s.step >= 500 && std::max(std::fabs(s.lo), std::fabs(s.hi)) >= 2000;
    return s;
}

std::string dial_tick_text(const DialScale& s, double v) {
    if (s.thousands) return fmt::format("{}", std::round(v / 1000 * 10) / 10);
    if (s.step >= 1) return fixed(v, 0);
    return fixed(v, 1);
}

void paint_studio_element(ImDrawList* painter, const ScreenRect& rect, const Element& e,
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

void paint_studio_layout(ImDrawList* painter, const ScreenRect& output, const MiseEnPage& layout,
                         const StudioDrawContext& ctx, const StudioVideoPictures& video) {
    // Each 360 view writes its own angles just before its own draw, so any
    // number of video elements share the pipeline without a slot each.
    for (const Element& e : layout.elements) {
        if (!frame_is_finite(e.cadre)) continue;
        const ScreenRect r = frame_rect(output, e.cadre);
        const ImVec2 lo(std::max(r.min.x, output.min.x), std::max(r.min.y, output.min.y));
        const ImVec2 hi(std::min(r.max.x, output.max.x), std::min(r.max.y, output.max.y));
        if (!(hi.x > lo.x && hi.y > lo.y)) continue;
        painter->PushClipRect(lo, hi, true);
        if (const auto* v = std::get_if<Video>(&e.contenu)) {
            const float w = r.max.x - r.min.x, h = r.max.y - r.min.y;
            if (video.is_360 && video.gpu) {
                gpu::Video360Callback view;
                view.correction = video.correction;
                view.yaw = v->lacet;
                view.pitch = v->tangage;
                view.fov = v->champ;
                view.aspect = h / std::max(w, 1.0f);
                gpu::add_gl_paint(painter, r.min, r.max, [g = video.gpu, view] { g->draw(view); });
            } else if (!video.is_360 && video.flat) {
                const TextureSpan span = studio_fill_span(video.flat_width, video.flat_height, w, h);
                painter->AddImage(*video.flat, r.min, r.max, span.uv0, span.uv1);
            }
        } else {
            paint_studio_element(painter, r, e, ctx);
        }
        painter->PopClipRect();
    }
}

} // namespace vorn::studio
