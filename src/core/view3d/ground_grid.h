#pragma once
// The placed model's own ground under the replayed track: a coarse grid of
// robust ground heights (scene frame, metres) sampled from the model's
// points, so that the car and its line can rest on the model rather than on
// the GPS altitude.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/view3d/solids.h"

namespace vorn {

struct SplatScene;
struct TexturedMesh;

struct GroundGrid {
    std::vector<float> heights;  // nx × ny, row by row (column i east, row j north); NaN unknown
    double x0 = 0, y0 = 0;       // south-west corner
    double cell = 2;             // m
    std::size_t nx = 1, ny = 1;
};

// A grid being filled: per cell its eight lowest heights, +inf while empty
// (the count of finite slots is the cell's point count, up to 8).
struct GroundGridBuild {
    GroundGrid grid;
    double x1 = 0, y1 = 0;  // north-east corner (excluded)
    std::vector<float> slots;
};

// The most cells a grid holds; the cell grows from 2 m by factors of 1.5 until it fits.
inline constexpr double kGroundMaxCells = 400'000;

// A grid over [xmin, xmax] × [ymin, ymax] widened by 60 m on every side.
GroundGridBuild start_ground_grid(double xmin, double xmax, double ymin, double ymax);
// One scene point: counted in its cell when inside, keeping the cell's eight
// lowest heights. Points with a non-finite coordinate are no ground.
void insert_ground_sample(GroundGridBuild& build, const Vec3d& p);
// Each cell's height (NaN under 4 points: the second highest of the eight
// lowest kept), then three passes of hole filling.
GroundGrid finish_ground_grid(GroundGridBuild build);
// One hole-filling pass: every non-finite cell takes the mean of its finite
// neighbours (four-connected) as they were before the pass.
void ground_fill_pass(GroundGrid& grid);

// The grid of a placed model (`a` by columns, then `t`): around the track's
// points, or ±150 m around `target` without a track; from every mesh vertex,
// or every splat centre whose alpha is at least 100.
GroundGrid build_model_ground(const std::vector<Vec3d>& track, const Vec3d& target, const std::array<double, 9>& a,
                              const std::array<double, 3>& t, const SplatScene* scene, const TexturedMesh* mesh);

// The ground under (x, y): bilinear between the four nearest cell centres,
// the mean of those known when some are not, `z` when none is known or
// there is no grid.
double ground_height_at(const GroundGrid* grid, double x, double y, double z);

// The grid is made again once the placement it was made for is outdated and
// has been still for 0.4 s (a dragged placement waits), with 3D ground on
// and a model shown.
bool ground_rebuild_due(bool ground_on, bool model_shown, std::uint64_t grid_generation,
                        std::uint64_t placement_generation,
                        const std::optional<std::chrono::steady_clock::time_point>& placement_changed_at,
                        std::chrono::steady_clock::time_point now);

} // namespace vorn
