/*
 * Turns shapes, texts and pictures into one list of vertices, one of indices and a list of
 * commands that say which range to draw, with which texture and clip. Each shape calls use()
 * first, which continues the last command or opens a new one, then adds vertices and triangles to
 * it. Rounded shapes and circles are first laid out as points in path_ by arc(), then handed to
 * fill_convex() or stroke(). Commands stay in call order, so later shapes cover earlier ones, and
 * a GL paint keeps its place among them.
 */
#include "studio/studio_canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "framework/track_line.h"

namespace vorn::studio {

namespace {

constexpr float kFringe = 1.0f;  // pixels of anti-aliasing, as ImGui's
constexpr ImU32 kAlphaMask = 0xFF000000u;  // IM_COL32_A_MASK

ImVec2 add(ImVec2 a, ImVec2 b) { return ImVec2(a.x + b.x, a.y + b.y); }
ImVec2 sub(ImVec2 a, ImVec2 b) { return ImVec2(a.x - b.x, a.y - b.y); }
ImVec2 mul(ImVec2 a, float k) { return ImVec2(a.x * k, a.y * k); }

// Turns the direction a quarter: a segment going right, (1, 0), gives (0, -1), which is up on the
// screen. Coinciding points give a zero normal, and the negated test catches NaN too.
ImVec2 unit_normal(ImVec2 a, ImVec2 b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float d2 = dx * dx + dy * dy;
    if (!(d2 > 0)) return ImVec2(0, 0);
    const float inv = 1.0f / std::sqrt(d2);
    return ImVec2(dy * inv, -dx * inv);
}

// The mean of two unit normals lengthened to reach the offset lines' crossing
// (a mitre), at most ten times, as ImGui does.
ImVec2 mitre(ImVec2 n0, ImVec2 n1) {
    ImVec2 dm((n0.x + n1.x) * 0.5f, (n0.y + n1.y) * 0.5f);
    const float d2 = dm.x * dm.x + dm.y * dm.y;
    // The mean of two unit normals is shorter than 1 by the cosine of half the turn; dividing by
    // its squared length makes it longer than 1 by the same factor. At a right angle the squared
    // length is 0.5, so 0.707 becomes 1.414. Nearly opposite normals have a mean close to zero,
    // which is left as it is.
    if (d2 > 0.000001f) dm = mul(dm, std::min(1.0f / d2, 100.0f));
    return dm;
}

const ImVec2 kWhiteUv(0.5f, 0.5f);

} // namespace

// A chord that spans the angle 2·acos(1 - e/r) strays from the circle by e, hence the count.
// Radius 10 gives 12.8, so 13, then 14 as counts are made even. Taking the smaller of 0.3 and the
// radius keeps the argument of acos at 0 or above for tiny circles.
int circle_segments(float radius) {
    if (!(radius > 0) || !std::isfinite(radius)) return 12;
    const float error = std::min(0.3f, radius);
    const int n = int(std::ceil(std::numbers::pi_v<float> / std::acos(1.0f - error / radius)));
    return std::clamp((n + 1) / 2 * 2, 12, 512);
}

StudioCanvas::StudioCanvas(float width, float height, ExportGlyphs* glyphs)
    : width_(width), height_(height), glyphs_(glyphs) {
    clear();
}

void StudioCanvas::clear() {
    vertices_.clear();
    indices_.clear();
    commands_.clear();
    // The whole picture is the bottom clip, so clips_.back() is valid at any time.
    clips_.assign(1, {0, 0, width_, height_});
}

// The new clip is cut to the one below it, so a nested clip can shrink the visible area but not
// extend it. Clips that do not overlap give a rectangle whose right or bottom lies before its left
// or top.
void StudioCanvas::push_clip(ImVec2 min, ImVec2 max) {
    const auto& c = clips_.back();
    clips_.push_back({std::max(min.x, c[0]), std::max(min.y, c[1]), std::min(max.x, c[2]), std::min(max.y, c[3])});
}

void StudioCanvas::pop_clip() {
    // The bottom clip stays even if pops outnumber pushes.
    if (clips_.size() > 1) clips_.pop_back();
}

// Must run before triangle(), which counts into the last command. Consecutive shapes with the same
// texture and clip share one command, which keeps the number of draws low. A paint command is not
// continued, since its triangles would not be drawn.
void StudioCanvas::use(const CanvasTexture& texture) {
    const auto& clip = clips_.back();
    if (!commands_.empty()) {
        const CanvasCommand& last = commands_.back();
        if (!last.paint && last.texture == texture && last.clip == clip) return;
    }
    CanvasCommand c;
    c.clip = clip;
    c.texture = texture;
    // The range starts at the current end of the indices, so commands cover them without gaps or
    // overlaps.
    c.first = std::uint32_t(indices_.size());
    commands_.push_back(std::move(c));
}

std::uint32_t StudioCanvas::vertex(ImVec2 pos, ImVec2 uv, ImU32 col) {
    vertices_.push_back(CanvasVertex{pos, uv, col});
    return std::uint32_t(vertices_.size() - 1);
}

void StudioCanvas::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    indices_.insert(indices_.end(), {a, b, c});
    commands_.back().count += 3;
}

