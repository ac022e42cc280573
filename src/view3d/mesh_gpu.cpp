/*
 * Draws a textured triangle mesh with OpenGL into an off-screen colour and depth target, then
 * blends that picture into an ImGui view. add_mesh_view queues a callback that runs once the
 * viewport is set; it calls prepare, which uploads and renders, and then paint, which copies the
 * result, so the order of the two matters. MeshGpu holds the programs, buffers, textures and
 * targets, and they belong to the GL context that was current at creation. The mesh is uploaded
 * again when its generation number changes, and the targets are remade when the wanted size
 * changes. Steps that alter shared GL state put it back, since ImGui's renderer works in the same
 * context.
 */
#include "view3d/mesh_gpu.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "gpu/gl_api.h"
#include "gpu/paint_callback.h"

namespace vorn {

namespace {

// The uniform block's binding point, used when the program is linked to it, when prepare binds the
// buffer and when MeshGlSaved saves and restores it; the three must agree.
constexpr GLuint kMeshUniformBinding = 5;
constexpr GLint kMeshTextureUnit = 0;

// The block must be declared alike in both shaders and match the bytes of MeshUniform. Under
// std140 each column of the mat3 fills 16 bytes, so the block takes 64 + 48 + 32 = 144 bytes.
constexpr const char* kMeshVertexShader = R"(#version 330 core
layout(std140) uniform MeshUniform {
    mat4 vp;
    mat3 m;
    vec4 t, light;
} u;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
out vec3 v_normal;
out vec2 v_uv;

void main() {
    gl_Position = u.vp * vec4(u.m * position + u.t.xyz, 1.0);
    v_normal = u.m * normal;  // normalised per fragment
    v_uv = uv;
}
)";

// Lit from both sides: the winding of photogrammetry OBJ files says nothing
// reliable about which side is outside. Texture alpha is ignored.
constexpr const char* kMeshFragmentShader = R"(#version 330 core
layout(std140) uniform MeshUniform {
    mat4 vp;
    mat3 m;
    vec4 t, light;
} u;
uniform sampler2D t_diff;
in vec3 v_normal;
in vec2 v_uv;
out vec4 out_colour;

void main() {
    float l2 = dot(v_normal, v_normal);
    // A zero or broken normal has no side to light: nothing is drawn for it.
    if (isnan(l2) || isinf(l2) || !(l2 > 1e-30)) discard;
    vec3 n = v_normal * inversesqrt(l2);
    float intensity = 0.45 + 0.6 * abs(dot(n, normalize(u.light.xyz)));
    out_colour = vec4(texture(t_diff, v_uv).rgb * intensity, 1.0);
}
)";

// One triangle over the whole viewport. GL's textures have their first row
// at the bottom, as the off-screen pass wrote it, so v follows y.
constexpr const char* kMeshBlitVertexShader = R"(#version 330 core
out vec2 v_uv;

void main() {
    float x = float((gl_VertexID << 1) & 2), y = float(gl_VertexID & 2);
    gl_Position = vec4(2.0 * x - 1.0, 2.0 * y - 1.0, 0.0, 1.0);
    v_uv = vec2(x, y);
}
)";

// Premultiplied: where no triangle was drawn (cleared to transparent) the
// view's own background shows.
constexpr const char* kMeshBlitFragmentShader = R"(#version 330 core
uniform sampler2D t_src;
in vec2 v_uv;
out vec4 out_colour;

void main() {
    vec4 c = texture(t_src, v_uv);
    out_colour = vec4(c.rgb * c.a, c.a);
}
)";

