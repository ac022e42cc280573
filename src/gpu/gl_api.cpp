#include "gpu/gl_api.h"

#include <GLFW/glfw3.h>

#include <mutex>

namespace vorn::gpu {

namespace {

bool load(GlApi& api) {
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
    if (!glfwGetCurrentContext()) return nullptr;
    const std::lock_guard guard(lock);
    if (!loaded) {
        if (!load(api)) return nullptr;
        loaded = true;
    }
    return &api;
}

void* gl_current_context() { return glfwGetCurrentContext(); }

} // namespace vorn::gpu
