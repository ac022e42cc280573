/*
 * Draws a scene of Gaussian splats with one instanced OpenGL call, each instance looking up its
 * splat through a far-to-near order list. add_splat_view queues a callback that runs while ImGui
 * renders; it first uploads what changed and then draws. Scene data and order carry separate
 * generation numbers, so a new sort costs a small upload and leaves the large scene buffer alone.
 * Every GL object belongs to the context current at creation, and the uploading, drawing and
 * deleting steps do nothing in another one. The GL state touched on the way is put back, because
 * ImGui's own drawing continues afterwards.
 */
#include "view3d/splat_gpu.h"

#include <algorithm>
#include <string>

#include "gpu/gl_api.h"
#include "gpu/paint_callback.h"

namespace vorn {

namespace {

// The binding point and the two texture units are shared with other users of the context, which is
// why paint saves what it finds on them.
constexpr GLuint kSplatUniformBinding = 4;
constexpr GLint kSplatDataUnit = 0, kSplatOrderUnit = 1;

// The vertex stage does all projection and culling; a culled splat puts its
// four corners behind the near clip plane and costs no fragment.
constexpr const char* kSplatVertexShader = R"(#version 330 core
layout(std140) uniform SplatUniform {
    vec4 m0, m1, m2, t, right, up, fwd, campos, fsk;
} u;
uniform usamplerBuffer splat_data;
uniform usamplerBuffer splat_order;
flat out vec4 v_colour;
out vec2 v_uv;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    v_uv = corner;
    gl_Position = vec4(0.0, 0.0, -3.0, 1.0);
    v_colour = vec4(0.0);

    uint s = texelFetch(splat_order, gl_InstanceID).r;
    if (s >= uint(textureSize(splat_data) / 3)) return;  // an order of another scene
    int base = int(s) * 3;
    uvec4 w0 = texelFetch(splat_data, base);
    vec4 t1 = uintBitsToFloat(texelFetch(splat_data, base + 1));
    vec2 t2 = uintBitsToFloat(texelFetch(splat_data, base + 2).xy);

    mat3 A = mat3(u.m0.xyz, u.m1.xyz, u.m2.xyz);
    vec3 p = A * uintBitsToFloat(w0.xyz) + u.t.xyz;
    vec3 r = p - u.campos.xyz;
    float z = dot(r, u.fwd.xyz);
    if (z < 0.1) return;
    float x = dot(r, u.right.xyz), y = dot(r, u.up.xyz);
    float f = u.fsk.x;
    float sp = f / z;
    // Jacobian rows carried back to model coordinates: r'(A S A')r = (A'r)' S (A'r).
    mat3 At = transpose(A);
    vec3 q1 = At * ((u.right.xyz - u.fwd.xyz * (x / z)) * sp);
    vec3 q2 = At * ((u.up.xyz - u.fwd.xyz * (y / z)) * sp);
    mat3 S = mat3(t1.x, t1.y, t1.z, t1.y, t1.w, t2.x, t1.z, t2.x, t2.y);
    float k2 = u.fsk.w;
    float ca = dot(q1, S * q1) * k2 + 0.15;
    float cb = dot(q1, S * q2) * k2;
    float cd = dot(q2, S * q2) * k2 + 0.15;

    float mid = (ca + cd) * 0.5;
    float sd = sqrt(max((ca - cd) * (ca - cd) * 0.25 + cb * cb, 0.0));
    float l1 = max(mid + sd, 1e-8), l2 = max(mid - sd, 1e-8);
    vec2 axis = vec2(cb, l1 - ca);
    float len2 = dot(axis, axis);
    axis = len2 < 1e-18 ? vec2(1.0, 0.0) : axis * inversesqrt(len2);
    float e1 = 3.0 * sqrt(l1), e2 = 3.0 * sqrt(l2);
    if (e2 < 0.5 && e1 > 60.0 * e2) return;  // needles of the capture

    // The colour word read as bytes, red lowest.
    vec4 colour = vec4(uvec4(w0.w, w0.w >> 8u, w0.w >> 16u, w0.w >> 24u) & 255u) / 255.0;
    float g1 = max(0.9 / e1, 1.0), g2 = max(0.9 / e2, 1.0);
    float alpha = colour.a / (g1 * g2);
    e1 *= g1;
    e2 *= g2;
    if (e1 > 600.0 || alpha < 0.008) return;

    float w = u.fsk.y, h = u.fsk.z;
    vec2 sc = vec2(w * 0.5 + f * x / z, h * 0.5 - f * y / z);
    vec2 ax1 = vec2(axis.x * e1, -axis.y * e1), ax2 = vec2(axis.y * e2, axis.x * e2);
    vec2 q = sc + corner.x * ax1 + corner.y * ax2;
    gl_Position = vec4(2.0 * q.x / w - 1.0, 1.0 - 2.0 * q.y / h, 0.0, 1.0);
    v_colour = vec4(colour.rgb, alpha);
}
)";

