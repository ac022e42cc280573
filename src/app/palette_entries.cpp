/*
 * Builds the command palette's rows from a snapshot and turns the row picked into an action value.
 * palette_step drives one frame: it handles the shortcut, stops there while the palette is closed,
 * and otherwise builds the entries, shows them and maps the returned index back through
 * palette_choice. Every row goes in through one lambda that appends to both lists, so an index
 * into the commands is also the index of its action. Rows come in a fixed order: application
 * actions, zoom commands, laps, files, channels.
 */
#include "app/palette_entries.h"

#include <fmt/format.h>

#include <filesystem>

#include "app/channel_panel.h"
#include "base/i18n.h"
#include "core/native_rate.h"
#include "framework/zoom.h"

namespace vorn {

namespace {

// Indexed by the numeric value of AppAction, so the entries must stay in the enumerators' order:
// GpsMap is 10 and finds "Carte GPS" at index 10. A list with too few entries would still compile
// and leave null pointers at its end, because kAppActionCount fixes the size.
constexpr AppActionText kActions[kAppActionCount] = {
    {"Ouvrir un fichier…", "Open a file…", "folder-open"},
    {"Parcourir un dossier…", "Browse a folder…", "folder"},
    {"Télécharger des données F1…", "Download F1 data…", "download"},
    {"Importer vidéo (GoPro / VBOX)…", "Import video (GoPro / VBOX)…", "film"},
    {"Fermer la séance…", "Close the session…", "x"},
    {"Fusionner des fichiers…", "Merge files…", "merge"},
    {"Sauver fichier QVR…", "Save QVR file…", "save"},
    {"Métadonnées QVR…", "QVR metadata…", "file-code"},
    {"Analyse répertoire…", "Folder analysis…", "clock"},
    {"Studio vidéo…", "Video studio…", "video"},
    {"Carte GPS", "GPS map", "map"},
    {"Graphe temporel…", "Time graph…", "chart-line"},
    {"Graphe X/Y…", "X/Y graph…", "chart-scatter"},
    {"Circuits…", "Circuits…", "route"},
    {"Laps (découpe)…", "Laps (split)…", "flag"},
    {"Canal distance (m)", "Distance channel (m)", "ruler"},
    {"Accélérations GPS (repère véhicule)", "GPS accelerations (vehicle frame)", "gauge"},
    {"Estimation du régime (son)", "Engine speed from sound", "gauge"},
    {"Estimateur de régime…", "Engine speed estimator…", "audio-waveform"},
    {"Piste de delta-temps", "Delta-time trace", "timer"},
    {"Écart de temps (par point GPS)", "Delta-time (by GPS point)", "map-pin"},
    {"Profil véhicule…", "Vehicle profile…", "car"},
    {"Canaux de dynamique véhicule", "Vehicle dynamics channels", "sigma"},
    {"Mode Comparaison", "Compare mode", "git-compare-arrows"},
    {"Thème Stintbook Nuit", "Stintbook Night theme", "moon"},
    {"Thème Stintbook Papier", "Stintbook Paper theme", "sun"},
    {"Clé MapTiler…", "MapTiler key…", "key-round"},
    {"Fusion (Kalman)…", "Fusion (Kalman)…", "sigma"},
    {"Recalage GPS (DGNSS)…", "GPS alignment (DGNSS)…", "satellite-dish"},
};

// An empty path, or one ending in a separator such as "runs/", has no file name; the text is then
// returned as it came.
std::string file_name_or_whole(const std::string& path) {
    const std::filesystem::path name = std::filesystem::path(path).filename();
    return name.empty() ? path : name.string();
}

// The lap, file and channel rows share this shape. All are marked search_only, which the action
// rows are not; laps pass '#' as prefix, files '@' and channels none.
ui::Command row(const char* icon, std::string label, std::string detail, const char* group,
                std::optional<char32_t> prefix) {
    ui::Command c = ui::Command::make("", icon, label);
    c.shortcut = std::move(detail);
    c.group = group;
    c.prefix = prefix;
    c.search_only = true;
    return c;
}

} // namespace

// There is no bounds check: the value must be a real enumerator. The reference points into the
// constant table, so it stays valid for the whole run.
const AppActionText& app_action_text(AppAction action) { return kActions[static_cast<std::size_t>(action)]; }

std::string compare_file_name(const CompareFile& file) { return file_name_or_whole(file.recording.source); }

std::string palette_channel_detail(double rate_hz, std::string_view unit) {
    // The channel panel's text: an estimate such as 5.000000000000284 Hz reads "5 Hz" in both.
    const std::string s = channel_rate_text(rate_hz, unit);
    const auto first = s.find_first_not_of(" \t");
    // Text made only of blanks gives an empty detail; without this test substr would receive npos
    // and throw.
    if (first == std::string::npos) return {};
    // Both positions are inclusive, hence the + 1: in "  5 Hz " they are 2 and 5, so 4 characters
    // are kept.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

PaletteEntries palette_entries(const PaletteSnapshot& snap) {
    PaletteEntries out;
    const auto add = [&](ui::Command c, PaletteAction a) {
        out.commands.push_back(std::move(c));
        out.actions.push_back(std::move(a));
    };

    // The cast of the index works because the enumerators run from 0 without gaps. An action not
    // covered by kAppActionCount would get no row.
    for (std::size_t i = 0; i < kAppActionCount; ++i) {
        ui::Command c = ui::Command::make("", kActions[i].icon, tr(kActions[i].fr, kActions[i].en));
        c.group = "Actions";
        add(std::move(c), static_cast<AppAction>(i));
    }
    for (ui::Command& z : ui::zoom_commands("Actions")) {
        // The id is copied before the command is moved into the list, since a moved-from command
        // may no longer hold it.
        std::string id = z.id;
        add(std::move(z), palette_action::Zoom{std::move(id)});
    }

    const char* laps_group = tr("Tours", "Laps");
    for (const Lap& lap : snap.laps) {
        std::string label = lap_label(lap, snap.laps.size());
        // OUT and IN stand as they are; a label "3" would become "Lap 3" in English.
        if (label != "OUT" && label != "IN") label = fmt::format("{} {}", tr("Tour", "Lap"), label);
        // The detail is rounded but the action keeps the exact start: 83.46 reads "t = 83.5 s" and
        // moves the cursor to 83.46.
        add(row("flag", std::move(label), localize_number_text(fmt::format("t = {:.1f} s", lap.start)), laps_group,
                U'#'),
            palette_action::MoveCursor{lap.start});
    }

    const char* files_group = tr("Fichiers", "Files");
    // The open recording and the first compared file both carry index 0, so the index means
    // nothing without its EntrySource.
    if (snap.recording)
        add(row("file-text", file_name_or_whole(snap.recording->source), tr("courant", "current"), files_group, U'@'),
            palette_action::ShowFile{EntrySource::Recording, 0});
    for (std::size_t i = 0; i < snap.compare_files.size(); ++i)
        add(row("file-text", compare_file_name(snap.compare_files[i]), tr("comparaison", "comparison"), files_group,
                U'@'),
            palette_action::ShowFile{EntrySource::File, i});

    if (snap.recording) {
        const Dataset& ds = *snap.recording;
        for (std::size_t i = 0; i < ds.channels.size(); ++i) {
            const Channel& ch = ds.channels[i];
            // The formula is tested first, so a channel that has one gets the function icon even
            // when it is also virtual.
            const char* icon = ch.formula ? "square-function" : ch.is_virtual ? "sigma" : "chart-line";
            add(row(icon, ch.name, palette_channel_detail(estimate_sample_period(ds, ch), ch.cal ? ch.cal->unit : ""),
                    tr("Canaux", "Channels"), std::nullopt),
                palette_action::OpenChannel{i});
        }
    }
    return out;
}

std::optional<PaletteAction> palette_choice(const PaletteEntries& entries, std::optional<std::size_t> chosen) {
    // No choice and an index past the end are treated alike. The action is returned as a copy
    // because palette_step's entries last only for that call.
    if (!chosen || *chosen >= entries.actions.size()) return std::nullopt;
    return entries.actions[*chosen];
}

std::optional<PaletteAction> palette_step(ui::CommandPalette& palette, const PaletteSnapshot& snapshot) {
    // Handled before `open` is tested, so a palette opened by the shortcut shows its rows in the
    // same frame.
    palette.handle_shortcut();
    if (!palette.open) return std::nullopt;
    const PaletteEntries entries = palette_entries(snapshot);
    return palette_choice(entries, palette.show(entries.commands));
}

} // namespace vorn