// The GL state the two steps change, taken on construction and put back on
// destruction, so that ImGui's renderer and any caller's framebuffer go on
// as before.
struct MeshGlSaved {
    // The object's scope is the span in which state may be changed: declare it before the first
    // change, and every return path restores. A state newly changed in prepare or paint has to be
    // added here and in the destructor.
    explicit MeshGlSaved(const gpu::GlApi& api) : gl(api) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        // Texture and sampler bindings belong to the active unit, so the caller's unit is read
        // first and the mesh's unit is then selected before the two are queried. It stays selected
        // afterwards, which the glBindTexture calls in prepare and paint rely on.
        gl.ActiveTexture(GL_TEXTURE0 + kMeshTextureUnit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        gl.GetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, kMeshUniformBinding, &uniform);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
        glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
        glGetBooleanv(GL_COLOR_WRITEMASK, colour_mask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_colour);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
        blend_on = glIsEnabled(GL_BLEND);
        depth_on = glIsEnabled(GL_DEPTH_TEST);
        cull_on = glIsEnabled(GL_CULL_FACE);
        scissor_on = glIsEnabled(GL_SCISSOR_TEST);
    }
    ~MeshGlSaved() {
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_fb));
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_fb));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        gl.UseProgram(GLuint(program));
        gl.BindVertexArray(GLuint(vertex_array));
        gl.BindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
        // The mirror of the constructor: select the mesh's unit, put its texture and sampler back,
        // and only then return to the caller's active unit. Restoring the active unit first would
        // rebind the texture on the wrong one.
        gl.ActiveTexture(GL_TEXTURE0 + kMeshTextureUnit);
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        gl.BindSampler(kMeshTextureUnit, GLuint(sampler));
        gl.ActiveTexture(GLenum(active));
        gl.BindBufferBase(GL_UNIFORM_BUFFER, kMeshUniformBinding, GLuint(uniform));
        gl.BlendFuncSeparate(GLenum(blend[0]), GLenum(blend[1]), GLenum(blend[2]), GLenum(blend[3]));
        glDepthFunc(GLenum(depth_func));
        glDepthMask(depth_mask);
        glColorMask(colour_mask[0], colour_mask[1], colour_mask[2], colour_mask[3]);
        glClearColor(clear_colour[0], clear_colour[1], clear_colour[2], clear_colour[3]);
        glClearDepth(clear_depth);
        const auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        set(GL_BLEND, blend_on);
        set(GL_DEPTH_TEST, depth_on);
        set(GL_CULL_FACE, cull_on);
        set(GL_SCISSOR_TEST, scissor_on);
    }
    // A copy would restore the same state a second time, possibly after someone else had changed
    // it.
    MeshGlSaved(const MeshGlSaved&) = delete;
    MeshGlSaved& operator=(const MeshGlSaved&) = delete;

    const gpu::GlApi& gl;
    GLint draw_fb = 0, read_fb = 0, viewport[4] = {}, program = 0, vertex_array = 0, array_buffer = 0, active = 0;
    GLint texture = 0, sampler = 0, uniform = 0, blend[4] = {}, depth_func = 0;
    GLboolean depth_mask = GL_TRUE, colour_mask[4] = {}, blend_on = 0, depth_on = 0, cull_on = 0, scissor_on = 0;
    GLfloat clear_colour[4] = {}, clear_depth = 1;
};

// A buffer made with `bytes` of `data` behind `target` (the binding is left
// to the caller, who restores it).
GLuint mesh_buffer(const gpu::GlApi& gl, GLenum target, const void* data, std::size_t bytes) {
    GLuint b = 0;
    gl.GenBuffers(1, &b);
    gl.BindBuffer(target, b);
    // GL copies the bytes during this call, so the mesh's vectors need not outlive the upload.
    gl.BufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
    return b;
}

} // namespace

Result<std::shared_ptr<MeshGpu>> MeshGpu::create() {
    return create_with(kMeshVertexShader, kMeshFragmentShader);
}

