/*
 * Lays out the lap panel with Dear ImGui and reports clicks on its cards as requests.
 * prepare_lap_panel must run first: its values fix the reference, the best sectors and the card
 * order that the rest relies on. show_lap_panel then draws the header, lets refresh_cards rebuild
 * the cached cards and sizes if an input changed, and draws the cards in view. Cards are stored by
 * panel position, while requests, sectors and speeds go by lap index; card_order translates from
 * the first to the second.
 */
#include "app/lap_panel.h"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

#include "base/i18n.h"
#include "core/text_format.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/icons.h"
#include "framework/labels.h"

namespace vorn {

// Starts from 0, 1, 2… and sorts the indices, leaving the laps untouched. Durations 92, 90, 90
// give 1, 2, 0 for fastest first and 0, 1, 2 for slowest first. A `lap_order` other than 1 or 2
// keeps the recording's order.
std::vector<std::size_t> lap_card_order(const std::vector<Lap>& laps, std::uint8_t lap_order) {
    std::vector<std::size_t> order(laps.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto duration = [&](std::size_t i) { return laps[i].end - laps[i].start; };
    if (lap_order == 1)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return duration(a) < duration(b); });
    else if (lap_order == 2)
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return duration(a) > duration(b); });
    return order;
}

LapPanelValues prepare_lap_panel(const std::vector<Lap>& laps, const std::vector<std::vector<double>>& sectors,
                                 std::optional<std::size_t> reference_lap, std::uint8_t lap_order) {
    LapPanelValues v;
    // laps.size() is out of range on purpose: lap_times_summary tests `reference < n` and then
    // compares to nothing.
    v.reference_index = lap_bar_reference(laps, reference_lap).value_or(laps.size());
    v.best_sectors = best_over_full_laps(laps, sectors);
    // Left unset without best sectors, which makes the header omit the theoretical time. A
    // position with no finite time is +∞ in best_sectors and makes the sum infinite too.
    if (!v.best_sectors.empty())
        v.theoretical_best = std::accumulate(v.best_sectors.begin(), v.best_sectors.end(), 0.0);
    // `sectors` may be longer or shorter than `laps`; rows beyond the last lap have no card and
    // must not reserve room for a table. The threshold of two matches the one lap_times_summary
    // uses to fill its cells.
    const std::size_t n = std::min(laps.size(), sectors.size());
    v.any_lap_has_sectors = std::any_of(sectors.begin(), sectors.begin() + static_cast<std::ptrdiff_t>(n),
                                        [](const std::vector<double>& s) { return s.size() >= 2; });
    v.card_order = lap_card_order(laps, lap_order);
    return v;
}

// cards[k] describes lap card_order[k], not lap k, so the result has to be read together with the
// same `values`.
std::vector<LapCard> lap_panel_cards(const LapPanelValues& values, const std::vector<Lap>& laps,
                                     const std::vector<std::vector<double>>& sectors,
                                     const std::vector<double>& speeds, std::uint8_t sectors_mode,
                                     std::uint8_t language) {
    std::vector<LapCard> cards;
    cards.reserve(values.card_order.size());
    for (std::size_t i : values.card_order)
        cards.push_back(lap_times_summary(i, laps, sectors, speeds, values.reference_index, values.best_sectors,
                                          sectors_mode == 1, language));
    return cards;
}

std::optional<ui::Rgba> lap_marker_colour(std::size_t index, const Lap& lap, double cursor_time, bool compare_mode,
                                          std::span<const CompareEntry> entries, const ui::Palette& palette) {
    if (compare_mode) {
        // The source is checked as well as the index, since an entry from another source can carry
        // the same lap number. The first match wins; a lap without an entry gets no bar, even with
        // the cursor inside it.
        for (const CompareEntry& e : entries)
            if (e.source == EntrySource::Recording && e.lap == index) return e.colour;
        return std::nullopt;
    }
    // Both ends count as inside. With laps 0–90 s and 90–180 s, a cursor at exactly 90 s marks
    // both.
    if (lap.start <= cursor_time && cursor_time <= lap.end) return palette.highlight;
    return std::nullopt;
}

bool segmented_choice_2(std::uint8_t& value, const std::array<ui::Segment, 2>& options) {
    return ui::segmented_control(value, std::span<const ui::Segment>(options));
}

