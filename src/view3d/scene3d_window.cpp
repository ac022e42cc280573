/*
 * Runs the 3D scene window for one frame: it places the window, shows the controls, advances
 * playback, then paints the scene around the car at the cursor's time. The attitude at that time
 * gives a heading, the heading a chase camera, and camera and relief together turn ground, track
 * and solids into screen shapes. An ImGui draw list has no depth test, so the order of painting
 * decides what covers what. The window object holds the settings, the ground picture with its
 * texture, and the results of the last frame, which are cleared at the start of each update.
 */
#include "view3d/scene3d_window.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>

#include "base/i18n.h"
#include "core/view3d/scene3d_view.h"
#include "framework/fonts.h"
#include "framework/window.h"
#include "view3d/shaded_mesh.h"

namespace vorn {
namespace {

// Grid lines, shadow and credit have a low alpha so that the ground shows through them.
constexpr ImU32 kScene3dBackground = IM_COL32(14, 18, 24, 255);
constexpr ImU32 kScene3dMessage = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kScene3dGridLine = IM_COL32(120, 135, 155, 70);
constexpr ImU32 kScene3dTrack = IM_COL32(60, 156, 255, 255);
constexpr ImU32 kScene3dShadow = IM_COL32(0, 0, 0, 85);
constexpr ImU32 kScene3dStatus = IM_COL32(200, 210, 224, 255);
constexpr ImU32 kScene3dError = IM_COL32(245, 166, 35, 255);
constexpr ImU32 kScene3dAttribution = IM_COL32(190, 198, 210, 150);

ImVec2 scene3d_im(const ScreenPos& p) { return ImVec2(p[0], p[1]); }

// The picture as a texture with clamped edges: the patch's border cells
// reach the picture's border, where a repeating texture would bleed.
void scene3d_upload_ground(Scene3dWindow& w) {
    // Dropping the texture along with the ground also means that the generation test below can't
    // match a texture that is gone.
    if (!w.ground) {
        w.ground_texture.reset();
        return;
    }
    // Without this test the whole picture would be sent to the graphics card every frame. Whoever
    // replaces the picture must change ground_generation, or the old texture stays on screen.
    if (w.uploaded_generation == w.ground_generation && w.ground_texture) return;
    ui::RgbaImage img{kGroundPictureSide, kGroundPictureSide, w.ground->image};
    w.ground_texture.emplace(img);
    // Recorded even when the texture turns out invalid, so a failed upload is not repeated every
    // frame but waits for the next generation.
    w.uploaded_generation = w.ground_generation;
    // The GL calls need a current context, and the texture's id is a GL name carried in a
    // pointer-sized value.
    if (w.ground_texture->valid() && glfwGetCurrentContext()) {
        glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::intptr_t>(w.ground_texture->id())));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
}

// Returns the number of cells that pass the visibility test, whether or not there is a texture to
// paint them with. The points are stored row by row, kScene3dGroundPoints to a row, and each cell
// takes its corners from four neighbouring points.
int scene3d_paint_ground(Scene3dWindow& w, ImDrawList* dl, const SceneCamera& cam, const Scene3dRelief& relief,
                         double lat, double lon) {
    if (!w.ground) return 0;
    const std::vector<Scene3dGroundPoint> pts = scene3d_ground_points(cam, relief, *w.ground, lat, lon);
    const bool paint = w.ground_texture && w.ground_texture->valid();
    if (paint) dl->PushTextureID(w.ground_texture->id());
    int cells = 0;
    auto at = [&](int r, int c) -> const Scene3dGroundPoint& {
        return pts[std::size_t(r * kScene3dGroundPoints + c)];
    };
    // Cells lie between points, so both loops stop one short: 5 points a side would give 4 by 4
    // cells.
    for (int r = 0; r + 1 < kScene3dGroundPoints; ++r)
        for (int c = 0; c + 1 < kScene3dGroundPoints; ++c) {
            if (!scene3d_ground_cell_shown(pts, r, c)) continue;
            ++cells;
            if (!paint) continue;
            const Scene3dGroundPoint& a = at(r, c);
            const Scene3dGroundPoint& b = at(r, c + 1);
            const Scene3dGroundPoint& d = at(r + 1, c + 1);
            const Scene3dGroundPoint& e = at(r + 1, c);
            // One quad is two triangles, hence 6 indices and 4 vertices; the reservation must
            // match what PrimQuadUV writes. The corners go round the cell (a, b, d, e), as going
            // across it would fold the quad.
            dl->PrimReserve(6, 4);
            dl->PrimQuadUV(scene3d_im(a.screen), scene3d_im(b.screen), scene3d_im(d.screen), scene3d_im(e.screen),
                           ImVec2(float(a.uv[0]), float(a.uv[1])), ImVec2(float(b.uv[0]), float(b.uv[1])),
                           ImVec2(float(d.uv[0]), float(d.uv[1])), ImVec2(float(e.uv[0]), float(e.uv[1])),
                           IM_COL32_WHITE);
        }
    if (paint) dl->PopTextureID();
    return cells;
}

} // namespace

