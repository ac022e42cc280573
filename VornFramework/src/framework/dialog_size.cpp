#include "framework/dialog_size.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "framework/fonts.h"

namespace vorn::ui {

namespace {

// The zoom a dialog's pixel size was last set for, kept in the window's own
// storage so that it lives and dies with the window.
// A length held within the screen's, when the screen has one yet.
float within(float length, float room) { return room > 0.0f ? std::min(length, room) : length; }

ImGuiID zoom_key() {
    static const ImGuiID key = ImHashStr("vorn_dialog_zoom");
    return key;
}

} // namespace

void next_dialog_size(const char* name, ImVec2 points) {
    const float z = zoom();
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const ImVec2 lo = screen->WorkPos, room = screen->WorkSize;
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    if (!w) {
        // Never larger than the screen: a large dialog at 200 % keeps its
        // close button and its edges in reach.
        ImGui::SetNextWindowSize(ImVec2(within(points.x * z, room.x), within(points.y * z, room.y)),
                                 ImGuiCond_FirstUseEver);
        return;
    }
    ImGuiStorage& store = w->StateStorage;
    const float sized_for = store.GetFloat(zoom_key(), 0.0f);
    store.SetFloat(zoom_key(), z);
    // Created at this zoom on its first frame, or sized for another zoom since it last showed.
    if (!(sized_for > 0.0f) || std::fabs(sized_for - z) <= 1e-4f) return;
    ImVec2 size = w->SizeFull;
    if (!(w->Flags & ImGuiWindowFlags_AlwaysAutoResize)) {
        // Never larger than the screen.
        const float k = z / sized_for;
        size = ImVec2(within(size.x * k, room.x), within(size.y * k, room.y));
        ImGui::SetNextWindowSize(size);
    }
    // Brought back onto the screen when its size pushed it past an edge.
    const ImVec2 pos(std::clamp(w->Pos.x, lo.x, std::max(lo.x, lo.x + room.x - size.x)),
                     std::clamp(w->Pos.y, lo.y, std::max(lo.y, lo.y + room.y - size.y)));
    if (pos.x != w->Pos.x || pos.y != w->Pos.y) ImGui::SetNextWindowPos(pos);
}

} // namespace vorn::ui
