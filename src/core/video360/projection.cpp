/*
 * Turns view directions into colours from a 360 video's NV12 frames. view_ray_basis() gives one
 * ray per output pixel, and eac_direction_to_pixel() finds the cube face and texel it lands on,
 * keeping the face in a caller-held hint for the next ray. Away from face borders one sample gives
 * the colour; near them eac_edge_sampling() lists the texels to read and eac_edge_combine() blends
 * them, so geometry and colour arithmetic stay apart. stitched_sample_rgb() adds a seam shift on
 * top, while lrv_pixel() places rays in a two-lens picture without any cube layout.
 */
#include "core/video360/projection.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vorn::video360 {

namespace {

constexpr float kQuarterPi = 0.7853982f;
constexpr float kFourOverPi = 1.2732395f;
constexpr float kRadToDeg = 57.29578f;
// A cosine: the neighbour's forward axis must lie within about 26° of the outward axis of the
// border.
constexpr float kNeighbourAlignment = 0.9f;
// The smallest forward component eac_edge_rows() will divide by; nearer to zero the face
// coordinates would grow without bound.
constexpr float kDegenerateFace = 0.0001f;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 scaled(const Vec3& v, float s) { return {v[0] * s, v[1] * s, v[2] * s}; }
Vec3 normalized(const Vec3& v) {
    const float len2 = dot(v, v);
    // Written as a negation so that NaN is returned unchanged too, like the zero vector.
    if (!(len2 > 0)) return v;
    return scaled(v, 1.0f / std::sqrt(len2));
}
// forward + right × a + down × b
Vec3 on_face(const tesk::proj::Face& f, float a, float b) {
    return {f.forward[0] + f.right[0] * a + f.down[0] * b, f.forward[1] + f.right[1] * a + f.down[1] * b,
            f.forward[2] + f.right[2] * a + f.down[2] * b};
}

// The arctangent of the view lookup: a polynomial inside [-1, 1] (the GPU
// shader is held to the same figures), the library beyond.
float eac_atan(float x) {
    // At x = 1 the polynomial gives 0.7854096 against π/4 = 0.7853982, so after scaling by 4/π a
    // border lands at about 1.00001, not exactly 1.
    if (std::fabs(x) <= 1.0f) {
        const float x2 = x * x;
        return x * (0.999866f + x2 * (-0.3302995f + x2 * (0.180141f + x2 * (-0.085133f + x2 * 0.0208351f))));
    }
    return std::atan(x);
}

// `u` and `v` are tangents, 1 at the border. The arctangent spreads texels evenly by angle: u =
// 0.4142, the tangent of 22.5°, gives eu = 0.5 and so px three quarters of the way across the
// face.
Aim aim_on(const EacLayout& layout, int index, float u, float v) {
    const tesk::proj::Face& f = layout.faces[std::size_t(index)];
    Aim a;
    a.face = index;
    a.eu = eac_atan(u) * kFourOverPi;
    a.ev = eac_atan(v) * kFourOverPi;
    a.x0 = layout.face_left(f);
    a.y0 = layout.face_top();
    const float size = float(layout.face_size);
    a.px = a.x0 + (a.eu + 1) * 0.5f * size;
    a.py = a.y0 + (a.ev + 1) * 0.5f * size;
    return a;
}

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

TexelRef texel(std::uint64_t track, float x, float y) { return {track, x, y, false}; }

// A texel given by integer-valued coordinates: inside the face's square its
// centre, outside the face continued across its border onto the face that
// really sees that direction.
TexelRef eac_tap(const EacLayout& layout, const Aim& a, float qx, float qy) {
    const tesk::proj::Face& face = layout.faces[std::size_t(a.face)];
    const float size = float(layout.face_size);
    if (qx >= a.x0 && qx < a.x0 + size && qy >= a.y0 && qy < a.y0 + size) return texel(face.track, qx + 0.5f, qy + 0.5f);
    // Outside the square the coordinate passes ±1: on a face of 1000 texels, the column just left
    // of it gives e = -1.001. Its tangent still yields a valid direction, slightly past 45°, which
    // the full face search below hands to the face that sees it.
    const float e = ((qx + 0.5f) - a.x0) / size * 2 - 1;
    const float f = ((qy + 0.5f) - a.y0) / size * 2 - 1;
    const Vec3 d = on_face(face, std::tan(e * kQuarterPi), std::tan(f * kQuarterPi));
    std::uint8_t hint = kNoHint;
    const Aim there = eac_direction_to_pixel(layout, d, hint);
    if (there.face < 0) return {};
    return texel(layout.faces[std::size_t(there.face)].track, there.px, there.py);
}

// The two texel rows of a face nearest its border near direction d (the
// border row first), from which the colour it extrapolates to its border and
// how fast it changes there are found; none where the face does not see them.
std::optional<std::array<TexelRef, 2>> eac_edge_rows(const EacLayout& layout, const tesk::proj::Face& face,
                                                     const Vec3& d) {
    const float half = float(layout.face_size) / 2;
    const float x0 = layout.face_left(face), y0 = layout.face_top();
    const float f = dot(d, face.forward);
    if (!(f > kDegenerateFace)) return std::nullopt;
    const float u = std::atan(dot(d, face.right) / f) * kFourOverPi;
    const float v = std::atan(dot(d, face.down) / f) * kFourOverPi;
    // Pulls the larger coordinate to `depth` and keeps the other, which gives the point of that
    // texel row nearest to d's position. It goes through a direction and back so that the same
    // range test covers both coordinates.
    const auto row_sample = [&](float depth) -> std::optional<TexelRef> {
        float a = u, b = v;
        if (std::fabs(a) >= std::fabs(b))
            a = std::copysign(depth, a);
        else
            b = std::copysign(depth, b);
        const Vec3 p = normalized(on_face(face, std::tan(a * kQuarterPi), std::tan(b * kQuarterPi)));
        const float fp = dot(p, face.forward);
        if (!(fp > kDegenerateFace)) return std::nullopt;
        const float pu = std::atan(dot(p, face.right) / fp) * kFourOverPi;
        const float pv = std::atan(dot(p, face.down) / fp) * kFourOverPi;
        // Past a corner both coordinates exceed 1 and only the larger is pulled in, so the other
        // one fails here.
        if (std::fabs(pu) > 1 || std::fabs(pv) > 1) return std::nullopt;
        return texel(face.track, x0 + half + pu * half, y0 + half + pv * half);
    };
    // Depths are texel centres: for a face of 1000 texels, half is 500 and the rows lie at 0.999
    // and 0.997, which is 0.5 and 1.5 texels inside the border.
    const auto a = row_sample(1 - 0.5f / half);
    if (!a) return std::nullopt;
    const auto b = row_sample(1 - 1.5f / half);
    if (!b) return std::nullopt;
    return std::array<TexelRef, 2>{*a, *b};
}

struct EdgeStats {
    Rgb edge, gradient;
};

// Row `a` lies half a texel from the border and `b` one and a half, so the straight line through
// them reaches the border at a + (a - b) / 2. Values 0.6 and 0.5 give an edge of 0.65 and a
// gradient of 0.1.
EdgeStats edge_stats(const Rgb& a, const Rgb& b) {
    EdgeStats s;
    for (int c = 0; c < 3; ++c) {
        s.edge[c] = 1.5f * a[c] - 0.5f * b[c];
        s.gradient[c] = std::fabs(a[c] - b[c]);
    }
    return s;
}

} // namespace

