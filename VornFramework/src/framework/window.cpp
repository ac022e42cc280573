#include "framework/window.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/fonts.h"
#include "framework/keys.h"
#include "framework/theme.h"
#include "framework/widget_states.h"
#include "platform/desktop_theme.h"
#include "platform/key_repeat.h"

namespace vorn::ui {
namespace {

std::string g_glfw_error;

void on_glfw_error(int code, const char* description) {
    g_glfw_error = fmt::format("{} (GLFW {:#x})", description ? description : "unknown", code);
}

// Seconds since the epoch of steady_clock at which the loop must wake at the latest.
std::atomic<double> g_repaint_deadline{0.0};
std::atomic<bool> g_close_requested{false};

double now_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// GLFW is initialised once per process and torn down when the last window goes.
int g_windows_open = 0;
// Whether another thread may post an empty event: guarded, so that a wake-up
// never meets glfwTerminate halfway.
std::mutex g_wake_mutex;
bool g_wake_live = false;

void set_wake_live(bool live) {
    std::lock_guard lock(g_wake_mutex);
    g_wake_live = live;
}

// Records the frame's key events and typed characters for the key layer before
// ImGui's own callbacks (which GLFW reaches through ImGui's chaining) update
// its key state and character queue.
void on_key(GLFWwindow*, int key, int scancode, int action, int mods) {
    if (action == GLFW_PRESS)
        push_key_event(key, mods, true, scancode);
    else if (action == GLFW_REPEAT)
        push_key_repeat(key, mods, scancode);
    else if (action == GLFW_RELEASE)
        push_key_event(key, mods, false, scancode);
}

void on_char(GLFWwindow*, unsigned int codepoint) { push_typed_char(codepoint); }

} // namespace

bool retain_glfw() {
    if (g_windows_open == 0) {
        glfwSetErrorCallback(on_glfw_error);
        if (!glfwInit()) return false;
    }
    ++g_windows_open;
    set_wake_live(true);
    return true;
}

void release_glfw() {
    if (g_windows_open > 0 && --g_windows_open == 0) {
        set_wake_live(false);
        glfwTerminate();
    }
}

const std::string& last_glfw_error() { return g_glfw_error; }

void request_repaint_after(double seconds) {
    // Keep the earliest pending deadline; 0 means none.
    double t = now_s() + std::max(0.0, seconds);
    double cur = g_repaint_deadline.load();
    while ((cur == 0.0 || t < cur) && !g_repaint_deadline.compare_exchange_weak(cur, t)) {}
}

void wake_ui() {
    request_repaint_after(0.0);
    std::lock_guard lock(g_wake_mutex);
    if (g_wake_live) glfwPostEmptyEvent();
}

NativeOptions native_options(const AppInfo& info) {
    NativeOptions o;
    o.title = fmt::format("{} \u2014 v{}", info.name, info.version);
    o.app_id = info.name;
    o.inner_w = info.inner_w;
    o.inner_h = info.inner_h;
    o.min_w = info.min_w;
    o.min_h = info.min_h;
    o.resizable = true;
    o.decorated = true;
    if (info.icon && !info.icon->empty() && info.icon->size() <= size_t(INT32_MAX)) {
        int w = 0, h = 0, n = 0;
        stbi_uc* px = stbi_load_from_memory(info.icon->data(), int(info.icon->size()), &w, &h, &n, 4);
        if (px && w > 0 && h > 0) {
            RgbaImage img;
            img.width = w;
            img.height = h;
            img.pixels.assign(px, px + size_t(w) * size_t(h) * 4);
            o.icon = std::move(img);
        }
        stbi_image_free(px);
    }
    return o;
}

Result<std::unique_ptr<MainWindow>> MainWindow::open(const NativeOptions& opts) {
    glfwSetErrorCallback(on_glfw_error);
    g_glfw_error.clear();
    clear_close_request();  // a new window starts open
    if (!retain_glfw())
        return fail(fmt::format("impossible d'initialiser le système de fenêtres : {}", g_glfw_error),
                    fmt::format("cannot initialise the windowing system: {}", g_glfw_error));

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_RESIZABLE, opts.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DECORATED, opts.decorated ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, opts.app_id.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, opts.app_id.c_str());

