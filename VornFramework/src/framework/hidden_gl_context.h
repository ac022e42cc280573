#pragma once
// A GL 3.3 core context without a visible window, for drawing off the UI
// thread (the studio export). GLFW creates and destroys windows on the main
// thread only, so the context is made there, handed to the drawing thread,
// made current and released by that thread, and destroyed on the main thread
// once the drawing thread is done with it.
#include "base/result.h"

struct GLFWwindow;

namespace vorn::ui {

class HiddenGlContext {
public:
    // Main thread. Initialises GLFW when no window holds it yet. The context
    // shares no objects with any other and is current nowhere.
    static Result<HiddenGlContext> create();
    HiddenGlContext(HiddenGlContext&& other) noexcept;
    HiddenGlContext& operator=(HiddenGlContext&& other) noexcept;
    HiddenGlContext(const HiddenGlContext&) = delete;
    HiddenGlContext& operator=(const HiddenGlContext&) = delete;
    // Main thread, after the drawing thread has released the context.
    ~HiddenGlContext();

    // On the drawing thread: before the first GL call, and once it is done.
    void make_current() const;
    void release() const;

    GLFWwindow* handle() const { return window_; }

private:
    HiddenGlContext() = default;
    void destroy();
    GLFWwindow* window_ = nullptr;
};

} // namespace vorn::ui
