// The layout of the workspace: applied after each recording is opened,
// captured every frame and written when its text changed.
#include "app/app.h"
#include "app/layout_capture.h"
#include "app/layout_video.h"
#include "core/docs/prefs_doc.h"
#include "framework/palette.h"

namespace vorn {

LayoutConfig App::build_layout_config() const {
    const LayoutSources sources{ws_,
                                aliases_,
                                channel_panel_.glossary,
                                channel_panel_.pinned_channels,
                                channel_panel_.channel_sort_az,
                                layout_mode_,
                                fusion_,
                                vehicle_,
                                minimap_,
                                sound_analyser_,
                                layout_memory_};
    LayoutConfig cfg = capture_layout(recording_ ? &*recording_ : nullptr, sources);
    cfg.lang = prefs_.lang;
    if (recording_ && video_) cfg.video = video_->to_config();
    return cfg;
}

void App::apply_layout(const LayoutConfig& layout) {
    vorn::apply_layout(layout, recording_ ? &*recording_ : nullptr,
                       LayoutTargets{ws_, laps_, compare_, cursor_time_, aliases_, alias_channel_names_,
                                     channel_panel_.glossary, channel_panel_.pinned_channels,
                                     channel_panel_.channel_sort_az, layout_mode_, fusion_, vehicle_, minimap_,
                                     sound_analyser_, layout_memory_});
    // The document's video takes the slot, or empties it when it cannot be
    // restored; without an entry the loaded video stays.
    if (recording_ && layout.video) video_ = video_from_layout(*layout.video, *recording_);
    // The curves took the palette in force; before the first frame that is
    // the palette a theme applied by that frame moves them from.
    if (curve_palette_index_ == 255) curve_palette_index_ = std::uint8_t(ui::palette_index());
    ++channel_revision_;  // the layout brings calibrations, filters and formula channels
    // Floating windows come back where they were, as shares of the area.
    for (const PlotWindow& w : ws_.windows)
        if (w.rect) request_relative_rect(floating_, w.id, *w.rect);
}

void App::autosave_layout_if_changed() {
    LayoutConfig layout = build_layout_config();
    // An older layout's key that no store keeps for good stays in the file
    // it came from, or it would be lost with this session.
    layout.maptiler_key.value = unstored_map_key_;
    auto r = autosave_layout(layout_autosave_, layout, recording_.has_value(), default_layout_path());
    if (!r) status_.push(r.error().text(), true);
}

} // namespace vorn
