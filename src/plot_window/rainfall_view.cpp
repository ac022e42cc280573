// The rainfall view: one spectrogram lane per curve over the recording's span
// (or the followed one), the shared cursor as a line, a click to move it and
// the right-click menu. Each lane's image is made once per key change and
// kept as a texture; a frame only paints.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/native_rate.h"
#include "framework/palette.h"
#include "framework/texture.h"
#include "framework/widget_states.h"
#include "plot_window/curves.h"
#include "plot_window/heat_color.h"
#include "plot_window/mono_text.h"
#include "plot_window/spectre.h"
#include "plot_window/view_pieces.h"
#include "plot_window/view_text.h"

namespace vorn {

namespace {

constexpr double kPowerFloor = 1e-30;
constexpr std::size_t kMaxFrames = 4096;
constexpr double kMinSpan = 2.220446049250313e-16;

ui::Rgba rainfall_curve_colour(const PlotCurve& c) { return ui::Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}; }

float x_of_time(Range span, float left, float width, double t) {
    const double s = std::max(span.second - span.first, kMinSpan);
    return left + static_cast<float>(double(width) * (t - span.first) / s);
}

void paint_text(ImDrawList* dl, const MonoText& font, ImVec2 at, std::uint32_t colour, const std::string& s) {
    font.draw(dl, at, colour, s);
    note_view_text(s);
}

} // namespace

Range rainfall_time_span(const PlotWindow& w, const Dataset& ds) {
    Range span{0.0, 1.0};
    if (!ds.time.empty() && ds.time.front() < ds.time.back()) span = {ds.time.front(), ds.time.back()};
    if (w.rain_follow && w.linked_view_range &&
        (w.linked_view_range->first < w.linked_view_range->second || missed_period(w.linked_view_range)))
        span = *w.linked_view_range;
    return span;
}

ui::RgbaImage rainfall_image(const Spectrogram& sg, std::size_t bins, float range_db) {
    ui::RgbaImage img;
    img.width = static_cast<int>(sg.frames.size());
    img.height = static_cast<int>(bins);
    img.pixels.resize(sg.frames.size() * bins * 4);
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // opaque black
    double top = kPowerFloor;
    for (const std::vector<float>& f : sg.frames)
        for (float p : f)
            if (p > top) top = p;
    const double range = range_db;
    const double bottom_db = 10.0 * std::log10(top) - range;
    // Textures are drawn with straight alpha: the premultiplied scale is undone per colour.
    const auto pixel = [](ui::Rgba c) { return ui::to_imgui(c); };
    const std::size_t width = sg.frames.size();
    for (std::size_t x = 0; x < width; ++x) {
        const std::vector<float>& f = sg.frames[x];
        const std::size_t n = std::min(f.size(), bins);
        for (std::size_t k = 0; k < n; ++k) {
            const double p = f[k];
            double v = (10.0 * std::log10(p > kPowerFloor ? p : kPowerFloor) - bottom_db) / range;
            v = std::isnan(p) ? 0.0 : std::clamp(v, 0.0, 1.0);
            const std::uint32_t c = pixel(heat_color(v));
            std::uint8_t* px = &img.pixels[((bins - 1 - k) * width + x) * 4];  // bin 1 on the bottom row
            px[0] = static_cast<std::uint8_t>(c);
            px[1] = static_cast<std::uint8_t>(c >> 8);
            px[2] = static_cast<std::uint8_t>(c >> 16);
            px[3] = static_cast<std::uint8_t>(c >> 24);
        }
    }
    return img;
}

std::size_t refresh_rainfall_rows(PlotWindow& w, const Dataset& ds) {
    w.rain_rows.resize(w.curves.size());
    const std::size_t length = rain_fft_length(w.rain_nfft);
    const float range = rain_level_range(w.rain_db);
    std::size_t computed = 0;
    for (std::size_t i = 0; i < w.curves.size(); ++i) {
        const PlotCurve& c = w.curves[i];
        const std::span<const double> values = curve_source_values(c, ds);
        // The data version catches a filter or calibration edited from the menu.
        const RainfallKey key{c.channel_index, length, range, values.size(), c.data_version};
        RainfallRow& row = w.rain_rows[i];
        if (row.key == key) continue;
        ++computed;
        row = RainfallRow{};
        if (c.channel_index >= ds.channels.size()) continue;
        const double fs = estimate_sample_period(ds, ds.channels[c.channel_index]);
        const std::optional<Spectrogram> sg =
            compute_spectrogram(curve_time_base(c, ds), values, length, kMaxFrames, PsdWindow::Hann, fs);
        if (!sg) continue;
        row.texture = std::make_shared<ui::Texture>(rainfall_image(*sg, length / 2, range));
        row.key = key;
        row.fs = sg->fs;
        row.first_time = sg->first_time;
        row.last_time = sg->last_time;
    }
    return computed;
}