// Needs a current GL context. Both programs are built before the object exists, so a failure has
// at most the first program to free, and the driver's log goes into the message in both languages.
Result<std::shared_ptr<MeshGpu>> MeshGpu::create_with(const char* vertex_source, const char* fragment_source) {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl) return fail("OpenGL 3.3 indisponible.", "OpenGL 3.3 unavailable.");
    std::string log;
    const GLuint program = gpu::build_gl_program(*gl, vertex_source, fragment_source, log);
    if (!program) return fail("Shader des maillages refusé : " + log, "Mesh shader refused: " + log);
    const GLuint blit = gpu::build_gl_program(*gl, kMeshBlitVertexShader, kMeshBlitFragmentShader, log);
    if (!blit) {
        gl->DeleteProgram(program);
        return fail("Shader des maillages refusé : " + log, "Mesh shader refused: " + log);
    }
    std::shared_ptr<MeshGpu> g(new MeshGpu());
    // GL names mean something only in the context that made them. prepare, paint and the
    // destructor compare against this one and do nothing under another.
    g->context_ = gpu::gl_current_context();
    g->program_ = program;
    g->blit_program_ = blit;
    gpu::bind_program_inputs(*gl, program, "MeshUniform", kMeshUniformBinding, {{"t_diff", kMeshTextureUnit}});
    // Uniform1i writes to the program in use, so the blit program is made current for a moment and
    // the caller's is put back.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    gl->UseProgram(blit);
    gl->Uniform1i(gl->GetUniformLocation(blit, "t_src"), kMeshTextureUnit);
    gl->UseProgram(GLuint(previous));

    // Repeat in u and v, linear; the textures have one level, so the nearest
    // mipmap of the sampler the format calls for is that level.
    gl->GenSamplers(1, &g->sampler_);
    // A sampler object overrides the filter and wrap settings of whatever texture is bound to its
    // unit, so the mesh's textures and the colour target need none of their own. Repeat lets
    // texture coordinates outside 0..1 tile.
    gl->SamplerParameteri(g->sampler_, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl->SamplerParameteri(g->sampler_, GL_TEXTURE_WRAP_T, GL_REPEAT);
    gl->SamplerParameteri(g->sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->SamplerParameteri(g->sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    g->uniforms_ = gpu::make_uniform_buffer(*gl, sizeof(MeshUniform));
    // Stays without attributes: the blit shader derives its corners from gl_VertexID, but a core
    // profile still refuses to draw with no vertex array bound.
    gl->GenVertexArrays(1, &g->blit_array_);
    return g;
}

MeshGpu::~MeshGpu() {
    // Deleted only in the context that made them; otherwise they went with it.
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context_) return;
    release_mesh();
    release_targets();
    if (uniforms_) gl->DeleteBuffers(1, &uniforms_);
    if (blit_array_) gl->DeleteVertexArrays(1, &blit_array_);
    if (sampler_) gl->DeleteSamplers(1, &sampler_);
    if (program_) gl->DeleteProgram(program_);
    if (blit_program_) gl->DeleteProgram(blit_program_);
}

// Zeroing the names and clearing the lists makes a second call harmless and tells prepare, through
// vertex_array_, that there is nothing to draw. The context that owns the names must be current.
void MeshGpu::release_mesh() {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl) return;
    if (vertex_array_) gl->DeleteVertexArrays(1, &vertex_array_);
    if (vertices_) gl->DeleteBuffers(1, &vertices_);
    if (indices_) gl->DeleteBuffers(1, &indices_);
    for (GLuint t : textures_)
        if (t) glDeleteTextures(1, &t);
    vertex_array_ = vertices_ = indices_ = 0;
    textures_.clear();
    draws_.clear();
}

// Leaves target_size_ empty, which stands for "no usable target" in prepare, paint and
// read_target.
void MeshGpu::release_targets() {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl) return;
    if (framebuffer_) gl->DeleteFramebuffers(1, &framebuffer_);
    const GLuint textures[2] = {colour_, depth_};
    for (GLuint t : textures)
        if (t) glDeleteTextures(1, &t);
    framebuffer_ = colour_ = depth_ = 0;
    target_size_.reset();
}

// Returns one texture name per image, in the images' order, so that a draw's material number
// indexes the result directly. The caller owns the names and must delete them. The binding and the
// unpack settings are put back at the end.
std::vector<unsigned> create_mesh_material_bind_groups(const TexturedMesh& mesh) {
    std::vector<unsigned> out;
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl) return out;
    GLint max_side = 0, texture = 0, unpack_buffer = 0, alignment = 4, row_length = 0, skip_rows = 0, skip_pixels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_buffer);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &skip_rows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &skip_pixels);
    // With an unpack buffer bound, glTexImage2D would take the pixel pointer as an offset into
    // that buffer.
    gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of 4 × width bytes
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    for (const RgbaImage& img : mesh.textures) {
        // Worked out in 64 bits: 32768 × 32768 × 4 is 4294967296, which would wrap to 0 in 32 bits
        // and let a short pixel array pass the test below.
        const std::uint64_t bytes = std::uint64_t(img.width) * img.height * 4;
        if (img.width == 0 || img.height == 0 || img.pixels.size() < bytes || img.width > std::uint32_t(max_side) ||
            img.height > std::uint32_t(max_side)) {
            // A refused image still takes its place as 0; leaving it out would shift every later
            // material to the wrong texture. prepare skips draws whose texture is 0.
            out.push_back(0);
            continue;
        }
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        // Plain RGBA8, as the window's own framebuffer: a texel lit at
        // intensity 1 reaches the screen unchanged.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(img.width), GLsizei(img.height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     img.pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        out.push_back(t);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    gl->BindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack_buffer));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, skip_rows);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, skip_pixels);
    return out;
}

