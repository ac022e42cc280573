#pragma once
// Small pieces the framework's widgets share: the response record, a framed
// area with its fill behind the contents, right alignment, enable scopes and
// painting localised text.
#include <imgui.h>

#include <string>
#include <string_view>

#include "framework/fonts.h"
#include "framework/palette.h"

namespace vorn::ui {

// What a widget reports for the frame it was drawn in.
struct Response {
    bool hovered = false;
    bool clicked = false;
    bool has_focus = false;
    bool changed = false;
    ImVec2 min, max;  // the rectangle it covers, in pixels
};

// A framed area: margins around its contents and a rounded fill painted
// behind them once their size is known. Sizes in points.
struct FrameStyle {
    float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
    float rounding = 0;
    Rgba fill;                // transparent: no fill
    Rgba stroke;              // transparent: no outline
    float min_width = 0;      // of the contents, in pixels (e.g. all the width available)
};

class Frame {
public:
    explicit Frame(const FrameStyle& style);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // Closes the frame (once): paints the fill, returns the covered rectangle.
    Response end();

private:
    FrameStyle style_;
    ImDrawListSplitter splitter_;
    ImDrawList* dl_ = nullptr;
    ImVec2 start_;
    bool open_ = true;
};

// Moves the cursor, on the current line, so that an item `width` pixels wide
// ends at the right edge of the content region.
void align_right(float width);

// Items laid out from the right end of the current line towards the left,
// centred on a band `height` pixels high starting at the cursor: the first
// item placed ends at the right edge of the content region.
class RightToLeft {
public:
    explicit RightToLeft(float height);
    // Moves the cursor to where an item `width` × `item_height` pixels goes
    // next; the following item goes left of it, one item spacing apart.
    void place(float width, float item_height);

private:
    float right_ = 0, top_ = 0, height_ = 0;
};

// An area whose items are enabled or not as a whole. Each scope has an
// identifier of its own, so widgets with equal labels in two scopes do not
// share state. Disabled widgets are dimmed and report no click.
class EnableScope {
public:
    explicit EnableScope(bool enabled);
    ~EnableScope();
    EnableScope(const EnableScope&) = delete;
    EnableScope& operator=(const EnableScope&) = delete;
};

// The framework's own clickable items (chips, icon buttons, menu rows) take
// the keyboard focus like ImGui's buttons: Tab stops on them, Space or Enter
// presses the focused one, and a frame shows where the keyboard is.
// add_focusable_item adds the item in [min, max] under `id` (false when
// clipped away); press_behaviour then answers the pointer and the keyboard.
bool add_focusable_item(ImVec2 min, ImVec2 max, ImGuiID id);
bool press_behaviour(ImVec2 min, ImVec2 max, ImGuiID id, bool* hovered, bool* held);

// ImGui's IsItemHovered for the last item, answered by the pointer alone:
// after a key moved the keyboard focus ImGui reports the focused item as the
// hovered one until the pointer moves, while a plot takes its keys from the
// pointer.
bool item_under_pointer();

// Horizontal or vertical alignment of a painted text against its position.
enum class Align { Start, Center, End };
struct Anchor {
    Align x = Align::Start, y = Align::Start;
};

// Paint a text after French number typography (decimal comma, minus sign);
// return the rectangle it covers. The first takes the text by value.
Response paint_localised_text(ImDrawList* dl, Anchor anchor, std::string text, FontId font, Rgba colour, ImVec2 pos);
Response paint_localised_str(ImDrawList* dl, Anchor anchor, std::string_view text, FontId font, Rgba colour,
                             ImVec2 pos);

// A small turning arc on the current row while a job runs.
void busy_spinner();

} // namespace vorn::ui
