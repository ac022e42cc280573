#pragma once
// The "Vue 3D" window: the run replayed from behind the car, over a patch of
// map imagery shaped by the terrain, with the GPS track, the car's shadow,
// OpenStreetMap buildings and the car body, all painted on the processor.
// The imagery, terrain and buildings come from background jobs the frame
// never waits for (core/view3d/scene3d_jobs.h).
#include <array>
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "core/dataset.h"
#include "core/view3d/scene3d_jobs.h"
#include "framework/texture.h"

namespace vorn {

struct Scene3dWindow : Scene3dState {
    bool open = false;
    // The ground picture as a texture ("scene3d_ground") and the picture it holds.
    std::optional<ui::Texture> ground_texture;
    std::uint64_t uploaded_generation = 0;

    // What the last frame showed (the developer tool and the tests read it).
    std::optional<std::array<double, 2>> shown_position;  // lat, lon of the car
    int ground_cells = 0;                                  // textured cells painted
    std::size_t solid_faces = 0;                           // buildings and car handed to the painter
    bool view_drawn = false;                               // the view was large enough

    // Once per frame from the application while a recording is shown: the
    // floating window inside [lo, hi], its close button clearing `open`.
    void show(const Dataset& recording, double& cursor, ImVec2 lo, ImVec2 hi);
    // The window's body: controls, playback, jobs and the view.
    void update(const Dataset& recording, double& cursor);
};

// The row of controls above the view; t0 is where playback restarts.
void scene3d_control_bar_ui(Scene3dWindow& w, double& cursor, double t0, double t1);

// The body handed to the window: one call of Scene3dWindow::update.
void scene3d_window_body_ui(Scene3dWindow& w, const Dataset& recording, double& cursor);

} // namespace vorn
