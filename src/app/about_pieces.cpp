/*
 * Builds the texts of the about window and draws them centred, line by line. An architecture
 * report goes through about_info_lines, which settles wording, flags and the translation
 * paragraph, and draw_about_info then only lays out the result. App::about_info_text joins the two
 * for the running machine and keeps the report between frames. The component and service rows are
 * plain data for the licence lists. Centring relies on measuring each text in the font it is then
 * drawn with.
 */
#include "app/about_pieces.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"

namespace vorn {

namespace {

constexpr int kHighlightSlot = 47;  // the palette's last colour

ui::FontId value_font() { return ui::mono_font(12); }

// Moves the cursor so that an item `width` pixels wide is centred in the region.
void centre(float width) {
    // An item wider than the region leaves the cursor alone, so it starts at the left edge rather
    // than at a negative offset.
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2);
}

float text_width(const std::string& text, ui::FontId f) {
    // Measured with the font and pixel size given, not with ImGui's current font, since the labels
    // use several fonts. The wrap width of 0 keeps the text on one line.
    const ImFont* font = ui::font(f);
    return font->CalcTextSizeA(ui::font_px(f), 1e9f, 0.0f, text.c_str()).x;
}

void centred_label(const std::string& text, ui::FontId f, ui::Rgba colour) {
    centre(text_width(text, f));
    ui::text_label(text, f, colour);
}

} // namespace

// Four digits is a minimum, not a limit: 299 gives "0299" and 12345 stays "12345".
std::string about_version() { return fmt::format("{:04}", kBuildNumber); }

const char* about_description() {
    return tr("Visualiseur de télémétrie natif : CSV de l'enregistreur, Cosworth PDS, Pi Toolbox, WinTAX, MoTeC, "
              "GoPro et VBOX.",
              "Native telemetry viewer: logger CSV, Cosworth PDS, Pi Toolbox, WinTAX, MoTeC, GoPro and VBOX.");
}

std::vector<ui::LicenceEntry> about_component_rows() {
    constexpr const char* kNotice = "© VornViewer — propriétaire / proprietary";
    std::vector<ui::LicenceEntry> rows = {{"VornViewer", kNotice}, {"VornFramework", kNotice}};
    const auto& core = ui::core_licences();
    // The shared core list is copied, so the rows added after it stay in this caller's vector.
    rows.insert(rows.end(), core.begin(), core.end());
    // Both run as the system installs them; their notices are in the packages'
    // own documentation folders.
    rows.push_back({"ffmpeg (exécutable à part, non modifié)", "GPL — /usr/share/doc/ffmpeg/copyright"});
    rows.push_back({"GStreamer et ses greffons (paquets Debian non modifiés)",
                    "LGPL-2.1+ — /usr/share/doc/libgstreamer1.0-0/copyright"});
    return rows;
}

const std::vector<ui::LicenceEntry>& about_service_rows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The texts do not go through tr() and stay the same when the language changes.
    static const std::vector<ui::LicenceEntry> rows = {
        {"Fonds de carte OpenStreetMap", "ODbL"},
        {"Tuiles MapTiler", "conditions MapTiler"},
        {"Imagerie Esri / ArcGIS", "conditions Esri"},
        {"Overpass API (données OSM)", "ODbL"},
        {"Télémétrie OpenF1", "données ouvertes"},
        {"Altitudes OpenTopoData", "selon le jeu de données"},
        {"Bases GNSS BKG, NOAA CORS, EPN", "données publiques"},
    };
    return rows;
}

AboutInfoText about_info_lines(const video::ArchReport& r) {
    AboutInfoText out;
    // An empty host means the program runs on its own architecture; a host that is set names the
    // machine emulating it.
    const bool native = !r.host;
    AboutInfoLine app{"Application :", "Application:", r.program, false};
    if (!native) {
        app.value = fmt::format(fmt::runtime(tr("{} — émulée sur une machine {}", "{} — emulated on a {} machine")),
                                r.program, *r.host);
        app.flagged = true;
    }
    out.lines.push_back(std::move(app));

    AboutInfoLine ff{"ffmpeg :", "ffmpeg:", {}, false};
    // The order of these branches matters. A refusal counts only when no ffmpeg path was found,
    // and the unsafe case must come before the general refusal, which would otherwise report the
    // file as missing. The architecture is looked at last, once a path is known to exist.
    if (!r.ffmpeg_path && r.refused && r.refused->why == video::RefusedFfmpeg::Why::Unsafe) {
        ff.value = fmt::format(fmt::runtime(tr("refusé — {} est modifiable par un autre utilisateur ; pas de vidéo",
                                               "refused — {} can be changed by another user; no video")),
                               r.refused->variable);
        ff.flagged = true;
    } else if (!r.ffmpeg_path && r.refused) {
        ff.value = fmt::format(fmt::runtime(tr("introuvable — {} nomme un fichier absent ; pas de vidéo",
                                               "not found — {} names a missing file; no video")),
                               r.refused->variable);
        ff.flagged = true;
    } else if (!r.ffmpeg_path) {
        ff.value = tr("introuvable — pas de vidéo", "not found — no video");
        ff.flagged = true;
    } else if (!r.ffmpeg_arch) {
        ff.value = tr("architecture inconnue", "unknown architecture");
    } else if (*r.ffmpeg_arch == r.program && native) {
        // Matching the program is not enough: if the program is itself emulated, an ffmpeg of the
        // same architecture is emulated too, so it must not be called native.
        ff.value = fmt::format(fmt::runtime(tr("{} — natif", "{} — native")), *r.ffmpeg_arch);
    } else {
        ff.value = fmt::format(fmt::runtime(tr("{} — émulé", "{} — emulated")), *r.ffmpeg_arch);
        ff.flagged = true;
    }
    out.lines.push_back(std::move(ff));

    // Without any ffmpeg no binary of another architecture runs: the paragraph
    // would say something false, so only the program's own emulation shows it.
    const bool ffmpeg_native = r.ffmpeg_arch && *r.ffmpeg_arch == r.program;
    out.translation_warning = !native || (r.ffmpeg_path && !ffmpeg_native);
    return out;
}