    GLFWwindow* w = glfwCreateWindow(int(std::lround(opts.inner_w)), int(std::lround(opts.inner_h)),
                                     opts.title.c_str(), nullptr, nullptr);
    if (!w) {
        release_glfw();
        return fail(fmt::format("impossible de créer la fenêtre : {}", g_glfw_error),
                    fmt::format("cannot create the window: {}", g_glfw_error));
    }
    std::unique_ptr<MainWindow> mw(new MainWindow());
    mw->window_ = w;

    glfwSetWindowSizeLimits(w, int(std::lround(opts.min_w)), int(std::lround(opts.min_h)), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (opts.icon) {
        GLFWimage img{opts.icon->width, opts.icon->height, const_cast<unsigned char*>(opts.icon->pixels.data())};
        glfwSetWindowIcon(w, 1, &img);
    }
    glfwMakeContextCurrent(w);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // The program writes its own layout and preference files; the toolkit's
    // ini file would only duplicate them.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    // Tab, Space and Enter reach buttons, chips and menu rows.
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Held keys repeat as the desktop's do (the keys themselves: the keyboard
    // rules); ImGui's own timer still paces held buttons and menu walking.
    const platform::KeyRepeat repeat = platform::desktop_key_repeat();
    io.KeyRepeatDelay = float(repeat.delay_s);
    io.KeyRepeatRate = float(repeat.interval_s);
    // GLFW names the character the current layout prints on a key.
    set_key_name_function(glfwGetKeyName);
    glfwSetKeyCallback(w, on_key);
    glfwSetCharCallback(w, on_char);
    install_keyboard_rules();
    if (!ImGui_ImplGlfw_InitForOpenGL(w, true) || !ImGui_ImplOpenGL3_Init("#version 330 core"))
        return fail("impossible d'initialiser le rendu OpenGL 3.3.", "cannot initialise OpenGL 3.3 rendering.");
    mw->imgui_ready_ = true;
    return mw;
}

MainWindow::~MainWindow() {
    if (imgui_ready_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
    }
    if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    set_key_name_function(nullptr);
    if (window_) {
        glfwDestroyWindow(window_);
        release_glfw();
    }
}

bool MainWindow::should_close() const { return glfwWindowShouldClose(window_) || g_close_requested.load(); }

void request_close() { g_close_requested.store(true); }
bool close_requested() { return g_close_requested.load(); }
void clear_close_request() { g_close_requested.store(false); }

void MainWindow::begin_frame(bool wait_for_events, const std::function<void(ImGuiIO&)>& script) {
    clear_key_events();
    if (wait_for_events) {
        // Without a pending request the loop still wakes a few times a second,
        // so that anything forgetting to ask for a repaint is late, not frozen.
        double deadline = g_repaint_deadline.exchange(0.0);
        double wait = deadline == 0.0 ? 0.25 : std::clamp(deadline - now_s(), 0.0, 0.25);
        glfwWaitEventsTimeout(wait);
    } else {
        glfwPollEvents();
    }
    // Font sizes and icons asked for during the last frame, or a new zoom:
    // the atlas is rebuilt here, between frames. Before the first frame the
    // backend uploads it itself; afterwards the texture is re-filled in place
    // (it keeps its name, and Mesa's software driver keeps allocations of
    // deleted textures until exit).
    const bool rebuilt = fonts_update();
    ImGui_ImplOpenGL3_NewFrame();  // creates the GL objects on the first frame
    if (rebuilt && gl_ready_) {
        ImGuiIO& io = ImGui::GetIO();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<std::intptr_t>(io.Fonts->TexID)));
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    }
    gl_ready_ = true;
    ImGui_ImplGlfw_NewFrame();
    if (script) script(ImGui::GetIO());
    ImGui::NewFrame();  // the keyboard rules run at its end
}

namespace {
// Asked during a frame, read back once it is rendered, handed out the frame after.
bool g_picture_requested = false;
std::vector<RgbaImage> g_pictures;
} // namespace

