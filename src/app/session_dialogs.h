#pragma once
// The session's dialogs as the application hosts them: what each body hands
// back after drawing, and the bodies themselves. The host shows a window
// while its flag is set and carries out what the body reported once, right
// after the window.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/vehicle.h"
#include "core/dataset.h"
#include "core/docs/channel_doc.h"
#include "plot_window/plot_window.h"

namespace vorn {

class App;

struct LapsDialogResult {
    bool laps_changed = false;   // the lap settings were edited: the laps are recomputed
    bool close = false;          // Escape: the window closes, as by its close control
    std::optional<Range> zoom;   // every time window zooms on (start, end)
};
struct AliasesDialogResult {
    bool applied = false;        // the aliases were edited: applied again to the recording
};
// The glossary dialog's search text: kept by the application between frames, not saved.
struct GlossaryDialogState {
    std::string search;
};
struct GlossaryDialogResult {
    bool export_json = false;    // "Exporter JSON…": the save chooser, then the file
    bool import_json = false;    // "Importer JSON…": the open chooser, then the entries
};
struct SplitConfirmResult {
    bool confirmed = false;      // the marks become cuts
    bool cancelled = false;      // the marks and split mode stay
};
struct VehicleDialogResult {
    bool compute = false;        // the vehicle-dynamics channels are computed with the profile
    bool close = false;          // Escape: the window closes, as by its close control
};
struct CloseSessionInput {
    std::string file_name;       // empty without a recording
    std::size_t compared_files = 0;
    bool has_video = false;
};
struct CloseSessionResult {
    bool confirmed = false;
    bool cancelled = false;
};

// The bodies. Each draws inside the window the host opened and fills its result.
void laps_dialog_body(App& app, LapsDialogResult& result);
void aliases_dialog_body(const Dataset* recording, std::vector<AliasConfig>& aliases, AliasesDialogResult& result);
void glossary_dialog_body(const Dataset* recording, std::map<std::string, std::string>& glossary,
                          GlossaryDialogState& state, GlossaryDialogResult& result);
// The aliases dialog's channel menu: the shared picker over the recording's
// channels, the one named `channel` exactly shown as current. The channel picked.
std::optional<std::size_t> alias_channel_picker_ui(const Dataset& recording, const std::string& channel);
void split_confirm_body(const std::vector<double>& marks, SplitConfirmResult& result);
void vehicle_dialog_body(VehicleConfig& vehicle, VehicleDialogResult& result);
void close_session_body(const CloseSessionInput& input, bool& reset_layout, CloseSessionResult& result);
// The engine-speed analyser's window body (its window: "analyseur_spectre_son").
void rpm_estimator_body(App& app);

// Cut times: sorted, and a cut closer than 1e-6 s to the previous one kept is dropped.
void sort_and_thin_cuts(std::vector<double>& cuts);

} // namespace vorn
