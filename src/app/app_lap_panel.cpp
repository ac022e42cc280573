// The lap panel inside the application: the keys that step through the laps,
// the values the panel is drawn from, and its requests.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "app/app.h"
#include "app/compare_entries.h"
#include "base/i18n.h"
#include "framework/keys.h"
#include "framework/panels.h"

namespace vorn {

void App::handle_lap_keys() {
    if (laps_.laps.empty() || ui::keyboard_taken()) return;
    const std::size_t last = laps_.laps.size() - 1;
    std::size_t& current = laps_.current_lap;
    current = std::min(current, last);
    const bool down = ui::consume_key(0, GLFW_KEY_DOWN);
    const bool up = ui::consume_key(0, GLFW_KEY_UP);
    if (down) current = std::min(current + 1, last);
    if (up && current > 0) --current;
    // The cursor goes to the lap's start even when the lap stays (first or
    // last), on the axis the windows show.
    if (down || up) cursor_time_ = source_to_displayed(laps_.laps[current].start);
    if (ui::consume_key(0, GLFW_KEY_R)) laps_.reference_lap = current;
}

std::vector<LapCard> App::lap_panel_cards() const {
    const LapPanelValues values =
        prepare_lap_panel(laps_.laps, laps_.sector_lists, laps_.reference_lap, lap_panel_.lap_order);
    return vorn::lap_panel_cards(values, laps_.laps, laps_.sector_lists, laps_.max_speed, lap_panel_.sectors_mode,
                                 is_english() ? 1 : 0);
}

void App::draw_lap_bar() {
    if (!lap_bar_shown_ || laps_.laps.empty()) return;
    handle_lap_keys();
    const LapPanelValues values =
        prepare_lap_panel(laps_.laps, laps_.sector_lists, laps_.reference_lap, lap_panel_.lap_order);
    const LapPanelInputs in = lap_panel_inputs();
    LapPanelRequests requests;
    panels_.show({"lap_bar", ui::PanelEdge::Bottom, false, 0, 20, ui::PanelMargins{8, 8, 6, 6}, 8},
                 [&] { show_lap_panel(in, values, lap_panel_, requests, lap_panel_cache_); });
    apply_lap_panel_requests(requests);
}

LapPanelInputs App::lap_panel_inputs() const {
    // The laps are on the recording's axis, the cursor on the windows' (the
    // joined laps, the comparison): the card under the cursor is found on the former.
    return LapPanelInputs{&laps_.laps,      &laps_.sector_lists, &laps_.max_speed,
                          laps_.current_lap, displayed_to_source(cursor_time_), compare_.mode,
                          compare_.entries, static_cast<std::uint8_t>(is_english() ? 1 : 0)};
}

void App::apply_lap_panel_requests(const LapPanelRequests& r) {
    const std::size_t n = laps_.laps.size();
    // The panel speaks the recording's times; the windows may show another axis.
    if (r.sector_zoom)
        set_windows_x_range(source_to_displayed(r.sector_zoom->first), source_to_displayed(r.sector_zoom->second));
    if (r.cursor_request && *r.cursor_request < n) {
        laps_.current_lap = *r.cursor_request;
        cursor_time_ = source_to_displayed(laps_.laps[*r.cursor_request].start);
    }
    if (r.reference_request && *r.reference_request < n) laps_.reference_lap = *r.reference_request;
    if (r.overlay_request && *r.overlay_request < n) {
        const bool was_on = compare_.mode;
        compare_.mode = true;
        toggle_compare_entry(compare_, compare_settings_, EntrySource::Recording, 0, *r.overlay_request);
        if (!was_on) rebuild_lap_view();  // the joined laps give way to the comparison
    }
}

} // namespace vorn
