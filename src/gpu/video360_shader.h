/*
 * Computes the colour of each pixel of a view from the uniform block and the two array textures.
 * The vertex stage covers the viewport and passes uv; the fragment stage turns uv into a ray,
 * rotates it by the view's orientation and finds the texel it hits, through a cube face or through
 * a proxy frame with two fisheye circles. The block's layout must stay in step with
 * Video360Globals, field by field, because the bytes are copied in without conversion.
 */
#pragma once
// GLSL 330 sources of the 360-degree view: a full-screen triangle, and the
// per-pixel view ray, EAC face, NV12 sampling and full-range BT.709 colour.

namespace vorn::gpu {

// Vertex numbers 0, 1 and 2 give p = (0,0), (2,0) and (0,2), thus corners (-1,1), (3,1) and
// (-1,-3). The viewport is the part where uv lies between 0 and 1, with uv.y = 0 at the top. A
// single triangle has no diagonal seam across the view.
inline constexpr const char* kVideo360VertexShader = R"(#version 330 core
out vec2 uv;
void main() {
    // One oversized triangle over the viewport, uv running 0 to 1 across it.
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    uv = p;
    gl_Position = vec4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0.0, 1.0);
}
)";

// In face mode the ray goes to the face whose forward axis it follows best; a tie keeps the lower
// index. The arctangent makes equal angles take equal texels: a ray along forward gives 0 and
// lands at corner + size / 2. Near a border, luma is blended by hand from four taps that may fall
// on other faces. In proxy mode, rays with z below 0 are mirrored to the right circle; 90 degrees
// off axis the radius is about 0.493 of the height, just inside the circle's half height. A ray
// that matches no face gives opaque black.
inline constexpr const char* kVideo360FragmentShader = R"(#version 330 core
struct Face { vec4 forward; vec4 right; vec4 down; };
layout(std140) uniform Globals {
    vec4 orientation;  // (x, y, z, w)
    vec4 params;       // tan(fov/2), aspect, proxy, sRGB target
    vec4 geom;         // face size, pitch, first x, top
    vec4 frame;        // coded width, height
    Face faces[6];     // forward.w = track, right.w = column
};
uniform sampler2DArray luma_tex;
uniform sampler2DArray chroma_tex;
in vec2 uv;
out vec4 colour;

const float kFourOverPi = 1.2732395;
const float kQuarterPi = 0.7853982;
const float kChromaZero = 128.0 / 255.0;

