// vorn_dev shot OUT.png [recording] [--frames N] [--window a,b,c]… [--cursor T] [--cuts T1,T2…] [--lang fr|en]
//                       [--menu NAME] [--submenu NAME] [--open NAME,…] [--home DIR] [--channel-list] [--import FILE]…
//                       [--tiles URL] [--compare FILE]… [--channels] [--cards]
//                       [--analyse DIR] [--add FILE]… [--quit] [--titles] [--fusion-step 0|1|2] [--fusion-run]
//                       [--save-qvr OUT.qvr] [--compare-laps N1,N2…] [--wait-video] [--play S]
//                       [--studio-export OUT.mp4|-]
//
// Builds the application as the program does, opens a time window per
// --window with those channels (a name the recording lacks is reported on
// stderr with the channel list, and skipped), cuts laps by hand at --cuts,
// puts the cursor at --cursor (seconds on the recording's axis), runs N
// frames (default 10) and writes the last one as a PNG. --menu holds a menu
// of the bar open (file, session, channels, windows, tools, display, help);
// --open raises the open flags of the named windows (splat: the 3D render); --home reads the
// preferences and layout from DIR instead of a fresh scratch home; each
// --import FILE goes through the video import, in order, as if chosen in its
// dialog, after the recording (if any) opened. --tiles URL is the tile host
// of the maps of that run (--open map opens the GPS map). --open minimap opens
// the circuit thumbnail; minimap_transparent shows it transparent with its
// frame hidden, minimap_frame transparent with its frame held visible. Each
// --compare FILE is added for comparison as "+ Ajouter un fichier…" does; with
// any, compare mode is on and the recording and every compared file are ticked
// whole. --compare-laps N1,N2… turns compare mode on with those laps of the
// recording ticked (places in the split after --cuts, 0 the first lap, so
// with an out lap the numbers the lap panel shows; a place the split lacks
// is reported on stderr). --open vchan and vchan_ref open the formula-channel editor and the
// function reference; laps, split_confirm, aliases, glossary, vehicle,
// close_session and estimator the session's dialogs; about the about window;
// lap_bar switches the lap bar on. --submenu holds a
// submenu open inside its menu (theme, language, scale, engine and the
// display menu; speed and the channels menu; instruments and the windows
// menu). --analyse DIR opens the folder analysis window on DIR, its scan
// finished before the frames. Each --add FILE becomes a pending source of the
// merge window (--open merge shows it): a GoPro video or a VBOX log read as the
// video import reads the telemetry it queues, any other file as the window's
// "Ajouter un fichier…" reads it. --open browse opens the folder browser, listing
// the recording's folder when a recording is given; --open qvr_meta opens the
// QVR metadata viewer on the recording given (a file that is not QVR shows the
// reader's error). --open fusion opens the fusion dock, on the wizard step
// --fusion-step; --fusion-run asks for the run the dock's compute button asks
// for, which starts at the end of the first frame; the second frame waits for
// it and installs its channels. --open studio opens the video studio;
// --studio-export OUT.mp4 raises its export panel's request after the first
// frame, answers the save dialog with OUT.mp4 (-: cancelled) and runs frames
// until the export's final message (at most 10 minutes).
// After the frames it prints, in this order: with --menu, "menu <title>" per
// title of the bar and "menuitem <label> on|off" per entry drawn, followed by
// " sel" on the highlighted rows of a choice (theme, language…); then
// "window <title> x=<px> y=<px> w=<px> h=<px>" per top-level window drawn
// (its rectangle in the screenshot's pixels, at whatever interface scale the
// preferences of --home give), "video path=<path>
// spherical=0|1 sync=<s> views=<n>" for the loaded video (sync: the video
// time at data time 0) or "video none", "laps <n>" (with " dropped=<k>"
// when the split dropped cuts closer than the minimum lap time), "channels <n>",
// "error <text|->", "message <text|->", "statusbar <segment> | <segment> …"
// (the status bar's groups between its separators: icons as <name>, key chips
// as [key] action, the scale control as − 100 % +); with --channel-list,
// "listed <name>" per channel of the channel panel in the order it shows
// them; with --channels, "channel <name> samples=<n> first=<v|->" per channel
// of the recording in table order (first: the first finite stored value, raw,
// not calibrated); with --cards, "lapcard <label> <time> <delta or note>" per
// card of the lap panel in the order it shows them; with --quit, which runs
// the Quit action in one more frame after the others, "dialog <title>" for
// the dialog it opened, or "dialog -" when it closed the window; with
// --titles, "title <text>" per plot window of every tab as drawn in the
// current language (the active tab's first), then per tab; last
// "OUT.png <width>x<height>". With --studio-export, before it: "studio
// proposed=<name|-> status=<text|-> error=yes|no" (the name the dialog
// proposed, the studio's status line).
// --save-qvr OUT.qvr saves the open recording after the frames, as "Sauver
// fichier QVR…" does with OUT chosen, and waits for the file before printing
// (a failed write is the "error" line).
// --wait-video runs, after the frames, more frames paced by the clock until
// every video view and lane shows a picture (at most 30 s); --play S then
// presses Space with the pointer over the first video pane and runs S seconds
// of frames, at most 60 a second. Before "laps" come, per video view,
// "videoview id=<n> x=<px> y=<px> w=<px> h=<px> frame=<t|-> lanes=<n>
// pictures=<n> playing=0|1 shown_fps=<f>" (the picture's rectangle in the
// screenshot's pixels, the first lane's in compare mode; frame: the time of
// the frame it shows) and "cursor <t>".
// Exit 1 when the window or the file fails.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <unistd.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include "app/app.h"
#include "app/channel_panel.h"
#include "app/preferences.h"
#include "app/startup.h"
#include "app/vchan_menu.h"
#include "common.h"
#include "core/import/video_import.h"
#include "core/import/video_telemetry.h"
#include "core/text_format.h"
#include "framework/keys.h"
#include "framework/window.h"
#include "plot_window/curves.h"
#include "plot_window/window_titles.h"
#include "video_window/video_tick.h"

