// One lap card of the lap panel: the rounded frame, the lap's name and
// badges, its time, the delta or note with the top speed, and the sector
// table whose cells zoom the time graphs. Every row is placed at a position
// computed from the fonts (lap_card_size), so the panel knows a card's size
// without drawing it.
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/lap_cards.h"
#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/icons.h"
#include "framework/labels.h"
#include "framework/widgets.h"

namespace vorn {

namespace {

// Points.
constexpr float kMarginLeft = 12, kMarginRight = 10, kMarginY = 7;
constexpr float kItemGap = 2;       // between the rows of the body
constexpr float kTitleRow = 28;     // the first line is at least this high
constexpr float kColumnGap = 12;    // between sector columns
constexpr float kLineGap = 8;       // between a line's left and right ends
constexpr float kRuleAbove = 3, kRuleBelow = 2;
constexpr float kRuleHeight = 13;   // horizontal_separator: 6 + 1 + 6
constexpr float kStarSize = 13;

const ui::FontId kTitleFont = ui::medium_font(11);
const ui::FontId kTimeFont = ui::mono_font(18);
const ui::FontId kNoteFont{11.5f, ui::FontFamily::Proportional};
const ui::FontId kDeltaFont = ui::mono_font(12.5f);
const ui::FontId kCaptionFont{10.5f, ui::FontFamily::Proportional};
const ui::FontId kBestSectorFont = ui::mono_font(12.5f);
const ui::FontId kSectorFont{12.5f, ui::FontFamily::Monospace};
const ui::FontId kChipFont = ui::mono_font(10.5f);

float text_width(ui::FontId id, std::string_view text) {
    return ui::font(id)->CalcTextSizeA(ui::font_px(id), std::numeric_limits<float>::max(), 0.0f, text.data(),
                                       text.data() + text.size()).x;
}

std::string title_text(const LapCard& card) {
    return fmt::format(fmt::runtime(tr("TOUR {}", "LAP {}")), card.label);
}

const char* reference_badge() { return tr("RÉF", "REF"); }

ui::Rgba pace_colour(const ui::Palette& p, Pace pace) {
    return pace == Pace::Faster ? p.ok : pace == Pace::Slower ? p.alert : p.text;
}

float line_two_height() { return std::max(ui::font_px(kNoteFont), ui::font_px(kDeltaFont)); }

// The sector table's two rows: captions, then times.
float sector_table_height() { return ui::font_px(kCaptionFont) + ui::font_px(kSectorFont); }

// The width of each sector column: the wider of its caption and its time.
std::vector<float> sector_column_widths(const LapCard& card) {
    std::vector<float> w;
    w.reserve(card.sectors.size());
    for (const SectorCell& c : card.sectors)
        w.push_back(std::max(text_width(kCaptionFont, fmt::format("S{}", c.number)), text_width(kDeltaFont, c.text)));
    return w;
}

// Narrows the window's content region to the card for the widgets that span
// the width available (the separator), and puts it back.
class ContentRight {
public:
    explicit ContentRight(float right) : window_(ImGui::GetCurrentWindow()), saved_(window_->ContentRegionRect.Max.x) {
        window_->ContentRegionRect.Max.x = right;
    }
    ~ContentRight() { window_->ContentRegionRect.Max.x = saved_; }
    ContentRight(const ContentRight&) = delete;
    ContentRight& operator=(const ContentRight&) = delete;

private:
    ImGuiWindow* window_;
    float saved_;
};

void text_at(ImVec2 pos, ui::FontId id, ui::Rgba colour, std::string_view text) {
    ImGui::GetWindowDrawList()->AddText(ui::font(id), ui::font_px(id), pos, ui::to_imgui(colour), text.data(),
                                        text.data() + text.size());
}

// The first line: "TOUR n" or the OUT/IN chip at the left; at the right end,
// right to left, the reference badge and the best-lap star.
void lap_card_title_row(const LapCard& card, const ui::Palette& p, ImVec2 at, float width) {
    const float h = ui::pt(kTitleRow);
    if (card.numbered) {
        const float th = ui::font_px(kTitleFont);
        text_at(ImVec2(at.x, at.y + (h - th) / 2), kTitleFont, p.text_secondary, title_text(card));
    } else {
        const float ch = ui::font_px(kChipFont) + ui::pt(2);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (h - ch) / 2));
        ui::outlined_chip(card.label);
    }
    float right = at.x + width;
    if (card.delta.kind == LapDelta::Reference) {
        const ImVec2 size = ui::tone_button_size(std::nullopt, reference_badge());
        right -= size.x;
        ImGui::SetCursorScreenPos(ImVec2(right, at.y + (h - size.y) / 2));
        ui::tone_button(ui::Tone::Accent, std::nullopt, reference_badge());
        right -= ImGui::GetStyle().ItemSpacing.x;
    }
    if (card.best) {
        const float s = ui::pt(kStarSize);
        ui::draw_icon(ImGui::GetWindowDrawList(), ImVec2(right - s, at.y + (h - s) / 2),
                      ui::icon("star", p.accent, kStarSize));
    }
}