// Cuts the quad to its inscribed ellipse and fades it as a Gaussian. Halfway out r2 is 0.25 and
// the factor about 0.32; at the rim it is about 0.011, so the cut hardly shows. Colour is
// multiplied by alpha here to match the blend set in paint.
constexpr const char* kSplatFragmentShader = R"(#version 330 core
flat in vec4 v_colour;
in vec2 v_uv;
out vec4 out_colour;

void main() {
    float r2 = dot(v_uv, v_uv);
    if (r2 > 1.0) discard;
    float a = v_colour.a * exp(-4.5 * r2);  // 3 sigma at the quad's edge
    out_colour = vec4(v_colour.rgb * a, a);
}
)";

// A buffer's contents replaced (made anew) or written from offset 0, through
// a binding point that ImGui's renderer does not use.
void splat_gpu_buffer_data(const gpu::GlApi& gl, GLuint buffer, const std::vector<std::uint32_t>& words,
                           std::size_t count, bool in_place) {
    // In-place writing needs a buffer already holding at least `count` words; it keeps the
    // storage, so an attached texture goes on reading it. The other branch replaces the storage
    // and its size.
    GLint previous = 0;
    glGetIntegerv(GL_COPY_WRITE_BUFFER_BINDING, &previous);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    const auto bytes = GLsizeiptr(count * sizeof(std::uint32_t));
    if (in_place) gl.BufferSubData(GL_COPY_WRITE_BUFFER, 0, bytes, words.data());
    else gl.BufferData(GL_COPY_WRITE_BUFFER, bytes, words.data(), GL_STATIC_DRAW);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, GLuint(previous));
}

// The texture that reads `buffer` as texels of `format`.
void splat_gpu_attach(const gpu::GlApi& gl, GLuint texture, GLenum format, GLuint buffer) {
    // Query and bind both act on whichever texture unit is active, so the same unit gets its
    // binding back.
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &previous);
    glBindTexture(GL_TEXTURE_BUFFER, texture);
    gl.TexBuffer(GL_TEXTURE_BUFFER, format, buffer);
    glBindTexture(GL_TEXTURE_BUFFER, GLuint(previous));
}

} // namespace

// The program is built first: if the shaders are refused, no other GL object has been made yet and
// nothing is left to release. The data and order buffers are not made here but by the first
// prepare that needs them.
Result<std::shared_ptr<SplatGpu>> SplatGpu::create() {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl) return fail("OpenGL 3.3 indisponible.", "OpenGL 3.3 unavailable.");
    std::string log;
    const GLuint program = gpu::build_gl_program(*gl, kSplatVertexShader, kSplatFragmentShader, log);
    if (!program) return fail("Shader des splats refusé : " + log, "Splat shader refused: " + log);
    // Plain new, because the constructor is private and std::make_shared could not call it.
    std::shared_ptr<SplatGpu> g(new SplatGpu());
    g->context_ = gpu::gl_current_context();
    g->program_ = program;
    gpu::bind_program_inputs(*gl, program, "SplatUniform", kSplatUniformBinding,
                             {{"splat_data", kSplatDataUnit}, {"splat_order", kSplatOrderUnit}});

    GLint max_texels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &max_texels);
    g->max_texels_ = max_texels;
    gl->GenVertexArrays(1, &g->vertex_array_);
    GLuint names[2] = {};
    g->uniforms_ = gpu::make_uniform_buffer(*gl, sizeof(SplatUniform));
    glGenTextures(2, names);
    g->data_texture_ = names[0];
    g->order_texture_ = names[1];
    return g;
}

SplatGpu::~SplatGpu() {
    // Deleted only in the context that made them; otherwise they went with it.
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context_) return;
    const GLuint textures[2] = {data_texture_, order_texture_};
    glDeleteTextures(2, textures);
    const GLuint buffers[3] = {uniforms_, data_buffer_, order_buffer_};
    for (GLuint b : buffers)
        if (b) gl->DeleteBuffers(1, &b);
    if (vertex_array_) gl->DeleteVertexArrays(1, &vertex_array_);
    if (program_) gl->DeleteProgram(program_);
}