// The clamped sampler reads a chroma pair, so it needs at least 2 × 2 pixels
// and the whole buffer; anything less samples as black.
bool nv12_frame_usable(const Nv12Frame& f) {
    if (f.width < 2 || f.height < 2 || f.data.empty()) return false;
    const std::size_t w = f.width, h = f.height;
    // One luma byte per pixel, then a two-byte chroma pair per 2 × 2 block: a 4 × 2 picture needs
    // 8 + 4 = 12 bytes.
    return f.data.size() >= w * h + 2 * (w / 2) * (h / 2);
}

// The ray is not of unit length. eac_direction_to_pixel() divides by the forward component, which
// cancels the length.
Vec3 ViewRayBasis::ray(std::uint32_t col, std::uint32_t row) const {
    const float c = float(col), r = float(row);
    return {origin[0] + c * col_step[0] + r * row_step[0], origin[1] + c * col_step[1] + r * row_step[1],
            origin[2] + c * col_step[2] + r * row_step[2]};
}

// Hamilton product with the scalar part first. Rotating by the result applies `q` first and `p`
// second, so the order of the arguments matters to every caller.
Quat quat_mul(const Quat& p, const Quat& q) {
    return {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
            p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
            p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
            p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

// Computes v + w·t + u × t with t = 2(u × v), which equals q·v·q⁻¹ for a unit quaternion only.
Vec3 quat_rotate(const Quat& q, const Vec3& v) {
    const Vec3 u{q[1], q[2], q[3]};
    const Vec3 t = scaled(cross(u, v), 2);
    const Vec3 ut = cross(u, t);
    return {v[0] + q[0] * t[0] + ut[0], v[1] + q[0] * t[1] + ut[1], v[2] + q[0] * t[2] + ut[2]};
}

OutputSize video360_output_size(std::uint32_t requested_width, std::uint32_t requested_height) {
    const double w0 = std::max<double>(16, requested_width), h0 = std::max<double>(16, requested_height);
    // The factor is capped at 1, so small requests are not enlarged beyond the minimum of 16. 1920
    // × 1080 becomes 1280 × 720; 10000 × 20 scales to 1280 × 3 and its height is then raised to
    // 16, which changes the proportions.
    const double s = std::min({1280 / w0, 720 / h0, 1.0});
    return {std::uint32_t(std::max(16.0, std::round(s * w0))), std::uint32_t(std::max(16.0, std::round(s * h0)))};
}

std::optional<Quat> video360_view_rotation(std::optional<Vec3> up, float mount_deg) {
    const float h = mount_deg * kDegToRad * 0.5f;
    const Quat r{std::cos(h), 0, 0, std::sin(h)};
    if (up) {
        const Quat inverse{r[0], -r[1], -r[2], -r[3]};
        // `up` is first taken back through the mount roll, so the levelling rotation is found in
        // the unrolled frame and the roll is then applied over it.
        Vec3 u = quat_rotate(inverse, *up);
        u = normalized(u);
        // A zero vector stays zero through normalized() and fails the length test, as does NaN.
        // The second test drops an up more than about 150° away from +y, near the half turn where
        // the rotation axis is no longer defined.
        if (std::sqrt(dot(u, u)) >= 0.5f && u[1] >= -0.87f)
            return quat_mul(r, tesk::proj::quat_from_to({0, 1, 0}, u));
    }
    // No rotation at all is reported as none, which makes video360_orientation() skip the
    // multiplication.
    if (std::fabs(mount_deg) < 0.001f) return std::nullopt;
    return r;
}

Quat video360_orientation(const std::optional<Quat>& correction, float yaw_deg, float pitch_deg) {
    const Quat view = tesk::proj::quat_from_euler(yaw_deg * kDegToRad, pitch_deg * kDegToRad, 0);
    // The view turns first and the correction second, so yaw and pitch are measured in the
    // corrected frame. Swapping the factors would tilt the axis that yaw turns about.
    return correction ? quat_mul(*correction, view) : view;
}

// `fov_deg` is the horizontal angle and must stay below 180, where the tangent diverges. The
// height follows from using one step size for both axes. At 90° and 1280 × 720, t is 1, a step is
// 0.0015625, and the first ray starts at x = -0.99922, the centre of the first pixel.
ViewRayBasis view_ray_basis(const Quat& orientation, float fov_deg, std::uint32_t width, std::uint32_t height) {
    const float t = std::tan(fov_deg * kDegToRad / 2);
    const float w = float(width), h = float(height);
    const Vec3 corner{(2 * 0.5f / w - 1) * t, (1 - 2 * 0.5f / h) * t * h / w, 1};
    ViewRayBasis b;
    b.origin = quat_rotate(orientation, corner);
    b.col_step = scaled(quat_rotate(orientation, {1, 0, 0}), 2 * t / w);
    // Negative because rows run down the picture while y points up.
    b.row_step = scaled(quat_rotate(orientation, {0, 1, 0}), -(2 * t / w));
    return b;
}

Aim eac_direction_to_pixel(const EacLayout& layout, const Vec3& d, std::uint8_t& hint) {
    // Neighbouring pixels mostly fall on the same face, so the last one is tried first. Its
    // borders are excluded here, which leaves ties between faces to the full search; a hint of 6
    // or more goes straight there.
    if (hint < 6) {
        const tesk::proj::Face& f = layout.faces[hint];
        const float fd = dot(d, f.forward);
        if (fd > 0) {
            const float u = dot(d, f.right) / fd, v = dot(d, f.down) / fd;
            if (std::fabs(u) < 1 && std::fabs(v) < 1) return aim_on(layout, hint, u, v);
        }
    }
    int best = -1;
    float best_score = -std::numeric_limits<float>::infinity();
    for (int i = 0; i < 6; ++i) {
        const tesk::proj::Face& f = layout.faces[std::size_t(i)];
        if (f.number == 255) continue;  // not placed
        float score = dot(d, f.forward);
        // A NaN kept as the best score would make each later comparison false and block the
        // remaining faces.
        if (std::isnan(score)) score = -std::numeric_limits<float>::infinity();
        if (best < 0 || score >= best_score) {  // a tie goes to the later face
            best = i;
            best_score = score;
        }
    }
    // Reached with no placed face, or with a zero or NaN direction. The hint is left as it was,
    // and callers recognise the result by its negative face.
    if (best < 0 || !(best_score > 0)) return {};
    hint = std::uint8_t(best);
    const tesk::proj::Face& f = layout.faces[std::size_t(best)];
    return aim_on(layout, best, dot(d, f.right) / best_score, dot(d, f.down) / best_score);
}

#if defined(__SSE2__)
// Places pixels col to col + 3 of one row at once, but only if all four fall on the hinted face
// and clear of its edge band. Otherwise it returns false with `px` and `py` untouched, and the
// caller has to place them singly.
bool eac_aim_four_interior(const EacLayout& layout, const ViewRayBasis& basis, std::uint32_t col, std::uint32_t row,
                           std::uint8_t hint, float (&px)[4], float (&py)[4]) {
    if (hint >= 6) return false;
    const tesk::proj::Face& f = layout.faces[hint];
    const __m128 c = _mm_setr_ps(float(col), float(col + 1), float(col + 2), float(col + 3));
    const __m128 r = _mm_set1_ps(float(row));
    __m128 d[3];
    for (int k = 0; k < 3; ++k)
        d[k] = _mm_add_ps(_mm_add_ps(_mm_set1_ps(basis.origin[std::size_t(k)]),
                                     _mm_mul_ps(c, _mm_set1_ps(basis.col_step[std::size_t(k)]))),
                          _mm_mul_ps(r, _mm_set1_ps(basis.row_step[std::size_t(k)])));
    const auto dot4 = [&](const Vec3& v) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], _mm_set1_ps(v[0])), _mm_mul_ps(d[1], _mm_set1_ps(v[1]))),
                          _mm_mul_ps(d[2], _mm_set1_ps(v[2])));
    };
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 fd = dot4(f.forward);
    if (_mm_movemask_ps(_mm_cmpgt_ps(fd, zero)) != 0xF) return false;
    const __m128 u = _mm_div_ps(dot4(f.right), fd), v = _mm_div_ps(dot4(f.down), fd);
    // Clears the sign bit of each lane, giving the absolute value.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 au = _mm_and_ps(u, magnitude), av = _mm_and_ps(v, magnitude);
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(au, one), _mm_cmplt_ps(av, one))) != 0xF) return false;
    // eac_atan inside [-1, 1], times 4/π.
    const auto angle = [&](__m128 x) {
        const __m128 x2 = _mm_mul_ps(x, x);
        // These coefficients must stay equal to those of eac_atan(), or a pixel would move
        // depending on whether it was placed alone or in a group of four.
        __m128 p = _mm_add_ps(_mm_set1_ps(-0.085133f), _mm_mul_ps(x2, _mm_set1_ps(0.0208351f)));
        p = _mm_add_ps(_mm_set1_ps(0.180141f), _mm_mul_ps(x2, p));
        p = _mm_add_ps(_mm_set1_ps(-0.3302995f), _mm_mul_ps(x2, p));
        p = _mm_add_ps(_mm_set1_ps(0.999866f), _mm_mul_ps(x2, p));
        return _mm_mul_ps(_mm_mul_ps(x, p), _mm_set1_ps(kFourOverPi));
    };
    const __m128 eu = angle(u), ev = angle(v);
    const __m128 m = _mm_max_ps(_mm_and_ps(eu, magnitude), _mm_and_ps(ev, magnitude));
    if (_mm_movemask_ps(_mm_cmpge_ps(_mm_sub_ps(one, m), _mm_set1_ps(kEdgeBand))) != 0xF) return false;
    const __m128 half = _mm_set1_ps(0.5f), size = _mm_set1_ps(float(layout.face_size));
    const auto place = [&](float origin, __m128 e) {
        return _mm_add_ps(_mm_set1_ps(origin), _mm_mul_ps(_mm_mul_ps(_mm_add_ps(e, one), half), size));
    };
    _mm_storeu_ps(px, place(layout.face_left(f), eu));
    _mm_storeu_ps(py, place(layout.face_top(), ev));
    return true;
}
#else
// Without SSE2 each group is refused, so callers take their single-pixel path.
bool eac_aim_four_interior(const EacLayout&, const ViewRayBasis&, std::uint32_t, std::uint32_t, std::uint8_t,
                           float (&)[4], float (&)[4]) {
    return false;
}
#endif