namespace vorn::dev {
namespace {

void open_windows(App& app, const std::vector<std::string>& lists, std::optional<double> cursor,
                  const std::vector<double>& cuts) {
    if (!cuts.empty()) {
        app.lap_state().settings.manual = cuts;  // laps cut by hand, as the lap tools would
        app.recompute_laps();
    }
    const Dataset* shown = app.displayed_recording();
    if (!shown) return;
    for (const std::string& list : lists) {
        PlotWindow* w = nullptr;
        for (const std::string& name : split_names(list)) {
            auto ch = shown->find_channel(name);
            if (!ch) {
                std::fprintf(stderr, "no channel %s; the recording has:\n", name.c_str());
                for (const auto& c : shown->channels) std::fprintf(stderr, "  %s\n", c.name.c_str());
                continue;
            }
            if (!w) w = app.open_channel_window(*ch);
            else drop_channel(*w, *shown, *ch);
        }
    }
    if (cursor) app.set_cursor_time(*cursor);
}

void compare_files(App& app, const std::vector<std::filesystem::path>& files) {
    if (files.empty() || !app.recording()) return;
    for (const auto& path : files) app.add_compare_file(path);
    app.compare().mode = true;
    app.rebuild_lap_view();
    toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::nullopt);
    for (std::size_t i = 0; i < app.compare().files.size(); ++i)
        toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::File, i, std::nullopt);
}

void add_merge_sources(App& app, const std::vector<std::filesystem::path>& files) {
    for (const auto& path : files) {
        if (!is_video_import_path(path)) {
            app.add_merge_source(path);  // a refused file leaves its error on the error line
            continue;
        }
        Result<VideoTelemetry> read = read_video_telemetry(path.string());
        if (!read) {
            app.status().error = read.error().text();
            continue;
        }
        if (is_vbo_path(path) && app.prefs().vbo_utc_offset_h != 0)
            shift_telemetry_clock(*read, app.prefs().vbo_utc_offset_h);
        MergeSource source;
        source.name = video_source_name(read->dataset);
        source.dataset = std::move(read->dataset);
        source.file_name = video_file_name(path);
        app.merge_sources().push_back(std::move(source));
    }
}