// Keeps the window within the area from `lo` to `hi`. While it is closed or collapsed the body
// doesn't run, so playback stands still too.
void Scene3dWindow::show(const Dataset& recording, double& cursor, ImVec2 lo, ImVec2 hi) {
    if (!open) return;
    ImGui::SetNextWindowSize(ImVec2(ui::pt(640), ui::pt(480)), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowPos(ImVec2(lo.x + ui::pt(60), lo.y + ui::pt(60)), ImGuiCond_FirstUseEver);
    // The maximum is raised to at least the minimum, so the constraint stays valid when the
    // central area is narrower than 200 points.
    ImGui::SetNextWindowSizeConstraints(ImVec2(ui::pt(200), ui::pt(120)),
                                        ImVec2(std::max(ui::pt(200), hi.x - lo.x), std::max(ui::pt(120), hi.y - lo.y)));
    // ImGui takes the window's identity from the part starting at "###", so a change of language
    // alters the title but keeps position and size.
    const std::string title = std::string(tr("Vue 3D", "3D view")) + "###scene3d_window";
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        // Kept inside the central area.
        const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. In an area from 100 to 500, a window 300 wide may start at 200 at most; one
        // wider than the area is held at 100.
        const ImVec2 clamped(std::clamp(pos.x, lo.x, std::max(lo.x, hi.x - size.x)),
                             std::clamp(pos.y, lo.y, std::max(lo.y, hi.y - size.y)));
        if (clamped.x != pos.x || clamped.y != pos.y) ImGui::SetWindowPos(clamped);
        scene3d_window_body_ui(*this, recording, cursor);
    }
    // Needed even when Begin returned false, so it stands outside the block.
    ImGui::End();
}

void scene3d_window_body_ui(Scene3dWindow& w, const Dataset& recording, double& cursor) { w.update(recording, cursor); }

