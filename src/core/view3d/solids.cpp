/*
 * Turns flat-faced solids into shaded 2D polygons that can be painted back to front without a
 * depth buffer. Faces are first wound so that their normal points out of the solid, because the
 * shading step drops lit faces by that winding. That step then lights, projects and sorts what is
 * left into one shared point buffer, and a wrapper copies the result into polygons that own their
 * points. The car is modelled in its own frame (forward, right, down, ground at 0) from the same
 * oriented faces, and is turned into the scene only once it is complete.
 */
#include "core/view3d/solids.h"

#include <algorithm>
#include <cmath>

namespace vorn {
namespace {

Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d cross(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3d& a) { return std::sqrt(dot(a, a)); }
Vec3d scaled(const Vec3d& a, double k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// Needs at least one point: an empty list would divide by zero and give NaN. Both callers check
// for three or more vertices first.
Vec3d mean(const std::vector<Vec3d>& v) {
    Vec3d m{0, 0, 0};
    for (const Vec3d& p : v)
        for (int k = 0; k < 3; ++k) m[k] += p[k];
    return scaled(m, 1.0 / double(v.size()));
}

// Byte k counted from the low end: for 0x00C08040, k = 1 gives 0x80.
std::uint32_t channel(std::uint32_t colour, int k) { return (colour >> (8 * k)) & 0xFF; }

// The six sides as corner quadruples of the box spanned by a and b, in table order.
std::vector<ShadedFace> collect_box_faces(const Vec3d& a, const Vec3d& b, float specular) {
    // The midpoint is the same whichever corner is the larger, so a and b need no ordering.
    const Vec3d c = scaled({a[0] + b[0], a[1] + b[1], a[2] + b[2]}, 0.5);
    // Each flag picks that axis from b when 1, from a when 0: (1, 0, 1) is {b.x, a.y, b.z}.
    const auto p = [&](int x, int y, int z) { return Vec3d{x ? b[0] : a[0], y ? b[1] : a[1], z ? b[2] : a[2]}; };
    // Corners run round the edge of a side, so no quad crosses itself. Opposite sides share one
    // winding, so one of each pair starts out facing inwards and relies on orient_face_outward to
    // be turned.
    static constexpr int kSides[6][4][3] = {
        {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, // x = a
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, // x = b
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, // y = a
        {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}, // y = b
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, // z = a
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, // z = b
    };
    std::vector<ShadedFace> faces;
    faces.reserve(6);
    for (const auto& side : kSides) {
        std::vector<Vec3d> quad;
        for (const auto& corner : side) quad.push_back(p(corner[0], corner[1], corner[2]));
        faces.push_back(orient_face_outward(std::move(quad), c, rgba_word(29, 32, 38), specular));
    }
    return faces;
}

// The projection itself, inlined where every vertex of a frame goes through it.
inline bool solids_project(const SceneCamera& camera, const Vec3d& p, ScreenPos& screen, double& depth) {
    const Vec3d d = sub(p, camera.eye);
    depth = dot(d, camera.forward);
    // Tested as a negation so that a NaN depth is refused too. On refusal `screen` is left
    // untouched, though `depth` has already been written.
    if (!(depth > kNearLimit)) return false;
    // Perspective division: with a focal of 800, a point 2 to the right and 10 deep lands 160
    // right of the centre.
    const double x = camera.focal * dot(d, camera.right) / depth;
    const double y = camera.focal * dot(d, camera.up) / depth;
    // Screen y grows downwards, hence the minus.
    screen = ScreenPos{float(double(camera.centre[0]) + x), float(double(camera.centre[1]) - y)};
    return true;
}

} // namespace

std::optional<std::pair<ScreenPos, double>> project_point(const SceneCamera& camera, const Vec3d& p) {
    std::pair<ScreenPos, double> out;
    if (!solids_project(camera, p, out.first, out.second)) return std::nullopt;
    return out;
}

// All or nothing: one point that cannot be projected discards the whole list, while an empty list
// succeeds with an empty result.
std::optional<std::vector<std::pair<ScreenPos, double>>> project_points_to_screen(const SceneCamera& camera,
                                                                                  const std::vector<Vec3d>& points) {
    std::vector<std::pair<ScreenPos, double>> out;
    out.reserve(points.size());
    for (const Vec3d& p : points) {
        const auto s = project_point(camera, p);
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

// Compares the normal of the first three vertices with the direction from `centre` to the face's
// mean, and reverses the order when they disagree. `centre` must therefore lie on the inner side
// of the face; if it lies in the face's plane the order is kept. Fewer than three vertices pass
// through unoriented.
ShadedFace orient_face_outward(std::vector<Vec3d> vertices, const Vec3d& centre, std::uint32_t colour,
                               float specular) {
    if (vertices.size() > 2) {
        const Vec3d n = cross(sub(vertices[1], vertices[0]), sub(vertices[2], vertices[0]));
        if (dot(n, sub(mean(vertices), centre)) < 0) std::reverse(vertices.begin(), vertices.end());
    }
    return ShadedFace{std::move(vertices), colour, specular, true, false};
}

std::vector<ShadedFace> box_faces(const Vec3d& a, const Vec3d& b, float specular) {
    return collect_box_faces(a, b, specular);
}

// `out` is emptied but keeps its capacity, so a list reused from frame to frame soon stops
// allocating. A face is dropped when it has under three vertices, no area, its back to the eye
// (lit faces only), or a point that cannot be projected.
void shade_faces_into(const SceneCamera& camera, const std::vector<ShadedFace>& faces, PaintedFaceList& out) {
    out.points.clear();
    out.faces.clear();
    std::size_t vertices = 0;
    for (const ShadedFace& face : faces) vertices += face.vertices.size();
    out.points.reserve(vertices);
    out.faces.reserve(faces.size());
    for (const ShadedFace& face : faces) {
        if (face.vertices.size() < 3) continue;
        const Vec3d& a = face.vertices[0];
        Vec3d n = cross(sub(face.vertices[1], a), sub(face.vertices[2], a));
        const double len = norm(n);
        // The length is twice the area of the first triangle. Collinear or repeated points would
        // make the division below blow up; the negated test also catches NaN.
        if (!(len >= 1e-12)) continue;
        n = scaled(n, 1.0 / len);

        std::uint32_t final_rgb[3];
        if (face.lit) {
            const Vec3d to_eye = sub(camera.eye, mean(face.vertices));
            const Vec3d v = scaled(to_eye, 1.0 / norm(to_eye));
            // Back faces of a closed solid are hidden by its front ones. An eye exactly on the
            // face's mean gives NaN here and is skipped as well.
            if (!(dot(v, n) > 0)) continue;
            // Light from 0.42 facing away to 1 facing the light: a dot of 0.5 gives 0.71, so a
            // channel of 216 becomes 153.
            const double d = std::min(std::max(dot(n, kLightDirection), 0.0) * 0.58 + 0.42, 1.0);
            const Vec3d h_sum{v[0] + kLightDirection[0], v[1] + kLightDirection[1], v[2] + kLightDirection[2]};
            const Vec3d h = scaled(h_sum, 1.0 / norm(h_sum));
            // The half vector between eye and light drives the highlight. The power of 24 keeps it
            // tight: a dot of 0.9 already falls to about 0.08.
            const double s = std::pow(std::max(dot(n, h), 0.0), 24);
            // Written out rather than clamped so that a NaN (eye exactly
            // opposite the light) counts as no highlight.
            double strength = double(face.specular) * s * 0.8;
            strength = strength > 0.0 ? std::min(strength, 1.0) : 0.0;
            for (int k = 0; k < 3; ++k) {
                const double base = std::min(std::trunc(d * double(channel(face.colour, k))), 255.0);
                // Moves the channel towards white by `strength`: 153 at 0.5 becomes 204.
                final_rgb[k] = std::uint32_t(std::min(std::trunc(base + strength * (255.0 - base)), 255.0));
            }
        } else {
            // Unlit faces are not culled, so the absolute value shades both sides alike, from 0.55
            // edge-on to the light up to 1. They get no highlight.
            const double f = std::min(std::abs(dot(n, kLightDirection)) * 0.45 + 0.55, 1.0);
            for (int k = 0; k < 3; ++k)
                final_rgb[k] = std::uint32_t(std::min(std::trunc(f * double(channel(face.colour, k))), 255.0));
        }

        // Projected straight into the shared buffer; a face with a point at
        // or before the near limit is taken back out whole.
        const std::size_t first = out.points.size();
        double depth = 0;
        bool whole = true;
        for (const Vec3d& p : face.vertices) {
            ScreenPos screen;
            double z;
            if (!solids_project(camera, p, screen, z)) {
                whole = false;
                break;
            }
            out.points.push_back(screen);
            depth += z;
        }
        if (!whole) {
            // Removes the points already pushed for this face, so that the next one starts at
            // `first` and no stray points stay in the buffer.
            out.points.resize(first);
            continue;
        }
        PaintedFaceList::Face& painted = out.faces.emplace_back();
        painted.first = first;
        painted.count = face.vertices.size();
        // The sort key is the mean depth along the view axis, not the distance to the eye.
        painted.depth = depth / double(painted.count);
        // Always opaque: the painter's algorithm has no blending order to keep.
        painted.colour = rgba_word(std::uint8_t(final_rgb[0]), std::uint8_t(final_rgb[1]), std::uint8_t(final_rgb[2]));
        painted.outline = face.outline;
    }
    // Far to near, equal depths in list order: the faces' first points rise
    // with the list, so they break ties as a stable sort would, and the
    // small records sort without a merge buffer.
    std::sort(out.faces.begin(), out.faces.end(), [](const PaintedFaceList::Face& a, const PaintedFaceList::Face& b) {
        // Kept faces have at least three points, so no two share a `first` and the order is fully
        // determined.
        return a.depth > b.depth || (a.depth == b.depth && a.first < b.first);
    });
}

// Copies each slice out of the shared buffer, so the polygons outlive `list`; the far-to-near
// order is kept.
std::vector<PaintedFace> shade_faces(const SceneCamera& camera, const std::vector<ShadedFace>& faces) {
    PaintedFaceList list;
    shade_faces_into(camera, faces, list);
    std::vector<PaintedFace> out;
    out.reserve(list.faces.size());
    for (const PaintedFaceList::Face& f : list.faces) {
        const auto from = list.points.begin() + std::ptrdiff_t(f.first);
        out.push_back({std::vector<ScreenPos>(from, from + std::ptrdiff_t(f.count)), f.colour, f.outline, f.depth});
    }
    return out;
}

// Heights are negative z, and the origin is on the ground under the car, so attitude turns the
// body about that point. Winding is settled before the final transform: `attitude` must be a pure
// rotation, since a mirroring matrix would turn the faces inwards and get them culled.
std::vector<ShadedFace> build_car_body(const std::array<double, 9>& attitude) {
    struct Section {
        double x, top, sill, upper; // top height A, half-widths at the sill B and at the top C
    };
    // Cross-sections from nose to tail; neighbours are joined, so 8 sections make 7 segments and
    // kTops[i] covers sections i to i + 1.
    static constexpr Section kSections[8] = {
        {2.05, 0.52, 0.82, 0.78}, {1.8, 0.7, 0.88, 0.84},  {0.95, 0.82, 0.9, 0.86}, {0.42, 1.32, 0.9, 0.7},
        {-0.62, 1.36, 0.9, 0.7},  {-1.3, 1.0, 0.9, 0.8},   {-1.88, 0.94, 0.86, 0.8}, {-2.05, 0.54, 0.82, 0.76},
    };
    constexpr std::uint32_t kBody = rgba_word(216, 51, 48);
    constexpr std::uint32_t kGlass = rgba_word(40, 51, 68);
    struct TopStyle {
        std::uint32_t colour;
        float specular;
    };
    static constexpr TopStyle kTops[7] = {{kBody, 0.55f}, {kBody, 0.55f}, {kGlass, 0.9f}, {kBody, 0.6f},
                                          {kGlass, 0.85f}, {kBody, 0.55f}, {kBody, 0.5f}};
    const Vec3d body_centre{-0.05, 0, -0.72};

    std::vector<ShadedFace> faces;
    // Enough for the 123 faces: 7 tops, 20 side panels, 2 ends, 4 lamps, 30 box sides and 60 wheel
    // faces.
    faces.reserve(128);
    const auto add = [&](std::vector<Vec3d> v, std::uint32_t colour, float specular) {
        faces.push_back(orient_face_outward(std::move(v), body_centre, colour, specular));
    };

    for (int i = 0; i < 7; ++i) {
        const Section& a = kSections[i];
        const Section& b = kSections[i + 1];
        add({{a.x, -a.upper, -a.top}, {a.x, a.upper, -a.top}, {b.x, b.upper, -b.top}, {b.x, -b.upper, -b.top}},
            kTops[i].colour, kTops[i].specular);
        for (const double s : {-1.0, 1.0}) {
            // Glass starts at height 0.82, so a segment is split only when both ends rise clear of
            // it. Tops of 0.82 and 1.32 give one body panel; 1.32 and 1.36 give a body panel with
            // glass above.
            if (a.top <= 0.84 || b.top <= 0.84) {
                add({{a.x, s * a.sill, -0.16}, {b.x, s * b.sill, -0.16}, {b.x, s * b.upper, -b.top},
                     {a.x, s * a.upper, -a.top}},
                    kBody, 0.55f);
            } else {
                add({{a.x, s * a.sill, -0.16}, {b.x, s * b.sill, -0.16}, {b.x, s * b.sill, -0.82},
                     {a.x, s * a.sill, -0.82}},
                    kBody, 0.55f);
                add({{a.x, s * a.sill, -0.82}, {b.x, s * b.sill, -0.82}, {b.x, s * b.upper, -b.top},
                     {a.x, s * a.upper, -a.top}},
                    kGlass, 0.85f);
            }
        }
    }

    // These two panels close the hull. Their numbers repeat the first and last rows of kSections
    // and must change with them.
    add({{2.05, -0.82, -0.16}, {2.05, 0.82, -0.16}, {2.05, 0.78, -0.52}, {2.05, -0.78, -0.52}}, kBody, 0.55f);
    add({{-2.05, -0.82, -0.16}, {-2.05, 0.82, -0.16}, {-2.05, 0.76, -0.54}, {-2.05, -0.76, -0.54}}, kBody, 0.5f);
    const auto lamp = [&](double x, double y0, double y1, double h0, double h1, std::uint32_t colour, float spec) {
        add({{x, y0, -h0}, {x, y1, -h0}, {x, y1, -h1}, {x, y0, -h1}}, colour, spec);
    };
    constexpr std::uint32_t kHeadlight = rgba_word(242, 238, 210);
    constexpr std::uint32_t kTailLight = rgba_word(142, 24, 24);
    // Lamps sit 0.01 beyond the end panels at ±2.05 rather than in the same plane, which gives the
    // depth sort something to tell them apart by.
    lamp(2.06, -0.62, -0.3, 0.36, 0.47, kHeadlight, 0.9f);
    lamp(-2.06, -0.66, -0.34, 0.4, 0.5, kTailLight, 0.7f);
    lamp(2.06, 0.3, 0.62, 0.36, 0.47, kHeadlight, 0.9f);
    lamp(-2.06, 0.34, 0.66, 0.4, 0.5, kTailLight, 0.7f);

    const auto add_box = [&](const Vec3d& a, const Vec3d& b, float specular) {
        for (ShadedFace& f : box_faces(a, b, specular)) faces.push_back(std::move(f));
    };
    for (const double s : {-1.0, 1.0}) add_box({0.62, 0.9 * s - 0.05, -1.0}, {0.78, 0.9 * s + 0.05, -0.92}, 0.4f);
    add_box({-2.14, -0.82, -1.12}, {-1.92, 0.82, -1.05}, 0.5f);
    // The posts end at height 1.05, exactly where the bar above them begins.
    for (const double s : {-1.0, 1.0}) add_box({-2.02, 0.62 * s - 0.03, -1.05}, {-1.94, 0.62 * s + 0.03, -0.94}, 0.3f);

    constexpr double kRadius = 0.31, kPi = 3.14159265358979323846;
    constexpr std::uint32_t kTyre = rgba_word(21, 23, 27);
    constexpr std::uint32_t kRim = rgba_word(156, 164, 174);
    static constexpr double kWheels[4][2] = {{1.3325, 0.8}, {1.3325, -0.8}, {-1.3325, 0.8}, {-1.3325, -0.8}};
    for (const auto& w : kWheels) {
        const double x = w[0], y = w[1], sigma = y > 0 ? 1.0 : -1.0;
        // With the hub one radius up, the tyre's lowest point (k = 3) is at z = 0, on the ground.
        const Vec3d centre{x, y, -kRadius};
        const auto circle = [&](double yy, double r) {
            std::vector<Vec3d> pts;
            for (int k = 0; k < 12; ++k) {
                const double t = kPi / 6.0 * k;
                pts.push_back({x + r * std::cos(t), yy, -kRadius + r * std::sin(t)});
            }
            return pts;
        };
        const std::vector<Vec3d> outer = circle(y + 0.12 * sigma, kRadius);
        const std::vector<Vec3d> inner = circle(y - 0.12 * sigma, kRadius);
        for (int k = 0; k < 12; ++k) {
            // Wraps round, so the last tread quad joins point 11 to point 0.
            const int j = (k + 1) % 12;
            faces.push_back(orient_face_outward({outer[k], outer[j], inner[j], inner[k]}, centre, kTyre, 0.15f));
        }
        faces.push_back(orient_face_outward(outer, centre, kTyre, 0.15f));
        faces.push_back(orient_face_outward(inner, centre, kTyre, 0.15f));
        // The rim lies 0.012 outside the tyre's outer disc, so the two are not coplanar.
        faces.push_back(orient_face_outward(circle(y + 0.132 * sigma, 0.58 * kRadius), centre, kRim, 0.6f));
    }

    // Brings the modelled hull of 4.1 by 1.8 to 4.0 by 1.9: x = 2.05 becomes 2.0 and y = 0.9
    // becomes 0.95. Heights stay as they are.
    const double sx = 4.0 / 4.1, sy = 1.9 / 1.8;
    for (ShadedFace& f : faces)
        for (Vec3d& p : f.vertices) {
            // A separate copy, because p is overwritten row by row while all three inputs are
            // still needed. The matrix is stored by columns, so attitude[0..2] is where the
            // forward axis goes.
            const Vec3d b{p[0] * sx, p[1] * sy, p[2]};
            for (int r = 0; r < 3; ++r) p[r] = attitude[r] * b[0] + attitude[3 + r] * b[1] + attitude[6 + r] * b[2];
        }
    return faces;
}

} // namespace vorn
