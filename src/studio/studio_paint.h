#pragma once
// The studio's overlay painters: digit boxes, dials, G-G diagrams and the
// track map drawn into a frame of the picture, and a whole layout over a
// video picture. They draw into a draw list and call nothing else of ImGui,
// so the export can paint the same overlays on its own thread.
#include <imgui.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/studio/studio_state.h"
#include "tesk-proj/eac.h"

namespace vorn::gpu {
class Video360Gpu;
}

namespace vorn::studio {

// What the painters read besides the element itself.
struct StudioDrawContext {
    const std::vector<std::pair<double, double>>* track_points = nullptr;  // (latitude, longitude)
    const std::map<std::string, std::pair<double, double>>* auto_ranges = nullptr;
    const Dataset* recording = nullptr;
    double time = 0;  // the cursor, recording seconds
    const std::optional<std::pair<std::string, std::string>>* track_channels = nullptr;
    ImFont* font = nullptr;  // one font, drawn at any size
};

// The context of the state's caches, at `time`.
StudioDrawContext studio_draw_context(const StudioState& s, const Dataset* recording, double time, ImFont* font);
// The same from copies of those caches (an export keeps its own).
StudioDrawContext studio_draw_context(const std::vector<std::pair<double, double>>& track_points,
                                      const std::optional<std::pair<std::string, std::string>>& track_channels,
                                      const std::map<std::string, std::pair<double, double>>& auto_ranges,
                                      const Dataset* recording, double time, ImFont* font);

// A frame's rectangle on the screen: (left, top) and (right, bottom).
struct ScreenRect {
    ImVec2 min, max;
};
ScreenRect frame_rect(const ScreenRect& picture, const Frame& cadre);

// A dial's scale: its ends (an empty span becomes one unit wide), the step of
// its major ticks and whether they are written in thousands.
struct DialScale {
    double lo = 0, hi = 1, step = 0.2;
    bool thousands = false;
};
DialScale dial_scale(const Compteur& c, const std::map<std::string, std::pair<double, double>>* auto_ranges);
// The text of a major tick at `v` on that scale.
std::string dial_tick_text(const DialScale& s, double v);

// One dial, digit box, G-G diagram or track map into `rect`; nothing for a
// video element or a frame too small to read.
void paint_studio_element(ImDrawList* painter, const ScreenRect& rect, const Element& e,
                          const StudioDrawContext& ctx);

// The video of the exported or previewed frame.
struct StudioVideoPictures {
    bool is_360 = false;
    std::optional<ImTextureID> flat;  // the flat picture of the frame
    float flat_width = 0, flat_height = 0;
    std::shared_ptr<gpu::Video360Gpu> gpu;  // a 360 video's planes on the graphics card
    tesk::proj::Quat correction{1.0f, 0.0f, 0.0f, 0.0f};
};

// Every element of `layout` into `output`, in order, each clipped to its
// frame inside the picture; elements whose frame is not finite are skipped.
void paint_studio_layout(ImDrawList* painter, const ScreenRect& output, const MiseEnPage& layout,
                         const StudioDrawContext& ctx, const StudioVideoPictures& video);

} // namespace vorn::studio