void Scene3dWindow::update(const Dataset& recording, double& cursor) {
    // Cleared before anything can return early, so a frame that paints no scene doesn't report the
    // previous frame's results.
    view_drawn = false;
    shown_position.reset();
    ground_cells = 0;
    solid_faces = 0;
    scene3d_sweep_retired(*this);

    const auto [t0, t1] = scene3d_time_range(recording);
    scene3d_control_bar_ui(*this, cursor, t0, t1);
    if (playing) {
        // Advances by real time: at speed 2, a frame of 1/60 s moves the cursor by 1/30 s. On
        // reaching the end it is set to exactly t1 and playback stops, which lets the play button
        // start over.
        cursor += speed * double(ImGui::GetIO().DeltaTime);
        if (cursor >= t1) {
            cursor = t1;
            playing = false;
        }
        // Asks for the next frame at once, so that playback moves on without user input.
        ui::request_repaint_after(0.0);
    }
    // Only the time used for drawing is clamped; a cursor outside the recording is left as it is.
    const double t = std::clamp(cursor, t0, t1);
    const Scene3dAttitude att = scene3d_attitude_at(recording, t);
    scene3d_refresh_track(*this, recording);
    const auto pos = scene3d_car_position(*this, recording, t);

    // Read after the controls and before the Dummy, which moves the layout cursor: this is the
    // space left below the row.
    const ImVec2 lo = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    // Returns before the clip rectangle is pushed, so there is nothing to pop, and view_drawn
    // stays false.
    if (avail.x < 10 || avail.y < 10) return;
    // Draw-list shapes take up no layout space, so the area is claimed here.
    ImGui::Dummy(avail);
    const ImVec2 hi(lo.x + avail.x, lo.y + avail.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Each way out from here on must pop this rectangle, including the early return without a
    // position.
    dl->PushClipRect(lo, hi, true);
    dl->AddRectFilled(lo, hi, kScene3dBackground);
    view_drawn = true;
    // Without a position the view counts as drawn, but shown_position stays empty and no jobs are
    // run. The message is measured at the size it is drawn in, which is what centres it.
    if (!pos) {
        const char* msg = tr("Pas de position GPS / fusion à cet instant.", "No GPS / fusion position at this time.");
        const float size = ui::pt(14);
        const ImVec2 ts = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, msg);
        dl->AddText(ImGui::GetFont(), size, ImVec2((lo.x + hi.x - ts.x) / 2, (lo.y + hi.y - ts.y) / 2), kScene3dMessage,
                    msg);
        dl->PopClipRect();
        return;
    }
    const auto [lat, lon] = *pos;
    shown_position = *pos;
    scene3d_run_jobs(*this, lat, lon, Scene3dClock::now());
    // Jobs are read once a frame: keep frames coming while one runs.
    if (scene3d_jobs_running(*this)) ui::request_repaint_after(0.2);
    // Comes after the job step, so a ground picture changed there is uploaded and painted in the
    // same frame.
    scene3d_upload_ground(*this);

    const std::array<double, 9> attitude = scene3d_attitude_matrix(att);
    const Scene3dHeading heading = scene3d_heading(attitude);
    // The projection is centred on the view and scaled by its height: with lo.x = 100 and a width
    // of 800, the centre is at x = 500.
    const SceneCamera cam = scene3d_chase_camera(heading, camera_height, fov_deg,
                                                 {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2}, double(avail.y));
    const Scene3dRelief relief = scene3d_relief(*this, lat, lon);

    // Painted from the bottom up: ground, grid, track, shadow, solids. Moving one of these steps
    // changes what hides what.
    ground_cells = scene3d_paint_ground(*this, dl, cam, relief, lat, lon);
    for (const Scene3dSegment& s : scene3d_ground_lines(cam, relief))
        dl->AddLine(scene3d_im(s[0]), scene3d_im(s[1]), kScene3dGridLine, 1.0f);
    for (const Scene3dSegment& s : scene3d_track_segments(cam, relief, *this, lat, lon))
        dl->AddLine(scene3d_im(s[0]), scene3d_im(s[1]), kScene3dTrack, 3.0f);
    if (const auto shadow = scene3d_shadow(cam, heading)) {
        std::vector<ImVec2> pts;
        for (const ScreenPos& p : *shadow) pts.push_back(scene3d_im(p));
        // The fill works only for a convex outline whose points follow each other around the edge,
        // so their order is kept.
        dl->AddConvexPolyFilled(pts.data(), int(pts.size()), kScene3dShadow);
    }
    const std::vector<ShadedFace> faces = scene3d_solids(*this, relief, lat, lon, attitude, &cam);
    solid_faces = faces.size();
    build_shaded_mesh(dl, cam, faces);

    ImFont* font = ImGui::GetFont();
    const std::string status = scene3d_status_line(*this, att);
    dl->AddText(font, ui::pt(12), ImVec2(lo.x + ui::pt(8), lo.y + ui::pt(6)), kScene3dStatus, status.c_str());
    // Error lines start below the status line and go down 16 points each: 22, 38, 54 from the top.
    float y = lo.y + ui::pt(22);
    for (const std::string& line : scene3d_error_lines(*this)) {
        dl->AddText(font, ui::pt(12), ImVec2(lo.x + ui::pt(8), y), kScene3dError, line.c_str());
        y += ui::pt(16);
    }
    if (imagery == GroundImagery::Vecteur) {
        const char* credit = "\u00a9 MapTiler \u00a9 OpenStreetMap contributors";
        // Measured first so that the text can end 6 points from the right edge and 4 from the
        // bottom.
        const ImVec2 ts = font->CalcTextSizeA(ui::pt(10), FLT_MAX, 0.0f, credit);
        dl->AddText(font, ui::pt(10), ImVec2(hi.x - ui::pt(6) - ts.x, hi.y - ui::pt(4) - ts.y), kScene3dAttribution,
                    credit);
    }
    dl->PopClipRect();
}

} // namespace vorn