// The second line: the delta or the note; the top speed at the right end.
void lap_card_delta_row(const LapCard& card, const ui::Palette& p, ImVec2 at, float width) {
    const float h = line_two_height();
    if (card.delta.kind == LapDelta::Text) {
        text_at(ImVec2(at.x, at.y + h - ui::font_px(kDeltaFont)), kDeltaFont, pace_colour(p, card.pace),
                card.delta.text);
    } else {
        text_at(ImVec2(at.x, at.y + h - ui::font_px(kNoteFont)), kNoteFont, p.text_weak, lap_note_text(card));
    }
    if (card.speed_text)
        text_at(ImVec2(at.x + width - text_width(kNoteFont, *card.speed_text), at.y + h - ui::font_px(kNoteFont)),
                kNoteFont, p.text_weak, *card.speed_text);
}

struct SectorClick {
    std::optional<std::pair<double, double>> range;
    bool right = false;
};

// "S1 S2 …" over the sector times; a time is a clickable label that reports
// its sector's range.
SectorClick sector_table(std::size_t index, const LapCard& card, const ui::Palette& p, ImVec2 at) {
    SectorClick out;
    const std::vector<float> widths = sector_column_widths(card);
    ImGui::PushID("secteurs_tour");
    ImGui::PushID(static_cast<int>(index));
    const float caption_h = ui::font_px(kCaptionFont), time_h = ui::font_px(kSectorFont);
    float x = at.x;
    for (std::size_t i = 0; i < card.sectors.size(); ++i) {
        const SectorCell& c = card.sectors[i];
        text_at(ImVec2(x, at.y), kCaptionFont, p.text_weak, fmt::format("S{}", c.number));
        const ui::FontId f = c.best ? kBestSectorFont : kSectorFont;
        const ImVec2 pos(x, at.y + caption_h);
        const ImRect bb(pos, ImVec2(pos.x + text_width(f, c.text), pos.y + time_h));
        const ImGuiID id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(pos);
        ImGui::ItemSize(bb.GetSize());
        if (ImGui::ItemAdd(bb, id)) {
            bool hovered = false, held = false;
            if (ImGui::ButtonBehavior(bb, id, &hovered, &held)) out.range = std::make_pair(c.start, c.end);
            if (hovered) {
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
                if (ImGui::IsMouseClicked(ImGuiMouseButton_Right)) out.right = true;
                ImGui::SetTooltip("%s", c.best ? tr("Meilleur secteur de la séance · cliquer pour y zoomer",
                                                    "Best sector of the session · click to zoom to it")
                                               : tr("Cliquer pour zoomer sur ce secteur", "Click to zoom to this sector"));
            }
            text_at(pos, f, c.best ? p.accent : pace_colour(p, c.pace), c.text);
        }
        x += widths[i] + ui::pt(kColumnGap);
    }
    ImGui::PopID();
    ImGui::PopID();
    return out;
}

// The rows of the card inside its margins, top to bottom.
SectorClick lap_card_body(std::size_t index, const LapCard& card, const ui::Palette& p, ImVec2 at, float width,
                          bool sector_row) {
    float y = at.y;
    lap_card_title_row(card, p, ImVec2(at.x, y), width);
    y += ui::pt(kTitleRow) + ui::pt(kItemGap);
    text_at(ImVec2(at.x, y), kTimeFont, card.best ? p.accent : card.timed ? p.text : p.text_secondary,
            card.time_text);
    y += ui::font_px(kTimeFont) + ui::pt(kItemGap);
    lap_card_delta_row(card, p, ImVec2(at.x, y), width);
    y += line_two_height();
    if (card.sectors.empty() && !sector_row) return {};
    y += ui::pt(kItemGap + kRuleAbove);
    {
        const ContentRight narrow(at.x + width);
        ImGui::SetCursorScreenPos(ImVec2(at.x, y));
        ui::horizontal_separator();
    }
    y += ui::pt(kRuleHeight + kRuleBelow);
    // A card without a table keeps the table's room, so the cards line up.
    if (card.sectors.empty()) return {};
    return sector_table(index, card, p, ImVec2(at.x, y));
}

} // namespace