// last_bytes is cleared before the early return, so a skipped frame reports no upload instead of
// the previous cost.
void SplatGpu::prepare(const SplatCallback& frame) {
    uploads_.last_bytes = 0;
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context_ || unusable_) return;

    const std::vector<std::uint32_t>* data = frame.data.get();
    // The stored generation starts empty, and an empty optional differs from any number, so the
    // first scene is uploaded even if its generation is 0.
    if (data && !data->empty() && frame.data_generation != data_generation_) {
        // One texel holds four words and the shader reads three texels per splat: a million splats
        // take 12 million words, or 3 million texels. The limit is tested before any upload, and
        // exceeding it is final for this object.
        if (static_cast<long long>(data->size() / 4) > max_texels_) {
            unusable_ = true;
            return;
        }
        if (!data_buffer_) gl->GenBuffers(1, &data_buffer_);
        splat_gpu_buffer_data(*gl, data_buffer_, *data, data->size(), false);
        splat_gpu_attach(*gl, data_texture_, GL_RGBA32UI, data_buffer_);
        data_generation_ = frame.data_generation;
        ++uploads_.data;
        uploads_.last_bytes += data->size() * sizeof(std::uint32_t);
    }

    const std::vector<std::uint32_t>* order = frame.order.get();
    if (order && !order->empty() && frame.order_generation != order_generation_) {
        // The order uses one texel per index, so its word count is compared directly.
        if (static_cast<long long>(order->size()) > max_texels_) {
            unusable_ = true;
            return;
        }
        // The buffer is kept while the new order fits. After 100,000 indices, an order of 50,000
        // is written over the first half; the old tail remains, and order_count_ keeps the draw
        // from reaching it.
        const bool in_place = order_buffer_ && order_capacity_ >= order->size();
        if (!order_buffer_) gl->GenBuffers(1, &order_buffer_);
        splat_gpu_buffer_data(*gl, order_buffer_, *order, order->size(), in_place);
        if (in_place) {
            ++uploads_.order_written;
        } else {
            splat_gpu_attach(*gl, order_texture_, GL_R32UI, order_buffer_);
            order_capacity_ = order->size();
            ++uploads_.order_made;
        }
        order_count_ = order->size();
        order_generation_ = frame.order_generation;
        uploads_.last_bytes += order->size() * sizeof(std::uint32_t);
    }

    gpu::write_uniform_buffer(*gl, uniforms_, &frame.uniform, sizeof(SplatUniform));
    uploads_.last_bytes += sizeof(SplatUniform);
}

void SplatGpu::paint(const SplatCallback& frame) {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context_ || unusable_) return;
    if (!data_generation_ || !order_buffer_ || order_count_ == 0) return;
    // The smaller count wins: if 100,000 instances are asked for while the uploaded order holds
    // 50,000, 50,000 are drawn and no stale index is read.
    const std::size_t instances = std::min(order_count_, frame.count);
    if (instances == 0) return;

    GLint program = 0, vertex_array = 0, active = 0, indexed = 0;
    GLint textures[2] = {}, blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_a = 0, blend_dst_a = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    gl->GetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, kSplatUniformBinding, &indexed);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_a);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_a);
    const GLboolean blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
    const GLuint bound[2] = {data_texture_, order_texture_};
    // A texture binding belongs to its unit, so each unit is selected before its old binding is
    // saved. The active unit itself was read earlier, since this loop changes it.
    for (int unit = 0; unit < 2; ++unit) {
        gl->ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_BUFFER, &textures[unit]);
        glBindTexture(GL_TEXTURE_BUFFER, bound[unit]);
    }

    // Premultiplied colours over what is already drawn; no depth, no culling.
    glEnable(GL_BLEND);
    gl->BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    gl->BindBufferBase(GL_UNIFORM_BUFFER, kSplatUniformBinding, uniforms_);
    gl->UseProgram(program_);
    gl->BindVertexArray(vertex_array_);
    // No vertex attributes are read: the shader turns vertex numbers 0 to 3 into the corners
    // (-1,-1), (1,-1), (-1,1) and (1,1). The core profile still requires a bound vertex array.
    gl->DrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, GLsizei(instances));

    gl->BindVertexArray(GLuint(vertex_array));
    gl->UseProgram(GLuint(program));
    gl->BindBufferBase(GL_UNIFORM_BUFFER, kSplatUniformBinding, GLuint(indexed));
    for (int unit = 0; unit < 2; ++unit) {
        gl->ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_BUFFER, GLuint(textures[unit]));
    }
    // Restored after the loop above, which leaves the second unit selected.
    gl->ActiveTexture(GLenum(active));
    gl->BlendFuncSeparate(GLenum(blend_src_rgb), GLenum(blend_dst_rgb), GLenum(blend_src_a), GLenum(blend_dst_a));
    if (!blend) glDisable(GL_BLEND);
    if (depth) glEnable(GL_DEPTH_TEST);
    if (cull) glEnable(GL_CULL_FACE);
}

// The callback runs later, during rendering, so it owns its copy of the frame; the shared pointers
// keep the buffers and the SplatGpu alive until then.
void add_splat_view(ImDrawList* list, ImVec2 lo, ImVec2 hi, SplatCallback frame) {
    gpu::add_gl_paint(list, lo, hi, [frame = std::move(frame)] {
        if (!frame.gpu) return;
        frame.gpu->prepare(frame);
        frame.gpu->paint(frame);
    });
}

} // namespace vorn
