#pragma once
// The fusion dock: a three-step wizard (inputs, noise, preview) editing the
// fusion settings in place. Each part reports whether it changed a setting;
// a committed change or the compute button asks the application to run the
// fusion again.
#include <cstdint>

#include "base/result.h"
#include "core/dataset.h"
#include "core/docs/fusion_doc.h"

namespace vorn {

// The dock's contents for one frame: header with its close cross, the step
// strip, the body of `step` and the navigation row. `step` above 2 reads 2.
// True: run the fusion now. `close_requested` is set by the close cross.
// `last_fault`, when given, is why the last run's channels are not to be
// trusted, shown under the header.
bool fusion_dock_content_ui(std::uint8_t& step, bool& close_requested, const Dataset& recording,
                            FusionConfig& config, const Msg* last_fault = nullptr);

void fusion_wizard_steps_ui(std::uint8_t& step);
// True when a setting changed; `run_clicked` when the compute button was.
bool fusion_wizard_body_ui(std::uint8_t step, const Dataset& recording, FusionConfig& config, bool& run_clicked);
void fusion_wizard_nav_ui(std::uint8_t& step);

bool fusion_mode_combo_ui(FusionMode& mode);
bool fusion_imu_preset_ui(FusionConfig& config);
// Label, channel combo ("—" for none) and the multiplier.
bool fusion_input_row_ui(const char* label, const Dataset& recording, InputRef& input);
// Label, the kind of filter, and its cut-off or window.
bool fusion_prefilter_ui(const char* label, Filter& filter);
// A number (0 … 1e9) and its label.
bool fusion_noise_row_ui(const char* label, double& value);
// Step 2's six sections.
bool fusion_noise_sections_ui(FusionConfig& config);

// The label of a mode in the user's language.
const char* fusion_mode_label(FusionMode mode);

} // namespace vorn