// Replaces the mesh on the card. Called from prepare, which has already checked the API pointer
// and the context. The old mesh goes first, so a mesh with nothing to draw leaves vertex_array_ at
// 0 and prepare stops before its pass.
void MeshGpu::upload(const TexturedMesh& mesh) {
    const gpu::GlApi& gl = *gpu::gl_api();
    release_mesh();
    ++uploads_.meshes;
    draws_ = mesh_draws_in_range(mesh);
    if (mesh.vertices.empty() || mesh.indices.empty() || draws_.empty()) {
        draws_.clear();
        return;  // nothing to draw: no buffers, no pass
    }
    // Saved here because prepare calls upload before it constructs its MeshGlSaved.
    GLint vertex_array = 0, array_buffer = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    gl.GenVertexArrays(1, &vertex_array_);
    gl.BindVertexArray(vertex_array_);
    const std::size_t vbytes = mesh.vertices.size() * sizeof(MeshVertex), ibytes = mesh.indices.size() * 4;
    vertices_ = mesh_buffer(gl, GL_ARRAY_BUFFER, mesh.vertices.data(), vbytes);
    // The element buffer is part of the vertex array's state.
    indices_ = mesh_buffer(gl, GL_ELEMENT_ARRAY_BUFFER, mesh.indices.data(), ibytes);
    const GLsizei stride = sizeof(MeshVertex);
    const GLuint sizes[3] = {3, 3, 2};
    const std::size_t offsets[3] = {offsetof(MeshVertex, position), offsetof(MeshVertex, normal), offsetof(MeshVertex, uv)};
    // Attributes 0, 1 and 2 are the shader's position, normal and uv, with 3, 3 and 2 floats.
    // VertexAttribPointer records the array buffer bound at that moment, so vertices_ must still
    // be bound here.
    for (GLuint k = 0; k < 3; ++k) {
        gl.EnableVertexAttribArray(k);
        gl.VertexAttribPointer(k, GLint(sizes[k]), GL_FLOAT, GL_FALSE, stride,
                               reinterpret_cast<const void*>(offsets[k]));
    }
    // The vertex array is unbound before other buffers are touched, so that it keeps its own
    // element buffer.
    gl.BindVertexArray(GLuint(vertex_array));
    gl.BindBuffer(GL_ARRAY_BUFFER, GLuint(array_buffer));
    textures_ = create_mesh_material_bind_groups(mesh);
    // Added to, not set: prepare zeroes the count at its start, and the uniform block is added
    // after this.
    uploads_.last_bytes += vbytes + ibytes;
    for (const RgbaImage& img : mesh.textures) uploads_.last_bytes += img.pixels.size();
}

// Builds the colour and depth textures and the framebuffer over them. target_size_ is set only
// once the framebuffer is complete, so a size held there means the target can be rendered to.
void MeshGpu::make_targets(std::array<std::uint32_t, 2> size) {
    const gpu::GlApi& gl = *gpu::gl_api();
    release_targets();
    ++uploads_.targets;
    GLint texture = 0, framebuffer = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    const auto make = [&](GLint internal, GLenum format, GLenum type) {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        // The null pointer reserves storage without filling it; the contents are undefined until
        // prepare clears them.
        glTexImage2D(GL_TEXTURE_2D, 0, internal, GLsizei(size[0]), GLsizei(size[1]), 0, format, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return t;
    };
    colour_ = make(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    depth_ = make(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT);
    gl.GenFramebuffers(1, &framebuffer_);
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
    gl.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_, 0);
    // The check looks at the framebuffer bound now, so it has to come before the caller's is put
    // back.
    const bool complete = gl.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(framebuffer));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    if (complete) target_size_ = size;
    else release_targets();  // too large for the driver: nothing drawn, tried again at the next size
}

