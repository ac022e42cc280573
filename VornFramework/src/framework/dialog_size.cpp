#include "framework/dialog_size.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "framework/fonts.h"
#include "framework/keys.h"

namespace vorn::ui {

namespace {

// A length held within the screen's, when the screen has one yet.
float within(float length, float room) { return room > 0.0f ? std::min(length, room) : length; }

// The zoom a dialog's pixel size was last set for, kept in the window's own
// storage so that it lives and dies with the window.
ImGuiID zoom_key() {
    static const ImGuiID key = ImHashStr("vorn_dialog_zoom");
    return key;
}

// Where ImGui puts a window the first time it shows.
constexpr float kFirstPlace = 60.0f;

float fit_axis(float pos, float size, float lo, float room) {
    if (!(room > 0.0f)) return pos;
    return std::clamp(pos, lo, std::max(lo, lo + room - size));
}

} // namespace

ImVec2 fit_on_screen(ImVec2 pos, ImVec2 size, ImVec2 lo, ImVec2 room) {
    return ImVec2(fit_axis(pos.x, size.x, lo.x, room.x), fit_axis(pos.y, size.y, lo.y, room.y));
}

void next_dialog_size(const char* name, ImVec2 points) {
    const float z = zoom();
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const ImVec2 lo = screen->WorkPos, room = screen->WorkSize;
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!w) {
        // Never larger than the screen: a large dialog at 200 % keeps its
        // close button and its edges in reach.
        const ImVec2 size(within(points.x * z, room.x), within(points.y * z, room.y));
        ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
        // An axis fitted to the content is placed again once its size is known.
        ImGui::SetNextWindowPos(fit_on_screen(ImVec2(kFirstPlace, kFirstPlace), size, lo, room),
                                ImGuiCond_FirstUseEver);
        return;
    }
    ImGuiStorage& store = w->StateStorage;
    const float sized_for = store.GetFloat(zoom_key(), 0.0f);
    store.SetFloat(zoom_key(), z);
    ImVec2 size = w->SizeFull;
    if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) {
        // Sized for another zoom since it last showed: the size follows.
        // Never larger than the screen, a smaller main window included.
        const float k = sized_for > 0.0f && std::fabs(sized_for - z) > 1e-4f ? z / sized_for : 1.0f;
        const ImVec2 next(within(size.x * k, room.x), within(size.y * k, room.y));
        if (next.x != size.x || next.y != size.y) ImGui::SetNextWindowSize(next);
        size = next;
    }
    // The user's drag is left alone until it ends.
    const ImGuiContext& g = *GImGui;
    if (g.MovingWindow && g.MovingWindow->RootWindow == w) return;
    // Brought back onto the screen when its size, the zoom or a smaller main
    // window left it running past an edge.
    const ImVec2 pos = fit_on_screen(w->Pos, size, lo, room);
    if (pos.x != w->Pos.x || pos.y != w->Pos.y) ImGui::SetNextWindowPos(pos);
}

void end_dialog(bool& open) {
    if (open && escape_closes_window()) open = false;
    ImGui::End();
}

} // namespace vorn::ui
