/*
 * Converts between pixels of a layout of square cube faces and directions in space, and builds
 * rotation quaternions stored with w first. Pixels are spaced evenly by angle across a face, so
 * one direction of the mapping applies a tangent and the other an arctangent. Both use the same
 * face origin helpers, which keeps them inverse to each other as long as a face's three vectors
 * are unit length and perpendicular.
 */
#include "tesk-proj/eac.h"

#include <cmath>

namespace tesk::proj {

namespace {

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector stays as it is.
Vec3 normalized(Vec3 v) {
    const float len = std::sqrt(dot(v, v));
    if (len == 0.0f) return v;
    return {v[0] / len, v[1] / len, v[2] / len};
}
// Order matters: the product rotates by `q` first and then by `p`.
Quat mul(const Quat& p, const Quat& q) {
    return {p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3],
            p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2],
            p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1],
            p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0]};
}

constexpr float kQuarterPi = 0.7853982f;
constexpr float kFourOverPi = 1.2732395f;

} // namespace

Quat quat_from_to(Vec3 a, Vec3 b) {
    a = normalized(a);
    b = normalized(b);
    const float d = dot(a, b);
    if (d >= 0.999999f) return {1, 0, 0, 0};
    if (d <= -0.999999f) {
        // Half a turn about any axis perpendicular to a; w is cos(90°) in single precision.
        const Vec3 axis = normalized(std::fabs(a[0]) < 0.9f ? cross(a, {1, 0, 0}) : cross(a, {0, 1, 0}));
        return {-4.371139e-8f, axis[0], axis[1], axis[2]};
    }
    const Vec3 c = cross(a, b);
    // For an angle t between the vectors, 1 + cos t and sin t are the cosine and sine of t/2, both
    // times 2cos(t/2), so normalising leaves the half-angle quaternion. At 90 degrees, w goes from
    // 1 to about 0.7071.
    Quat q{1 + d, c[0], c[1], c[2]};
    const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len != 0.0f)
        for (float& v : q) v /= len;
    return q;
}

// Angles are in radians: `a` about y, `b` about x, `c` about z. A vector is turned about z first,
// then x, then y.
Quat quat_from_euler(float a, float b, float c) {
    const Quat qy{std::cos(a / 2), 0, std::sin(a / 2), 0};
    const Quat qx{std::cos(b / 2), std::sin(b / 2), 0, 0};
    const Quat qz{std::cos(c / 2), 0, 0, std::sin(c / 2)};
    return mul(mul(qy, qx), qz);
}

// An unknown number falls back to the first face instead of failing.
const Face& EacLayout::face(std::uint8_t number) const {
    for (const Face& f : faces)
        if (f.number == number) return f;
    return faces[0];
}

float EacLayout::face_left(const Face& f) const {
    return static_cast<float>(static_cast<std::uint32_t>(face_x0 + face_pitch * f.column));
}

float EacLayout::face_top() const {
    return strip_height < face_size ? 0.0f : static_cast<float>((strip_height - face_size) / 2);
}

std::optional<Vec3> EacLayout::pixel_to_direction(std::uint64_t track, float x, float y) const {
    const float size = static_cast<float>(face_size);
    const Face* hit = nullptr;
    float left = 0;
    for (const Face& f : faces) {
        if (f.track != track) continue;
        left = face_left(f);
        if (x >= left && x < left + size) {
            hit = &f;
            break;
        }
    }
    if (!hit) return std::nullopt;
    const float top = face_top();
    // Written as a negated range so that a NaN `y` is rejected as well.
    if (!(y >= top && y < top + size)) return std::nullopt;
    // Maps the position to -1..1, then to an angle within 45 degrees, then to the plane one unit
    // ahead. Three quarters across gives 0.5, 22.5 degrees and about 0.414.
    const float u = std::tan(((x - left) / size * 2 - 1) * kQuarterPi);
    const float v = std::tan(((y - top) / size * 2 - 1) * kQuarterPi);
    Vec3 d;
    for (int i = 0; i < 3; ++i) d[i] = hit->forward[i] + u * hit->right[i] + v * hit->down[i];
    return normalized(d);
}

FaceUv EacLayout::direction_to_face_uv(Vec3 dir) const {
    dir = normalized(dir);
    // The length is now about 1, or 0 for a zero vector, so 0.5 separates the two cases.
    if (std::sqrt(dot(dir, dir)) < 0.5f) return {};
    const Face* best = nullptr;
    float best_dot = 0;
    for (const Face& f : faces) {
        const float d = dot(f.forward, dir);
        if (!best || d >= best_dot) {  // the later face wins a tie
            best = &f;
            best_dot = d;
        }
    }
    // The steps below divide by `best_dot`, so a direction with no face in front of it gets the
    // default result.
    if (!(best_dot > 0)) return {};
    // Dividing by the forward part projects onto the face plane, and the arctangent undoes the
    // tangent in pixel_to_direction: 0.414 becomes 22.5 degrees, scales to 0.5 and lands three
    // quarters across.
    const float s = std::atan(dot(best->right, dir) / best_dot);
    const float t = std::atan(dot(best->down, dir) / best_dot);
    const float size = static_cast<float>(face_size);
    FaceUv out;
    out.track = best->track;
    out.number = best->number;
    out.x = (s * kFourOverPi + 1) * 0.5f * size + face_left(*best);
    out.y = (t * kFourOverPi + 1) * 0.5f * size + face_top();
    return out;
}

} // namespace tesk::proj