Rgb nv12_sample_rgb(Frames frames, std::size_t track, float x, float y) {
    if (frames.empty()) return {0, 0, 0};
    // A track with no frame of its own reads the first frame instead.
    const Nv12Frame& f = frames[track < frames.size() ? track : 0];
    if (!nv12_frame_usable(f)) return {0, 0, 0};
    Rgb out;
    if (nv12_sample_interior(f, x, y, out)) return out;
    return f.sample_rgb(x, y);
}

Rgb eac_sample_rgb(const EacLayout& layout, Frames frames, const Vec3& d, std::uint8_t& hint) {
    const Aim a = eac_direction_to_pixel(layout, d, hint);
    if (a.face < 0) return {0, 0, 0};
    // Most of a face needs just this one read; the band costs up to four taps and four matching
    // rows.
    if (!in_edge_band(a)) return nv12_sample_rgb(frames, layout.faces[std::size_t(a.face)].track, a.px, a.py);
    return eac_edge_rgb(eac_edge_sampling(layout, a), frames);
}

// Works from the layout and the aim alone and reads no pixel, so the result holds for any frames
// of the same layout. The aim must have a face, since it indexes the table directly.
EdgeSampling eac_edge_sampling(const EacLayout& layout, const Aim& a) {
    const tesk::proj::Face& face = layout.faces[std::size_t(a.face)];
    EdgeSampling out;

    // In the edge band: taps past the border come from the neighbouring face.
    const float size = float(layout.face_size);
    // Texel centres sit at .5, so the shift makes floor() give the upper-left of the four texels
    // around the point. At 0.3 texels inside the left border, ix is the column outside it and tx
    // is 0.8, so a fifth of the colour comes from the neighbour.
    const float fx = a.px - 0.5f, fy = a.py - 0.5f;
    const float ix = std::floor(fx), iy = std::floor(fy);
    if (ix >= a.x0 && ix + 1 < a.x0 + size && iy >= a.y0 && iy + 1 < a.y0 + size) {
        out.taps[0] = texel(face.track, a.px, a.py);
    } else {
        out.tap_count = 4;
        out.tx = fx - ix;
        out.ty = fy - iy;
        out.taps = {eac_tap(layout, a, ix, iy), eac_tap(layout, a, ix + 1, iy), eac_tap(layout, a, ix, iy + 1),
                    eac_tap(layout, a, ix + 1, iy + 1)};
    }

    // Colour matching: the two lenses' exposure differs, so two faces meet
    // with a step; pull this side towards the neighbour's edge value where the
    // step exceeds what the local gradient explains.
    const bool along_u = std::fabs(a.eu) >= std::fabs(a.ev);
    const float sel = along_u ? a.eu : a.ev;
    const float s = sel >= 0 ? 1.0f : -1.0f;
    const float band = 1 - std::fabs(sel);
    const Vec3 e = scaled(along_u ? face.right : face.down, s);
    int neighbour = -1;
    float best = 0;
    for (int i = 0; i < 6; ++i) {
        const tesk::proj::Face& f = layout.faces[std::size_t(i)];
        if (f.number == face.number) continue;
        const float score = dot(e, f.forward);
        if (neighbour < 0 || score >= best) {
            neighbour = i;
            best = score;
        }
    }
    // Each early return from here on keeps the taps already set and only leaves out the colour
    // matching.
    if (neighbour < 0) return out;
    const tesk::proj::Face& other = layout.faces[std::size_t(neighbour)];
    if (other.number == 255 || !(best > kNeighbourAlignment)) return out;

    const float half = size / 2;
    const float p1 = 1 - 0.5f / half;
    float u2 = a.eu, v2 = a.ev;
    (along_u ? u2 : v2) = s * p1;
    // Both faces are asked about this one direction. It lies on this face's border row and just
    // outside the neighbour, whose rows eac_edge_rows() finds by pulling it inward.
    const Vec3 edge = normalized(on_face(face, std::tan(u2 * kQuarterPi), std::tan(v2 * kQuarterPi)));
    const auto mine = eac_edge_rows(layout, face, edge);
    if (!mine) return out;
    const auto theirs = eac_edge_rows(layout, other, edge);
    if (!theirs) return out;
    out.matched = true;
    out.rows = {(*mine)[0], (*mine)[1], (*theirs)[0], (*theirs)[1]};
    // Falls from 0.5 at the border to 0 at the inner end of the band. Each side thus covers half
    // the step and the two meet in the middle, with no visible line where matching begins.
    out.weight = (1 - band / kEdgeBand) * 0.5f;
    return out;
}

