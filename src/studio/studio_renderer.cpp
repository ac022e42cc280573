#include "studio/studio_renderer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/studio/export_plan.h"
#include "gpu/gl_api.h"
#include "gpu/gl_target.h"
#include "studio/studio_canvas.h"
#include "studio/studio_paint.h"

namespace vorn::studio {

namespace {

// The canvas's vertices in pixels, projected as ImGui's own GL renderer
// does (the same matrix, so both rasterise the overlays alike), tinted by the
// vertex colour times the texture.
const char* kRendererVertexShader = R"(#version 330 core
layout (std140) uniform StudioUi { mat4 projection; };
layout (location = 0) in vec2 in_position;
layout (location = 1) in vec2 in_uv;
layout (location = 2) in vec4 in_colour;
out vec2 uv;
out vec4 colour;
void main() {
    uv = in_uv;
    colour = in_colour;
    gl_Position = projection * vec4(in_position.xy, 0.0, 1.0);
}
)";
// The flat picture straight from the decoder: luma (R8) and interleaved
// chroma (RG8, half size) turned into colour where the picture is drawn, by
// `Nv12Frame::to_rgba`'s rule (full-range BT.709, one chroma pair for each
// 2 × 2 pixels). It filters as the converted RGBA picture would: luma as is;
// between two texels of the same pair, that pair's chroma, and across two
// pairs the pairs weighted as the luma texels are, one filtered fetch at
// `q`. Colours match the converted picture to rounding at any scale, except
// where a neighbour of the point lies outside the colour cube.
const char* kNv12FragmentShader = R"(#version 330 core
uniform sampler2D luma_plane;
uniform sampler2D chroma_plane;
in vec2 uv;
in vec4 colour;
layout (location = 0) out vec4 out_colour;
void main() {
    vec2 size = vec2(textureSize(luma_plane, 0));
    float y = texture(luma_plane, uv).r * 255.0;
    vec2 p = uv * size - 0.5;
    vec2 base = floor(p);
    // In chroma texels: an even texel and its right neighbour share a pair;
    // from an odd one the luma's fraction leads into the next pair.
    vec2 pair = floor(base * 0.5);
    vec2 q = pair + (base - 2.0 * pair) * (p - base);
    vec2 c = texture(chroma_plane, (q + 0.5) / (size * 0.5)).rg * 255.0 - 128.0;
    vec3 rgb = vec3(y + 1.5748 * c.y, y - 0.1873 * c.x - 0.4681 * c.y, y + 1.8556 * c.x);
    out_colour = colour * vec4(clamp(rgb / 255.0, 0.0, 1.0), 1.0);
}
)";
const char* kRendererFragmentShader = R"(#version 330 core
uniform sampler2D picture;
in vec2 uv;
in vec4 colour;
layout (location = 0) out vec4 out_colour;
void main() { out_colour = colour * texture(picture, uv.st); }
)";

// The finished frame turned into the encoder's yuv420p on the card: one
// triangle over a target of (W / 4) × (3H / 2) texels whose rows, read back,
// are the picture's bytes in order (W luma bytes a row, then the U plane and
// the V plane, two chroma rows in each W-byte row), so the read-back is the
// frame as it goes to the encoder, top row first, with no copy or flip.
const char* kYuvVertexShader = R"(#version 330 core
void main() {
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
// BT.601 in limited range on components from 0 to 1 (ffmpeg's matrix for
// untagged RGBA); a chroma sample is the mean of its 2 × 2 pixels.
const char* kYuvFragmentShader = R"(#version 330 core
uniform sampler2D picture;
layout (location = 0) out vec4 out_bytes;
float luma(vec3 c) { return 16.0 + dot(c, vec3(65.481, 128.553, 24.966)); }
float blue_difference(vec3 c) { return 128.0 + dot(c, vec3(-37.797, -74.203, 112.0)); }
float red_difference(vec3 c) { return 128.0 + dot(c, vec3(112.0, -93.786, -18.214)); }
vec3 at(int x, int y) { return texelFetch(picture, ivec2(x, y), 0).rgb; }
void main() {
    ivec2 size = textureSize(picture, 0);
    int w = size.x, h = size.y;
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 bytes;
    if (texel.y < h) {
        int row = h - 1 - texel.y;  // the picture's rows run bottom to top
        for (int i = 0; i < 4; ++i) bytes[i] = luma(at(4 * texel.x + i, row));
    } else {
        int r = texel.y - h;
        bool red = r >= h / 4;
        if (red) r -= h / 4;
        int half_w = w / 2, first = 4 * texel.x;
        int cy = 2 * r + first / half_w, cx = first % half_w;
        int row = h - 1 - 2 * cy;
        for (int i = 0; i < 4; ++i) {
            int x = 2 * (cx + i);
            vec3 c = 0.25 * (at(x, row) + at(x + 1, row) + at(x, row - 1) + at(x + 1, row - 1));
            bytes[i] = red ? red_difference(c) : blue_difference(c);
        }
    }
    out_bytes = bytes / 255.0;
}
)";

