/*
 * Fetches the OpenGL entry points into one process-wide table and builds shader programs and
 * uniform buffers with it. gl_api() hands out the table once a load has found every entry point;
 * the helpers below take it by reference, so callers fetch it first. Failures come back as null or
 * 0, with the reason in `log` for shaders. The helpers that bind a program or buffer query the
 * current one first and put it back.
 */
#include "gpu/gl_api.h"

#include <GLFW/glfw3.h>

#include <mutex>

namespace vorn::gpu {

namespace {

bool load(GlApi& api) {
    // A missing entry point doesn't stop the loop: the rest are still looked up, and one null
    // makes the result false.
    bool complete = true;
#define VORN_GL_LOAD(type, name)                                                     \
    api.name = reinterpret_cast<type>(glfwGetProcAddress("gl" #name));               \
    complete = complete && api.name != nullptr;
    VORN_GL_FUNCTIONS(VORN_GL_LOAD)
#undef VORN_GL_LOAD
    return complete;
}

} // namespace

const GlApi* gl_api() {
    // With Mesa (libglvnd) the entry points are the same for every context,
    // so one table serves the main window and the export thread's context.
    static std::mutex lock;
    static GlApi api;
    static bool loaded = false;
    // Checked on every call, even after loading, so a thread without a context gets null. GLFW
    // also needs a current context to look up addresses.
    if (!glfwGetCurrentContext()) return nullptr;
    const std::lock_guard guard(lock);
    if (!loaded) {
        // `loaded` stays false after a failure, so the next call tries again, perhaps with a more
        // capable context.
        if (!load(api)) return nullptr;
        loaded = true;
    }
    return &api;
}

void* gl_current_context() { return glfwGetCurrentContext(); }

namespace {

GLuint compile_stage(const GlApi& gl, GLenum kind, const char* source, std::string& log) {
    const GLuint shader = gl.CreateShader(kind);
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // Zero-filled, and at most 2047 bytes are offered to the driver, so the text is terminated
        // even when cut short.
        char text[2048] = {};
        gl.GetShaderInfoLog(shader, sizeof text - 1, nullptr, text);
        log = text;
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLuint build_gl_program(const GlApi& gl, const char* vertex_source, const char* fragment_source, std::string& log) {
    const GLuint vs = compile_stage(gl, GL_VERTEX_SHADER, vertex_source, log);
    // Skipped when the vertex stage failed, which keeps that stage's message in `log`.
    const GLuint fs = vs ? compile_stage(gl, GL_FRAGMENT_SHADER, fragment_source, log) : 0;
    if (!vs || !fs) {
        if (vs) gl.DeleteShader(vs);
        return 0;
    }
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    // Attached shaders are only marked for deletion here; they go when the program does, so
    // neither exit below has to free them.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint linked = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char text[2048] = {};
        gl.GetProgramInfoLog(program, sizeof text - 1, nullptr, text);
        log = text;
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

void bind_program_inputs(const GlApi& gl, GLuint program, const char* block, GLuint binding,
                         std::initializer_list<std::pair<const char*, GLint>> samplers) {
    gl.UniformBlockBinding(program, gl.GetUniformBlockIndex(program, block), binding);
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    // glUniform1i writes to the program in use, hence the switch. A sampler the linker dropped has
    // location -1, which GL ignores.
    gl.UseProgram(program);
    for (const auto& [name, unit] : samplers) gl.Uniform1i(gl.GetUniformLocation(program, name), unit);
    gl.UseProgram(GLuint(previous));
}

GLuint make_uniform_buffer(const GlApi& gl, std::size_t bytes) {
    GLuint buffer = 0;
    gl.GenBuffers(1, &buffer);
    GLint previous = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previous);
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    gl.BufferData(GL_UNIFORM_BUFFER, GLsizeiptr(bytes), nullptr, GL_DYNAMIC_DRAW);
    gl.BindBuffer(GL_UNIFORM_BUFFER, GLuint(previous));
    return buffer;
}

void write_uniform_buffer(const GlApi& gl, GLuint buffer, const void* data, std::size_t bytes) {
    GLint previous = 0;
    glGetIntegerv(GL_UNIFORM_BUFFER_BINDING, &previous);
    gl.BindBuffer(GL_UNIFORM_BUFFER, buffer);
    // Writes into the existing storage without resizing it, so `bytes` must not exceed the size
    // given to make_uniform_buffer.
    gl.BufferSubData(GL_UNIFORM_BUFFER, 0, GLsizeiptr(bytes), data);
    gl.BindBuffer(GL_UNIFORM_BUFFER, GLuint(previous));
}

} // namespace vorn::gpu