bool segmented_choice_3(std::uint8_t& value, const std::array<ui::Segment, 3>& options) {
    return ui::segmented_control(value, std::span<const ui::Segment>(options));
}

namespace {

const ui::FontId kLabelFont{11.5f, ui::FontFamily::Proportional};
constexpr float kHelpIcon = 14;

// Starts the next item of the header on the same line, centred on the row.
void next_in_row(bool first, float top, float row_height, float item_height) {
    if (!first) ImGui::SameLine();
    // The height comes from the caller's `top`, not from the cursor, so items of different heights
    // share one centre line. With top 100, a row of 28 and an item of 18, the item starts at 105.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + (row_height - item_height) / 2));
}

void lap_help_icon(const ui::Palette& p, float top, float row_height) {
    const float size = ui::pt(kHelpIcon);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::SameLine();
    // Aligned to the right edge of the content, unless the items before it already reach further;
    // then it follows them instead of covering them.
    const float x = std::max(ImGui::GetCursorScreenPos().x, right - size);
    ImGui::SetCursorScreenPos(ImVec2(x, top + (row_height - size) / 2));
    if (ui::add_icon(ui::icon("info", p.text_weak, kHelpIcon)))
        ImGui::SetTooltip("%s", tr("Clic : curseur au début du tour · Maj+clic : superposer le tour (comparaison) · "
                                   "clic droit ou R : en faire la référence · clic sur un secteur : y zoomer · "
                                   "↑↓ : tour précédent / suivant\n\n"
                                   "Écarts et secteurs se lisent par rapport à la référence : vert plus rapide, "
                                   "rouge plus lent. En bleu, le meilleur secteur de la séance et le meilleur tour "
                                   "(★). Un tour incomplet — sortie, rentrée, départ arrêté — n'est comparé à rien.",
                                   "Click: cursor at the lap start · Shift+click: overlay the lap (comparison) · "
                                   "right-click or R: make it the reference · click a sector: zoom to it · "
                                   "↑↓: previous / next lap\n\n"
                                   "Deltas and sectors read against the reference: green faster, red slower. In "
                                   "blue, the session's best sector and the best lap (★). A partial lap — out, in, "
                                   "standing start — is compared to nothing."));
}

} // namespace