// Its own uniform binding, apart from the 360 pipeline's.
constexpr GLuint kRendererUniformBinding = 2;

GLuint renderer_texture_name(ImTextureID id) { return GLuint(reinterpret_cast<std::intptr_t>(id)); }
ImTextureID renderer_texture_id(GLuint name) { return reinterpret_cast<ImTextureID>(std::intptr_t(name)); }

static_assert(sizeof(CanvasVertex) == 20, "the vertex layout the attributes below read");

} // namespace

struct StudioRenderer::State {
    void* context = nullptr;
    std::uint32_t width = 0, height = 0;
    std::optional<gpu::GlTarget> target;
    std::unique_ptr<ExportGlyphs> glyphs;  // none without a usable face: no text
    std::optional<StudioCanvas> canvas;
    // A white texel for plain shapes, and the glyph pages (coverage in red,
    // read as white with that alpha).
    GLuint white_texture = 0;
    std::vector<GLuint> glyph_textures;
    GLuint program = 0, uniforms = 0, vertex_array = 0, vertices = 0, indices = 0;
    // "studio_export_video": the last flat picture, RGBA8 or, for a decoded
    // frame, its luma plane (R8) beside `video_chroma` (RG8).
    GLuint video_texture = 0, video_chroma = 0;
    std::uint32_t video_width = 0, video_height = 0;
    bool video_nv12 = false;
    std::uint64_t video_creations = 0, video_updates = 0;
    GLuint nv12_program = 0;
    // A decoded frame the card cannot take as planes (odd size, bytes
    // missing), converted here.
    std::vector<std::uint8_t> nv12_rgba;
    std::shared_ptr<gpu::Video360Gpu> video360;
    std::uint64_t geometry_copies = 0;
    bool software = false;

    ~State();
    void setup_render_state() const;
    void upload_glyph_pages();
    void draw_canvas() const;
    std::optional<ImTextureID> flat_texture(const StudioFlatPicture& picture);
    void upload_video_planes(const tesk::video::Nv12Frame& frame);
    void upload_video_rgba(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h);
    // The read-back and the frame handed out, kept from frame to frame:
    // fresh pages for every picture would cost more than drawing it.
    std::vector<std::uint8_t> padded, frame;
    void read_back();
    // The yuv420p pass, made on its first use.
    std::optional<gpu::GlTarget> yuv_target;
    GLuint yuv_program = 0, yuv_vertex_array = 0;
    bool yuv_failed = false;
    std::vector<std::uint8_t> yuv;
    bool prepare_yuv();
    void convert_and_read_yuv();
    // The frame drawn into the target, left bound.
    bool draw_frame(const MiseEnPage& layout, const StudioVideoInput& video, double data_time,
                    const Dataset* recording, const StudioOverlayInputs& overlay);
};

StudioRenderer::State::~State() {
    // GL names belong to the context that made them; in another they would
    // name that one's objects.
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl || gpu::gl_current_context() != context) return;
    if (program) gl->DeleteProgram(program);
    if (nv12_program) gl->DeleteProgram(nv12_program);
    if (yuv_program) gl->DeleteProgram(yuv_program);
    if (yuv_vertex_array) gl->DeleteVertexArrays(1, &yuv_vertex_array);
    const GLuint buffers[3] = {uniforms, vertices, indices};
    gl->DeleteBuffers(3, buffers);
    if (vertex_array) gl->DeleteVertexArrays(1, &vertex_array);
    const GLuint textures[3] = {white_texture, video_texture, video_chroma};
    glDeleteTextures(3, textures);
    if (!glyph_textures.empty()) glDeleteTextures(GLsizei(glyph_textures.size()), glyph_textures.data());
}

