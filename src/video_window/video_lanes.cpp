/*
 * Matches a window's comparison lanes to a new list of specs while keeping open decoders wherever
 * possible. Lanes are first kept whole by key; a spec left over then gets a new lane, which
 * inherits the decoder of an unclaimed old lane on the same file. The result follows the order of
 * the specs, and old lanes nobody claimed are destroyed with their players.
 */
#include "video_window/video_lanes.h"

#include <algorithm>

namespace vorn {

std::vector<std::optional<VideoLane>> fill_video_slots(std::vector<VideoLane>& old,
                                                       const std::vector<VideoLaneSpec>& specs) {
    std::vector<std::optional<VideoLane>> slots;
    slots.reserve(specs.size());
    for (const VideoLaneSpec& spec : specs) {
        auto it = std::find_if(old.begin(), old.end(), [&](const VideoLane& l) { return l.key == spec.key; });
        if (it == old.end()) {
            slots.emplace_back();
            continue;
        }
        slots.emplace_back(std::move(*it));
        // Removing the lane once moved prevents a second spec with the same key from claiming its
        // emptied shell.
        old.erase(it);
    }
    return slots;
}

namespace {

VideoLane lane_from_spec(const VideoLaneSpec& spec) {
    VideoLane lane;
    lane.epoch_utc = spec.epoch_utc;
    lane.path = spec.path;
    lane.offset_s = spec.offset_s;
    lane.spherical = spec.spherical;
    lane.key = spec.key;
    lane.label = spec.label;
    lane.colour = spec.colour;
    return lane;
}

// Leaves `from` without its decoder, so the caller must drop it afterwards. The error and the GPU
// refusal travel too, so the new lane keeps what was already learnt about this file.
void take_decoder(VideoLane& to, VideoLane& from) {
    to.player = std::move(from.player);
    to.opening = std::move(from.opening);
    to.error = std::move(from.error);
    to.opened_source = std::move(from.opened_source);
    to.lrv_proxy = std::move(from.lrv_proxy);
    to.seam_offsets = from.seam_offsets;
    to.gpu_state = std::move(from.gpu_state);
    to.gpu_refused = from.gpu_refused;
}

double position_in_lap(double position, const std::optional<std::pair<double, double>>& lap) {
    // `std::clamp` needs ordered bounds, so an empty or reversed lap leaves the position alone.
    // With a lap from 10 to 70, 75 becomes 70.
    if (!lap || !(lap->first < lap->second)) return position;
    return std::clamp(position, lap->first, lap->second);
}

} // namespace

void reconcile_video_windows(VideoWindow& window, std::vector<VideoLaneSpec> specs) {
    std::vector<VideoLane> old = std::move(window.lanes);
    window.lanes.clear();
    auto slots = fill_video_slots(old, specs);
    // Runs only once all keys have been matched; otherwise a new lane could take the decoder of an
    // old one that a later spec still claims by key.
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (slots[i]) continue;
        VideoLane lane = lane_from_spec(specs[i]);
        // path == compares component by component.
        auto same_file = std::find_if(old.begin(), old.end(), [&](const VideoLane& l) { return l.path == specs[i].path; });
        if (same_file != old.end()) {
            // One old lane serves one new lane: of two new specs on the same file, the second
            // starts without a player.
            take_decoder(lane, *same_file);
            old.erase(same_file);
        }
        slots[i] = std::move(lane);
    }
    window.lanes.reserve(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        // Each slot is filled by now, so the dereference holds. A lane kept by key is refreshed
        // only in the fields below; its path, epoch and offset stay as they were.
        VideoLane& lane = *slots[i];
        VideoLaneSpec& spec = specs[i];
        lane.lap_window = spec.lap_window;
        lane.label = std::move(spec.label);
        lane.colour = spec.colour;
        lane.outside = spec.outside;
        lane.position = position_in_lap(spec.position, spec.lap_window);
        window.lanes.push_back(std::move(lane));
    }
    // What is left of `old` goes here, players and openings with it.
}

} // namespace vorn
