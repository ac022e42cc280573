/*
 * Draws views of a 360-degree video with OpenGL from two-track NV12 frames. The free functions
 * prepare plain data: a layout or a proxy size becomes a Video360Geometry, and a view plus that
 * geometry becomes the uniform block the fragment shader reads. Video360Gpu owns the GL objects:
 * it is created with a context current, then receives a geometry and frames, and draw() joins both
 * with one view's angles. Until both have arrived draw() returns without output. The stored
 * geometry and the textures are guarded by lock_, and uploads and draws restore the GL bindings
 * they change.
 */
#include "gpu/video360_gpu.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "gpu/gl_api.h"
#include "gpu/video360_shader.h"

namespace vorn::gpu {

namespace {

// create() ties the program's block to this index, and draw() saves, sets and restores the same
// one; the three must agree or the shader reads another buffer.
constexpr GLuint kUniformBinding = 3;
// draw() walks units 0 and 1 and picks the texture by position in an array, luma first, so
// changing these values means changing its loops too.
constexpr GLint kLumaUnit = 0, kChromaUnit = 1;

// The braces fill FaceDescriptor by position. The three axes share one type, so swapping right and
// down would still compile and would transpose the picture on the face.
FaceDescriptor descriptor(const tesk::proj::Face& f) {
    return {f.forward, f.right, f.down, std::uint32_t(f.track), f.column};
}

} // namespace

bool eac_faces_equal(const std::array<FaceDescriptor, 6>& a, const std::array<FaceDescriptor, 6>& b) {
    for (std::size_t i = 0; i < 6; ++i) {
        const FaceDescriptor &x = a[i], &y = b[i];
        if (x.forward != y.forward || x.right != y.right || x.down != y.down || x.track != y.track ||
            x.column != y.column)
            return false;  // std::array's == compares floats by IEEE rules: a NaN differs
    }
    return true;
}

// A stored mode of Nothing counts as different whatever the new geometry holds. Because a NaN axis
// never equals itself, a face table that contains one is copied again on each call.
bool Video360Geometry::differs_from(const Video360Geometry& stored) const {
    return stored.mode == Video360Mode::Nothing || mode != stored.mode || width != stored.width ||
           height != stored.height || face_size != stored.face_size || face_pitch != stored.face_pitch ||
           face_x0 != stored.face_x0 || face_top != stored.face_top || !eac_faces_equal(faces, stored.faces);
}

// The strip's size stands in for the coded frame size, which the shader uses to turn texel
// positions into texture coordinates. The face order of the layout is kept, since the shader
// addresses faces by index.
Video360Geometry video360_eac_geometry(const video360::EacLayout& layout) {
    Video360Geometry g;
    g.width = layout.strip_width;
    g.height = layout.strip_height;
    g.face_size = layout.face_size;
    g.face_pitch = layout.face_pitch;
    g.face_x0 = layout.face_x0;
    g.face_top = std::uint32_t(layout.face_top());
    for (std::size_t i = 0; i < 6; ++i) g.faces[i] = descriptor(layout.faces[i]);
    g.mode = Video360Mode::Eac;
    return g;
}

// The face fields keep their zero defaults: the shader's proxy branch reads just the frame size.
// Equal zeros also let differs_from() recognise an unchanged proxy geometry.
Video360Geometry video360_proxy_geometry(std::uint32_t width, std::uint32_t height) {
    Video360Geometry g;
    g.width = width;
    g.height = height;
    g.mode = Video360Mode::Proxy;
    return g;
}

Video360Globals video360_globals(const Video360Callback& view, const Video360Geometry& geometry, bool srgb_target) {
    Video360Globals g;
    const Quat q = video360::video360_orientation(view.correction, view.yaw, view.pitch);
    // The quaternion is stored as (w, x, y, z) on this side, while the shader takes its vector
    // part from .xyz, so the scalar moves to the end.
    g.orientation = {q[1], q[2], q[3], q[0]};
    // The first value is half the width of the image plane at distance 1: a 90 degree field of
    // view gives tan(45°) = 1, so rays run from -1 to 1 across the view. The two flags travel as 1
    // or 0 and are tested against 0.5 in the shader.
    g.params = {std::tan(view.fov * video360::kDegToRad / 2), view.aspect,
                geometry.mode == Video360Mode::Proxy ? 1.0f : 0.0f, srgb_target ? 1.0f : 0.0f};
    g.geom = {float(geometry.face_size), float(geometry.face_pitch), float(geometry.face_x0), float(geometry.face_top)};
    g.frame = {float(geometry.width), float(geometry.height), 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        const FaceDescriptor& f = geometry.faces[i];
        // One face takes three vec4, which is 12 floats, so face 2 starts at float 24 and face 5
        // ends at float 72, the array's size. The fourth float of a row carries the track or the
        // column, which leaves no padding for std140 to insert.
        float* out = g.faces.data() + i * 12;
        const float rows[3][4] = {{f.forward[0], f.forward[1], f.forward[2], float(f.track)},
                                  {f.right[0], f.right[1], f.right[2], float(f.column)},
                                  {f.down[0], f.down[1], f.down[2], 0}};
        std::memcpy(out, rows, sizeof rows);
    }
    return g;
}

Result<std::shared_ptr<Video360Gpu>> Video360Gpu::create(bool srgb_target) {
    const GlApi* gl = gl_api();
    if (!gl)
        return fail("OpenGL 3.3 indisponible : vue 360° dessinée par le processeur.",
                    "OpenGL 3.3 unavailable: the 360° view is drawn by the processor.");
    std::shared_ptr<Video360Gpu> gpu(new Video360Gpu());
    // Recorded before any GL object is made: the destructor and the GL methods compare the current
    // context with this one before they touch a name.
    gpu->context_ = gl_current_context();
    gpu->srgb_target_ = srgb_target;
    // NaN equals nothing, not even itself, so the first upload goes through whatever its frame
    // time is, including 0.
    gpu->last_time_ = std::numeric_limits<double>::quiet_NaN();
    std::string log;
    const GLuint program = build_gl_program(*gl, kVideo360VertexShader, kVideo360FragmentShader, log);
    // On this return the object dies with its GL names still zero, so its destructor has nothing
    // to delete.
    if (!program) return fail("Shader de la vue 360° refusé : " + log, "360° view shader refused: " + log);
    gpu->program_ = program;
    bind_program_inputs(*gl, program, "Globals", kUniformBinding, {{"luma_tex", kLumaUnit}, {"chroma_tex", kChromaUnit}});

    // The vertex shader works from gl_VertexID and takes no attributes, but a core profile still
    // refuses to draw without a vertex array bound, hence this empty one.
    gl->GenVertexArrays(1, &gpu->vertex_array_);
    // A sampler bound to a unit overrides the filtering and wrapping of the texture there, so the
    // textures need no such settings of their own. Clamping keeps linear filtering at one edge of
    // the frame from mixing in texels of the opposite edge.
    gl->GenSamplers(1, &gpu->sampler_);
    gl->SamplerParameteri(gpu->sampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->SamplerParameteri(gpu->sampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->SamplerParameteri(gpu->sampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->SamplerParameteri(gpu->sampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->SamplerParameterf(gpu->sampler_, GL_TEXTURE_MIN_LOD, 0);
    gl->SamplerParameterf(gpu->sampler_, GL_TEXTURE_MAX_LOD, 32);

    GLint previous_buffer = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previous_buffer);
    gl->GenBuffers(1, &gpu->uniforms_);
    gl->BindBuffer(GL_UNIFORM_BUFFER, gpu->uniforms_);
    // Reserves the block's storage once, without content; draw() overwrites it in full before
    // drawing.
    gl->BufferData(GL_UNIFORM_BUFFER, sizeof(Video360Globals), nullptr, GL_DYNAMIC_DRAW);
    gl->BindBuffer(GL_UNIFORM_BUFFER, GLuint(previous_buffer));
    return gpu;
}

Video360Gpu::~Video360Gpu() {
    // Deleted only in the context that made them (a paint may hold the last
    // reference until after its window is gone); otherwise they go with it.
    const GlApi* gl = gl_api();
    if (!gl || gl_current_context() != context_) return;
    drop_textures();
    if (program_) gl->DeleteProgram(program_);
    if (vertex_array_) gl->DeleteVertexArrays(1, &vertex_array_);
    if (sampler_) gl->DeleteSamplers(1, &sampler_);
    if (uniforms_) gl->DeleteBuffers(1, &uniforms_);
}

// The caller must have the owning context current. OpenGL ignores a zero name in the list, and
// zeroing the fields afterwards makes a second call harmless and makes has_textures() false.
void Video360Gpu::drop_textures() {
    const GLuint names[2] = {luma_, chroma_};
    if (luma_ || chroma_) glDeleteTextures(2, names);
    luma_ = chroma_ = 0;
    tex_width_ = tex_height_ = 0;
}

void Video360Gpu::upload_frames(video360::Frames frames, double frame_time) {
    const GlApi* gl = gl_api();
    if (!gl || gl_current_context() != context_) return;
    const std::lock_guard guard(lock_);
    // The first track that has a picture sets the size for both layers, so a video with one usable
    // track is still shown. When no track has one, the textures and the last frame time stay
    // untouched.
    const video360::Nv12Frame* reference = nullptr;
    for (const auto& f : frames)
        if (f.width != 0 && !f.data.empty()) {
            reference = &f;
            break;
        }
    if (!reference) return;
    const std::uint32_t w = reference->width, h = reference->height;

    GLint previous_texture = 0, previous_align = 0, previous_row = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &previous_texture);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &previous_align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &previous_row);
    if (!luma_ || w != tex_width_ || h != tex_height_) {
        // The textures need a width other than 1, a height above 1, both even
        // (the chroma plane is half of each); otherwise the old ones stay.
        if (w != 1 && h > 1 && w % 2 == 0 && h % 2 == 0) {
            drop_textures();
            GLuint names[2] = {};
            glGenTextures(2, names);
            luma_ = names[0];
            chroma_ = names[1];
            const struct {
                GLuint name;
                GLint internal;
                GLenum format;
                GLsizei w, h;
            } made[] = {{luma_, GL_R8, GL_RED, GLsizei(w), GLsizei(h)},
                        {chroma_, GL_RG8, GL_RG, GLsizei(w / 2), GLsizei(h / 2)}};
            for (const auto& m : made) {
                glBindTexture(GL_TEXTURE_2D_ARRAY, m.name);
                gl->TexImage3D(GL_TEXTURE_2D_ARRAY, 0, m.internal, m.w, m.h, 2, 0, m.format, GL_UNSIGNED_BYTE, nullptr);
                glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
                glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
            }
            tex_width_ = w;
            tex_height_ = h;
            // New storage has undefined content. Forgetting the last time forces the upload below
            // even when the frame time has not moved.
            last_time_ = std::numeric_limits<double>::quiet_NaN();
        }
    }
    // Drawing the same frame again skips the transfer. The negated equality lets a NaN on either
    // side through, where a plain "not yet seen" flag would need separate upkeep.
    if (luma_ && !(frame_time == last_time_)) {
        // The planes are tightly packed. With the default alignment of 4, a row of 6 bytes would
        // be read as 8 and the picture would shear; a row length of 0 means the upload's own
        // width.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // NV12 holds a full luma plane, then interleaved chroma at half size both ways. For 4 x 2
        // pixels that is 8 luma bytes and 4 chroma bytes, so at least 12 are required and chroma
        // starts at byte 8.
        const std::size_t luma_bytes = std::size_t(tex_width_) * tex_height_;
        for (std::size_t layer = 0; layer < 2 && layer < frames.size(); ++layer) {
            const auto& f = frames[layer];
            if (f.width != tex_width_ || f.height != tex_height_ || f.data.size() < luma_bytes + luma_bytes / 2)
                continue;  // this layer keeps its previous picture
            glBindTexture(GL_TEXTURE_2D_ARRAY, luma_);
            gl->TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(layer), GLsizei(tex_width_), GLsizei(tex_height_), 1,
                              GL_RED, GL_UNSIGNED_BYTE, f.data.data());
            glBindTexture(GL_TEXTURE_2D_ARRAY, chroma_);
            gl->TexSubImage3D(GL_TEXTURE_2D_ARRAY, 0, 0, 0, GLint(layer), GLsizei(tex_width_ / 2),
                              GLsizei(tex_height_ / 2), 1, GL_RG, GL_UNSIGNED_BYTE, f.data.data() + luma_bytes);
        }
        last_time_ = frame_time;
        ++uploads_;
    }
    glBindTexture(GL_TEXTURE_2D_ARRAY, GLuint(previous_texture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, previous_align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, previous_row);
}

bool Video360Gpu::set_geometry(const Video360Geometry& geometry) {
    const std::lock_guard guard(lock_);
    // The test and the copy share one lock, so draw() sees either the old geometry or the new one,
    // never a mixture.
    if (!geometry.differs_from(geometry_)) return false;
    geometry_ = geometry;
    return true;
}

Video360Geometry Video360Gpu::geometry() const {
    const std::lock_guard guard(lock_);
    return geometry_;
}

bool Video360Gpu::has_textures() const {
    const std::lock_guard guard(lock_);
    return luma_ != 0;
}

std::uint64_t Video360Gpu::uploads() const {
    const std::lock_guard guard(lock_);
    return uploads_;
}

std::array<std::uint32_t, 2> Video360Gpu::texture_size() const {
    const std::lock_guard guard(lock_);
    return {tex_width_, tex_height_};
}

std::vector<std::uint8_t> Video360Gpu::read_luma_layer(int layer) const {
    const std::lock_guard guard(lock_);
    if (!luma_ || layer < 0 || layer > 1 || gl_current_context() != context_) return {};
    const std::size_t plane = std::size_t(tex_width_) * tex_height_;
    // glGetTexImage returns the whole array texture, so the buffer must hold both layers even
    // though one is wanted. With a 4 x 2 texture, layer 1 is bytes 8 to 15 of the 16 read.
    std::vector<std::uint8_t> all(plane * 2);
    GLint previous = 0, align = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &previous);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D_ARRAY, luma_);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RED, GL_UNSIGNED_BYTE, all.data());
    glBindTexture(GL_TEXTURE_2D_ARRAY, GLuint(previous));
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    return {all.begin() + std::ptrdiff_t(plane * std::size_t(layer)),
            all.begin() + std::ptrdiff_t(plane * std::size_t(layer + 1))};
}