void request_frame_picture() { g_picture_requested = true; }

std::vector<RgbaImage> take_frame_pictures() { return std::exchange(g_pictures, {}); }

void MainWindow::end_frame() {
    paint_state_borders();
    paint_window_shadows();
    ImGui::Render();
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    glViewport(0, 0, fw, fh);
    const ImVec4 bg = ImGui::ColorConvertU32ToFloat4(to_imgui(palette().background));
    glClearColor(bg.x, bg.y, bg.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    const bool picture = std::exchange(g_picture_requested, false);
    if ((capture_ || picture) && fw > 0 && fh > 0) {
        last_frame_.width = fw;
        last_frame_.height = fh;
        last_frame_.pixels.resize(size_t(fw) * size_t(fh) * 4);
        std::vector<std::uint8_t> flipped(last_frame_.pixels.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, fw, fh, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
        const size_t row = size_t(fw) * 4;
        for (int y = 0; y < fh; ++y)
            std::copy_n(flipped.data() + size_t(fh - 1 - y) * row, row, last_frame_.pixels.data() + size_t(y) * row);
        if (picture) g_pictures.push_back(last_frame_);
    }
    glfwSwapBuffers(window_);
    // An immediate-mode frame shows the effect of input one frame late (hover,
    // menus opening), so input earns a couple of frames more.
    const ImGuiIO& io = ImGui::GetIO();
    bool input = io.MouseDelta.x != 0 || io.MouseDelta.y != 0 || io.MouseWheel != 0 || io.MouseWheelH != 0 ||
                 ImGui::IsAnyItemActive() || io.InputQueueCharacters.Size > 0;
    for (int b = 0; b < 5 && !input; ++b) input = io.MouseDown[b] || io.MouseReleased[b];
    for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown) && !input; ++k) input = io.KeysDown[k];
    if (input) settle_frames_ = 2;
    if (settle_frames_ > 0) {
        --settle_frames_;
        request_repaint_after(0.0);
    }
}

Result<void> run_native(const NativeOptions& opts, std::uint8_t language, const AppCreator& create) {
    set_language(language);
    auto win = MainWindow::open(opts);
    if (!win) return win.error();
    std::unique_ptr<AppObject> app = create();
    // The System theme follows the desktop: asked every two seconds off the UI
    // thread, a change shows from the next frame.
    platform::DesktopThemeWatcher desktop(
        [env = platform::desktop_env()] { return platform::query_desktop_dark(env); }, std::chrono::seconds(2),
        [] { wake_ui(); });
    // A couple of frames right away so the first layout settles before waiting.
    int eager = 3;
    while (!win.value()->should_close()) {
        win.value()->begin_frame(eager <= 0);
        if (eager > 0) --eager;
        if (const auto answer = desktop.latest()) set_desktop_dark(*answer);
        app->update();
        win.value()->end_frame();
    }
    app.reset();
    return {};
}

Result<RgbaImage> run_and_capture(const NativeOptions& opts, std::uint8_t language, const AppCreator& create,
                                  int frames, const InputScript& script,
                                  const std::function<void(AppObject&)>& after,
                                  const std::function<bool(AppObject&)>& more) {
    set_language(language);
    auto win = MainWindow::open(opts);
    if (!win) return win.error();
    std::unique_ptr<AppObject> app = create();
    win.value()->set_capture(true);
    const int fixed = std::max(1, frames);
    for (int i = 0; (i < fixed || (more && more(*app))) && !win.value()->should_close(); ++i) {
        std::function<void(ImGuiIO&)> step;
        if (script) step = [&script, i](ImGuiIO& io) { script(i, io); };
        win.value()->begin_frame(false, step);
        app->update();
        win.value()->end_frame();
    }
    if (after) after(*app);
    app.reset();
    return win.value()->last_frame();
}

bool write_png(const std::string& path, const RgbaImage& img) {
    if (img.width <= 0 || img.height <= 0) return false;
    return stbi_write_png(path.c_str(), img.width, img.height, 4, img.pixels.data(), img.width * 4) != 0;
}

} // namespace vorn::ui
