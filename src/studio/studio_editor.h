#pragma once
// The studio's side panel: named layouts, the export settings and range, the
// channels added to the exported telemetry, the list of overlay elements and
// the properties of the selected one. Everything is edited in place in the
// studio state; the application saves it on its own schedule, except the
// saved-layout buttons, which write the library at once.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "core/studio/studio_state.h"

namespace vorn::studio {

// Every frame inside the scrolling side panel.
void studio_editor_ui(StudioState& s, const Dataset* recording, bool video_is_360, const StudioLaps& laps);

// With a recording, a 200-point combo listing its channels (choosing one sets
// the full name); without, a free text field. True when the name changed.
bool studio_channel_picker(const char* id, std::string& name, const Dataset* recording);

// One check box per lap (ticked when not in `excluded`), wrapped, then "Tous"
// and "Aucun"; all of it greyed and inert unless `enabled`.
void studio_lap_ticks_ui(bool enabled, const StudioLaps& laps, std::set<std::size_t>& excluded);

// The laps radio of a session without laps: always greyed, so the range can
// never be switched to laps there.
void studio_no_laps_choice_ui(Plage plage);

// The grid "studio_angle" (yaw, pitch, field of view) and the four direction
// presets; greyed and inert unless `enabled`.
void studio_aim_ui(bool enabled, float& lacet, float& tangage, float& champ);

// The saved-layout rules, without drawing:
// `current` saved under the trimmed `name`: it replaces in place the first
// saved layout whose name matches ignoring ASCII case (taking the new case),
// else it is appended; the list is then ordered by lower-cased name. False
// (nothing done) for a blank name.
bool save_named_layout(Bibliotheque& library, const MiseEnPage& current, std::string_view name);
// Whether a saved layout matches the trimmed name ignoring ASCII case.
bool has_named_layout(const Bibliotheque& library, std::string_view name);
// Every saved layout matching the trimmed name ignoring ASCII case removed.
bool delete_named_layout(Bibliotheque& library, std::string_view name);

// The elements the "+" buttons append, for `recording` (none: empty channels).
enum class NewElement : std::uint8_t { View, Dial, Digits, Gg, Map };
Element new_studio_element(NewElement kind, const Dataset* recording);

// "Vue vidéo (180°)", "Cadran · speed", … as the element list shows them.
std::string studio_element_text(const Element& e);

} // namespace vorn::studio
