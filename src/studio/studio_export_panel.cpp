/*
 * Draws the export controls of the studio with ImGui: the pickers for the settings, the percentage
 * fields of an element's frame, and the row that starts, follows and cancels an export. The
 * pickers and fields edit the caller's values in place and return true in the frame where the user
 * changed one. The row runs no export itself: it raises a start request for its caller, or sets
 * the shared cancel flag, and reads the progress and outcome from StudioState. Whether that state
 * holds a cancel flag decides between the idle and the running row.
 */
#include "studio/studio_export_panel.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "core/studio/export_plan.h"
#include "core/text_format.h"
#include "framework/fonts.h"
#include "framework/inputs.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"

namespace vorn::studio {

namespace {

// These tables give both the choices offered and their order in the lists. A value left out could
// still be shown as the current one, but not picked.
constexpr Definition kExportDefinitions[] = {Definition::Hd720, Definition::Hd, Definition::TroisK,
                                             Definition::QuatreK};
constexpr Codec kExportCodecs[] = {Codec::H264, Codec::Hevc};
constexpr Encodeur kExportEncoders[] = {Encodeur::Carte, Encodeur::Processeur};

const char* definition_name(Definition d) {
    switch (d) {
    case Definition::Hd720: return "720p";
    case Definition::Hd: return "HD";
    case Definition::TroisK: return "3K";
    case Definition::QuatreK: return "4K";
    }
    // Reached only by a value outside the enumerators.
    return "HD";
}

// One entry per value; the current one shown selected.
template <class T, std::size_t N, class Label>
bool export_choice_entries(T& value, const T (&values)[N], Label label) {
    bool changed = false;
    for (const T v : values) {
        const std::string text = label(v);
        // Selectable also returns true for a click on the entry already selected; the second test
        // keeps that from counting as a change.
        if (ImGui::Selectable(text.c_str(), v == value) && v != value) {
            value = v;
            changed = true;
        }
    }
    return changed;
}

// Leaves the cursor in the column after the label, so the next widget drawn becomes the control of
// that pair. The alignment lowers the text to the baseline of a framed widget.
void export_grid_label(const char* text) {
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::TableNextColumn();
}

// `entries` runs only while the list is open, and end_combo is paired with a begin_combo that
// returned true. `shown` is made before the choice, so a new value appears in the closed box from
// the next frame.
template <class T, class Entries>
bool export_combo_row(const char* label, const char* id, const std::string& shown, T& value, Entries entries) {
    export_grid_label(label);
    ImGui::SetNextItemWidth(-FLT_MIN);
    bool changed = false;
    if (ui::begin_combo(id, shown.c_str())) {
        changed = entries(value);
        ui::end_combo();
    }
    return changed;
}

// The frame's fraction as the field shows it: a percentage without the float's
// last digits, so 0.3555556 reads 35.5556 rather than 35.555559.
double export_frame_percent(float fraction) {
    return std::round(static_cast<double>(fraction) * 100.0 * 1e4) / 1e4;
}

// Relaxed order is enough: only the flag's own value is read, and no other data depends on it.
std::uint8_t export_language() { return language_flag.load(std::memory_order_relaxed); }

// Works on the item drawn just before, even a disabled one, so a greyed button can still say why.
// The "%s" keeps a percent sign in the text from being read as a format.
void export_tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// A button in `font`, at least `min_w` × `min_h` points, placed from the right.
bool export_panel_button(ui::RightToLeft& row, const char* text, ui::FontId font, float min_w, float min_h) {
    // Pushed before measuring, since CalcTextSize uses the current font. The minimum size gives
    // way to a longer translation.
    ImGui::PushFont(ui::font(font));
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 t = ImGui::CalcTextSize(text);
    const ImVec2 size(std::max(t.x + 2 * pad.x, ui::pt(min_w)), std::max(t.y + 2 * pad.y, ui::pt(min_h)));
    row.place(size.x, size.y);
    const bool clicked = ImGui::Button(text, size);
    ImGui::PopFont();
    return clicked;
}

void export_status_label(ui::RightToLeft& row, const StudioState::ExportStatus& status) {
    const std::string& text = status.text.text();
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    // A gap of 12 points between the status and what was placed to its right;
    // studio_export_panel_ui counts the same 12 when it sizes the bar.
    row.place(ui::pt(12), 0);
    row.place(size.x, size.y);
    const ui::Palette& p = ui::palette();
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(status.error ? p.danger : p.text));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

} // namespace

std::string definition_label(Definition d) {
    const ExportSize size = export_size(d);
    return fmt::format("{} ({}\u00d7{})", definition_name(d), size.width, size.height);
}

const char* codec_label(Codec c) { return c == Codec::Hevc ? "HEVC (H.265)" : "H.264"; }

const char* encoder_label(Encodeur e) {
    return e == Encodeur::Processeur ? tr("Processeur", "Processor") : tr("Carte graphique", "Graphics card");
}

// A stored bitrate of 0 means the default of the definition, so it follows a change of definition;
// any other value stays as it is.
std::uint32_t export_bitrate_mbps(const ReglagesExport& r) {
    return r.debit_mbps ? r.debit_mbps : export_size(r.definition).default_mbps;
}

// Draws the entries alone, with no combo around them; studio_export_settings_ui hands it to
// export_combo_row, which opens the list.
bool definition_choices_ui(Definition& d) {
    return export_choice_entries(d, kExportDefinitions, definition_label);
}

bool codec_choices_ui(Codec& c) {
    return export_choice_entries(c, kExportCodecs, [](Codec v) { return std::string(codec_label(v)); });
}

bool encoder_choices_ui(Encodeur& e) {
    return export_choice_entries(e, kExportEncoders, [](Encodeur v) { return std::string(encoder_label(v)); });
}

bool studio_export_settings_ui(ReglagesExport& r) {
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_SizingStretchProp;
    // BeginTable returns false when the table is not visible. Nothing is then drawn or changed,
    // and EndTable must not be called.
    if (!ImGui::BeginTable("studio_export", 2, kFlags)) return false;
    ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("##control", ImGuiTableColumnFlags_WidthStretch);
    bool changed = false;
    // `|=` rather than `||`, which would skip drawing the remaining rows in the frame where an
    // earlier one changed.
    changed |= export_combo_row(tr("D\u00e9finition", "Resolution"), "##studio_def", definition_label(r.definition),
                                r.definition, definition_choices_ui);
    changed |= export_combo_row("Codec", "##studio_codec", codec_label(r.codec), r.codec, codec_choices_ui);
    changed |= export_combo_row(tr("Encodage", "Encoding"), "##studio_enc", encoder_label(r.encodeur), r.encodeur,
                                encoder_choices_ui);

    export_grid_label(tr("D\u00e9bit", "Bitrate"));
    ImGui::SetNextItemWidth(-FLT_MIN);
    // A working copy: showing the default does not store it, and a 0 in the settings stays 0 until
    // the field is dragged.
    double mbps = export_bitrate_mbps(r);
    const ui::DragSpec spec{.speed = 0.2, .min = 2.0, .max = 200.0, .suffix = " Mb/s", .decimals = 0};
    if (ui::drag_value("##studio_debit", mbps, spec)) {
        // Whole megabits only: 47.6 is stored as 48, and 48.2 after that rounds to 48 again and
        // reports no change. Starting from 0, even a value equal to the default is stored, and
        // from then on it no longer follows the definition.
        const auto stored = static_cast<std::uint32_t>(std::clamp(std::round(mbps), 2.0, 200.0));
        if (stored != r.debit_mbps) {
            r.debit_mbps = stored;
            changed = true;
        }
    }
    ImGui::EndTable();
    return changed;
}

// `cadre` holds x, y, width and height in that order, as fractions from 0 to 1. With two label and
// control pairs to a row, x and y come first and the sizes below.
bool element_frame_fields_ui(Frame& cadre) {
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_NoSavedSettings | ImGuiTableFlags_SizingStretchProp;
    if (!ImGui::BeginTable("studio_cadre", 4, kFlags)) return false;
    ImGui::TableSetupColumn("##l1", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("##v1", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("##l2", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("##v2", ImGuiTableColumnFlags_WidthStretch);
    const char* labels[4] = {"x", "y", tr("largeur", "width"), tr("hauteur", "height")};
    const ui::DragSpec spec{.speed = 0.2, .min = 0.0, .max = 100.0, .suffix = " %"};
    bool changed = false;
    for (std::size_t i = 0; i < 4; ++i) {
        export_grid_label(labels[i]);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // The four fields share the name "##cadre"; the index keeps their ImGui identities apart.
        ImGui::PushID(static_cast<int>(i));
        double percent = export_frame_percent(cadre[i]);
        if (ui::drag_value("##cadre", percent, spec)) {
            // Written only on an edit, so the rounding done for display never alters an untouched
            // fraction. 35.5556 % goes back as 0.355556.
            cadre[i] = static_cast<float>(std::clamp(percent, 0.0, 100.0) / 100.0);
            changed = true;
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    return changed;
}

std::string studio_export_summary(const ReglagesExport& r, const StudioLaps& laps) {
    std::string range;
    // A range by laps in a session without laps reads as the whole video. With laps present,
    // `ticked` holds their count and time, or is empty when none is ticked.
    if (r.plage == Plage::Tours && !laps.laps.empty()) {
        if (laps.ticked)
            range = fmt::format(fmt::runtime(tr("{} tour(s), {}", "{} lap(s), {}")), laps.ticked->first,
                                lap_time_text(export_language(), laps.ticked->second));
        else
            range = tr("aucun tour coch\u00e9", "no lap ticked");
    } else {
        range = tr("film entier", "whole video");
    }
    return fmt::format("{} \u00b7 {} \u00b7 {} \u00b7 {}", definition_label(r.definition), codec_label(r.codec),
                       encoder_label(r.encodeur), range);
}

std::string studio_export_progress_text(std::uint64_t done, std::uint64_t total, double elapsed) {
    // The average since the start, not the current speed. After 60 s, 300 frames of 900 give 5 per
    // second, and the 600 left take 120 s. With no time elapsed the rate is 0, and so is the time
    // left.
    const double rate = elapsed > 0 && std::isfinite(elapsed) ? static_cast<double>(done) / elapsed : 0.0;
    // The counts are unsigned: without the test, a `done` above `total` would wrap to a huge
    // number.
    const double left_frames = total > done ? static_cast<double>(total - done) : 0.0;
    const double left = rate > 0 ? left_frames / rate : 0.0;
    return localize_number_text(fmt::format(fmt::runtime(tr("Export : {} / {} images \u00b7 {:.1f} i/s \u00b7 reste {}",
                                                            "Export: {} / {} frames \u00b7 {:.1f} fps \u00b7 {} left")),
                                            done, total, rate, lap_time_text(export_language(), left)));
}

// `start_requested` is only ever set to true here; clearing it is up to the caller.
void studio_export_panel_ui(StudioState& s, const StudioLaps& laps, bool& start_requested) {
    const float height = std::clamp(ImGui::GetContentRegionAvail().y, ImGui::GetFrameHeight(), ui::pt(64));
    if (!ImGui::BeginChild("##studio_export_row", ImVec2(0, height), false,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // Unlike a table, a child window must be ended even when BeginChild returns false.
        ImGui::EndChild();
        return;
    }
    // Items are placed from the right, so the order of the calls is the order from right to left:
    // button, then summary or bar, then status.
    ui::RightToLeft row(height);
    const float left_edge = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMin().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    if (!s.export_cancel) {
        ImGui::BeginDisabled(!laps.has_video);
        if (export_panel_button(row, tr("Exporter\u2026", "Export\u2026"), ui::semibold_font(20), 200, 44))
            start_requested = true;
        ImGui::EndDisabled();
        // Must follow the button directly, as the tooltip belongs to the last item drawn.
        export_tooltip(laps.has_video
                           ? tr("R\u00e9encode la mise en page image par image. Le son, la t\u00e9l\u00e9m\u00e9trie "
                                "GoPro, le timecode et la date d'origine sont gard\u00e9s, d\u00e9cal\u00e9s du "
                                "d\u00e9but de la portion. Avec la t\u00e9l\u00e9m\u00e9trie GoPro, la portion "
                                "commence au d\u00e9but du paquet de t\u00e9l\u00e9m\u00e9trie o\u00f9 elle tombe "
                                "(jusqu'\u00e0 une seconde plus t\u00f4t).",
                                "Re-encodes the layout frame by frame. The original sound, GoPro telemetry, timecode "
                                "and date are kept, shifted by the start of the range. With GoPro telemetry, the range "
                                "starts where the telemetry payload it falls in starts (up to a second earlier).")
                           : tr("Pas de vid\u00e9o dans la s\u00e9ance.", "No video in the session."));
        const std::string summary = studio_export_summary(s.library.export_, laps);
        const ImVec2 size = ImGui::CalcTextSize(summary.c_str());
        row.place(ui::pt(8), 0);
        row.place(size.x, size.y);
        ImGui::TextUnformatted(summary.c_str());
    } else {
        // The click only raises the flag that the export checks between frames. The row keeps its
        // running form for as long as `export_cancel` is set.
        if (export_panel_button(row, tr("Annuler", "Cancel"), ui::FontId{17.0f}, 120, 40))
            s.export_cancel->store(true);
        // Read before anything else is drawn, while the button is still the last item. Like
        // `left_edge`, it is in screen coordinates.
        const float cancel_x = ImGui::GetItemRectMin().x;
        const double elapsed =
            s.export_started
                ? std::chrono::duration<double>(std::chrono::steady_clock::now() - *s.export_started).count()
                : 0.0;
        const std::string text = studio_export_progress_text(s.export_done, s.export_total, elapsed);
        // The bar leaves room for the outcome of the previous export.
        float reserved = 0;
        if (s.export_status)
            reserved = ImGui::CalcTextSize(s.export_status->text.text().c_str()).x + ui::pt(12) + 2 * spacing;
        // With the button at 700, the left edge at 20, a spacing of 8 and a status 200 wide at one
        // pixel per point, 228 is reserved and 444 remains for the bar. The width is then held
        // between 80 and 520 points.
        const float room = cancel_x - spacing - left_edge - reserved;
        const float width = std::clamp(room, ui::pt(80), ui::pt(520));
        row.place(width, ui::pt(26));
        // The total is 0 until progress is known, which shows an empty bar instead of dividing by
        // zero.
        const float fraction =
            s.export_total ? static_cast<float>(static_cast<double>(s.export_done) / double(s.export_total)) : 0.0f;
        ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(width, ui::pt(26)), text.c_str());
    }
    // Drawn in both forms of the row, so the last outcome stays readable while another export
    // runs.
    if (s.export_status) export_status_label(row, *s.export_status);
    ImGui::EndChild();
}

} // namespace vorn::studio