constexpr std::string_view kMenuNames[] = {"file", "session", "channels", "windows", "tools", "display", "help"};

// The submenus --submenu opens, each with the menu that holds it.
struct SubmenuName {
    std::string_view name;
    std::size_t menu;
};
constexpr SubmenuName kSubmenuNames[] = {{"theme", 5},  {"language", 5}, {"scale", 5},
                                         {"engine", 5}, {"speed", 2},    {"instruments", 3}};

// The channel panel's names as it lists them: search, A→Z order, pins and groups.
void print_channel_list(App& app) {
    const Dataset* ds = app.recording() ? &*app.recording() : nullptr;
    if (!ds) return;
    ChannelPanel& panel = app.channel_panel();
    const std::vector<std::size_t> filtered =
        filter_channel_list(ds->channels, panel.channel_search, panel.channel_sort_az);
    for (const ChannelListRow& row : channel_list_rows(*ds, filtered, panel.pinned_channels, panel.collapsed_groups))
        if (const auto* e = std::get_if<ChannelEntry>(&row)) std::printf("listed %s\n", ds->channels[e->index].name.c_str());
}

// Every view and lane shows a picture.
bool video_pictures_shown(const App& app) {
    const auto& traces = app.video_pane_traces();
    if (!app.video() || traces.empty()) return false;
    return std::all_of(traces.begin(), traces.end(), [](const auto& t) {
        return t.second.pictures >= std::max<std::size_t>(t.second.lanes, 1);
    });
}

void print_video_views(const App& app) {
    if (!app.video()) return;
    const VideoWindow& v = *app.video();
    const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    for (const auto& [id, trace] : app.video_pane_traces()) {
        double frame = VideoView::kNaN;
        for (const VideoView& view : v.views) {
            if (view.id != id) continue;
            frame = v.lanes.empty() || view.lane_textures.empty() || !view.lane_textures.front().first
                        ? view.texture_time
                        : view.lane_textures.front().second;
        }
        const ImVec2 lo = trace.picture ? trace.picture->min : ImVec2(0, 0);
        const ImVec2 hi = trace.picture ? trace.picture->max : ImVec2(0, 0);
        std::printf("videoview id=%llu x=%d y=%d w=%d h=%d frame=%s lanes=%zu pictures=%zu playing=%d shown_fps=%.1f\n",
                    static_cast<unsigned long long>(id), int(std::lround(lo.x * scale.x)),
                    int(std::lround(lo.y * scale.y)), int(std::lround((hi.x - lo.x) * scale.x)),
                    int(std::lround((hi.y - lo.y) * scale.y)),
                    std::isfinite(frame) ? fmt::format("{:.3f}", frame).c_str() : "-", trace.lanes, trace.pictures,
                    v.playing ? 1 : 0, v.shown_fps);
    }
    std::printf("cursor %.3f\n", app.cursor_time());
}

