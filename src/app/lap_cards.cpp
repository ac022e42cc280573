#include "app/lap_cards.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cmath>
#include <limits>

#include "base/i18n.h"
#include "core/text_format.h"
#include "framework/fonts.h"

namespace vorn {

namespace {

constexpr double kTie = 1e-6;

bool timed(const Lap& lap, std::size_t count) { return lap.number > 1 && lap.number < count; }

Pace pace_of(double v) { return v < -kTie ? Pace::Faster : v > kTie ? Pace::Slower : Pace::Equal; }

// First timed lap, replaced only by a strictly faster one.
std::optional<std::size_t> fastest_timed(const std::vector<Lap>& laps) {
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (!timed(laps[i], laps.size())) continue;
        if (!best || laps[i].end - laps[i].start < laps[*best].end - laps[*best].start) best = i;
    }
    return best;
}

} // namespace

std::vector<double> cumulative_times(const std::vector<double>& durations) {
    std::vector<double> out;
    out.reserve(durations.size());
    double sum = 0.0;
    for (double d : durations) out.push_back(sum += d);
    return out;
}

bool is_numbered_lap(const Lap& lap, std::size_t lap_count) { return lap.is_lap_zero || timed(lap, lap_count); }

LapCard lap_times_summary(std::size_t index, const std::vector<Lap>& laps,
                          const std::vector<std::vector<double>>& sectors, const std::vector<double>& speeds,
                          std::size_t reference, const std::vector<double>& best_sectors, bool cumulative,
                          std::uint8_t language) {
    const std::size_t n = laps.size();
    const Lap& a = laps[index];
    const bool has_ref = reference < n;
    LapCard card;
    card.timed = timed(a, n);
    card.numbered = a.is_lap_zero || card.timed;

    if (index == reference) card.delta.kind = LapDelta::Reference;
    else if (a.is_lap_zero) card.delta.kind = LapDelta::StandingStart;
    else if (!card.timed && a.number <= 1) card.delta.kind = LapDelta::Out;
    else if (!card.timed) card.delta.kind = LapDelta::In;
    else {
        card.delta.kind = LapDelta::Text;
        if (has_ref) {
            const Lap& r = laps[reference];
            const double v = (a.end - a.start) - (r.end - r.start);
            card.pace = pace_of(v);
            card.delta.text = (v >= 0 ? "+" : "\u2212") + format_signed_number(2, language, std::abs(v));
        }
    }

    if (index < sectors.size() && sectors[index].size() > 1) {
        const std::vector<double>& d = sectors[index];
        const std::vector<double> shown = cumulative ? cumulative_times(d) : d;
        const std::vector<double>* rs = has_ref && reference < sectors.size() ? &sectors[reference] : nullptr;
        const bool compare = card.timed && has_ref && timed(laps[reference], n) && rs && rs->size() == d.size();
        const bool with_best = card.timed && best_sectors.size() == d.size();
        double t = a.start;
        for (std::size_t i = 0; i < d.size(); ++i) {
            SectorCell cell;
            cell.text = format_signed_number(2, language, shown[i]);
            cell.number = i + 1;
            cell.start = t;
            cell.end = t + d[i];
            t = cell.end;
            if (compare && index != reference) cell.pace = pace_of(d[i] - (*rs)[i]);
            cell.best = with_best && std::abs(d[i] - best_sectors[i]) < kTie;
            card.sectors.push_back(std::move(cell));
        }
    }

    card.label = lap_label(a, n);
    card.time_text = lap_time_text(language, a.end - a.start);
    card.best = card.timed && fastest_timed(laps) == index;
    if (index < speeds.size() && std::isfinite(speeds[index]))
        card.speed_text = localize_number_text(fmt::format("{:.0f} km/h", speeds[index]));
    return card;
}

std::optional<std::size_t> lap_bar_reference(const std::vector<Lap>& laps, std::optional<std::size_t> chosen) {
    if (chosen) return chosen;
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < laps.size(); ++i) {
        if (!is_numbered_lap(laps[i], laps.size())) continue;
        if (!best || laps[i].end - laps[i].start < laps[*best].end - laps[*best].start) best = i;
    }
    return best;
}

std::vector<double> best_over_full_laps(const std::vector<Lap>& laps, const std::vector<std::vector<double>>& sectors) {
    std::size_t full = 0;
    for (const auto& s : sectors) full = std::max(full, s.size());
    std::vector<double> best(full, std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < laps.size() && i < sectors.size(); ++i) {
        if (!is_numbered_lap(laps[i], laps.size()) || sectors[i].size() != full) continue;
        for (std::size_t k = 0; k < full; ++k) {
            const double v = sectors[i][k];
            if (std::isfinite(v) && v > 0 && v < best[k]) best[k] = v;
        }
    }
    return best;
}

