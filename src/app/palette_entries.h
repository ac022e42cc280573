#pragma once
// The command palette's rows, rebuilt from the current state every frame the
// palette is open: the application's actions, the zoom entries, the laps, the
// files and the channels, each with what choosing it does. The application
// carries the chosen action out; nothing here changes state.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "app/compare.h"
#include "core/appearance.h"
#include "core/dataset.h"
#include "framework/command_palette.h"

namespace vorn {

// The application's own actions, in the palette's order.
enum class AppAction : std::uint8_t {
    OpenFile, BrowseFolder, DownloadF1, ImportVideo, CloseSession, MergeFiles, SaveQvr, QvrMetadata,
    FolderAnalysis, VideoStudio, GpsMap, TimeGraph, XyGraph, Circuits, LapsSplit, DistanceChannel,
    GpsAccelerations, EngineSpeedFromSound, EngineSpeedEstimator, DeltaTimeTrace, DeltaTimeByGps,
    VehicleProfile, VehicleDynamics, CompareMode, ThemeNight, ThemePaper, MapTilerKey, FusionDock,
    GpsAlignment,
};
inline constexpr std::size_t kAppActionCount = 29;

namespace palette_action {
struct OpenChannel {  // a time graph window on the channel
    std::size_t channel = 0;
    bool operator==(const OpenChannel&) const = default;
};
struct MoveCursor {
    double time = 0.0;  // s
    bool operator==(const MoveCursor&) const = default;
};
struct ShowFile {  // compare mode on, then tick or untick the whole file
    EntrySource kind = EntrySource::Recording;
    std::size_t file = 0;
    bool operator==(const ShowFile&) const = default;
};
struct SetTheme {
    Theme theme = Theme::Paper;
    bool operator==(const SetTheme&) const = default;
};
struct Zoom {  // run_zoom_command with this id, then save the preferences
    std::string id;
    bool operator==(const Zoom&) const = default;
};
} // namespace palette_action

using PaletteAction = std::variant<palette_action::OpenChannel, palette_action::MoveCursor, palette_action::ShowFile,
                                   AppAction, palette_action::SetTheme, palette_action::Zoom>;

// What the rows are built from. `recording` null = nothing open; `laps` are
// the open recording's.
struct PaletteSnapshot {
    const Dataset* recording = nullptr;
    std::span<const Lap> laps;
    std::span<const CompareFile> compare_files;
};

// Two lists in step: row i of `commands` does `actions[i]`.
struct PaletteEntries {
    std::vector<ui::Command> commands;
    std::vector<PaletteAction> actions;
};

// Label (French, English) and icon of an application action.
struct AppActionText {
    const char* fr;
    const char* en;
    const char* icon;
};
const AppActionText& app_action_text(AppAction action);

// Rows in the current language.
PaletteEntries palette_entries(const PaletteSnapshot& snapshot);

// The file-row label of a compared recording: the file name of its source.
std::string compare_file_name(const CompareFile& file);

// A channel row's detail: the channel panel's rate text (channel_rate_text)
// trimmed, so "5 Hz  km/h", or "km/h" alone when the rate is not positive.
std::string palette_channel_detail(double rate_hz, std::string_view unit);

// The action of the row the palette returned, when there is one.
std::optional<PaletteAction> palette_choice(const PaletteEntries& entries, std::optional<std::size_t> chosen);

// One frame of the palette: the shortcut, then (only while open) the rows and
// the widget. Returns the action chosen in this frame.
std::optional<PaletteAction> palette_step(ui::CommandPalette& palette, const PaletteSnapshot& snapshot);

} // namespace vorn