std::string rainfall_top_label(double fs) {
    const double half = fs / 2.0;
    if (!(half > 0.0)) return {};
    return localize_number_text(fmt::format("{:.{}f} Hz", half, half >= 1.0 ? 0 : 2));
}

double rainfall_click_time(Range span, float left, float width, float x) {
    const double s = std::max(span.second - span.first, kMinSpan);
    const double f = std::clamp(double(x - left) / std::max(double(width), 1.0), 0.0, 1.0);
    return span.first + s * f;
}

void show_rainfall_view(PlotWindow& w, const Dataset& ds, double& cursor) {
    if (w.curves.empty()) {
        centred_prompt(ViewPrompt::DropChannels);
        return;
    }
    const Range span = rainfall_time_span(w, ds);
    // The time windows show nothing of the compared lap: no lane, no cursor.
    const bool missed = missed_period(span);
    refresh_rainfall_rows(w, ds);

    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const std::string id = fmt::format("rain_bg{}", w.number);
    const std::string menu_id = fmt::format("rain_menu{}", w.number);
    const bool clicked = ImGui::InvisibleButton(id.c_str(), size);
    const ImGuiIO& io = ImGui::GetIO();
    if (clicked && !missed && ImGui::IsMousePosValid(&io.MousePos)) {
        cursor = rainfall_click_time(span, min.x, size.x, io.MousePos.x);
        ui::request_repaint_after(0.0);
    }
    if (ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup(menu_id.c_str());

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ui::Palette& pal = ui::palette();
    const std::uint32_t text_colour = ui::to_imgui(pal.slot(40));
    const MonoText small(11.0f), name_font(12.0f);
    dl->PushClipRect(min, max, true);
    // The same dark ground in every theme: the heat scale is made for it.
    dl->AddRectFilled(min, max, IM_COL32(16, 19, 25, 255));
    const std::size_t lanes = w.curves.size();
    const float lane_h = size.y / float(lanes);
    for (std::size_t i = 0; i < lanes; ++i) {
        const float top = min.y + lane_h * float(i), bottom = top + lane_h;
        const RainfallRow& row = w.rain_rows[i];
        if (row.key) {
            if (row.texture && row.texture->valid() && !missed)
                dl->AddImage(row.texture->id(), ImVec2(x_of_time(span, min.x, size.x, row.first_time), top + ui::pt(17)),
                             ImVec2(x_of_time(span, min.x, size.x, row.last_time), bottom - ui::pt(3)));
            paint_text(dl, small, ImVec2(min.x + ui::pt(6), top + ui::pt(18)), text_colour, rainfall_top_label(row.fs));
            const std::string zero = "0 Hz";
            paint_text(dl, small, ImVec2(min.x + ui::pt(6), bottom - ui::pt(4) - small.size(zero).y), text_colour, zero);
        } else {
            const std::string msg = tr("S\u00e9rie trop courte / cadence inconnue", "Series too short / unknown rate");
            const ImVec2 ts = small.size(msg);
            paint_text(dl, small, ImVec2(min.x + (size.x - ts.x) / 2, top + (lane_h - ts.y) / 2), text_colour, msg);
        }
        paint_text(dl, name_font, ImVec2(min.x + ui::pt(6), top + ui::pt(3)), ui::to_imgui(rainfall_curve_colour(w.curves[i])),
                   channel_label(ds, w.curves[i].channel_index));
        if (i > 0) dl->AddLine(ImVec2(min.x, top), ImVec2(max.x, top), ui::to_imgui(pal.slot(44)), 1.0f);
    }
    if (!std::isnan(cursor) && !missed) {  // NaN: a compared lap with no place in this recording
        const float cx = x_of_time(span, min.x, size.x, std::clamp(cursor, span.first, span.second));
        dl->AddLine(ImVec2(cx, min.y), ImVec2(cx, max.y), ui::to_imgui(pal.slot(42)), 1.4f);
    }
    dl->PopClipRect();

    if (ui::begin_menu_popup(menu_id.c_str())) {
        rainfall_menu_ui(w, ds);
        ui::end_menu_popup();
    }
}

} // namespace vorn