float lap_card_width(std::span<const float> cell_widths, float scale) {
    float sum = 0.0f;
    for (float w : cell_widths) sum += w;
    if (!cell_widths.empty()) sum += 12.0f * scale * static_cast<float>(cell_widths.size() - 1);
    return std::ceil(std::max(sum, 150.0f * scale));
}

namespace {

struct Face {
    ImFont* font;
    float px;
};

Face face(ui::FontId id) {
    ImFont* f = ui::font(id);
    return {f ? f : ImGui::GetFont(), ui::font_px(id)};
}

float text_width(const Face& f, const std::string& text) {
    return f.font->CalcTextSizeA(f.px, std::numeric_limits<float>::max(), 0.0f, text.c_str()).x;
}

// Until the card body has its own module, the delta words come from the help text.
const char* delta_word(LapDelta::Kind kind) {
    switch (kind) {
    case LapDelta::Reference: return tr("référence", "reference");
    case LapDelta::StandingStart: return tr("départ arrêté", "standing start");
    case LapDelta::Out: return tr("sortie", "out");
    case LapDelta::In: return tr("rentrée", "in");
    case LapDelta::Text: break;
    }
    return "";
}

} // namespace

LapCardResponse lap_card(std::size_t index, const LapCard& card, bool current, std::optional<ui::Rgba> highlight) {
    const ui::Palette& p = ui::palette();
    const Face caption = face({10.5f, ui::FontFamily::Proportional});
    const Face mono = face(ui::mono_font(12.5f));
    const Face title = face(ui::semibold_font(13.0f));

    std::vector<float> cells;
    std::vector<std::string> captions;
    for (const SectorCell& c : card.sectors) {
        captions.push_back(fmt::format("S{}", c.number));
        cells.push_back(std::max(text_width(caption, captions.back()), text_width(mono, c.text)));
    }
    const float scale = ui::zoom();
    const float width = lap_card_width(cells, scale);
    const float pad = 6.0f * scale;
    float height = pad * 2 + title.px + 2 * scale + mono.px;
    if (!cells.empty()) height += 4 * scale + caption.px + mono.px;

    ImGui::PushID("carte_tour");
    ImGui::PushID(static_cast<int>(index));
    ImGui::InvisibleButton("##carte", ImVec2(width, height));
    LapCardResponse r;
    r.hovered = ImGui::IsItemHovered();
    r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    r.double_clicked = r.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    r.right_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    ImGui::PopID();
    ImGui::PopID();

    const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float round = 4.0f * scale;
    dl->AddRectFilled(lo, hi, ui::to_imgui(current ? p.accent_bg : r.hovered ? p.hover_fill : p.field_fill), round);
    dl->AddRect(lo, hi, ui::to_imgui(current ? p.accent : p.border), round);

    const auto pace_colour = [&](Pace pace, bool best) {
        if (best) return ui::to_imgui(p.accent);
        return ui::to_imgui(pace == Pace::Faster ? p.success : pace == Pace::Slower ? p.danger : p.text);
    };
    float y = lo.y + pad;
    const float x = lo.x + pad + 2 * scale;
    dl->AddText(title.font, title.px, ImVec2(x, y), ui::to_imgui(p.text), card.label.c_str());
    const std::string time = card.best ? card.time_text + " \u2605" : card.time_text;
    dl->AddText(mono.font, mono.px, ImVec2(hi.x - pad - text_width(mono, time), y),
                ui::to_imgui(card.best ? p.accent : p.text), time.c_str());
    y += title.px + 2 * scale;
    const std::string delta = card.delta.kind == LapDelta::Text ? card.delta.text : delta_word(card.delta.kind);
    dl->AddText(mono.font, mono.px, ImVec2(x, y), card.delta.kind == LapDelta::Text ? pace_colour(card.pace, false)
                                                                                      : ui::to_imgui(p.text_weak),
                delta.c_str());
    if (card.speed_text)
        dl->AddText(mono.font, mono.px, ImVec2(hi.x - pad - text_width(mono, *card.speed_text), y),
                    ui::to_imgui(p.text_secondary), card.speed_text->c_str());
    y += mono.px + 4 * scale;
    float cx = x;
    for (std::size_t i = 0; i < card.sectors.size(); ++i) {
        dl->AddText(caption.font, caption.px, ImVec2(cx, y), ui::to_imgui(p.text_weak), captions[i].c_str());
        dl->AddText(mono.font, mono.px, ImVec2(cx, y + caption.px),
                    pace_colour(card.sectors[i].pace, card.sectors[i].best), card.sectors[i].text.c_str());
        cx += cells[i] + 12.0f * scale;
    }

    if (highlight)
        dl->AddRectFilled(ImVec2(lo.x + 1, lo.y + 7), ImVec2(lo.x + 4.5f, hi.y - 7), ui::to_imgui(*highlight), 2.0f);
    return r;
}

} // namespace vorn