void print_state(App& app, bool with_menu, bool channel_list) {
    if (with_menu) {
        for (const std::string& t : app.menu_trace().titles) std::printf("menu %s\n", t.c_str());
        const MenuTrace& t = app.menu_trace();
        for (std::size_t i = 0; i < t.items.size(); ++i) {
            const bool sel = std::find(t.selected.begin(), t.selected.end(), i) != t.selected.end();
            std::printf("menuitem %s %s%s\n", t.items[i].first.c_str(), t.items[i].second ? "on" : "off",
                        sel ? " sel" : "");
        }
    }
    const ImGuiWindowFlags not_top = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup;
    for (const ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || (w->Flags & not_top)) continue;
        // The title as shown; a window without one ("##central") by its name.
        std::string_view name = w->Name;
        const std::size_t hidden = name.find("##");
        if (hidden != std::string_view::npos && hidden > 0) name = name.substr(0, hidden);
        // The rectangle last, so that a reader of the title alone still finds it first.
        const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
        std::printf("window %.*s x=%d y=%d w=%d h=%d\n", static_cast<int>(name.size()), name.data(),
                    int(std::lround(w->Pos.x * fb.x)), int(std::lround(w->Pos.y * fb.y)),
                    int(std::lround(w->Size.x * fb.x)), int(std::lround(w->Size.y * fb.y)));
    }
    if (const std::optional<VideoWindow>& v = app.video()) {
        const TickRecording rec = app.recording() ? tick_recording(*app.recording()) : TickRecording{};
        std::printf("video path=%s spherical=%d sync=%.3f views=%zu\n", v->path.string().c_str(), v->spherical ? 1 : 0,
                    video_time_of(*v, rec, 0.0), v->views.size());
    } else {
        std::printf("video none\n");
    }
    print_video_views(app);
    // " dropped=<k>" only when the split dropped cuts, so the usual line stays as it was.
    const std::size_t dropped = app.lap_state().dropped_cuts.size();
    if (dropped > 0) std::printf("laps %zu dropped=%zu\n", app.laps().size(), dropped);
    else std::printf("laps %zu\n", app.laps().size());
    std::printf("channels %zu\n", app.recording() ? app.recording()->channels.size() : std::size_t{0});
    std::printf("error %s\n", app.status().error.value_or("-").c_str());
    std::printf("message %s\n", app.status().message.value_or("-").c_str());
    std::printf("statusbar %s\n", status_bar_line(status_bar_segments(app.status_bar_state())).c_str());
    if (channel_list) print_channel_list(app);
}

// Each channel as the recording stores it (aliases and computed channels
// included): its sample count and first finite raw value.
void print_channels(const App& app) {
    if (!app.recording()) return;
    for (const Channel& ch : app.recording()->channels) {
        const auto first = std::find_if(ch.values.begin(), ch.values.end(), [](double v) { return std::isfinite(v); });
        const std::string value = first == ch.values.end() ? "-" : fmt::format("{}", *first);
        std::printf("channel %s samples=%zu first=%s\n", ch.name.c_str(), ch.values.size(), value.c_str());
    }
}

void print_quit_dialog(const App& app) {
    if (app.unsaved_laps_dialog_open()) std::printf("dialog %s\n", unsaved_laps_title());
    else std::printf("dialog -\n");
}

void print_titles(App& app) {
    app.workspace().for_each_window(
        [](const PlotWindow& w) { std::printf("title %s\n", shown_window_title(w).c_str()); });
    for (const Tab& t : app.tabs()) std::printf("title %s\n", shown_tab_name(t.name).c_str());
}

// The lap panel's cards in the order it shows them.
std::filesystem::path chooser_dir;
void remove_chooser_dir() {
    std::error_code ec;
    std::filesystem::remove_all(chooser_dir, ec);
}

// The desktop's chooser stands in as a script in a folder of our own that
// answers `answer` ("-": cancelled), so the dialog's whole path is taken.
void answer_save_dialogs_with(const std::string& answer) {
    chooser_dir = std::filesystem::temp_directory_path() / ("vorn_dev_chooser_" + std::to_string(::getpid()));
    std::atexit(remove_chooser_dir);
    const std::filesystem::path& bin = chooser_dir;
    std::filesystem::create_directories(bin);
    const std::filesystem::path script = bin / "zenity";
    std::string quoted;
    for (char c : std::filesystem::absolute(answer).string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    std::ofstream(script) << "#!/bin/sh\n" << (answer == "-" ? "exit 1\n" : "printf '%s\\n' '" + quoted + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);
}

void print_studio_export(App& app, const std::optional<std::string>& proposed) {
    const auto& status = app.studio().export_status;
    std::printf("studio proposed=%s status=%s error=%s\n", proposed.value_or("-").c_str(),
                status ? status->text.text().c_str() : "-", status && status->error ? "yes" : "no");
}

void print_lap_cards(const App& app) {
    for (const LapCard& c : app.lap_panel_cards())
        std::printf("lapcard %s %s %s\n", c.label.c_str(), c.time_text.c_str(), lap_note_text(c).c_str());
}

// The circuit thumbnail's names for --open; `app` null only checks the name.
bool open_minimap(App* app, std::string_view name) {
    if (name != "minimap" && name != "minimap_transparent" && name != "minimap_frame") return false;
    if (!app) return true;
    MinimapState& m = app->minimap();
    m.open = true;
    m.transparent = name != "minimap";
    m.frame_visible = name == "minimap_frame";
    // Held for the shot: the frame would hide half a second after the pointer left.
    if (m.frame_visible) m.shown_since = 1e9;
    return true;
}

} // namespace