void lap_panel_header(const ui::Palette& p, std::optional<double> theoretical_best, std::uint8_t language,
                      LapPanelSettings& settings) {
    // As high as the framed choices: their buttons and a 2 px margin round them.
    const float buttons = std::max(ui::pt(24), ui::font_px(ui::mono_font(12.5f)) + 2 * ImGui::GetStyle().FramePadding.y);
    const float row = buttons + 4;
    const float left = ImGui::GetCursorScreenPos().x;
    // Not constant: group_starts_row moves it down when a group wraps, and the items placed
    // afterwards must use the new value.
    float top = ImGui::GetCursorScreenPos().y;
    // A group of choices that would run past the bar's right edge (a large
    // zoom, a narrow window) starts a row of its own, whole, instead of being
    // cut; the help icon keeps its room at the right.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x - ui::pt(kHelpIcon) -
                        ImGui::GetStyle().ItemSpacing.x;
    // Decides before the group is drawn, so the whole width has to be predicted here. A change to
    // what group_head draws or to its spacing must be repeated in this sum.
    const auto group_starts_row = [&](std::string_view label, std::span<const ui::Segment> options) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // CalcTextSize measures with the current font, so the label's own font has to be pushed
        // first and popped again.
        ImGui::PushFont(ui::font(kLabelFont));
        const float label_w = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
        ImGui::PopFont();
        const float separator_w = ui::pt(9) + 2 * spacing;
        const float group_w = separator_w + spacing + label_w + spacing + ui::segmented_control_width(options);
        // This is the right edge of the last item submitted, so the call must come before anything
        // of the new group is drawn.
        const float x = ImGui::GetItemRectMax().x;
        // With right at 600 and x at 400, a group of 180 stays and one of 220 wraps. The second
        // test stops a group from wrapping when nothing stands before it on the row, which would
        // only leave an empty row.
        if (x + group_w <= right || x <= left + 1.0f) return false;
        top += row;
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        return true;
    };

    const ui::FontId title = ui::semibold_font(13);
    next_in_row(true, top, row, ui::font_px(title));
    ui::text_label(tr("Tours", "Laps"), title, p.text);
    if (theoretical_best) {
        // The format string is chosen by language at run time, so fmt needs fmt::runtime in place
        // of its compile-time check.
        const std::string text =
            fmt::format(fmt::runtime(tr("théorique {}", "theoretical {}")), lap_time_text(language, *theoretical_best));
        next_in_row(false, top, row, ui::tone_button_size("star", text).y);
        // Used as a label with a tooltip: the hover state is read here, not a click.
        if (ui::tone_button(ui::Tone::Accent, "star", text).hovered)
            ImGui::SetTooltip("%s", tr("Meilleur tour théorique : la somme des meilleurs secteurs, pris parmi les "
                                       "tours complets",
                                       "Best theoretical lap: the sum of the best sectors, taken from complete laps"));
    }
    // A separator, the group's label and its choices; or the label first on a
    // row of its own.
    const auto group_head = [&](const char* label, std::span<const ui::Segment> options) {
        // Must run before the separator is placed, as it may move both `top` and the cursor to a
        // new row.
        const bool own_row = group_starts_row(label, options);
        if (!own_row) {
            next_in_row(false, top, row, ui::pt(18));
            ui::vertical_separator();
        }
        // On a row of its own the label counts as first, because SameLine would pull the cursor
        // back to the row above.
        next_in_row(own_row, top, row, ui::font_px(kLabelFont));
        ui::text_label(label, kLabelFont, p.text_weak);
        // Passing the row height as the item height gives no offset, so the control starts at the
        // top of the row.
        next_in_row(false, top, row, row);
    };
    // The segment numbers are the stored values of sectors_mode; lap_panel_cards compares with 1
    // for running totals.
    const std::array<ui::Segment, 2> sectors{ui::Segment{0, tr("secteur à secteur", "split to split")},
                                             ui::Segment{1, tr("départ à secteur", "start to split")}};
    group_head(tr("Secteurs", "Splits"), sectors);
    segmented_choice_2(settings.sectors_mode, sectors);
    // These numbers are the ones lap_card_order tests, so both places must change together.
    const std::array<ui::Segment, 3> order{ui::Segment{0, tr("n° de tour", "lap order")},
                                           ui::Segment{1, tr("plus rapide", "fastest first")},
                                           ui::Segment{2, tr("plus lent", "slowest first")}};
    group_head(tr("Ordre", "Order"), order);
    segmented_choice_3(settings.lap_order, order);
    // `top` is now that of the last row, so the icon sits beside the last group even after a wrap.
    lap_help_icon(p, top, row);
    // Leaves the cursor under the last row used; show_lap_panel places the cards from there, and
    // wrapped rows push them down.
    ImGui::SetCursorScreenPos(ImVec2(left, top + row));
}

namespace {

// Equal bit for bit: a NaN top speed or sector time matches itself.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // With ==, a single NaN would make the cache miss in every frame. The empty case is split off
    // because data() may then be null, which memcmp does not allow. 0.0 and -0.0 count as
    // different, which costs no more than a rebuild.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// Builds the cards and their sizes again unless the cache holds those of
// the same inputs.
void refresh_cards(LapPanelCache& c, const LapPanelInputs& in, const LapPanelValues& values, std::uint8_t mode) {
    const float zoom = ui::zoom();
    // Cheap scalar tests come first, so a changed setting avoids the vector comparisons. The
    // cursor time, current lap and comparison entries are absent because they reach lap_card at
    // drawing time and are not stored in the cards. A new input to lap_panel_cards or
    // lap_card_size has to be added both here and to the copies below, or stale cards would stay
    // on screen.
    if (c.valid && c.sectors_mode == mode && c.language == in.language && c.zoom == zoom &&
        c.sector_row == values.any_lap_has_sectors && c.reference_index == values.reference_index &&
        c.card_order == values.card_order && c.laps == *in.laps && same_bits(c.best_sectors, values.best_sectors) &&
        same_bits(c.speeds, *in.speeds) && same_bits(c.sectors, *in.sectors))
        return;
    // Full copies rather than pointers, so that a list edited in place is still noticed.
    c.laps = *in.laps;
    c.sectors = *in.sectors;
    c.speeds = *in.speeds;
    c.best_sectors = values.best_sectors;
    c.card_order = values.card_order;
    c.reference_index = values.reference_index;
    c.sectors_mode = mode;
    c.language = in.language;
    c.sector_row = values.any_lap_has_sectors;
    c.zoom = zoom;
    c.cards = lap_panel_cards(values, *in.laps, *in.sectors, *in.speeds, mode, in.language);
    // `sizes` runs parallel to `cards`; show_lap_panel indexes both with the same k.
    c.sizes.clear();
    for (const LapCard& card : c.cards) c.sizes.push_back(lap_card_size(card, values.any_lap_has_sectors));
    // Sizes measured with a stand-in for a font size not baked yet are
    // measured again next frame.
    c.valid = lap_card_fonts_baked();
}

} // namespace