Rgb eac_texel_rgb(const TexelRef& t, Frames frames) {
    if (t.black) return {0, 0, 0};
    return nv12_sample_rgb(frames, t.track, t.x, t.y);
}

Rgb eac_edge_rgb(const EdgeSampling& e, Frames frames) {
    std::array<Rgb, 4> taps{}, rows{};
    for (std::size_t k = 0; k < e.tap_count; ++k) taps[k] = eac_texel_rgb(e.taps[k], frames);
    if (e.matched)
        for (std::size_t k = 0; k < 4; ++k) rows[k] = eac_texel_rgb(e.rows[k], frames);
    return eac_edge_combine(e, taps, rows);
}

Rgb eac_edge_combine(const EdgeSampling& e, const std::array<Rgb, 4>& taps, const std::array<Rgb, 4>& rows) {
    Rgb colour = taps[0];
    if (e.tap_count != 1) colour = mix(mix(taps[0], taps[1], e.tx), mix(taps[2], taps[3], e.tx), e.ty);
    if (!e.matched) return colour;
    const EdgeStats mine = edge_stats(rows[0], rows[1]);
    const EdgeStats theirs = edge_stats(rows[2], rows[3]);
    for (int c = 0; c < 3; ++c) {
        const float diff = theirs.edge[c] - mine.edge[c];
        // With edges 0.50 and 0.60 and gradients 0.02 and 0.04, the excess is 0.10 - 0.03 = 0.07;
        // at the border, weight 0.5 raises this side by 0.035. A step within the mean gradient is
        // taken as picture detail and left alone.
        const float excess = std::fabs(diff) - (mine.gradient[c] + theirs.gradient[c]) / 2;
        if (excess > 0) colour[c] += e.weight * (diff > 0 ? 1.0f : -1.0f) * excess;
        colour[c] = std::clamp(colour[c], 0.0f, 1.0f);
    }
    return colour;
}