int shot_main(Args args) {
    if (args.done()) return usage("shot needs OUT.png");
    const std::string out(args.next());
    std::optional<std::filesystem::path> file;
    int frames = 10;
    std::uint8_t lang = 0;
    std::vector<std::string> windows;
    std::optional<double> cursor;
    std::vector<double> cuts, compared_laps;
    std::optional<std::size_t> menu;
    std::string submenu;
    std::vector<std::string> open_names;
    std::string tiles;
    std::optional<std::string> home;
    std::vector<std::filesystem::path> imports, compared, merge_adds;
    std::optional<std::filesystem::path> analysed;
    bool lang_given = false;
    bool channel_list = false;
    bool channels = false;
    bool cards = false;
    bool quit = false;
    bool titles = false;
    std::optional<std::uint8_t> fusion_step;
    bool fusion_run = false;
    std::optional<std::filesystem::path> save_qvr;
    bool wait_video = false;
    std::optional<std::string> studio_export;
    std::optional<double> play_s;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--frames") {
            std::optional<std::string_view> v = args.value();
            std::optional<double> n = v ? read_number(*v) : std::nullopt;
            if (!n || *n < 1 || *n > 100000 || *n != static_cast<int>(*n)) return usage("--frames needs a count");
            frames = static_cast<int>(*n);
        } else if (a == "--window") {
            std::optional<std::string_view> v = args.value();
            if (!v) return usage("--window needs channel names");
            windows.emplace_back(*v);
        } else if (a == "--cursor") {
            std::optional<std::string_view> v = args.value();
            cursor = v ? read_number(*v) : std::nullopt;
            if (!cursor) return usage("--cursor needs a time in seconds");
        } else if (a == "--cuts") {
            std::optional<std::string_view> v = args.value();
            std::optional<std::vector<double>> list = v ? read_number_list(*v) : std::nullopt;
            if (!list) return usage("--cuts needs times in seconds");
            cuts = std::move(*list);
        } else if (a == "--compare-laps") {
            std::optional<std::string_view> v = args.value();
            std::optional<std::vector<double>> list = v ? read_number_list(*v) : std::nullopt;
            if (!list || list->empty()) return usage("--compare-laps needs lap numbers");
            compared_laps = std::move(*list);
        } else if (a == "--lang") {
            const std::optional<std::uint8_t> l = lang_value(args);
            if (!l) return usage("--lang is fr or en");
            lang = *l;
            lang_given = true;
        } else if (a == "--menu") {
            std::optional<std::string_view> v = args.value();
            for (std::size_t i = 0; v && i < std::size(kMenuNames); ++i)
                if (kMenuNames[i] == *v) menu = i;
            if (!menu) return usage("--menu is file, session, channels, windows, tools, display or help");
        } else if (a == "--submenu") {
            std::optional<std::string_view> v = args.value();
            for (const SubmenuName& n : kSubmenuNames)
                if (v && n.name == *v) {
                    submenu = std::string(n.name);
                    menu = n.menu;
                }
            if (submenu.empty()) return usage("--submenu is theme, language, scale, engine, speed or instruments");
        } else if (a == "--open") {
            std::optional<std::string_view> v = args.value();
            if (!v) return usage("--open needs window names");
            MenuState probe;
            for (const std::string& name : split_names(*v)) {
                VchanForm vchan_probe;
                if (name != "estimator" && name != "studio" && name != "about" && name != "lap_bar" && name != "qvr_meta" && name != "splat" && !open_minimap(nullptr, name) && !open_window_by_name(probe, name) &&
                    !open_vchan_window_by_name(vchan_probe, name))
                    return usage("--open: unknown window " + name);
                open_names.push_back(name);
            }
        } else if (a == "--tiles") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--tiles needs a URL");
            tiles = std::string(*v);
        } else if (a == "--channel-list") {
            channel_list = true;
        } else if (a == "--channels") {
            channels = true;
        } else if (a == "--titles") {
            titles = true;
        } else if (a == "--quit") {
            quit = true;
        } else if (a == "--cards") {
            cards = true;
        } else if (a == "--fusion-step") {
            std::optional<std::string_view> v = args.value();
            std::optional<double> n = v ? read_number(*v) : std::nullopt;
            if (!n || (*n != 0 && *n != 1 && *n != 2)) return usage("--fusion-step is 0, 1 or 2");
            fusion_step = static_cast<std::uint8_t>(*n);
        } else if (a == "--fusion-run") {
            fusion_run = true;
        } else if (a == "--home") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--home needs a folder");
            home = std::string(*v);
        } else if (a == "--import") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--import needs a file");
            imports.emplace_back(*v);
        } else if (a == "--compare") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--compare needs a file");
            compared.emplace_back(*v);
        } else if (a == "--add") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--add needs a file");
            merge_adds.emplace_back(*v);
        } else if (a == "--analyse") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--analyse needs a folder");
            analysed = std::filesystem::path(*v);
        } else if (a == "--save-qvr") {
            const auto v = args.value();
            if (!v || v->empty()) return usage("--save-qvr needs a file");
            save_qvr = std::filesystem::path(*v);
        } else if (a == "--wait-video") {
            wait_video = true;
        } else if (a == "--studio-export") {
            std::optional<std::string_view> v = args.value();
            if (!v || v->empty()) return usage("--studio-export needs OUT.mp4 or -");
            studio_export = std::string(*v);
        } else if (a == "--play") {
            std::optional<std::string_view> v = args.value();
            play_s = v ? read_number(*v) : std::nullopt;
            if (!play_s || !(*play_s >= 0) || *play_s > 600) return usage("--play needs seconds");
        } else if (a.starts_with("--") || file) {
            return usage("unexpected argument " + std::string(a));
        } else {
            file = std::filesystem::path(a);
        }
    }
    if (home) use_home(*home);
    else use_scratch_home();
    PrefsLoad prefs = default_prefs(lang, !windows.empty() || !cuts.empty());
    if (home) {
        prefs = load_preferences_and_layout();  // as the program starts
        if (lang_given) prefs.prefs.lang = lang ? Lang::En : Lang::Fr;
        lang = prefs.prefs.lang == Lang::En ? 1 : 0;
    }
    App* shot_app = nullptr;
    // The Quit action runs in a frame of its own after the others, so the
    // dialog it opens is drawn in the shot.
    // After the fixed frames: the wait for the pictures, then the playback.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point never{};
    Clock::time_point wait_start = never, play_start = never, last_frame = never;
    int frame_count = 0;
    std::optional<int> space_frame;
    std::optional<std::string> studio_proposed;
    if (studio_export) answer_save_dialogs_with(*studio_export);
    const ui::InputScript script = [&](int frame, ImGuiIO& io) {
        frame_count = frame + 1;
        if (fusion_run && frame == 1 && shot_app) shot_app->finish_fusion_run();
        if (quit && frame == frames && shot_app) shot_app->quit();
        if (studio_export && frame == 1 && shot_app) {
            shot_app->request_studio_export();
            studio_proposed = shot_app->studio_export_proposal();
        }
        if (space_frame && shot_app && frame >= *space_frame && !shot_app->video_pane_traces().empty()) {
            const PanelTrace& t = shot_app->video_pane_traces().front().second;
            io.MousePos = ImVec2((t.pane_min.x + t.pane_max.x) / 2, (t.pane_min.y + t.pane_max.y) / 2);
            if (frame == *space_frame) ui::push_key_event(GLFW_KEY_SPACE, 0, true);
        }
    };
    // Frames paced at most `fps` a second.
    auto pace = [&](double fps) {
        const auto period = std::chrono::duration<double>(1.0 / fps);
        if (last_frame != never) std::this_thread::sleep_until(last_frame + std::chrono::duration_cast<Clock::duration>(period));
        last_frame = Clock::now();
    };
    const std::function<bool(ui::AppObject&)> more = [&](ui::AppObject& obj) {
        App& a = dynamic_cast<App&>(obj);
        const Clock::time_point now = Clock::now();
        if (studio_export && (a.pending_chooser() || a.studio_exporting())) {
            if (wait_start == never) wait_start = now;
            if (now - wait_start < std::chrono::minutes(10)) {
                pace(30.0);
                return true;
            }
        }
        if (wait_video && play_start == never) {
            if (wait_start == never) wait_start = now;
            if (!video_pictures_shown(a) && now - wait_start < std::chrono::seconds(30)) {
                pace(30.0);
                return true;
            }
        }
        if (!play_s) return false;
        if (play_start == never) {
            play_start = now;
            space_frame = frame_count;  // the Space press goes into the next frame
            pace(60.0);
            return true;
        }
        if (now - play_start < std::chrono::duration<double>(*play_s)) {
            pace(60.0);
            return true;
        }
        return false;
    };
    auto img = ui::run_and_capture(window_options(main_window_spec()), lang,
                                   [&] {
                                       auto app = create_app(prefs, file);
                                       App& a = dynamic_cast<App&>(*app);
                                       shot_app = &a;
                                       a.set_map_tile_host(tiles);
                                       for (const auto& path : imports) a.import_video_file(path);
                                       open_windows(a, windows, cursor, cuts);
                                       compare_files(a, compared);
                                       compare_laps(a, compared_laps);
                                       add_merge_sources(a, merge_adds);
                                       for (const std::string& name : open_names)
                                           if (name == "estimator") a.open_engine_speed_estimator();
                                           else if (name == "about") a.open_about();
                                           else if (name == "studio") a.open_studio();
                                           else if (name == "lap_bar") a.lap_bar_shown() = true;
                                           else if (name == "splat") a.splat_window().open = true;
                                           else if (name == "qvr_meta") {
                                               if (file) a.show_qvr_metadata(*file);
                                               else a.meta_viewer().open = true;
                                           } else if (name == "browse" && file) {
                                               a.list_browse_folder(std::filesystem::absolute(*file).parent_path());
                                               open_window_by_name(a.menu_state(), name);
                                           } else if (!open_minimap(&a, name) && !open_vchan_window_by_name(a.vchan_form(), name)) {
                                               open_window_by_name(a.menu_state(), name);
                                           }
                                       if (analysed) {
                                           a.start_folder_analysis(*analysed);
                                           a.menu_state().folder_analysis_open = true;
                                           while (a.folder_analysis().job) {
                                               a.poll_folder_analysis();
                                               std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                           }
                                       }
                                       if (fusion_step) a.menu_state().fusion_step = *fusion_step;
                                       if (fusion_run) a.request_fusion_run();
                                       if (menu) a.force_menu_open(*menu);
                                       if (!submenu.empty()) a.force_submenu_open(submenu);
                                       return app;
                                   },
                                   quit ? frames + 1 : frames, script,
                                   [&](ui::AppObject& app) {
                                       if (save_qvr) {
                                           App& a = dynamic_cast<App&>(app);
                                           a.save_qvr_to(*save_qvr);
                                           a.finish_qvr_save();
                                       }
                                       print_state(dynamic_cast<App&>(app), menu.has_value(), channel_list);
                                       if (quit) print_quit_dialog(dynamic_cast<App&>(app));
                                       if (titles) print_titles(dynamic_cast<App&>(app));
                                       if (channels) print_channels(dynamic_cast<App&>(app));
                                       if (cards) print_lap_cards(dynamic_cast<App&>(app));
                                       if (studio_export) print_studio_export(dynamic_cast<App&>(app), studio_proposed);
                                   },
                                   (wait_video || play_s || studio_export) ? more : std::function<bool(ui::AppObject&)>{});
    if (!img) {
        std::fprintf(stderr, "Error: %s\n", img.error().en.c_str());
        return 1;
    }
    if (!ui::write_png(out, *img)) {
        std::fprintf(stderr, "Error: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s %dx%d\n", out.c_str(), img->width, img->height);
    return 0;
}

} // namespace vorn::dev
