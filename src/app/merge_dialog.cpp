/*
 * Draws the window where several recordings are lined up before being merged. The body opens a
 * three-column table, the grid fills it with the base and one row per source, and the offset cell
 * ends each source row. That cell depends on the clocks: two usable ones give an automatic gap,
 * otherwise the user sets an offset by hand. Prefixes and offsets are written straight into the
 * sources, while removal, clock shift, adding, merging and closing are only noted as requests, so
 * the list keeps its size while its rows are being drawn.
 */
#include "app/merge_dialog.h"

#include <imgui.h>

#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/import/video_import.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "panels/merge_button.h"

namespace vorn {
namespace {

// A clock that can place a recording: present and a number (a NaN start is a
// clock that never set, which the merge ignores too).
std::optional<double> usable_clock(std::optional<double> utc) {
    if (utc && std::isfinite(*utc)) return utc;
    return std::nullopt;
}

void tooltip_if_hovered(const ui::Response& r, const char* text) {
    if (r.hovered) ImGui::SetTooltip("%s", text);
}

} // namespace

// Example: a source 7260 s ahead gives 8.07 quarters, rounded to 8, or 7200 s; the 60 s left over
// are within the slack, so the answer is -2 h. A gap of 1300 s rounds to 900 s with 400 s left
// over, and gives none.
std::optional<double> merge_tz_correction_h(double gap_s) {
    // Needed because a NaN would fail every comparison below and come out as a correction.
    if (!std::isfinite(gap_s)) return std::nullopt;
    // Time zones come in quarter hours; three minutes of slack take in a
    // logger that started a little before or after the other.
    const double quarters = std::round(gap_s / 900.0);
    const double zone_s = 900.0 * quarters;
    // zone_s is a multiple of 900, so the first test only rejects zero: a gap of 120 s is a late
    // start, not a time zone. Comparing with 899 leaves a margin for rounding.
    if (std::abs(zone_s) < 899.0 || std::abs(gap_s - zone_s) > 180.0) return std::nullopt;
    // The limit is applied to the rounded zone, not to the raw gap, so the three minutes of slack
    // also hold at the largest shift.
    if (std::abs(zone_s) > kMaxClockShiftH * 3600.0) return std::nullopt;  // days apart, not a time zone
    return -zone_s / 3600.0;
}

std::string merge_auto_label(double gap_s) {
    return localize_number_text(fmt::format("UTC auto ({:+.2f} s)", gap_s));
}

void merge_offset_cell_ui(std::optional<double> base_utc, MergeSource& source, std::size_t index,
                          std::optional<MergeTzRequest>& tz_request, std::optional<std::size_t>& remove_request) {
    // Every row has the same button icons and the same "##offset" label; the index keeps their
    // ImGui ids apart.
    ImGui::PushID(static_cast<int>(index));
    const std::optional<double> base_clock = usable_clock(base_utc);
    const std::optional<double> source_clock = usable_clock(source.dataset.start_utc);
    if (base_clock && source_clock) {
        // Positive when the source's clock is ahead of the base. The button shows the opposite
        // sign, as it is the correction to apply: a gap of 3600 s offers "-1 h".
        const double gap = *source_clock - *base_clock;
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(merge_auto_label(gap).c_str());
        if (const std::optional<double> h = merge_tz_correction_h(gap)) {
            ImGui::SameLine();
            const ui::Response r = ui::icon_button("clock", fmt::format("{:+} h", *h));
            tooltip_if_hovered(r, tr("L'\u00e9cart vaut un fuseau horaire : corriger l'horloge de cette source pour la "
                                     "ramener sur le fichier courant",
                                     "The gap is exactly a time zone: shift this source's clock back onto the current "
                                     "file"));
            // Only noted here; the source's clock is unchanged for the rest of this frame.
            if (r.clicked) tz_request = MergeTzRequest{index, *h};
        }
    } else {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(tr("d\u00e9calage (s)", "offset (s)"));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ui::pt(90));
        const ui::DragSpec spec{.speed = 0.1, .min = -kMergeOffsetLimitS, .max = kMergeOffsetLimitS, .suffix = {}};
        // Edits the source directly, within the limit on both sides of zero, with no request to
        // carry out.
        ui::drag_value("##offset", source.offset_s, spec);
    }
    ImGui::SameLine();
    // Outside both branches, so a source can be removed with or without a clock. Erasing it here
    // would invalidate the reference the grid's loop still holds, hence the request.
    if (ui::icon_only_button("trash-2", ui::palette().text).clicked) remove_request = index;
    ImGui::PopID();
}

void merge_grid_ui(const MergeBase& base, std::vector<MergeSource>& sources,
                   std::optional<MergeTzRequest>& tz_request, std::optional<std::size_t>& remove_request) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Base");
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(base.name.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(usable_clock(base.utc) ? tr("horloge UTC \u2714", "UTC clock \u2714")
                                                  : tr("pas d'UTC", "no UTC"));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        MergeSource& s = sources[i];
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Covers the prefix field alone, and is popped before the offset cell, which pushes the
        // same index for its own widgets.
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetNextItemWidth(ui::pt(120));
        ui::input_text("##name", tr("pr\u00e9fixe", "prefix"), s.name);
        ImGui::PopID();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(s.file_name.c_str());
        ImGui::TableNextColumn();
        merge_offset_cell_ui(base.utc, s, i, tz_request, remove_request);
    }
}

// Requests are raised here but those for adding, closing and removing are never lowered, so the
// caller has to start each frame with fresh ones.
void show_merge_dialog_body(const MergeBase& base, std::vector<MergeSource>& sources,
                            const std::optional<std::string>& error, MergeRequests& requests) {
    ImGui::TextWrapped("%s",
                       tr("R\u00e9unit plusieurs sources sur une timeline commune. Chaque canal garde sa cadence ; les "
                          "noms sont pr\u00e9fix\u00e9s par la source. Alignement : automatique par horodatage UTC quand "
                          "il existe, sinon d\u00e9calage manuel.",
                          "Combines several sources onto a common timeline. Each channel keeps its rate; names are "
                          "prefixed by their source. Alignment: automatic by UTC timestamp when available, otherwise a "
                          "manual offset."));
    ImGui::Dummy(ImVec2(0, ui::pt(6)));
    // Cell padding is half the spacing on each side: 12 px across, 6 px down.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(ui::pt(12) / 2, ui::pt(6) / 2));
    if (ImGui::BeginTable("merge_grid", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        merge_grid_ui(base, sources, requests.tz, requests.remove);
        // Called only when BeginTable() returned true, as ImGui requires.
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Dummy(ImVec2(0, ui::pt(8)));
    if (ui::icon_button("plus", tr("Ajouter un fichier\u2026", "Add a file\u2026"), ui::palette().slot(kMergeIconSlot))
            .clicked)
        requests.add = true;
    ImGui::SameLine();
    // Without a source there is nothing to merge with the base, and the button is told so.
    merge_button_ui(!sources.empty(), requests.merge);
    ImGui::SameLine();
    if (ui::icon_button(std::nullopt, tr("Fermer", "Close")).clicked) requests.close = true;
    if (!sources.empty()) {
        ImGui::Dummy(ImVec2(0, ui::pt(4)));
        ImGui::TextWrapped("%s", tr("Apr\u00e8s fusion : Fichier \u2192 Sauver fichier QVR pour conserver le tout.",
                                    "After merging: File \u2192 Save QVR file to keep everything."));
    }
    // Drawn last, and for as long as the caller keeps passing the error.
    if (error) ui::text_label(*error, ui::text_style(ui::TextStyle::Body), ui::palette().danger);
}

} // namespace vorn
