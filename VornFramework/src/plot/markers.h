#pragma once
// Which markers of a point set reach the screen. Pure: no ImGui context.
#include <imgui.h>

#include <span>
#include <vector>

#include "plot/mapped.h"
#include "plot/plot.h"

namespace vorn::ui {

// The screen centres of the markers of radius `radius` that a point set
// draws, in its order: a point more than the marker's reach outside the
// data area is left out, and so is a point whose centre falls on the pixel
// (the floor of its screen coordinates) of an earlier point kept, since its
// marker would add nothing one can see. `out` is reused.
void marker_centres(const PlotView& view, std::span<const PlotPoint> points, float radius, std::vector<ImVec2>& out);
// The same for the pairs of plot_mapped_points.
void marker_centres(const PlotView& view, std::span<const double> xs, std::span<const double> ys, YMap map,
                    float radius, std::vector<ImVec2>& out);

} // namespace vorn::ui
