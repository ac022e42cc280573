#pragma once
// The export's painter: the studio's overlays tessellated into plain vertex
// and index arrays (ImGui's vertex layout, so the look matches the
// preview's: anti-aliased fringes of one pixel, the same circle and corner
// subdivision), with texts from glyphs rasterised at their own size. It
// calls nothing of ImGui, so it may run on the export thread while the
// window draws.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "studio/export_text.h"
#include "studio/studio_paint.h"

namespace vorn::studio {

// ImDrawVert's layout.
struct CanvasVertex {
    ImVec2 pos, uv;
    ImU32 col = 0;
};

// What a run of triangles samples: white (plain shapes), a page of glyphs,
// or a picture of the renderer's.
struct CanvasTexture {
    enum class Kind : std::uint8_t { Solid, Glyphs, Picture };
    Kind kind = Kind::Solid;
    std::uint32_t page = 0;
    ImTextureID picture = nullptr;
    bool operator==(const CanvasTexture&) const = default;
};

struct CanvasCommand {
    std::array<float, 4> clip{};  // left, top, right, bottom, pixels
    CanvasTexture texture;
    std::uint32_t first = 0, count = 0;  // indices
    // Set: a GL paint over [paint_min, paint_max) in place of triangles.
    std::function<void()> paint;
    ImVec2 paint_min, paint_max;
};

class StudioCanvas final : public StudioPainter {
public:
    // A picture of `width` × `height` pixels; texts through `glyphs` (none:
    // texts are left out).
    StudioCanvas(float width, float height, ExportGlyphs* glyphs);

    // Empties the canvas for the next frame.
    void clear();
    const std::vector<CanvasVertex>& vertices() const { return vertices_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    const std::vector<CanvasCommand>& commands() const { return commands_; }

    void push_clip(ImVec2 min, ImVec2 max) override;
    void pop_clip() override;
    void fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) override;
    void fill_circle(ImVec2 centre, float radius, ImU32 colour, int segments) override;
    void stroke_circle(ImVec2 centre, float radius, ImU32 colour, float width, int segments) override;
    void polyline(std::span<const ImVec2> points, ImU32 colour, float width) override;
    void line(ImVec2 a, ImVec2 b, ImU32 colour, float width) override;
    void text(float size, ImVec2 at, float ax, float ay, ImU32 colour, std::string_view text) override;
    void image(ImTextureID texture, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1) override;
    void gl_paint(ImVec2 min, ImVec2 max, std::function<void()> paint) override;

private:
    float width_, height_;
    ExportGlyphs* glyphs_;
    std::vector<CanvasVertex> vertices_;
    std::vector<std::uint32_t> indices_;
    std::vector<CanvasCommand> commands_;
    std::vector<std::array<float, 4>> clips_;
    std::vector<ImVec2> path_;

    // The command the next triangles go into, for `texture` under the current clip.
    void use(const CanvasTexture& texture);
    std::uint32_t vertex(ImVec2 pos, ImVec2 uv, ImU32 col);
    void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // An anti-aliased convex polygon (either winding).
    void fill_convex(std::span<const ImVec2> pts, ImU32 colour);
    // An anti-aliased stroke of mitred joints (the caller keeps them gentle).
    void stroke(std::span<const ImVec2> pts, ImU32 colour, float width, bool closed);
    void arc(ImVec2 centre, float radius, float a0, float a1, int segments);
};

// Segments of a circle of `radius` pixels whose outline stays within a
// third of a pixel of the true circle (ImGui's default rule), 12 to 512.
int circle_segments(float radius);

} // namespace vorn::studio