float seam_width_at(const StitchParams& stitch, const Vec3& d) {
    const std::size_t n = stitch.widths.size();
    if (n == 0) return 0;
    // The angle runs around the forward axis, 0 being straight up, and is shifted by 45° before it
    // picks a width. With 8 widths, straight up gives 45 / 360 × 8 = entry 1, and +x gives 315°,
    // entry 7.
    float a = std::fmod(std::atan2(-d[0], d[1]) * kRadToDeg + 45, 360.0f);
    if (a < 0) a += 360;
    const float scaled_index = a / 360 * float(n);
    // Adding 360 to a tiny negative angle can round to 360 itself; that, like NaN, falls back to
    // entry 0.
    std::size_t index = scaled_index >= 0 && scaled_index < float(n) ? std::size_t(scaled_index) : 0;
    index = std::min(n - 1, index);
    return stitch.width_scale * float(stitch.widths[index]);
}

Rgb stitched_sample_rgb(const EacLayout& layout, Frames frames, const Vec3& d, const StitchParams& stitch) {
    const tesk::proj::FaceUv at = layout.direction_to_face_uv(d);
    if (at.number == 255) return {0, 0, 0};
    std::uint8_t hint = kNoHint;
    const std::optional<float> seam = at.number < 6 ? stitch.seam_x[at.number] : std::nullopt;
    if (!seam) return eac_sample_rgb(layout, frames, d, hint);
    const tesk::proj::Face& face = layout.face(at.number);
    const float size = float(layout.face_size);
    const float xf = at.x - layout.face_left(face);
    const float width = seam_width_at(stitch, d);
    // With a face of 1000 texels, seam at 500 and width 20, the zone is 208.3 texels. Columns 480
    // to 490 blend from the unshifted sample to one shifted by 20; from there to 698.3 the shift
    // shrinks to 0, so neither end shows a jump.
    const float zone = size * 18.75f / 90;
    // At least 1, so a zero width does not divide by zero in the blend.
    const float h = width / 2, hmax = std::max(h, 1.0f);
    const float delta = xf - (*seam - h);
    if (delta >= -hmax && delta < zone) {
        if (delta >= 0)
            return tesk::video::sample_rgb(frames, at.track, at.x + width * (1 - delta / zone), at.y);
        const float t = (hmax + delta) / hmax;
        return mix(tesk::video::sample_rgb(frames, at.track, at.x, at.y),
                   tesk::video::sample_rgb(frames, at.track, at.x + width, at.y), t);
    }
    return eac_sample_rgb(layout, frames, d, hint);
}