void Video360Gpu::draw(const Video360Callback& view) {
    const GlApi* gl = gl_api();
    if (!gl || gl_current_context() != context_) return;
    const std::lock_guard guard(lock_);
    if (!luma_ || geometry_.mode == Video360Mode::Nothing) return;
    // Built while the lock is held, so the face table and the textures bound further down cannot
    // be changed by a set_geometry() or upload_frames() call in between.
    const Video360Globals globals = video360_globals(view, geometry_, srgb_target_);

    GLint program = 0, vertex_array = 0, active = 0, buffer = 0, indexed = 0;
    GLint textures[2] = {}, samplers[2] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &buffer);
    gl->GetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, kUniformBinding, &indexed);
    // Texture and sampler bindings belong to the active unit, so each unit has to be selected
    // before it is queried. The active unit itself was read earlier, before this loop changes it.
    for (int unit = 0; unit < 2; ++unit) {
        gl->ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &textures[unit]);
        glGetIntegerv(GL_SAMPLER_BINDING, &samplers[unit]);
    }

    // This view's angles, written right before its own draw.
    gl->BindBuffer(GL_UNIFORM_BUFFER, uniforms_);
    gl->BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof globals, &globals);
    gl->BindBufferBase(GL_UNIFORM_BUFFER, kUniformBinding, uniforms_);
    gl->UseProgram(program_);
    gl->BindVertexArray(vertex_array_);
    const GLuint bound[2] = {luma_, chroma_};
    for (int unit = 0; unit < 2; ++unit) {
        gl->ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D_ARRAY, bound[unit]);
        gl->BindSampler(GLuint(unit), sampler_);
    }
    glDrawArrays(GL_TRIANGLES, 0, 3);

    for (int unit = 0; unit < 2; ++unit) {
        gl->ActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D_ARRAY, GLuint(textures[unit]));
        gl->BindSampler(GLuint(unit), GLuint(samplers[unit]));
    }
    gl->ActiveTexture(GLenum(active));
    gl->BindVertexArray(GLuint(vertex_array));
    gl->UseProgram(GLuint(program));
    // glBindBufferBase also replaces the general uniform buffer binding, so that one must be
    // restored after it, not before.
    gl->BindBufferBase(GL_UNIFORM_BUFFER, kUniformBinding, GLuint(indexed));
    gl->BindBuffer(GL_UNIFORM_BUFFER, GLuint(buffer));
}

} // namespace vorn::gpu
