#pragma once
// The solids of a 3D view painted with the UI painter, far to near.
#include <vector>

#include "core/view3d/solids.h"

struct ImDrawList;

namespace vorn {

// Callers pass every solid of the frame in one list so they sort together.
void build_shaded_mesh(ImDrawList* painter, const SceneCamera& camera, const std::vector<ShadedFace>& faces);

} // namespace vorn