void StudioRenderer::State::setup_render_state() const {
    const gpu::GlApi& gl = *gpu::gl_api();
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    // Straight-alpha colours over the picture, as ImGui's renderer blends.
    glEnable(GL_BLEND);
    gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_PRIMITIVE_RESTART);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    gl.UseProgram(program);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, kRendererUniformBinding, uniforms);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindSampler(0, 0);
    gl.BindVertexArray(vertex_array);
    gl.BindBuffer(GL_ARRAY_BUFFER, vertices);
    gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
}

void StudioRenderer::State::upload_glyph_pages() {
    if (!glyphs) return;
    auto& pages = glyphs->pages();
    GLint align = 0, row = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        ExportGlyphs::Page& page = pages[i];
        if (!page.changed) continue;
        if (i >= glyph_textures.size()) {
            GLuint t = 0;
            glGenTextures(1, &t);
            glyph_textures.push_back(t);
        }
        glBindTexture(GL_TEXTURE_2D, glyph_textures[i]);
        // Glyphs land on whole pixels at one texel a pixel: sampled as ImGui's atlas is.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, GLsizei(page.width), GLsizei(page.height), 0, GL_RED, GL_UNSIGNED_BYTE,
                     page.alpha.data());
        page.changed = false;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
}

void StudioRenderer::State::draw_canvas() const {
    const gpu::GlApi& gl = *gpu::gl_api();
    setup_render_state();
    const StudioCanvas& c = *canvas;
    gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(c.vertices().size() * sizeof(CanvasVertex)), c.vertices().data(),
                  GL_STREAM_DRAW);
    gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(c.indices().size() * sizeof(std::uint32_t)),
                  c.indices().data(), GL_STREAM_DRAW);
    for (const CanvasCommand& cmd : c.commands()) {
        // The display starts at (0, 0), one pixel per point.
        const float lo_x = cmd.clip[0], lo_y = cmd.clip[1], hi_x = cmd.clip[2], hi_y = cmd.clip[3];
        if (cmd.paint) {
            // Its own GL drawing over its rectangle, scissored to what shows of it.
            const float x0 = std::max(cmd.paint_min.x, lo_x), y0 = std::max(cmd.paint_min.y, lo_y);
            const float x1 = std::min(cmd.paint_max.x, hi_x), y1 = std::min(cmd.paint_max.y, hi_y);
            if (x1 <= x0 || y1 <= y0 || cmd.paint_max.x <= cmd.paint_min.x || cmd.paint_max.y <= cmd.paint_min.y)
                continue;
            const float h = float(height);
            glViewport(GLint(cmd.paint_min.x), GLint(h - cmd.paint_max.y), GLsizei(cmd.paint_max.x - cmd.paint_min.x),
                       GLsizei(cmd.paint_max.y - cmd.paint_min.y));
            glEnable(GL_SCISSOR_TEST);
            glScissor(GLint(x0), GLint(h - y1), GLsizei(x1 - x0), GLsizei(y1 - y0));
            cmd.paint();
            setup_render_state();
            continue;
        }
        if (cmd.count == 0 || hi_x <= lo_x || hi_y <= lo_y) continue;
        glScissor(GLint(lo_x), GLint(float(height) - hi_y), GLsizei(hi_x - lo_x), GLsizei(hi_y - lo_y));
        GLuint texture = white_texture;
        if (cmd.texture.kind == CanvasTexture::Kind::Glyphs) {
            if (cmd.texture.page >= glyph_textures.size()) continue;
            texture = glyph_textures[cmd.texture.page];
        } else if (cmd.texture.kind == CanvasTexture::Kind::Picture) {
            texture = renderer_texture_name(cmd.texture.picture);
        }
        const bool planes = video_nv12 && texture == video_texture;
        if (planes) {
            gl.UseProgram(nv12_program);
            gl.ActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, video_chroma);
            gl.ActiveTexture(GL_TEXTURE0);
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, GLsizei(cmd.count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::intptr_t(cmd.first) * std::intptr_t(sizeof(std::uint32_t))));
        if (planes) gl.UseProgram(program);
    }
}

