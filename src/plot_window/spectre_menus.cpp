// The right-click menus of the PSD and rainfall views: their settings, then
// one submenu per curve (colour for the PSD, filter, linearisation, removal).
#include <imgui.h>

#include <algorithm>
#include <fmt/format.h>
#include <span>

#include "base/i18n.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "plot_window/channel_entries.h"
#include "plot_window/channel_popups.h"
#include "plot_window/curve_list.h"
#include "plot_window/curves.h"
#include "plot_window/spectre.h"

namespace vorn {

namespace {

// The menu's heading, as written.
void menu_heading(const char* text) {
    ui::text_label(text, ui::text_style(ui::TextStyle::Small), ui::palette().text_weak);
}

// The FFT length submenu: the lengths offered, the current one selected; a
// choice closes the whole menu.
void length_submenu(const char* id, std::span<const std::uint64_t> lengths, std::uint64_t& setting) {
    // The part after "###" is what ImGui hashes for the identity, so the submenu stays the same
    // one while the length shown in its title changes, as in "Longueur FFT : 1024###psd_nfft".
    const std::string title = fmt::format("{}###{}", fft_length_title(setting), id);
    if (!ui::begin_submenu(title.c_str())) return;
    for (const std::uint64_t n : lengths) {
        const std::string label = std::to_string(n);
        // A setting that is not among the offered lengths highlights no entry; the title still
        // shows it.
        if (ImGui::Selectable(label.c_str(), setting == n)) setting = n;
    }
    ui::end_submenu();
}

// One curve's submenu; true when "Supprimer" was chosen.
bool curve_submenu(PlotWindow& w, const Dataset& ds, std::size_t i, bool with_colour) {
    PlotCurve& c = w.curves[i];
    // The index keeps two curves of the same channel apart, where the label alone would give both
    // the same identity.
    const std::string title = fmt::format("\u25cf {}###curve{}", channel_label(ds, c.channel_index), i);
    // Only the title takes the curve's colour: the pop comes before the early return, so the style
    // stack balances whether the submenu is open or not.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::Rgba{c.color[0], c.color[1], c.color[2], c.color[3]}));
    const bool open = ui::begin_submenu(title.c_str());
    ImGui::PopStyleColor();
    if (!open) return false;
    bool remove = false;
    if (with_colour) curve_color_editor_row(w.curves, i);
    curve_filter_menu_entry(ds, c);
    if (std::optional<CalibrationEdit> edit = linearization_menu_entry(ds, c.channel_index))
        w.calibration_request = edit;
    // Unlike a Selectable, a Button leaves the popup open, hence the explicit close. The choice is
    // only flagged, because end_submenu must still run and c still refers into w.curves.
    if (ImGui::Button(tr("Supprimer", "Remove"))) {
        remove = true;
        ImGui::CloseCurrentPopup();
    }
    ui::end_submenu();
    return remove;
}

// "Canaux" and the curves' submenus; a removal, applied after the list.
std::optional<std::size_t> curve_submenus(PlotWindow& w, const Dataset& ds, bool with_colour) {
    ImGui::Separator();
    ui::menu_section_label(tr("Canaux", "Channels"));
    std::optional<std::size_t> removal;
    for (std::size_t i = 0; i < w.curves.size(); ++i)
        if (curve_submenu(w, ds, i, with_colour)) removal = i;
    // Removing inside the loop would change w.curves while it is walked by index. The returned
    // index tells the menu to drop its cached rows.
    if (removal) remove_window_curve(w, *removal);
    return removal;
}

} // namespace

std::string fft_length_title(std::uint64_t length) {
    return fmt::format("{} : {}", tr("Longueur FFT", "FFT length"), length);
}

const char* psd_window_name(PsdWindow window) {
    switch (window) {
    case PsdWindow::Hann: return "Hann";
    case PsdWindow::Hamming: return "Hamming";
    // Rect lands here, as would a value outside the enumerators.
    default: return "Rectangulaire";
    }
}

void psd_menu_ui(PlotWindow& w, const Dataset& ds) {
    menu_heading(tr("Analyse PSD (Welch)", "PSD analysis (Welch)"));
    // The text shows the period noted by the last refresh_spectrum_rows, so ticking the box below
    // changes it only after the next refresh.
    ImGui::TextUnformatted(psd_period_text(w.psd_period).c_str());
    ImGui::Checkbox(tr("Suivre le zoom (p\u00e9riode visible)", "Follow zoom (visible period)"), &w.psd_follow);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("PSD calcul\u00e9e sur la p\u00e9riode zoom\u00e9e des fen\u00eatres temps ;\n"
                                   "d\u00e9coch\u00e9 : sur toute la s\u00e9rie.",
                                   "PSD computed over the time windows' zoomed period;\nunchecked: over the whole series."));
    // Nothing is cleared here: segment length and window belong to each row's key, so the next
    // refresh recomputes the rows.
    length_submenu("psd_nfft", kPsdLengths, w.psd_nfft);
    const std::string window_title =
        fmt::format("{} : {}###psd_window", tr("Fen\u00eatre", "Window"), psd_window_name(w.psd_window));
    if (ui::begin_submenu(window_title.c_str())) {
        for (const PsdWindow k : {PsdWindow::Hann, PsdWindow::Hamming, PsdWindow::Rect})
            if (ImGui::Selectable(psd_window_name(k), w.psd_window == k)) w.psd_window = k;
        ui::end_submenu();
    }
    // The scale switches in place: the menu stays open.
    const char* linear = tr("lin\u00e9aire", "linear");
    // Without an explicit width the first Selectable would fill the line and leave no room for the
    // second.
    const float pad = ImGui::GetStyle().FramePadding.x * 2.0f;
    if (ImGui::Selectable("dB", w.psd_db, ImGuiSelectableFlags_DontClosePopups,
                          ImVec2(ImGui::CalcTextSize("dB").x + pad, 0.0f)))
        w.psd_db = true;
    ImGui::SameLine();
    // Both entries show the one flag psd_db, so exactly one is selected. The scale is not part of
    // the row key: switching it recomputes no spectrum.
    if (ImGui::Selectable(linear, !w.psd_db, ImGuiSelectableFlags_DontClosePopups,
                          ImVec2(ImGui::CalcTextSize(linear).x + pad, 0.0f)))
        w.psd_db = false;
    // There is one row per curve, so after a removal the old rows no longer line up with the
    // curves.
    if (curve_submenus(w, ds, true)) w.psd_rows.clear();
}

void rainfall_menu_ui(PlotWindow& w, const Dataset& ds) {
    menu_heading(tr("Rainfall (spectrogramme)", "Rainfall (spectrogram)"));
    length_submenu("rain_nfft", kRainLengths, w.rain_nfft);
    ImGui::TextUnformatted(tr("plage dynamique", "dynamic range"));
    ImGui::SameLine();
    // The field edits a double copy already held in 20 … 140, and the setting is written back only
    // when drag_value reports a change.
    double range = rain_level_range(w.rain_db);
    if (ui::drag_value("##rain_db", range, ui::DragSpec{0.5, 20.0, 140.0, " dB"}))
        w.rain_db = rain_level_range(static_cast<float>(range));
    ImGui::Checkbox(tr("Suivre le zoom des fen\u00eatres temps", "Follow time-window zoom"), &w.rain_follow);
    // Dropping the rows releases their textures.
    if (curve_submenus(w, ds, false)) w.rain_rows.clear();
}

} // namespace vorn
