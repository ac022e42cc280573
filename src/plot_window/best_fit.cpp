/*
 * Fits a polynomial to the pairs of an X/Y plot, keeps it on the Y curve and presents it as line
 * points, text and ImGui widgets. set_best_fit and best_fit_editor only change the setting and
 * drop the stored result; refresh_best_fit computes it again through best_fit_coefficients. The
 * coefficients window and the copied text read stored results and never fit anything themselves,
 * so a curve without one is left out.
 */
#include "framework/dialog_size.h"
#include "plot_window/best_fit.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/i18n.h"
#include "core/analysis/polyfit.h"
#include "core/text_format.h"
#include "framework/fonts.h"
#include "plot_window/curves.h"
#include "plot_window/time_trace.h"
#include "plot_window/xy.h"

namespace vorn {

std::size_t best_fit_effective_degree(std::uint64_t saved) {
    if (saved == 0) return 1;
    return std::size_t(std::min(saved, kBestFitMaxDegree));
}

// The division rounds down: 39,999 values give stride 1 and all are visited, 40,000 give stride 2
// and 20,000 are visited. The lower bound of 1 matters for short data, where a stride of 0 would
// divide by zero in the caller's reserve.
std::size_t best_fit_stride(std::size_t n) { return std::max<std::size_t>(1, n / kBestFitMaxPairs); }

std::optional<std::vector<double>> best_fit_coefficients(std::span<const double> x, std::span<const double> y,
                                                         std::uint64_t saved_degree) {
    const std::size_t n = std::min(x.size(), y.size());
    const std::size_t stride = best_fit_stride(n);
    std::vector<double> xs, ys;
    xs.reserve(n / stride + 1);
    ys.reserve(n / stride + 1);
    for (std::size_t i = 0; i < n; i += stride) {
        // A pair is dropped as a whole, so xs and ys stay aligned.
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
        xs.push_back(x[i]);
        ys.push_back(y[i]);
    }
    return least_squares_polynomial(xs, ys, best_fit_effective_degree(saved_degree));
}

void refresh_best_fit(PlotCurve& y, const PlotCurve* x, const Dataset& ds) {
    if (!y.best_fit) {
        y.best_fit_result.reset();
        return;
    }
    // The stored degree is the setting as saved, not the degree fitted: a saved 9 is fitted as 6
    // but stored as 9. Comparing with the effective degree instead would refit it on each call.
    if (y.best_fit_result && y.best_fit_result->degree == *y.best_fit && x &&
        y.best_fit_result->x_data_version == x->data_version)
        return;
    y.best_fit_result.reset();
    if (!x) return;
    if (auto c = best_fit_coefficients(curve_source_values(*x, ds), xy_paired_values(*x, y, ds).values, *y.best_fit))
        y.best_fit_result = BestFitResult{*y.best_fit, std::move(*c), x->data_version};
}

std::vector<ui::PlotPoint> best_fit_curve_points(Range visible_x, std::span<const double> coefficients, Range range,
                                                 Range frame) {
    std::vector<ui::PlotPoint> out(kBestFitLinePoints);
    // 201 points have 200 gaps between them: for a visible range of 0 to 10, point 1 lies at 0.05
    // and point 200 at 10.
    const double steps = double(kBestFitLinePoints - 1);
    for (std::size_t j = 0; j < kBestFitLinePoints; ++j) {
        const double x = visible_x.first + (visible_x.second - visible_x.first) * double(j) / steps;
        out[j] = {x, xy_to_frame(polynomial_value(coefficients, x), range, frame)};
    }
    return out;
}

ui::Rgba best_fit_line_colour(Rgba c) {
    // Adding 0.5 before truncating rounds to nearest: 255 gives 191.25, then 191.75, then 191.
    const auto darker = [](std::uint8_t b) { return std::uint8_t(std::min(255.0, std::trunc(0.75 * double(b) + 0.5))); };
    return ui::Rgba{darker(c[0]), darker(c[1]), darker(c[2]), darker(c[3])};
}

std::string fit_equation_text(std::span<const double> coefficients) {
    // Exponent form, not fixed decimals: the higher terms of a degree 4 to 6
    // fit are often below 5e-7 and would read +0.000000, which copied out
    // gives a wrong polynomial.
    std::string text;
    // The index is also the power, so counting down writes the highest term first. Testing k
    // before the decrement lets the unsigned index include 0 and then stop. Coefficients {5, 0,
    // -2} give a term in x^2 and a constant, with the zero x term left out.
    for (std::size_t k = coefficients.size(); k-- > 0;) {
        const double c = coefficients[k];
        if (c == 0.0) continue;
        std::string term = format_plain_exponent(c, 6);
        // The sign is settled on the plain text, before localize_number_text applies the
        // language's typography.
        if (!term.starts_with('-')) term.insert(0, "+");
        if (k == 1) term += "\u00b7x";
        else if (k >= 2) term += fmt::format("\u00b7x^{}", k);
        text += text.empty() ? "y = " : " ";
        text += localize_number_text(std::move(term));
    }
    return text.empty() ? std::string("y = 0") : text;
}

std::string best_fit_copy_text(const std::vector<PlotCurve>& curves, const Dataset& ds) {
    std::string out;
    for (const PlotCurve& c : curves)
        if (c.best_fit_result)
            out += fmt::format("{}\t{}\t{}\n", channel_label(ds, c.channel_index), c.best_fit_result->degree,
                               fit_equation_text(c.best_fit_result->coefficients));
    return out;
}

void best_fit_window_ui(const std::vector<PlotCurve>& curves, const Dataset& ds, std::optional<std::string>& copy) {
    bool any = false;
    for (const PlotCurve& c : curves) {
        if (!c.best_fit_result) continue;
        any = true;
        const std::string head = fmt::format("{} \u2014 {} {}", channel_label(ds, c.channel_index),
                                             tr("degr\u00e9", "degree"), c.best_fit_result->degree);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(to_ui(c.color)));
        ImGui::TextUnformatted(head.c_str());
        // Popped before the equation, so the curve's colour applies to the heading alone.
        ImGui::PopStyleColor();
        ImGui::PushFont(ui::font(ui::mono_font(12.0f)));
        ImGui::TextUnformatted(fit_equation_text(c.best_fit_result->coefficients).c_str());
        ImGui::PopFont();
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
    }
    if (!any) {
        ImGui::TextUnformatted(tr("Aucun canal avec Best Fit actif (menu de la courbe).",
                                  "No channel with Best Fit enabled (curve menu)."));
        return;
    }
    ImGui::Separator();
    if (ImGui::Button(tr("Copier", "Copy"))) copy = best_fit_copy_text(curves, ds);
}