vec3 rotate_by(vec4 q, vec3 v) {
    vec3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

int face_of(vec3 d) {
    int best = -1;
    float best_score = -2.0;
    for (int i = 0; i < 6; ++i) {
        float s = dot(d, faces[i].forward.xyz);
        if (s > best_score) { best_score = s; best = i; }
    }
    return best;
}

// The processor's arctangent inside [-1, 1], so both renderers aim at the same texel.
float eac_atan(float x) {
    if (abs(x) > 1.0) return atan(x);
    float x2 = x * x;
    return x * (0.999866 + x2 * (-0.3302995 + x2 * (0.180141 + x2 * (-0.085133 + x2 * 0.0208351))));
}

bool aim(vec3 d, int i, out vec2 p, out vec2 corner, out float layer) {
    Face f = faces[i];
    float fd = dot(d, f.forward.xyz);
    corner = vec2(geom.z + geom.y * f.right.w, geom.w);
    layer = f.forward.w;
    p = vec2(0.0);
    if (!(fd > 0.0)) return false;
    float eu = eac_atan(dot(d, f.right.xyz) / fd) * kFourOverPi;
    float ev = eac_atan(dot(d, f.down.xyz) / fd) * kFourOverPi;
    p = corner + (vec2(eu, ev) + 1.0) * 0.5 * geom.x;
    return true;
}

float luma_texel(vec2 q, float layer) {
    ivec2 t = ivec2(clamp(q, vec2(0.0), frame.xy - 1.0));
    return texelFetch(luma_tex, ivec3(t, int(layer)), 0).r;
}

// A texel outside the face's square continues the face across its border,
// onto the face that really sees that direction.
float luma_tap(vec2 q, int i, vec2 corner, float layer) {
    float size = geom.x;
    if (q.x >= corner.x && q.x < corner.x + size && q.y >= corner.y && q.y < corner.y + size)
        return luma_texel(q, layer);
    float e = ((q.x + 0.5) - corner.x) / size * 2.0 - 1.0;
    float g = ((q.y + 0.5) - corner.y) / size * 2.0 - 1.0;
    Face f = faces[i];
    vec3 d = f.forward.xyz + f.right.xyz * tan(e * kQuarterPi) + f.down.xyz * tan(g * kQuarterPi);
    int j = face_of(d);
    vec2 p;
    vec2 c;
    float l;
    if (j < 0 || !aim(d, j, p, c, l)) return 0.0;
    return luma_texel(floor(p), l);
}

vec2 proxy_pixel(vec3 r) {
    float w = frame.x, h = frame.y;
    float cx = h * 0.5;
    if (!(r.z >= 0.0)) { r = vec3(-r.x, r.y, -r.z); cx = w - h * 0.5; }
    float len2 = dot(r, r);
    if (len2 > 0.0) r /= sqrt(len2);
    float theta = acos(clamp(r.z, -1.0, 1.0));
    float rxy = length(r.xy);
    vec2 cs = rxy > 1e-6 ? r.xy / rxy : vec2(1.0, 0.0);
    float radius = 0.314 * h * theta;
    return vec2(cx + radius * cs.x, h * 0.5 - radius * cs.y);
}

vec3 to_rgb(float y, vec2 c) {
    float u = c.x - kChromaZero, v = c.y - kChromaZero;
    return clamp(vec3(y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u), 0.0, 1.0);
}

void main() {
    float sx = (2.0 * uv.x - 1.0) * params.x;
    float sy = (1.0 - 2.0 * uv.y) * params.x * params.y;
    vec3 dir = rotate_by(orientation, normalize(vec3(sx, sy, 1.0)));
    vec3 rgb;
    if (params.z > 0.5) {
        vec2 t = proxy_pixel(dir) / frame.xy;
        rgb = to_rgb(texture(luma_tex, vec3(t, 0.0)).r, texture(chroma_tex, vec3(t, 0.0)).rg);
    } else {
        int i = face_of(dir);
        vec2 p;
        vec2 corner;
        float layer;
        if (i < 0 || !aim(dir, i, p, corner, layer)) { colour = vec4(0.0, 0.0, 0.0, 1.0); return; }
        float size = geom.x;
        // Chroma is smooth at half resolution; kept inside the face so the next face does not bleed in.
        vec2 cp = clamp(p, corner + 0.5, corner + size - 0.5);
        vec2 c = texture(chroma_tex, vec3(cp / frame.xy, layer)).rg;
        vec2 f = p - 0.5;
        vec2 ip = floor(f);
        float y;
        if (ip.x >= corner.x && ip.x + 1.0 < corner.x + size && ip.y >= corner.y && ip.y + 1.0 < corner.y + size) {
            y = texture(luma_tex, vec3(p / frame.xy, layer)).r;
        } else {
            vec2 w = f - ip;
            float a = luma_tap(ip, i, corner, layer);
            float b = luma_tap(ip + vec2(1.0, 0.0), i, corner, layer);
            float d = luma_tap(ip + vec2(0.0, 1.0), i, corner, layer);
            float e = luma_tap(ip + vec2(1.0, 1.0), i, corner, layer);
            y = mix(mix(a, b, w.x), mix(d, e, w.x), w.y);
        }
        rgb = to_rgb(y, c);
    }
    if (params.w > 0.5) {
        // The target re-encodes what is written: hand it linear values.
        rgb = mix(rgb / 12.92, pow((rgb + 0.055) / 1.055, vec3(2.4)), greaterThan(rgb, vec3(0.04045)));
    }
    colour = vec4(rgb, 1.0);
}
)";

} // namespace vorn::gpu