namespace {

// Gives the texture new storage (`remake`) or replaces its contents; filtered
// linearly, clamped to the edge, no mipmaps.
void renderer_put_texture(GLuint texture, GLenum internal, GLenum format, std::uint32_t w, std::uint32_t h,
                          const void* bytes, bool remake) {
    glBindTexture(GL_TEXTURE_2D, texture);
    if (remake) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(w), GLsizei(h), 0, format, GL_UNSIGNED_BYTE, bytes);
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(w), GLsizei(h), format, GL_UNSIGNED_BYTE, bytes);
    }
}

// The picture's own size: the decoded frame's when it carries one.
std::pair<std::uint32_t, std::uint32_t> flat_picture_size(const StudioFlatPicture& p) {
    return p.nv12 ? std::pair{p.nv12->width, p.nv12->height} : std::pair{p.width, p.height};
}

} // namespace

void StudioRenderer::State::upload_video_rgba(const std::uint8_t* rgba, std::uint32_t w, std::uint32_t h) {
    // A new size or layout gets new storage under the same name.
    const bool remake = !video_texture || video_nv12 || w != video_width || h != video_height;
    if (!video_texture) glGenTextures(1, &video_texture);
    renderer_put_texture(video_texture, GL_RGBA8, GL_RGBA, w, h, rgba, remake);
    video_nv12 = false;
    video_width = w;
    video_height = h;
    ++(remake ? video_creations : video_updates);
}

void StudioRenderer::State::upload_video_planes(const tesk::video::Nv12Frame& f) {
    const bool remake = !video_texture || !video_nv12 || f.width != video_width || f.height != video_height;
    if (!video_texture) glGenTextures(1, &video_texture);
    if (!video_chroma) glGenTextures(1, &video_chroma);
    renderer_put_texture(video_texture, GL_R8, GL_RED, f.width, f.height, f.data.data(), remake);
    renderer_put_texture(video_chroma, GL_RG8, GL_RG, f.width / 2, f.height / 2,
                         f.data.data() + std::size_t(f.width) * f.height, remake);
    video_nv12 = true;
    video_width = f.width;
    video_height = f.height;
    ++(remake ? video_creations : video_updates);
}

std::optional<ImTextureID> StudioRenderer::State::flat_texture(const StudioFlatPicture& p) {
    const auto [w, h] = flat_picture_size(p);
    if (w == 0 || h == 0) return std::nullopt;
    const std::size_t pixels = std::size_t(w) * h;
    // A picture whose bytes do not cover its size is not shown.
    if (!p.nv12 && p.rgba.size() < pixels * 4) return std::nullopt;
    GLint align = 0, row = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (!p.nv12) {
        upload_video_rgba(p.rgba.data(), w, h);
    } else if (nv12_program && w % 2 == 0 && h % 2 == 0 && p.nv12->data.size() >= pixels + pixels / 2) {
        upload_video_planes(*p.nv12);
    } else {
        // The processor's rule, which also says what odd sizes and missing
        // bytes look like.
        p.nv12->to_rgba_into(nv12_rgba);
        upload_video_rgba(nv12_rgba.data(), w, h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row);
    return renderer_texture_id(video_texture);
}

void StudioRenderer::State::read_back() {
    // Rows land `row_pitch` bytes apart, then are packed and put top down.
    const std::uint32_t pitch = row_pitch(width);
    padded.resize(std::size_t(pitch) * height);
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {}
    GLint align = 0, row = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(pitch / 4));
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, padded.data());
    const bool read = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    const std::size_t bytes = std::size_t(width) * height * 4;
    if (!read) {
        frame.assign(bytes, 0);
        return;
    }
    unpad_readback_rows_into(padded, width, height, pitch, frame);
    // GL's rows run bottom to top.
    const std::size_t line = std::size_t(width) * 4;
    for (std::size_t top = 0, bottom = height ? height - 1 : 0; top < bottom; ++top, --bottom)
        std::swap_ranges(frame.begin() + std::ptrdiff_t(top * line), frame.begin() + std::ptrdiff_t((top + 1) * line),
                         frame.begin() + std::ptrdiff_t(bottom * line));
}

bool StudioRenderer::State::prepare_yuv() {
    if (yuv_program) return true;
    if (yuv_failed || !yuv420p_on_card(width, height)) return false;
    yuv_failed = true;  // until all of it is made
    const gpu::GlApi& gl = *gpu::gl_api();
    auto t = gpu::GlTarget::create(int(width / 4), int(height / 2 * 3));
    if (!t.ok()) return false;
    yuv_target.emplace(std::move(t.value()));
    std::string log;
    const GLuint made = gpu::build_gl_program(gl, kYuvVertexShader, kYuvFragmentShader, log);
    if (!made) return false;
    gl.GenVertexArrays(1, &yuv_vertex_array);
    yuv_program = made;
    yuv_failed = false;
    return true;
}