std::array<float, 2> lrv_pixel(Vec3 r, float width, float height) {
    // Each lens circle is centred half the height from its side: in an 800 × 400 picture, at x =
    // 200 and x = 600.
    float cx = height / 2;
    if (!(r[2] >= 0)) {
        // The rear lens is the front one turned half a turn about the vertical.
        r = {-r[0], r[1], -r[2]};
        cx = width - height / 2;
    }
    r = normalized(r);
    const float theta = std::acos(std::clamp(r[2], -1.0f, 1.0f));
    const float rxy = std::sqrt(r[0] * r[0] + r[1] * r[1]);
    float cs = 1, sn = 0;
    // Straight along the lens axis there is no sideways direction to normalise; the radius is 0
    // there, so the default serves.
    if (rxy > 1e-9f) {
        cs = r[0] / rxy;
        sn = r[1] / rxy;
    }
    // The distance from the circle's centre grows in proportion to the angle from the lens axis.
    const float radius = kLrvFocal * height * theta;
    return {cx + radius * cs, height / 2 - radius * sn};
}

// Casts a 13 × 13 grid of rays across the view and marks the tracks of the faces they hit. The
// field of view is widened by 10° first, so a track just outside the picture is already counted
// before the view turns onto it.
std::array<bool, 2> video360_tracks_needed(const EacLayout& layout, std::uint32_t requested_width,
                                           std::uint32_t requested_height, const std::optional<Quat>& correction,
                                           float yaw_deg, float pitch_deg, float fov_deg) {
    const OutputSize out = video360_output_size(requested_width, requested_height);
    const float fov = std::clamp(fov_deg + 10, 1.0f, 179.0f);
    const ViewRayBasis b =
        view_ray_basis(video360_orientation(correction, yaw_deg, pitch_deg), fov, out.width, out.height);
    std::array<bool, 2> needed{false, false};
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            const float rs = float(out.height - 1) * float(i) / 12, cs = float(out.width - 1) * float(j) / 12;
            const Vec3 d{b.origin[0] + rs * b.row_step[0] + cs * b.col_step[0],
                         b.origin[1] + rs * b.row_step[1] + cs * b.col_step[1],
                         b.origin[2] + rs * b.row_step[2] + cs * b.col_step[2]};
            std::uint8_t hint = kNoHint;
            const Aim a = eac_direction_to_pixel(layout, d, hint);
            if (a.face < 0) continue;
            const std::uint64_t track = layout.faces[std::size_t(a.face)].track;
            if (track < 2) needed[track] = true;
        }
    // When no ray finds a face on track 0 or 1, both are requested rather than none.
    if (!needed[0] && !needed[1]) needed = {true, true};
    return needed;
}

} // namespace vorn::video360
