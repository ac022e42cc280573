#include "view3d/shaded_mesh.h"

#include <imgui.h>

namespace vorn {

void build_shaded_mesh(ImDrawList* painter, const SceneCamera& camera, const std::vector<ShadedFace>& faces) {
    PaintedFaceList painted;
    shade_faces_into(camera, faces, painted);
    std::vector<ImVec2> points;
    points.reserve(painted.points.size());
    for (const ScreenPos& p : painted.points) points.emplace_back(p[0], p[1]);
    for (const PaintedFaceList::Face& face : painted.faces) {
        const ImVec2* at = points.data() + face.first;
        // Our colour words and ImU32 share one layout: red in the lowest byte.
        painter->AddConvexPolyFilled(at, int(face.count), face.colour);
        if (face.outline) painter->AddPolyline(at, int(face.count), kOutlineColour, ImDrawFlags_Closed, 1.0f);
    }
}

} // namespace vorn
