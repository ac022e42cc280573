/*
 * Shows the current layout in the space at the ImGui cursor and lets the mouse and keyboard edit
 * it in place. Each UI frame, `studio_preview_ui` fits the picture, covers it with an invisible
 * button and has `edit_with_pointer` apply the input to the state before anything is painted, so
 * the drawing already shows the change. Elements are then painted in order, with the selection's
 * outline and handle on top. A drag lives in `StudioState` and spans many frames, from the press
 * until its button is released.
 */
#include "studio/studio_preview.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>

#include "base/i18n.h"
#include "core/studio/studio_edit.h"
#include "framework/fonts.h"
#include "framework/keys.h"
#include "framework/palette.h"
#include "studio/studio_paint.h"
#include "video_window/video_gpu.h"

namespace vorn::studio {

namespace {

constexpr float kWheelPoints = 50.0f;  // screen points per wheel notch

ImVec2 at_min(const Rect& r) { return ImVec2(r[0], r[1]); }
// A `Rect` holds x, y, width and height, so the far corner is a sum: {10, 20, 100, 50} ends at
// (110, 70).
ImVec2 at_max(const Rect& r) { return ImVec2(r[0] + r[2], r[1] + r[3]); }

void grey_video_frame(ImDrawList* dl, const Rect& r) {
    dl->AddRectFilled(at_min(r), at_max(r), IM_COL32(40, 40, 40, 255));
    const std::string text = tr("vidéo", "video");
    ImFont* font = ui::font(ui::FontId{14.0f});
    const ImVec2 size = font->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, text.c_str());
    dl->AddText(font, 14.0f, ImVec2(r[0] + (r[2] - size.x) / 2, r[1] + (r[3] - size.y) / 2),
                IM_COL32(150, 150, 150, 255), text.c_str());
}

// The mouse and keys over the picture, as the editing rules say.
void edit_with_pointer(StudioState& s, const Rect& picture, bool video_is_360) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool active = ImGui::IsItemActive();
    // The item is active only if the press began on the picture. ImGui reports dragging once the
    // pointer has passed a threshold, so the drag starts from the press position; the current one
    // may already lie over something else.
    if (!s.drag && active) {
        if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            const ImVec2 from = io.MouseClickedPos[ImGuiMouseButton_Left];
            start_primary_drag(s, picture, from.x, from.y);
        } else if (ImGui::IsMouseDragging(ImGuiMouseButton_Right)) {
            const ImVec2 from = io.MouseClickedPos[ImGuiMouseButton_Right];
            start_aim_drag(s, picture, from.x, from.y, video_is_360);
        }
    }
    // Not an else of the block above: a drag that has just begun also moves in this frame.
    if (s.drag) {
        const ImGuiMouseButton button =
            s.drag->kind == DragKind::Aim ? ImGuiMouseButton_Right : ImGuiMouseButton_Left;
        // Only the button is tested, not hovering, so a drag goes on outside the picture until the
        // button that began it is released.
        if (ImGui::IsMouseDown(button))
            continue_drag(s, picture, io.MousePos.x, io.MousePos.y, io.MouseDelta.x, io.MouseDelta.y);
        else
            s.drag.reset();
    } else if (ImGui::IsItemDeactivated() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
               io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < io.MouseDragThreshold * io.MouseDragThreshold) {
        // A press and release that stayed under the drag threshold counts as a click, at the point
        // of the press.
        const ImVec2 at = io.MouseClickedPos[ImGuiMouseButton_Left];
        click_select(s, picture, at.x, at.y);
    }
    // Both tests are needed: the button is at least one point wide even when the picture is empty,
    // and another window may cover the picture.
    const bool over = rect_contains(picture, io.MousePos.x, io.MousePos.y) && ImGui::IsItemHovered();
    if (over && io.MouseWheel != 0.0f)
        wheel_field(s, picture, io.MousePos.x, io.MousePos.y, io.MouseWheel * kWheelPoints, video_is_360);
    // The key is consumed last, so Delete is left alone when the pointer is elsewhere or the
    // keyboard is taken.
    if (over && !ui::keyboard_taken() && ui::consume_key(0, GLFW_KEY_DELETE)) delete_selected(s);
}

} // namespace

void studio_preview_ui(StudioState& s, VideoWindow* video, const Dataset* recording, bool video_is_360,
                       double time) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const Rect picture = preview_picture({origin.x, origin.y, avail.x, avail.y});
    s.preview_rect = picture;
    ImGui::SetCursorScreenPos(at_min(picture));
    // ImGui does not accept an item of zero size, hence the floor of 1. The right button must be
    // enabled too, or a right-drag would never make the item active.
    ImGui::InvisibleButton("##studio_picture", ImVec2(std::max(picture[2], 1.0f), std::max(picture[3], 1.0f)),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    // Has to follow the button directly, since its item queries refer to the last item submitted.
    edit_with_pointer(s, picture, video_is_360);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at_min(picture), at_max(picture), IM_COL32(18, 18, 18, 255));
    const StudioDrawContext ctx = studio_draw_context(s, recording, time);
    ImGuiStudioPainter painter(dl, ui::font(ui::FontId{14.0f}));
    std::size_t video_index = 0;
    for (const Element& e : s.current.elements) {
        if (!frame_is_finite(e.cadre)) continue;
        const Rect r = element_rect(picture, e.cadre);
        const ImVec2 lo(std::max(r[0], picture[0]), std::max(r[1], picture[1]));
        const ImVec2 hi(std::min(r[0] + r[2], picture[0] + picture[2]), std::min(r[1] + r[3], picture[1] + picture[3]));
        const auto* v = std::get_if<Video>(&e.contenu);
        // Counted before the visibility test, so a video's index does not shift when an earlier
        // one leaves the picture: the second keeps index 1.
        const std::size_t index = v ? video_index++ : 0;
        if (!(hi.x > lo.x && hi.y > lo.y)) continue;
        dl->PushClipRect(lo, hi, true);
        if (v && video) {
            studio_video_element_ui(*video, dl, at_min(r), at_max(r), ViewAngles{v->lacet, v->tangage, v->champ},
                                    index);
        } else if (v) {
            grey_video_frame(dl, r);
        } else {
            paint_studio_element(painter, ScreenRect{at_min(r), at_max(r)}, e, ctx);
        }
        dl->PopClipRect();
    }
    // The index is checked against the size because it may outlive the element it pointed to.
    // Drawn outside the elements' clips, the outline stays whole at the picture's edge.
    if (s.selection && *s.selection < s.current.elements.size() &&
        frame_is_finite(s.current.elements[*s.selection].cadre)) {
        const Rect r = element_rect(picture, s.current.elements[*s.selection].cadre);
        const ImU32 colour = ui::to_imgui(ui::palette().slot(42));
        dl->AddRect(at_min(r), at_max(r), colour, 0.0f, 0, 2.0f);
        const Rect h = resize_handle(r);
        dl->AddRectFilled(at_min(h), at_max(h), colour, 2.0f);
    }
    // Leaves the cursor below the whole area, not just below the picture, so what follows keeps
    // its place whatever height the picture takes.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + avail.y));
}

} // namespace vorn::studio
