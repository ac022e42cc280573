#pragma once
// Edge panels of the main window: bars and side panes that take their room
// from the edges in the order they are declared, leaving the rest to the
// central area. Each panel is a fixed ImGui window placed over its strip.
// Sizes and margins are in points: the interface zoom turns them into pixels
// every frame, so a pane the user widened keeps its width in points when the
// zoom changes.
#include <functional>
#include <optional>
#include <string>

#include <imgui.h>

namespace vorn::ui {

enum class PanelEdge { Left, Right, Top, Bottom };

struct PanelMargins {
    float left = 8, right = 8, top = 4, bottom = 4;
};

struct PanelDesc {
    std::string id;
    PanelEdge edge = PanelEdge::Bottom;
    bool resizable = false;
    float default_size = 0;        // width (left/right) or height (top/bottom); 0 = fit the content
    float min_size = 0;
    std::optional<PanelMargins> frame;
    std::optional<int> fill_slot;  // palette entry number of the fill
    bool menu_bar = false;         // the panel holds ImGui's menu bar
};

// The rectangle still free this frame; panels shrink it as they are shown.
class PanelLayout {
public:
    // Starts a frame over the main viewport's work area.
    void begin_frame();
    // Shows `desc` along its edge with `content` inside it.
    void show(const PanelDesc& desc, const std::function<void()>& content);
    ImVec2 remaining_min() const { return min_; }
    ImVec2 remaining_max() const { return max_; }

private:
    struct Remembered {
        std::string id;
        float size = 0;
    };
    float& remembered_size(const std::string& id, float initial);

    ImVec2 min_{0, 0}, max_{0, 0};
    std::vector<Remembered> sizes_;  // user-resized widths, and content-fitted heights (points)
};

} // namespace vorn::ui
