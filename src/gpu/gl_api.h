#pragma once
// The OpenGL 3.3 entry points beyond 1.1, loaded through GLFW once a context
// is current (ImGui's backend keeps its own loader private). GL 1.1 calls are
// exported by libGL itself and are called directly.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace vorn::gpu {

#define VORN_GL_FUNCTIONS(X)                                                          \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                          \
    X(PFNGLTEXIMAGE3DPROC, TexImage3D)                                                \
    X(PFNGLTEXSUBIMAGE3DPROC, TexSubImage3D)                                          \
    X(PFNGLCREATESHADERPROC, CreateShader)                                            \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                            \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                          \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                              \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                    \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                            \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                          \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                            \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                              \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                            \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                  \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                          \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                  \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                            \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                              \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                          \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                          \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                        \
    X(PFNGLGETINTEGERI_VPROC, GetIntegeri_v)                                          \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                      \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                      \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                              \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                      \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                              \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                        \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                  \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                  \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                              \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                      \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                      \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                            \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                        \
    X(PFNGLTEXBUFFERPROC, TexBuffer)                                                  \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, DrawArraysInstanced)                              \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                  \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)

struct GlApi {
#define VORN_GL_MEMBER(type, name) type name = nullptr;
    VORN_GL_FUNCTIONS(VORN_GL_MEMBER)
#undef VORN_GL_MEMBER
};

// The table, loaded on first use with the current context; null when no
// context is current or a GL 3.3 entry point is missing (an older driver).
const GlApi* gl_api();
// The context current on this thread (null for none). GL objects remember
// theirs: deleted from another context, their names would hit that one's objects.
void* gl_current_context();

// A program from a vertex and a fragment stage's source; 0 with the
// compiler's or linker's message in `log` when either refuses it.
GLuint build_gl_program(const GlApi& gl, const char* vertex_source, const char* fragment_source, std::string& log);
// Ties the program's uniform block `block` to `binding` and each named
// sampler to its texture unit; the program in use is left as it was.
void bind_program_inputs(const GlApi& gl, GLuint program, const char* block, GLuint binding,
                         std::initializer_list<std::pair<const char*, GLint>> samplers);
// A uniform buffer of `bytes` (contents undefined until written), and a
// write of its first `bytes`; the uniform-buffer binding is left as it was.
GLuint make_uniform_buffer(const GlApi& gl, std::size_t bytes);
void write_uniform_buffer(const GlApi& gl, GLuint buffer, const void* data, std::size_t bytes);

} // namespace vorn::gpu
