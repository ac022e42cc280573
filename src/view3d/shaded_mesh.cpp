#include "view3d/shaded_mesh.h"

#include <imgui.h>

namespace vorn {

void build_shaded_mesh(ImDrawList* painter, const SceneCamera& camera, const std::vector<ShadedFace>& faces) {
    std::vector<ImVec2> points;
    for (const PaintedFace& face : shade_faces(camera, faces)) {
        points.clear();
        for (const ScreenPos& p : face.points) points.emplace_back(p[0], p[1]);
        // Our colour words and ImU32 share one layout: red in the lowest byte.
        painter->AddConvexPolyFilled(points.data(), int(points.size()), face.colour);
        if (face.outline) painter->AddPolyline(points.data(), int(points.size()), kOutlineColour, ImDrawFlags_Closed, 1.0f);
    }
}

} // namespace vorn
