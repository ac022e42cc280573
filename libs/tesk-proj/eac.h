#pragma once
// Quaternions and the equi-angular cubemap (EAC) layout in which GoPro
// 360-degree cameras store their video: two tracks, each a strip of three cube
// faces. All arithmetic is single precision.
#include <array>
#include <cstdint>
#include <optional>

namespace tesk::proj {

using Vec3 = std::array<float, 3>;
using Quat = std::array<float, 4>;  // w, x, y, z (w is the scalar part)

// Shortest rotation that turns direction a into direction b.
Quat quat_from_to(Vec3 a, Vec3 b);
// qY(a) · qX(b) · qZ(c), angles in radians; not renormalised.
Quat quat_from_euler(float a, float b, float c);

struct Face {
    std::uint64_t track = 0;  // which of the two decoded video tracks holds the face
    std::uint32_t column = 0; // 0 to 2, its place in the strip
    Vec3 forward{};           // outward direction
    Vec3 right{};             // direction of the face image's +x
    Vec3 down{};              // direction of the face image's +y
    std::uint8_t number = 0;  // 0 to 5
};

struct FaceUv {
    std::uint64_t track = 0;
    float x = 0, y = 0;        // pixel position in that track's frame
    std::uint8_t number = 255; // 255: no face
};

struct EacLayout {
    std::array<Face, 6> faces{};
    std::uint32_t strip_width = 0;
    std::uint32_t strip_height = 0;
    std::uint32_t face_size = 0;
    std::uint32_t face_pitch = 0;  // distance between the left edges of neighbouring faces
    std::uint32_t face_x0 = 0;     // left edge of column 0

    // The first face with that number; callers ask only for 0 to 5.
    const Face& face(std::uint8_t number) const;
    float face_left(const Face& f) const;
    float face_top() const;
    // Unit direction seen at pixel (x, y) of a track's frame; nothing off the faces.
    std::optional<Vec3> pixel_to_direction(std::uint64_t track, float x, float y) const;
    // Face and pixel that see a direction; number 255 when none does.
    FaceUv direction_to_face_uv(Vec3 dir) const;
};

} // namespace tesk::proj