void show_lap_panel(const LapPanelInputs& in, const LapPanelValues& values, LapPanelSettings& settings,
                    LapPanelRequests& requests, LapPanelCache& cache) {
    const ui::Palette& p = ui::palette();
    // The cards follow the settings the frame started with.
    const LapPanelSettings shown = settings;
    // May change `settings`, but `values` was prepared with the old order. Drawing goes on with
    // `shown`, and a new choice takes effect once the values are prepared again.
    lap_panel_header(p, values.theoretical_best, in.language, settings);
    const ImVec2 below = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(below.x, below.y + ui::pt(5)));

    refresh_cards(cache, in, values, shown.sectors_mode);
    const std::vector<LapCard>& cards = cache.cards;
    const std::vector<LapCardSize>& sizes = cache.sizes;
    // Without laps the header stands alone; the return comes before BeginChild, so no EndChild is
    // owed.
    if (cards.empty()) return;
    const float gap = ui::pt(8);
    std::vector<float> left(cards.size());
    float total = 0;
    // Positions are worked out for the whole row before drawing, so skipped cards still take their
    // place. Widths 150, 160 and 150 with a gap of 8 give left edges 0, 158 and 326 and a total of
    // 476, with no gap after the last card.
    for (std::size_t k = 0; k < cards.size(); ++k) {
        left[k] = total;
        total += sizes[k].width + (k + 1 < cards.size() ? gap : 0.0f);
    }
    const float height = sizes.front().height;
    // Kept at 1 or more because BeginChild reads a zero or negative size as relative to the space
    // left.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    // The child grows by the scrollbar's height when the cards overflow, so the bar does not cut
    // into them.
    const float bar = total > width ? ImGui::GetStyle().ScrollbarSize : 0.0f;

    // BeginChild takes its padding from the style at the time of the call. Popping straight after
    // keeps the zero padding from reaching windows opened inside, such as tooltips.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    const bool open = ImGui::BeginChild("lap_cards", ImVec2(width, height + bar), false,
                                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::PopStyleVar();
    if (open) {
        ImGui::SetCursorPos(ImVec2(0, 0));
        // Reserves the full width of the row; without it the scroll range would depend on which
        // cards happen to be drawn.
        ImGui::Dummy(ImVec2(total, height));
        const float from = ImGui::GetScrollX(), to = from + ImGui::GetWindowWidth();
        for (std::size_t k = 0; k < cards.size(); ++k) {
            // Scrolled to 160 in a window 300 wide, the view is 160–460: a card ending at 150 is
            // skipped, one starting at 326 is drawn.
            if (left[k] + sizes[k].width < from || left[k] > to) continue;
            // From panel position to lap index: the requests below must carry i, as k changes
            // meaning with the chosen order.
            const std::size_t i = values.card_order[k];
            const Lap& lap = (*in.laps)[i];
            ImGui::SetCursorPos(ImVec2(left[k], 0));
            const LapCardResponse r =
                lap_card(i, cards[k], i == in.current_lap,
                         lap_marker_colour(i, lap, in.cursor_time, in.compare_mode, in.entries, p),
                         values.any_lap_has_sectors);
            // One left-click action per card, the sector zoom first, then overlay, then cursor.
            // The right click is tested apart from them. Fields without a click are left as they
            // were, so the caller has to hand in empty requests for the frame.
            if (r.sector) requests.sector_zoom = r.sector;
            else if (r.clicked && r.shift) requests.overlay_request = i;
            else if (r.clicked) requests.cursor_request = i;
            if (r.right_clicked) requests.reference_request = i;
        }
    }
    // Dear ImGui requires EndChild even when BeginChild returned false, hence its place outside
    // the `if`.
    ImGui::EndChild();
}

} // namespace vorn
