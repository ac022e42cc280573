#pragma once
// The studio's overlay painters: digit boxes, dials, G-G diagrams and the
// track map drawn into a frame of the picture, and a whole layout over a
// video picture. They draw through a `StudioPainter`: the preview's wraps
// ImGui's draw list, the export's (studio_canvas.h) tessellates on its own,
// so the export thread never calls into ImGui.
#include <imgui.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/studio/studio_state.h"
#include "tesk-proj/eac.h"

namespace vorn::gpu {
class Video360Gpu;
}

namespace vorn::studio {

// Where the painters draw, in pixels (y down). Colours are straight-alpha
// ImGui colours; texture handles are the renderer's own.
class StudioPainter {
public:
    virtual ~StudioPainter() = default;
    // Clips what follows to [min, max) within the current clip, until popped.
    virtual void push_clip(ImVec2 min, ImVec2 max) = 0;
    virtual void pop_clip() = 0;
    virtual void fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) = 0;
    // `segments` 0: as many as keep the outline within a third of a pixel.
    virtual void fill_circle(ImVec2 centre, float radius, ImU32 colour, int segments) = 0;
    virtual void stroke_circle(ImVec2 centre, float radius, ImU32 colour, float width, int segments) = 0;
    // An open polyline whose sharp corners are cut (framework/track_line.h).
    virtual void polyline(std::span<const ImVec2> points, ImU32 colour, float width) = 0;
    virtual void line(ImVec2 a, ImVec2 b, ImU32 colour, float width) = 0;
    // `text` (UTF-8) drawn `size` pixels high, its box placed so that the
    // point (ax, ay) of it lies at `at` (0 left or top, 0.5 centre, 1 right
    // or bottom).
    virtual void text(float size, ImVec2 at, float ax, float ay, ImU32 colour, std::string_view text) = 0;
    virtual void image(ImTextureID texture, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1) = 0;
    // GL drawing of its own over [min, max), in the painting order.
    virtual void gl_paint(ImVec2 min, ImVec2 max, std::function<void()> paint) = 0;
};

// The preview's painter: ImGui's draw list, every text from `font` scaled
// to its size. UI thread only.
class ImGuiStudioPainter final : public StudioPainter {
public:
    ImGuiStudioPainter(ImDrawList* list, ImFont* font) : list_(list), font_(font) {}
    void push_clip(ImVec2 min, ImVec2 max) override;
    void pop_clip() override;
    void fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) override;
    void fill_circle(ImVec2 centre, float radius, ImU32 colour, int segments) override;
    void stroke_circle(ImVec2 centre, float radius, ImU32 colour, float width, int segments) override;
    void polyline(std::span<const ImVec2> points, ImU32 colour, float width) override;
    void line(ImVec2 a, ImVec2 b, ImU32 colour, float width) override;
    void text(float size, ImVec2 at, float ax, float ay, ImU32 colour, std::string_view text) override;
    void image(ImTextureID texture, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1) override;
    void gl_paint(ImVec2 min, ImVec2 max, std::function<void()> paint) override;

private:
    ImDrawList* list_;
    ImFont* font_;
};

// What the painters read besides the element itself.
struct StudioDrawContext {
    const std::vector<std::pair<double, double>>* track_points = nullptr;  // (latitude, longitude)
    const std::map<std::string, std::pair<double, double>>* auto_ranges = nullptr;
    const Dataset* recording = nullptr;
    double time = 0;  // the cursor, recording seconds
    const std::optional<std::pair<std::string, std::string>>* track_channels = nullptr;
};

// The context of the state's caches, at `time`.
StudioDrawContext studio_draw_context(const StudioState& s, const Dataset* recording, double time);
// The same from copies of those caches (an export keeps its own).
StudioDrawContext studio_draw_context(const std::vector<std::pair<double, double>>& track_points,
                                      const std::optional<std::pair<std::string, std::string>>& track_channels,
                                      const std::map<std::string, std::pair<double, double>>& auto_ranges,
                                      const Dataset* recording, double time);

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
void paint_studio_element(StudioPainter& painter, const ScreenRect& rect, const Element& e,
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
void paint_studio_layout(StudioPainter& painter, const ScreenRect& output, const MiseEnPage& layout,
                         const StudioDrawContext& ctx, const StudioVideoPictures& video);

} // namespace vorn::studio