void StudioCanvas::fill_convex(std::span<const ImVec2> pts, ImU32 colour) {
    const std::size_t n = pts.size();
    if (n < 3 || (colour & kAlphaMask) == 0) return;
    use({});
    // Normals point out of a polygon wound clockwise on the screen (y down).
    float area = 0;
    // Twice the signed area. With y down, (0,0), (1,0), (1,1), (0,1) runs clockwise on the screen
    // and gives +2; a negative sum means the other winding.
    for (std::size_t i = 0; i < n; ++i) {
        const ImVec2 a = pts[i], b = pts[(i + 1) % n];
        area += a.x * b.y - b.x * a.y;
    }
    // Reads the points backwards when they are wound the other way, so the normals below point
    // outwards for both windings.
    const auto at = [&](std::size_t i) { return area >= 0 ? pts[i] : pts[n - 1 - i]; };
    const ImU32 clear = colour & ~kAlphaMask;
    std::vector<ImVec2> normals(n);
    for (std::size_t i = 0; i < n; ++i) normals[i] = unit_normal(at(i), at((i + 1) % n));
    const std::uint32_t base = std::uint32_t(vertices_.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Half the fringe lies inside the outline and half outside, so the shape keeps its size:
        // the colour is full half a pixel inside and gone half a pixel outside.
        const ImVec2 dm = mul(mitre(normals[(i + n - 1) % n], normals[i]), kFringe * 0.5f);
        vertex(sub(at(i), dm), kWhiteUv, colour);
        vertex(add(at(i), dm), kWhiteUv, clear);
    }
    // Even vertices are the inner, opaque ones and odd ones the outer, clear ones. A fan fills the
    // inside, then two triangles per edge make the fringe: a square takes 8 vertices and 2 + 8
    // triangles.
    for (std::uint32_t i = 2; i < n; ++i) triangle(base, base + 2 * (i - 1), base + 2 * i);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t j = std::uint32_t((i + 1) % n);
        triangle(base + 2 * i, base + 2 * j, base + 2 * j + 1);
        triangle(base + 2 * j + 1, base + 2 * i + 1, base + 2 * i);
    }
}

void StudioCanvas::stroke(std::span<const ImVec2> pts, ImU32 colour, float width, bool closed) {
    const std::size_t n = pts.size();
    if (n < 2 || (colour & kAlphaMask) == 0 || !std::isfinite(width)) return;
    use({});
    const ImU32 clear = colour & ~kAlphaMask;
    // Thinner lines are drawn one pixel wide at their full colour. One pixel or less takes three
    // vertices across (clear, colour, clear), more takes four, with an opaque core between two
    // fringes. Width 3 has its core to 1 pixel either side and fades out at 2, so half the colour
    // is reached at 1.5.
    const float thickness = std::max(width, 1.0f);
    const bool thick = thickness > kFringe;
    const float inner = (thickness - kFringe) * 0.5f;
    const std::size_t segments = closed ? n : n - 1;
    std::vector<ImVec2> normals(n);
    for (std::size_t i = 0; i < segments; ++i) normals[i] = unit_normal(pts[i], pts[(i + 1) % n]);
    // The last point of an open line starts no segment, so it borrows the normal of the one that
    // ends there.
    if (!closed) normals[n - 1] = normals[n - 2];
    const std::uint32_t per = thick ? 4 : 3;
    const std::uint32_t base = std::uint32_t(vertices_.size());
    for (std::size_t i = 0; i < n; ++i) {
        ImVec2 dm = normals[i];
        // The ends of an open line keep their segment's own normal, which cuts them square;
        // joints, and all points of a closed line, are mitred.
        if (closed || (i > 0 && i + 1 < n)) dm = mitre(normals[(i + n - 1) % n], normals[i]);
        const ImVec2 p = pts[i];
        if (thick) {
            vertex(add(p, mul(dm, inner + kFringe)), kWhiteUv, clear);
            vertex(add(p, mul(dm, inner)), kWhiteUv, colour);
            vertex(sub(p, mul(dm, inner)), kWhiteUv, colour);
            vertex(sub(p, mul(dm, inner + kFringe)), kWhiteUv, clear);
        } else {
            vertex(add(p, mul(dm, kFringe)), kWhiteUv, clear);
            vertex(p, kWhiteUv, colour);
            vertex(sub(p, mul(dm, kFringe)), kWhiteUv, clear);
        }
    }
    for (std::size_t i = 0; i < segments; ++i) {
        const std::uint32_t a = base + std::uint32_t(i) * per, b = base + std::uint32_t((i + 1) % n) * per;
        // Neighbouring points are joined by `per` - 1 bands of two triangles each: three bands for
        // a thick line, two for a thin one. The modulo above leads a closed line's last segment
        // back to its first point.
        for (std::uint32_t k = 0; k + 1 < per; ++k) {
            triangle(a + k, b + k, b + k + 1);
            triangle(b + k + 1, a + k + 1, a + k);
        }
    }
}