void StudioRenderer::State::convert_and_read_yuv() {
    const gpu::GlApi& gl = *gpu::gl_api();
    yuv_target->bind();
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    gl.UseProgram(yuv_program);
    gl.BindVertexArray(yuv_vertex_array);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, target->texture());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D, 0);

    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {}
    GLint align = 0, row = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    yuv.resize(yuv420p_size(width, height));
    glReadPixels(0, 0, yuv_target->width(), yuv_target->height(), GL_RGBA, GL_UNSIGNED_BYTE, yuv.data());
    const bool read = glGetError() == GL_NO_ERROR;
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    glPixelStorei(GL_PACK_ROW_LENGTH, row);
    if (!read) yuv420p_black_into(width, height, yuv);
}

Result<std::unique_ptr<StudioRenderer>> StudioRenderer::create(std::uint32_t width, std::uint32_t height,
                                                                const ui::FaceBytes& faces) {
    const gpu::GlApi* gl = gpu::gl_api();
    if (!gl) return fail("OpenGL 3.3 indisponible pour l'export.", "OpenGL 3.3 unavailable for the export.");
    if (width == 0 || height == 0 || width > 16384 || height > 16384)
        return fail("Taille d'image d'export invalide.", "Invalid export picture size.");
    auto s = std::make_unique<State>();
    s->context = gpu::gl_current_context();
    const auto* renderer_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string_view name = renderer_name ? renderer_name : "";
    s->software = name.find("llvmpipe") != name.npos || name.find("softpipe") != name.npos;
    s->width = width;
    s->height = height;

    auto target = gpu::GlTarget::create(int(width), int(height));
    if (!target.ok()) return target.error();
    s->target.emplace(std::move(target.value()));

    std::string log;
    s->program = gpu::build_gl_program(*gl, kRendererVertexShader, kRendererFragmentShader, log);
    if (!s->program)
        return fail("Shader de l'export refusé : " + log, "Export shader refused: " + log);
    gpu::bind_program_inputs(*gl, s->program, "StudioUi", kRendererUniformBinding, {{"picture", 0}});
    // Without it, decoded frames are converted on the processor.
    s->nv12_program = gpu::build_gl_program(*gl, kRendererVertexShader, kNv12FragmentShader, log);
    if (s->nv12_program)
        gpu::bind_program_inputs(*gl, s->nv12_program, "StudioUi", kRendererUniformBinding,
                                 {{"luma_plane", 0}, {"chroma_plane", 1}});
    // ImGui's orthographic projection of the display (0, 0)–(W, H), column by column.
    const float w = float(width), h = float(height);
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, 2.0f / -h, 0, 0, 0, 0, -1.0f, 0, -1.0f, 1.0f, 0, 1.0f};
    s->uniforms = gpu::make_uniform_buffer(*gl, sizeof projection);
    gpu::write_uniform_buffer(*gl, s->uniforms, projection, sizeof projection);
    gl->GenVertexArrays(1, &s->vertex_array);
    gl->GenBuffers(1, &s->vertices);
    gl->GenBuffers(1, &s->indices);
    GLint previous_array = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_array);
    gl->BindVertexArray(s->vertex_array);
    gl->BindBuffer(GL_ARRAY_BUFFER, s->vertices);
    gl->EnableVertexAttribArray(0);
    gl->EnableVertexAttribArray(1);
    gl->EnableVertexAttribArray(2);
    const auto field = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    gl->VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(CanvasVertex), field(offsetof(CanvasVertex, pos)));
    gl->VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(CanvasVertex), field(offsetof(CanvasVertex, uv)));
    gl->VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(CanvasVertex), field(offsetof(CanvasVertex, col)));
    gl->BindVertexArray(GLuint(previous_array));

    // Texts are rasterised at their own size from the window's faces; a
    // build whose faces cannot be read draws the overlays without text.
    s->glyphs = ExportGlyphs::create(faces);
    s->canvas.emplace(w, h, s->glyphs.get());
    glGenTextures(1, &s->white_texture);
    glBindTexture(GL_TEXTURE_2D, s->white_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const std::uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Drawing into a plain RGBA8 target: the shader writes sRGB-encoded colour itself.
    auto v360 = gpu::Video360Gpu::create(false);
    if (!v360.ok()) return v360.error();
    s->video360 = std::move(v360.value());
    return std::unique_ptr<StudioRenderer>(new StudioRenderer(std::move(s)));
}