const char* about_translation_warning() {
    return tr("Un binaire d'une autre architecture tourne en traduction : plusieurs fois plus lentement, et surtout "
              "par à-coups. Réinstallez avec l'installateur de cette machine.",
              "A binary of another architecture runs translated: several times slower, and above all uneven. "
              "Reinstall with this machine's installer.");
}

void about_info_row(const char* caption_fr, const char* caption_en, const std::string& value, ui::FontId font,
                    bool highlight) {
    const ui::Palette& p = ui::palette();
    // The caption goes through "%s" so that a percent sign in a translation is not read as a
    // format. It uses the current font, which draw_about_info counts on when it measures the row.
    ImGui::TextColored(ImColor(ui::to_imgui(p.text_weak)), "%s", tr(caption_fr, caption_en));
    ImGui::SameLine();
    ui::text_label(value, font, highlight ? p.slot(kHighlightSlot) : p.text);
}

void about_header(const AboutRecord& about) {
    const ui::Palette& p = ui::palette();
    // The group makes the header a single item for whatever the caller places next to it or after
    // it.
    ImGui::BeginGroup();
    centred_label(about.name, ui::semibold_font(18), p.accent);
    centred_label(fmt::format("v{}", about.version), ui::FontId{11}, p.text_weak);
    centred_label(fmt::format("VornFramework {}", kFrameworkVersion), ui::FontId{10}, p.text_weak);
    if (!about.note.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        const ui::FontId body = ui::text_style(ui::TextStyle::Body);
        // Measured in the Body font, the one the centred branch draws with. A note exactly as wide
        // as the region still goes on one line.
        if (text_width(about.note, body) <= ImGui::GetContentRegionAvail().x) {
            centred_label(about.note, body, p.text);
        } else {  // a sentence wider than the window wraps instead of being cut
            ImGui::PushTextWrapPos(0);
            ImGui::TextUnformatted(about.note.c_str());
            ImGui::PopTextWrapPos();
        }
    }
    ImGui::EndGroup();
}

void draw_about_info(const AboutInfoText& info) {
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    for (const AboutInfoLine& line : info.lines) {
        // This sum must match what about_info_row draws: the caption in the current font, the
        // spacing SameLine puts in, then the value in its own font. With a caption of 80, a gap of
        // 8 and a value of 112, the row is centred as 200 wide. A change to the row's layout has
        // to be made here as well, or the lines drift off centre.
        centre(ImGui::CalcTextSize(tr(line.caption_fr, line.caption_en)).x + gap + text_width(line.value, value_font()));
        about_info_row(line.caption_fr, line.caption_en, line.value, value_font(), line.flagged);
    }
    if (!info.translation_warning) return;
    ImGui::Dummy(ImVec2(0, 4));
    // The colour is pushed after the early return above, so each push meets its pop.
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().slot(kHighlightSlot)));
    ImGui::TextWrapped("%s", about_translation_warning());
    ImGui::PopStyleColor();
}

bool about_technical_block(const std::function<void()>& info_text) {
    ImGui::BeginGroup();
    info_text();
    ImGui::Dummy(ImVec2(0, 5));
    const std::string guide = tr("Guide d'utilisation", "User guide");
    // The button's own width: icon, gap and text inside its padding.
    centre(ImGui::CalcTextSize(guide.c_str()).x + ui::pt(14) + 6 + 2 * ImGui::GetStyle().FramePadding.x);
    // The click is kept in a variable because the group must be closed before returning.
    const bool clicked = ui::icon_button("circle-help", guide).clicked;
    ImGui::EndGroup();
    return clicked;
}

void App::about_info_text() {
    // The report reads ffmpeg's header: once per run is enough.
    if (!arch_report_) arch_report_ = video::ffmpeg_arch_report();
    // The lines are rebuilt from the kept report at each draw, so a change of language shows at
    // once.
    draw_about_info(about_info_lines(*arch_report_));
}

} // namespace vorn