// Adds `segments` + 1 points, both ends included, to path_ without emptying it, so corners can be
// chained. `segments` must be above 0, as it divides.
void StudioCanvas::arc(ImVec2 centre, float radius, float a0, float a1, int segments) {
    for (int i = 0; i <= segments; ++i) {
        const float a = a0 + (a1 - a0) * float(i) / float(segments);
        path_.emplace_back(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius);
    }
}

void StudioCanvas::fill_rect(ImVec2 min, ImVec2 max, ImU32 colour, float rounding) {
    if ((colour & kAlphaMask) == 0) return;
    // Keeps opposite corners from meeting, with a pixel to spare: a 10 × 4 rectangle asked for a
    // rounding of 6 gets min(6, 4, 1) = 1. A side under 3 pixels leaves less than 0.5 and so a
    // plain rectangle.
    rounding = std::min({rounding, std::fabs(max.x - min.x) * 0.5f - 1.0f, std::fabs(max.y - min.y) * 0.5f - 1.0f});
    if (!(rounding >= 0.5f)) {
        // A plain rectangle has no fringe in ImGui either.
        use({});
        const std::uint32_t a = vertex(min, kWhiteUv, colour), b = vertex(ImVec2(max.x, min.y), kWhiteUv, colour),
                            c = vertex(max, kWhiteUv, colour), d = vertex(ImVec2(min.x, max.y), kWhiteUv, colour);
        triangle(a, b, c);
        triangle(a, c, d);
        return;
    }
    constexpr float q = std::numbers::pi_v<float> / 2;
    // A quarter of the full circle's segments goes to each corner: 14 at radius 10 gives 3.
    const int per = std::max(1, circle_segments(rounding) / 4);
    path_.clear();
    // With y down, growing angles turn clockwise on the screen: this corner runs from its left
    // point to its top one. The other three follow in the same sense, and the straight sides arise
    // between one arc's end and the next one's start.
    arc(ImVec2(min.x + rounding, min.y + rounding), rounding, 2 * q, 3 * q, per);
    arc(ImVec2(max.x - rounding, min.y + rounding), rounding, 3 * q, 4 * q, per);
    arc(ImVec2(max.x - rounding, max.y - rounding), rounding, 0, q, per);
    arc(ImVec2(min.x + rounding, max.y - rounding), rounding, q, 2 * q, per);
    fill_convex(path_, colour);
}

void StudioCanvas::fill_circle(ImVec2 centre, float radius, ImU32 colour, int segments) {
    if (!(radius >= 0.5f) || !std::isfinite(radius)) return;
    const int n = segments > 2 ? segments : circle_segments(radius);
    path_.clear();
    // Stops one step short of the full turn, because fill_convex joins the last point to the
    // first: 12 segments give 12 points, from 0 to 330 degrees. Repeating the first point would
    // add an edge without length and so without a normal.
    arc(centre, radius, 0, 2 * std::numbers::pi_v<float> * float(n - 1) / float(n), n - 1);
    fill_convex(path_, colour);
}

void StudioCanvas::stroke_circle(ImVec2 centre, float radius, ImU32 colour, float width, int segments) {
    if (!(radius >= 0.5f) || !std::isfinite(radius)) return;
    const int n = segments > 2 ? segments : circle_segments(radius);
    path_.clear();
    // The stroke is centred half a pixel inside the radius, as ImGui does it.
    arc(centre, radius - 0.5f, 0, 2 * std::numbers::pi_v<float> * float(n - 1) / float(n), n - 1);
    stroke(path_, colour, width, true);
}