StudioRenderer::StudioRenderer(std::unique_ptr<State> state) : s_(std::move(state)) {}

StudioRenderer::~StudioRenderer() = default;

bool StudioRenderer::State::draw_frame(const MiseEnPage& layout, const StudioVideoInput& video, double data_time,
                                       const Dataset* recording, const StudioOverlayInputs& overlay) {
    State& s = *this;
    // Without its context current here every GL name would be another's.
    if (!gpu::gl_api() || gpu::gl_current_context() != s.context) return false;

    StudioVideoPictures pictures;
    if (const auto* flat = std::get_if<StudioFlatPicture>(&video)) {
        pictures.flat = s.flat_texture(*flat);
        const auto [w, h] = flat_picture_size(*flat);
        pictures.flat_width = float(w);
        pictures.flat_height = float(h);
    } else {
        const auto& sphere = std::get<StudioSphericalPicture>(video);
        pictures.is_360 = true;
        pictures.correction = sphere.rotation;
        if (s.video360->set_geometry(sphere.geometry)) ++s.geometry_copies;
        s.video360->upload_frames(sphere.frames, sphere.time);
        // Odd-sized frames never make textures: the views stay black.
        if (s.video360->has_textures() && s.video360->geometry().mode != gpu::Video360Mode::Nothing)
            pictures.gpu = s.video360;
    }

    const StudioDrawContext ctx = studio_draw_context(overlay.track_points, overlay.track_channels,
                                                      overlay.auto_ranges, recording, data_time);

    const ImVec2 size(float(s.width), float(s.height));
    // Pages filled by a layout that keeps asking for new sizes start again.
    if (s.glyphs && s.glyphs->full()) s.glyphs->clear();
    s.canvas->clear();
    paint_studio_layout(*s.canvas, ScreenRect{ImVec2(0, 0), size}, layout, ctx, pictures);
    s.upload_glyph_pages();

    s.target->bind();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    s.draw_canvas();
    glDisable(GL_SCISSOR_TEST);
    return true;
}

const std::vector<std::uint8_t>& StudioRenderer::render_frame(const MiseEnPage& layout,
                                                              const StudioVideoInput& video, double data_time,
                                                              const Dataset* recording,
                                                              const StudioOverlayInputs& overlay) {
    State& s = *s_;
    if (!s.draw_frame(layout, video, data_time, recording, overlay)) {
        s.frame.assign(std::size_t(s.width) * s.height * 4, 0);
        return s.frame;
    }
    s.read_back();
    gpu::GlTarget::unbind();
    return s.frame;
}

const std::vector<std::uint8_t>* StudioRenderer::render_frame_yuv420p(const MiseEnPage& layout,
                                                                      const StudioVideoInput& video, double data_time,
                                                                      const Dataset* recording,
                                                                      const StudioOverlayInputs& overlay) {
    State& s = *s_;
    if (!gpu::gl_api() || gpu::gl_current_context() != s.context) {
        if (!yuv420p_on_card(s.width, s.height)) return nullptr;
        yuv420p_black_into(s.width, s.height, s.yuv);
        return &s.yuv;
    }
    if (!s.prepare_yuv()) return nullptr;
    if (!s.draw_frame(layout, video, data_time, recording, overlay)) {
        yuv420p_black_into(s.width, s.height, s.yuv);
        return &s.yuv;
    }
    s.convert_and_read_yuv();
    gpu::GlTarget::unbind();
    return &s.yuv;
}

bool StudioRenderer::software_rasteriser() const { return s_->software; }
std::uint32_t StudioRenderer::width() const { return s_->width; }
std::uint32_t StudioRenderer::height() const { return s_->height; }
std::uint64_t StudioRenderer::video_texture_creations() const { return s_->video_creations; }
std::uint64_t StudioRenderer::video_texture_updates() const { return s_->video_updates; }
std::uint64_t StudioRenderer::geometry_copies() const { return s_->geometry_copies; }
const gpu::Video360Gpu& StudioRenderer::video360() const { return *s_->video360; }

} // namespace vorn::studio