// Brings the card up to date with `frame` and renders the mesh off-screen. drawn_ is cleared
// first, so any early return leaves paint with nothing to show instead of an older picture.
void MeshGpu::prepare(const MeshCallback& frame) {
    uploads_.last_bytes = 0;
    drawn_ = false;
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context_) return;

    // The generation number spares an upload on each frame, so a changed mesh must come with a new
    // number to be seen. A frame without a mesh keeps the one already uploaded.
    if (frame.mesh && frame.mesh_generation != generation_) {
        upload(*frame.mesh);
        generation_ = frame.mesh_generation;
    }
    const auto size = mesh_target_size(frame.target_size[0], frame.target_size[1]);
    // An empty target_size_ differs from any size, so after a failed attempt the next call tries
    // again.
    if (target_size_ != size) make_targets(size);

    gpu::write_uniform_buffer(*gl, uniforms_, &frame.uniform, sizeof(MeshUniform));
    uploads_.last_bytes += sizeof(MeshUniform);

    if (!target_size_ || !vertex_array_) return;
    // Placed after upload and make_targets, which restore what they change themselves; the
    // destructor restores the rest when prepare returns.
    const MeshGlSaved saved(*gl);
    gl->BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, GLsizei((*target_size_)[0]), GLsizei((*target_size_)[1]));
    // Scissor and the write masks also limit glClear, so ImGui's leftover clip rectangle or a
    // closed depth mask would leave parts of the target with old contents.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Alpha 0 marks pixels no triangle covers, while the mesh shader writes alpha 1; the blit
    // relies on this to let the background through.
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl->UseProgram(program_);
    gl->BindBufferBase(GL_UNIFORM_BUFFER, kMeshUniformBinding, uniforms_);
    gl->BindVertexArray(vertex_array_);
    gl->BindSampler(kMeshTextureUnit, sampler_);
    for (const MeshDraw& d : draws_) {
        if (d.material >= textures_.size() || !textures_[d.material]) continue;  // no texture for it
        glBindTexture(GL_TEXTURE_2D, textures_[d.material]);
        // With an element buffer in the vertex array, the last argument is a byte offset:
        // first_index 300 gives 300 × 4 = 1200.
        glDrawElements(GL_TRIANGLES, GLsizei(d.index_count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::size_t(d.first_index) * 4));
    }
    // Set even when every draw was skipped, as the target has been cleared and blits as fully
    // transparent.
    drawn_ = true;
}

// Draws into the framebuffer and viewport current at the call. The scissor test is left as the
// caller set it, so the view's clipping still applies.
void MeshGpu::paint(const MeshCallback&) {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context_ || !drawn_ || !target_size_) return;
    const MeshGlSaved saved(*gl);
    glEnable(GL_BLEND);
    // The blit shader has already multiplied colour by alpha, hence GL_ONE for the source: alpha 1
    // replaces the background, and alpha 0 adds nothing and keeps it.
    gl->BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->UseProgram(blit_program_);
    gl->BindVertexArray(blit_array_);
    glBindTexture(GL_TEXTURE_2D, colour_);
    gl->BindSampler(kMeshTextureUnit, sampler_);
    // Vertices 0, 1 and 2 land at (-1,-1), (3,-1) and (-1,3) with uv (0,0), (2,0) and (0,2). The
    // part inside the viewport therefore covers uv 0..1 exactly, with no diagonal seam.
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Reads the colour target back as RGBA, four bytes per pixel, top row first; empty when there is
// no target. It waits for the card to finish, and the context that made the framebuffer must be
// current.
std::vector<std::uint8_t> MeshGpu::read_target() const {
    std::vector<std::uint8_t> px;
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || !target_size_) return px;
    const auto [w, h] = *target_size_;
    px.resize(std::size_t(w) * h * 4);
    GLint framebuffer = 0, alignment = 4, pack_buffer = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buffer);
    // A bound pack buffer would turn the destination pointer into an offset, and the pixels would
    // not reach `px`.
    gl->BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    gl->BindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(framebuffer));
    gl->BindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buffer));
    // GL's rows run from the bottom.
    const std::size_t row = std::size_t(w) * 4;
    // Swaps rows from the two ends inwards. With h = 5 it swaps 0 with 4 and 1 with 3, and the
    // middle row stays.
    for (std::size_t y = 0; y < h / 2; ++y)
        std::swap_ranges(px.begin() + std::ptrdiff_t(y * row), px.begin() + std::ptrdiff_t((y + 1) * row),
                         px.begin() + std::ptrdiff_t((h - 1 - y) * row));
    return px;
}

// Nothing is rendered here: the frame moves into the callback and is used when the draw list is
// executed. The lambda is mutable because the target size is filled in only then.
void add_mesh_view(ImDrawList* list, ImVec2 lo, ImVec2 hi, MeshCallback frame) {
    gpu::add_gl_paint(list, lo, hi, [frame = std::move(frame)]() mutable {
        if (!frame.gpu) return;
        // The viewport the paint layer set is the view in framebuffer pixels.
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Clamped before the conversion, as a negative side would turn into a huge unsigned one:
        // -1 would become 4294967295.
        frame.target_size = {std::uint32_t(std::max(0, viewport[2])), std::uint32_t(std::max(0, viewport[3]))};
        frame.gpu->prepare(frame);
        frame.gpu->paint(frame);
    });
}

} // namespace vorn