void StudioCanvas::polyline(std::span<const ImVec2> points, ImU32 colour, float width) {
    // Kept between calls so their memory is reused, and one set per thread, so canvases on
    // different threads do not share them.
    thread_local std::vector<ImVec2> kept;
    thread_local std::vector<std::size_t> breaks;
    ui::track_line_runs(points, kept, breaks);
    if (kept.size() < 2 || (colour & kAlphaMask) == 0 || !std::isfinite(width)) return;
    // Runs of mitred joints; the cut corners' outer notches filled by bevels.
    std::size_t start = 0;
    for (const std::size_t corner : breaks) {
        // The corner point ends this run and starts the next one, so the two strokes meet there
        // without sharing a mitre. The indices in `breaks` need a neighbour on both sides, which
        // the bevel reads.
        stroke(std::span(kept).subspan(start, corner - start + 1), colour, width, false);
        // Without a fringe, which a near U-turn's sliver would mitre outwards.
        const auto t = ui::track_corner_bevel(kept[corner - 1], kept[corner], kept[corner + 1], width / 2);
        use({});
        triangle(vertex(t[0], kWhiteUv, colour), vertex(t[1], kWhiteUv, colour), vertex(t[2], kWhiteUv, colour));
        start = corner;
    }
    stroke(std::span(kept).subspan(start), colour, width, false);
}

void StudioCanvas::line(ImVec2 a, ImVec2 b, ImU32 colour, float width) {
    // ImGui strokes a line through the pixels' centres.
    const ImVec2 pts[2] = {add(a, ImVec2(0.5f, 0.5f)), add(b, ImVec2(0.5f, 0.5f))};
    stroke(pts, colour, width, false);
}

void StudioCanvas::text(float size, ImVec2 at, float ax, float ay, ImU32 colour, std::string_view text) {
    if (!glyphs_ || text.empty() || !(size >= 1.0f) || !std::isfinite(size) || (colour & kAlphaMask) == 0) return;
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) return;
    // The line's box is as high as the size; whole pixels from its corner on.
    const float w = glyphs_->width(text, size);
    // `ax` and `ay` are the share of the text's box that lies left of and above the point: with ax
    // = 0.5, a text 21 wide at x = 100 starts at floor(89.5) = 89. Whole pixels keep each texel on
    // one pixel, so the glyphs are not blurred.
    float x = std::floor(at.x - ax * w);
    const float y = std::floor(at.y - ay * size);
    const float baseline = y + glyphs_->ascent(size);
    for (std::size_t i = 0; i < text.size();) {
        const ExportGlyphs::Glyph g = glyphs_->glyph(next_utf8(text, i), size);
        if (g.width > 0 && g.height > 0) {
            // Glyphs on the same page share a command; a text whose glyphs lie on several pages is
            // split into several.
            use({CanvasTexture::Kind::Glyphs, g.page, nullptr});
            const ExportGlyphs::Page& page = glyphs_->pages()[g.page];  // pages may grow while glyphs are made
            const float pw = float(page.width), ph = float(page.height);
            // FreeType counts a bitmap's top upwards from the baseline, while the screen's y grows
            // downwards.
            const float x0 = x + float(g.left), y0 = baseline - float(g.top);
            const float x1 = x0 + float(g.width), y1 = y0 + float(g.height);
            const float u0 = float(g.x) / pw, v0 = float(g.y) / ph;
            const float u1 = float(g.x + g.width) / pw, v1 = float(g.y + g.height) / ph;
            const std::uint32_t a = vertex(ImVec2(x0, y0), ImVec2(u0, v0), colour);
            const std::uint32_t b = vertex(ImVec2(x1, y0), ImVec2(u1, v0), colour);
            const std::uint32_t c = vertex(ImVec2(x1, y1), ImVec2(u1, v1), colour);
            const std::uint32_t d = vertex(ImVec2(x0, y1), ImVec2(u0, v1), colour);
            triangle(a, b, c);
            triangle(a, c, d);
        }
        // Moves on for glyphs without a box too, so spaces keep their room and the text still
        // matches the measured width.
        x += g.advance;
    }
}

void StudioCanvas::image(ImTextureID texture, ImVec2 min, ImVec2 max, ImVec2 uv0, ImVec2 uv1) {
    use({CanvasTexture::Kind::Picture, 0, texture});
    constexpr ImU32 white = 0xFFFFFFFFu;
    const std::uint32_t a = vertex(min, uv0, white), b = vertex(ImVec2(max.x, min.y), ImVec2(uv1.x, uv0.y), white);
    const std::uint32_t c = vertex(max, uv1, white), d = vertex(ImVec2(min.x, max.y), ImVec2(uv0.x, uv1.y), white);
    triangle(a, b, c);
    triangle(a, c, d);
}

// The paint is stored and not run here, so whatever it captures must live until the commands have
// been drawn or cleared. Its index count stays 0, and the next shape opens a command of its own.
void StudioCanvas::gl_paint(ImVec2 min, ImVec2 max, std::function<void()> paint) {
    CanvasCommand c;
    c.clip = clips_.back();
    c.first = std::uint32_t(indices_.size());
    c.paint = std::move(paint);
    c.paint_min = min;
    c.paint_max = max;
    commands_.push_back(std::move(c));
}

} // namespace vorn::studio