void show_best_fit_window(PlotWindow& w, const Dataset& ds) {
    if (!w.fit_window_open) return;
    // ImGui takes the window's identity from the part after ###, so the number keeps the fit
    // windows of different plots apart.
    const std::string title = fmt::format("Best Fit \u2014 coefficients###xy_fit_wnd{}", w.number);
    ui::next_dialog_size(title.c_str(), ImVec2(460.0f, 420.0f));
    std::optional<std::string> copy;
    if (ImGui::Begin(title.c_str(), &w.fit_window_open)) best_fit_window_ui(w.curves, ds, copy);
    // Outside the if because ImGui needs a window ended even when Begin returns false, as for a
    // collapsed one.
    ui::end_dialog(w.fit_window_open);
    if (copy) ImGui::SetClipboardText(copy->c_str());
}

void set_best_fit(PlotCurve& c, std::optional<std::uint64_t> degree) {
    c.best_fit = degree;
    // Dropped at once, so the window cannot show the old equation under the new setting before the
    // next refresh.
    c.best_fit_result.reset();
}

bool best_fit_editor(PlotCurve& c) {
    ImGui::PushID("best_fit");
    // While off, the field keeps what the user dragged it to, so that
    // ticking the box takes that degree.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The key is hashed from the current ID stack, so callers showing several curves in one window
    // need an ID pushed for each to keep their remembered degrees apart.
    const ImGuiID off_key = ImGui::GetID("off_degree");
    bool on = c.best_fit.has_value();
    // The cap keeps a huge saved 64-bit value within int. A saved 9 still shows as 9 until the
    // field is dragged, which brings it into 1 to 6.
    int degree = on ? int(std::min<std::uint64_t>(*c.best_fit, 1000)) : storage->GetInt(off_key, 2);
    bool changed = false;
    if (ImGui::Checkbox("Best Fit", &on)) {
        set_best_fit(c, on ? std::optional<std::uint64_t>(std::uint64_t(std::clamp(degree, 1, 6))) : std::nullopt);
        changed = true;
    }
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ImGui::GetFontSize() * 4.0f);
    // AlwaysClamp applies the limits to typed numbers as well as to dragging, so the conversion to
    // unsigned below never sees a negative degree.
    if (ImGui::DragInt("##degree", &degree, 0.05f, 1, 6, "\u00b0 %d", ImGuiSliderFlags_AlwaysClamp)) {
        if (c.best_fit) {
            set_best_fit(c, std::uint64_t(degree));
            changed = true;
        } else {
            // Nothing is fitted while the box is off, so this does not count as a change for the
            // caller.
            storage->SetInt(off_key, degree);
        }
    }
    ImGui::PopID();
    return changed;
}

} // namespace vorn
