#pragma once
// The main native window: options built from a few application facts, and the
// event loop that hands each frame to the application object.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/appearance.h"
#include "base/result.h"

struct ImGuiIO;

struct GLFWwindow;

namespace vorn::ui {

struct AppInfo {
    std::string name;
    std::string version;
    std::optional<std::vector<std::uint8_t>> icon;  // PNG bytes
    float inner_w = 0, inner_h = 0;
    float min_w = 0, min_h = 0;
};

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel
};

struct NativeOptions {
    std::string title;
    std::string app_id;
    float inner_w = 0, inner_h = 0;
    float min_w = 0, min_h = 0;
    bool resizable = true;
    bool decorated = true;
    std::optional<RgbaImage> icon;
};

// Title "{name} — v{version}", the name as application id, the sizes, and the
// icon decoded from PNG (dropped without a word when it does not decode).
NativeOptions native_options(const AppInfo& info);

// What the toolkit drives: one call per frame, on the UI thread.
class AppObject {
public:
    virtual ~AppObject() = default;
    virtual void update() = 0;
};

using AppCreator = std::function<std::unique_ptr<AppObject>()>;

// Owns the GLFW window, its GL context and the ImGui context.
class MainWindow {
public:
    static Result<std::unique_ptr<MainWindow>> open(const NativeOptions& opts);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    bool should_close() const;
    // Waits for input or the next requested repaint, then starts an ImGui
    // frame; `script` runs between the platform's input and ImGui reading it.
    void begin_frame(bool wait_for_events, const std::function<void(ImGuiIO&)>& script = {});
    void end_frame();
    // The last rendered frame, read back from the GL back buffer before swapping.
    const RgbaImage& last_frame() const { return last_frame_; }
    void set_capture(bool on) { capture_ = on; }
    GLFWwindow* handle() const { return window_; }

private:
    MainWindow() = default;
    GLFWwindow* window_ = nullptr;
    bool imgui_ready_ = false;
    bool capture_ = false;
    bool gl_ready_ = false;  // the backend has made its GL objects
    int settle_frames_ = 0;
    RgbaImage last_frame_;
};

// GLFW is initialised with the first window of the program, shown or hidden,
// and terminated after the last one goes. Main thread only; every successful
// retain is matched by one release.
bool retain_glfw();
void release_glfw();
// GLFW's last error text, for messages.
const std::string& last_glfw_error();

// Asks for another frame within `seconds`, even without input (running jobs,
// animations). The loop otherwise sleeps until an event arrives.
void request_repaint_after(double seconds);

// Asks for a picture of this frame as rendered (RGBA, rows top to bottom,
// framebuffer pixels); take_frame_pictures hands it out in the next frame.
void request_frame_picture();
std::vector<RgbaImage> take_frame_pictures();

// Wakes the event loop now; callable from any thread (a worker whose result
// is ready). Does nothing while no window is open.
void wake_ui();

// Closes the main window at the end of this frame, as its close button does.
void request_close();
bool close_requested();
// Forgets a close request, as a new window does when it opens; for a program
// that makes a new application in the same process (the tests).
void clear_close_request();

// Sets the language, opens the window, calls `create` once the window exists
// and runs the event loop until the window is closed.
Result<void> run_native(const NativeOptions& opts, std::uint8_t language, const AppCreator& create);

// Scripted input of a capture: called for each frame (from 0) after the
// platform's input, so a tool can place the pointer or press a button.
using InputScript = std::function<void(int frame, ImGuiIO& io)>;

// Opens the window, runs `frames` frames of the application and returns the
// last one: the screenshot used by GUI tests and the capture tool.
// `after` sees the application once the last frame is drawn, before it goes.
// `more`, asked after the `frames` frames and after each further one, runs
// one more frame while it answers true (it paces them itself).
Result<RgbaImage> run_and_capture(const NativeOptions& opts, std::uint8_t language, const AppCreator& create,
                                  int frames, const InputScript& script = {},
                                  const std::function<void(AppObject&)>& after = {},
                                  const std::function<bool(AppObject&)>& more = {});

bool write_png(const std::string& path, const RgbaImage& img);

} // namespace vorn::ui
