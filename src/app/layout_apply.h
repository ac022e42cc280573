#pragma once
// Turning a layout document into application state, and what must be kept
// aside while doing so. Windows refer to channels by name, so one layout fits
// any recording: what the open recording lacks is not shown, but it is kept
// in `LayoutMemory` and written back by the capture (layout_capture.h), so a
// later recording that has those channels gets its windows and curves back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/lap_state.h"
#include "app/workspace.h"
#include "core/analysis/vehicle.h"
#include "core/dataset.h"
#include "core/docs/fusion_doc.h"
#include "core/docs/layout_doc.h"
#include "core/docs/channel_doc.h"
#include "map/minimap.h"
#include "plot_window/curves.h"
#include "plot_window/plot_window.h"

namespace vorn {

// What the recording itself carried for one channel when it was read (a
// MoTeC unit, a QVR's calibration, filter or formula). Applying a layout
// starts from these instead of wiping them, and the capture writes only what
// differs from them: the layout holds the user's changes, the file its own.
struct FileChannelSetting {
    std::string channel;
    std::optional<ChannelCal> cal;
    Filter filter;
    std::optional<std::string> formula;
};

// A saved curve or window that the open recording cannot show, with its
// position in the saved list so that it is written back where it was.
struct CarriedCurve {
    std::size_t index = 0;
    CurveConfig curve;
};
struct CarriedWindow {
    std::size_t index = 0;
    WindowConfig window;
};
struct WindowCarry {
    std::vector<CarriedCurve> curves;
    std::vector<CarriedCurve> x_curves;
};
struct TabCarry {
    std::vector<CarriedWindow> windows;
};

struct HeldFusionInput {
    InputRef saved;     // as the layout holds it
    InputRef stand_in;  // what is shown in its place: the recording's default, or "—" for the user's "—"
};

// Everything a layout held that the open recording cannot show.
struct LayoutMemory {
    std::vector<FileChannelSetting> file_settings;  // see remember_file_settings
    std::map<std::uint64_t, WindowCarry> windows;   // by plot window id
    std::vector<TabCarry> tabs;                      // by tab position
    std::vector<ChannelCalConfig> cals;              // for channels the recording lacks
    std::vector<ChannelFilterConfig> filters;
    // Per fusion input (kFusionInputs order), when the layout's input is not
    // shown as it stands (a channel the recording lacks, never connected, or
    // the user's "—"): what the layout set, and what stands in for it. The
    // layout is written back while the stand-in is left as it came.
    std::array<std::optional<HeldFusionInput>, kFusionInputCount> fusion_inputs;
};

// The channels the layout named that the open recording lacks (curves,
// windows, calibrations and filters set aside), each once, in the order met.
std::vector<std::string> channels_set_aside(const LayoutMemory& memory);
// "La disposition nomme 2 canal(aux) absent(s) de cet enregistrement (a, b) :
// gardés pour un autre fichier." — none when nothing was set aside.
std::optional<std::string> channels_set_aside_note(const LayoutMemory& memory);

// The setting the recording carried for a channel, if any.
const FileChannelSetting* file_setting(const LayoutMemory& memory, const std::string& name);

// Takes note of the settings the recording carries on its own. Call once per
// installed recording, before the first apply_layout on it.
void remember_file_settings(LayoutMemory& memory, const Dataset& recording);
// A tab closed by the user: what it carried goes with it.
void forget_tab(LayoutMemory& memory, std::size_t index);

// Fusion settings restored from a layout: an input the user set to "—"
// stays "—"; one never connected (null) or naming a channel the recording
// lacks takes the recording's own default (channel and factor, as a new
// recording gets them), and the layout's input is kept in `memory`; the other
// inputs keep their channel and factor.
FusionConfig restore_fusion(const FusionConfig& saved, const Dataset& recording, LayoutMemory& memory);
// The user changed inputs in the dock: what was kept for them is stale.
void forget_connected_fusion_inputs(LayoutMemory& memory, const FusionConfig& fusion);
// The settings as the layout saves them for `recording`: inputs still on what
// stood in for the layout's get the layout's input back, and a "—" where the
// recording has a default channel is saved as the user's choice.
FusionConfig fusion_to_save(const FusionConfig& fusion, const LayoutMemory& memory, const Dataset& recording);

// The App fields a layout sets.
struct LayoutTargets {
    Workspace& ws;
    LapState& laps;
    CompareState& compare;
    double& cursor_time;
    std::vector<AliasConfig>& aliases;
    std::vector<std::string>& alias_channel_names;
    std::map<std::string, std::string>& glossary;
    std::set<std::string>& pins;
    bool& channel_sort_az;
    LayoutMode& mode;
    std::optional<FusionConfig>& fusion;
    VehicleConfig& vehicle;
    MinimapState& minimap;
    AnalyseurConfig& sound_analyser;
    LayoutMemory& memory;
};

// The curve of `saved` on the first channel named exactly `saved.channel`;
// none when the recording has no such channel. A curve colour of any theme
// comes back at its rank in the palette in force; other colours as saved.
std::optional<PlotCurve> curve_from_config(const CurveConfig& saved, const Dataset& rec);

// One plot window with id `id` from its saved form. Curves are found by
// channel name; the ones the recording lacks go to `carry` (when given).
// None when a Time, Xy or Table window is left without curves.
std::optional<PlotWindow> window_from_config(const WindowConfig& saved, const Dataset* rec, std::uint64_t id,
                                             WindowCarry* carry = nullptr);

// Replaces the tabs, windows and settings with the document's. Without a
// recording only the aliases and the glossary change. Never fails: what
// cannot be matched is kept aside in `t.memory`.
void apply_layout(const LayoutConfig& layout, Dataset* rec, LayoutTargets t);

// Channel names of every curve of every tab, taken before channels are removed.
struct WorkspaceCurveNames {
    std::vector<WindowChannelNames> live;
    std::vector<std::vector<WindowChannelNames>> tabs;
};
WorkspaceCurveNames workspace_curve_names(const Workspace& ws, const Dataset& rec);
// After channels were removed or reordered: every curve goes back to its
// channel by name. A curve whose channel is gone leaves the window but is
// kept in `memory` with its settings, so the layout still holds it.
void rebind_workspace_curves(Workspace& ws, const Dataset& rec, const WorkspaceCurveNames& names,
                             LayoutMemory& memory);

} // namespace vorn
