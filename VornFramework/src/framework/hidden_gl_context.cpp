#include "framework/hidden_gl_context.h"

#include <GLFW/glfw3.h>

#include <utility>

#include "framework/window.h"

namespace vorn::ui {

Result<HiddenGlContext> HiddenGlContext::create() {
    if (!retain_glfw())
        return fail("Impossible d'initialiser le système de fenêtres : " + last_glfw_error(),
                    "Cannot initialise the windowing system: " + last_glfw_error());
    // The main window's hints, hidden; the framebuffer is never shown, so
    // the smallest one will do (drawing goes into framebuffers of its own).
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_FOCUS_ON_SHOW, GLFW_FALSE);
    GLFWwindow* w = glfwCreateWindow(1, 1, "vorn_offscreen", nullptr, nullptr);
    // Later windows get the usual hints again.
    glfwDefaultWindowHints();
    if (!w) {
        const std::string why = last_glfw_error();
        release_glfw();
        return fail("Contexte OpenGL 3.3 hors écran impossible : " + why,
                    "Cannot create an off-screen OpenGL 3.3 context: " + why);
    }
    HiddenGlContext c;
    c.window_ = w;
    return c;
}

HiddenGlContext::HiddenGlContext(HiddenGlContext&& other) noexcept : window_(std::exchange(other.window_, nullptr)) {}

HiddenGlContext& HiddenGlContext::operator=(HiddenGlContext&& other) noexcept {
    if (this != &other) {
        destroy();
        window_ = std::exchange(other.window_, nullptr);
    }
    return *this;
}

HiddenGlContext::~HiddenGlContext() { destroy(); }

void HiddenGlContext::destroy() {
    if (!window_) return;
    // Destroying a context current on this thread leaves no current context;
    // say so to GLFW first rather than rely on it.
    if (glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(std::exchange(window_, nullptr));
    release_glfw();
}

void HiddenGlContext::make_current() const {
    if (window_) glfwMakeContextCurrent(window_);
}

void HiddenGlContext::release() const {
    if (window_ && glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
}

} // namespace vorn::ui