LapCardSize lap_card_size(const LapCard& card, bool sector_row) {
    const std::vector<float> columns = sector_column_widths(card);
    float w = lap_card_width(columns, ui::zoom());
    const float star = card.best ? ui::pt(kStarSize) + ImGui::GetStyle().ItemSpacing.x : 0.0f;
    const float badge = card.delta.kind == LapDelta::Reference ? ui::tone_button_size(std::nullopt, reference_badge()).x : 0.0f;
    const float title = card.numbered ? text_width(kTitleFont, title_text(card))
                                      : text_width(kChipFont, card.label) + ui::pt(12);
    w = std::max(w, title + ui::pt(kLineGap) + star + badge);
    w = std::max(w, text_width(kTimeFont, card.time_text));
    const float note = card.delta.kind == LapDelta::Text ? text_width(kDeltaFont, card.delta.text)
                                                         : text_width(kNoteFont, lap_note_text(card));
    const float speed = card.speed_text ? ui::pt(kLineGap) + text_width(kNoteFont, *card.speed_text) : 0.0f;
    w = std::ceil(std::max(w, note + speed));

    float h = ui::pt(kTitleRow) + ui::pt(kItemGap) + ui::font_px(kTimeFont) + ui::pt(kItemGap) + line_two_height();
    if (!card.sectors.empty() || sector_row)
        h += ui::pt(kItemGap + kRuleAbove + kRuleHeight + kRuleBelow) + sector_table_height();
    return {w, w + ui::pt(kMarginLeft + kMarginRight), std::ceil(h + ui::pt(2 * kMarginY))};
}

bool lap_card_fonts_baked() {
    for (ui::FontId f : {kTitleFont, kTimeFont, kNoteFont, kDeltaFont, kCaptionFont, kChipFont})
        if (!ui::font_is_baked(f)) return false;
    return true;
}

LapCardResponse lap_card(std::size_t index, const LapCard& card, bool current, std::optional<ui::Rgba> highlight,
                         bool sector_row) {
    const ui::Palette& p = ui::palette();
    const LapCardSize size = lap_card_size(card, sector_row);
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    const ImVec2 hi(lo.x + size.width, lo.y + size.height);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The contents go over the frame, which is painted once the pointer's
    // place is known.
    ImDrawListSplitter layers;
    layers.Split(dl, 2);
    layers.SetCurrentChannel(dl, 1);
    const SectorClick sector = lap_card_body(index, card, p, ImVec2(lo.x + ui::pt(kMarginLeft), lo.y + ui::pt(kMarginY)),
                                             size.content_width, sector_row);

    // The card's own item comes after its sector cells, which take the pointer first.
    ImGui::SetCursorScreenPos(lo);
    ImGui::PushID("carte_tour");
    const ImGuiID id = ImGui::GetCurrentWindow()->GetID(static_cast<int>(index));
    ImGui::PopID();
    const ImRect bb(lo, hi);
    ImGui::ItemSize(bb.GetSize());
    LapCardResponse r;
    r.sector = sector.range;
    r.right_clicked = sector.right;
    if (ImGui::ItemAdd(bb, id)) {
        bool hovered = false, held = false;
        r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
        r.shift = r.clicked && ImGui::GetIO().KeyShift;
        if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) r.right_clicked = true;
    }
    r.hovered = ImGui::IsMouseHoveringRect(lo, hi) && ImGui::IsWindowHovered();

    layers.SetCurrentChannel(dl, 0);
    const float round = ui::pt(6);
    if (current) {
        dl->AddRectFilled(lo, hi, ui::to_imgui(p.accent_bg), round);
        dl->AddRect(lo, hi, ui::to_imgui(p.accent), round, 0, ui::pt(1.5f));
    } else {
        dl->AddRectFilled(lo, hi, ui::to_imgui(card.timed ? p.window_fill : p.field_fill), round);
        dl->AddRect(lo, hi, ui::to_imgui(r.hovered ? p.border_hover : p.border), round, 0, ui::pt(1));
    }
    layers.Merge(dl);
    if (highlight)
        dl->AddRectFilled(ImVec2(lo.x + ui::pt(1), lo.y + ui::pt(7)), ImVec2(lo.x + ui::pt(4.5f), hi.y - ui::pt(7)),
                          ui::to_imgui(*highlight), ui::pt(2));
    return r;
}

} // namespace vorn
