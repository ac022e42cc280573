// vorn_dev view FILE [--list] [--kind KIND] [--channels A,B…] [--x NAME] [--cursor T] [--cuts T1,T2…]
//                    [--set KEY=JSON]… [--lang fr|en] [--size WxH] [--menu] [--png OUT.png] [--dump]
//                    [--fit D] [--compare FILE]… [--compare-laps N1,N2…] [--range A,B]
//
// Loads FILE as vorn_load does (video logs included) and installs it in the
// application. --list prints the channel names exactly as stored, one a
// line, and stops. Otherwise makes one plot window of KIND (default Time)
// with the --channels as its curves (--x: its X curve), cuts laps by hand at
// --cuts and puts the cursor at --cursor (seconds on the recording's axis);
// each --set changes one saved key of the window (the JSON value read as
// the layout reader reads it). Then draws that window alone for a few
// frames: into OUT.png with --png (a real window: run under xvfb-run;
// --menu right-clicks its centre first), and with --dump headlessly,
// printing the texts the view paints, one a line: a report's rows with their
// cells tab-separated (LapReport, Trend; DeltaReport and CornerReport after
// their settings line, the delta report's TOTAL line last), the session
// summary's lines as "label<TAB>value" (SessionStats); a numeric table
// (Table) prints instead the text its "Copier" puts on the clipboard.
// Finally prints
//
//   OK kind=<kind> curves=<n> <path>      (n: the window's Y curves)
//   ERR <message> <path>
//
// with exit status 0 or 1.
//
// --fit D (1 to 6) turns on a Best Fit of degree D on every Y curve; an X/Y window's
// --dump then prints, after the view's texts, the lines the Best Fit
// window's "Copier" puts on the clipboard.
//
// --compare-laps N1,N2… turns compare mode on with those laps ticked, as
// vorn_dev shot does (places in the split after --cuts, 0 the first lap), and
// draws the window with the comparison's selections: --cursor is then the
// comparison's cursor (seconds into the compared laps), and --dump prints
// what the window shows there, the numeric table's texts included (its
// cursor row) instead of its copy.
//
// Each --compare OTHER is added for comparison as "+ Ajouter un fichier…"
// adds it and ticked whole beside FILE, as the program does: FILE is ticked
// whole too unless --compare-laps names its laps, ticked first. On a distance
// axis (--set x_dist=true) each is then read at the cursor's distance from
// its own start.
//
// --range A,B is the time windows' shown range (seconds; on the comparison's
// axis with --compare-laps), handed to the window as the application hands
// it to every linked window: the views that follow it (histogram, G-G, X/Y/Z,
// rainfall, bar graph, PSD, 3D planes) count that period of the compared lap.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/app.h"
#include "app/compare_entries.h"
#include "app/layout_apply.h"
#include "app/layout_capture.h"
#include "app/startup.h"
#include "common.h"
#include "core/docs/window_doc.h"
#include "core/import/importer.h"
#include "core/json/buffered_value.h"
#include "core/json/json_schema.h"
#include "framework/framework_harness.h"
#include "framework/window.h"
#include "plot_window/curves.h"
#include "plot_window/dispatch.h"
#include "plot_window/new_windows.h"
#include "plot_window/table_hist.h"
#include "plot_window/view_text.h"
#include "plot_window/best_fit.h"

namespace vorn::dev {
namespace {

constexpr int kFrames = 8;
constexpr int kMenuFrame = 3;  // the right button goes down here, up on the next frame

struct ViewArgs {
    std::string file;
    bool list = false;
    WindowKind kind = WindowKind::Time;
    std::vector<std::string> channels;
    std::optional<std::string> x;
    std::optional<double> cursor;
    std::vector<double> cuts;
    std::vector<std::pair<std::string, std::string>> sets;
    std::uint8_t lang = 0;
    int width = 1000, height = 640;
    bool menu = false;
    std::optional<std::string> png;
    bool dump = false;
    std::optional<std::uint64_t> fit;
    std::vector<double> compare_laps;
    std::vector<std::string> compared;
    std::optional<Range> range;
};

std::string kind_name(WindowKind kind) {
    std::string s = json::to_compact(kind);
    return s.size() >= 2 ? s.substr(1, s.size() - 2) : s;
}

std::optional<WindowKind> read_kind(std::string_view name) {
    if (name.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    auto parsed = json::from_text<WindowKind>("\"" + std::string(name) + "\"");
    if (!parsed) return std::nullopt;
    return parsed.value();
}

std::optional<std::pair<int, int>> view_read_size(std::string_view text) {
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    std::optional<double> w = read_number(text.substr(0, x)), h = read_number(text.substr(x + 1));
    if (!w || !h || *w < 64 || *h < 64 || *w > 8192 || *h > 8192 || *w != int(*w) || *h != int(*h))
        return std::nullopt;
    return std::pair<int, int>(int(*w), int(*h));
}

// The arguments, or the exit status of bad ones.
std::variant<ViewArgs, int> read_args(Args args) {
    ViewArgs a;
    bool have_file = false;
    while (!args.done()) {
        const std::string_view opt = args.next();
        auto value = [&](const char* what) -> std::optional<std::string_view> {
            std::optional<std::string_view> v = args.value();
            if (!v) usage(std::string(opt) + " needs " + what);
            return v;
        };
        if (opt == "--list") {
            a.list = true;
        } else if (opt == "--menu") {
            a.menu = true;
        } else if (opt == "--dump") {
            a.dump = true;
        } else if (opt == "--kind") {
            auto v = value("a window kind");
            if (!v) return 2;
            std::optional<WindowKind> k = read_kind(*v);
            if (!k) return usage("unknown kind " + std::string(*v));
            a.kind = *k;
        } else if (opt == "--channels") {
            auto v = value("channel names");
            if (!v) return 2;
            for (std::string& n : split_names(*v)) a.channels.push_back(std::move(n));
        } else if (opt == "--x") {
            auto v = value("a channel name");
            if (!v) return 2;
            a.x = std::string(*v);
        } else if (opt == "--cursor") {
            auto v = value("a time in seconds");
            if (!v) return 2;
            a.cursor = read_number(*v);
            if (!a.cursor) return usage("--cursor needs a time in seconds");
        } else if (opt == "--cuts") {
            auto v = value("times in seconds");
            if (!v) return 2;
            std::optional<std::vector<double>> list = read_number_list(*v);
            if (!list) return usage("--cuts needs times in seconds");
            a.cuts = std::move(*list);
        } else if (opt == "--set") {
            auto v = value("KEY=JSON");
            if (!v) return 2;
            const std::size_t eq = v->find('=');
            if (eq == std::string_view::npos || eq == 0) return usage("--set needs KEY=JSON");
            a.sets.emplace_back(std::string(v->substr(0, eq)), std::string(v->substr(eq + 1)));
        } else if (opt == "--lang") {
            auto v = value("fr or en");
            if (!v) return 2;
            std::optional<std::uint8_t> l = read_lang(*v);
            if (!l) return usage("--lang is fr or en");
            a.lang = *l;
        } else if (opt == "--size") {
            auto v = value("WxH");
            if (!v) return 2;
            auto size = view_read_size(*v);
            if (!size) return usage("--size needs WxH, 64 to 8192 pixels each");
            std::tie(a.width, a.height) = *size;
        } else if (opt == "--png") {
            auto v = value("OUT.png");
            if (!v) return 2;
            a.png = std::string(*v);
        } else if (opt == "--fit") {
            auto v = value("a degree");
            if (!v) return 2;
            const std::optional<double> d = read_number(*v);
            // The curve editor's range: a saved degree above it fits degree 6
            // under a label that still says the saved one.
            if (!d || *d < 1 || *d > double(kBestFitMaxDegree) || *d != std::floor(*d))
                return usage("--fit needs a degree, 1 to 6");
            a.fit = std::uint64_t(*d);
        } else if (opt == "--compare-laps") {
            auto v = value("lap numbers");
            if (!v) return 2;
            std::optional<std::vector<double>> list = read_number_list(*v);
            if (!list || list->empty()) return usage("--compare-laps needs lap numbers");
            a.compare_laps = std::move(*list);
        } else if (opt == "--compare") {
            auto v = value("a file");
            if (!v) return 2;
            if (v->empty()) return usage("--compare needs a file");
            a.compared.emplace_back(*v);
        } else if (opt == "--range") {
            auto v = value("A,B in seconds");
            if (!v) return 2;
            std::optional<std::vector<double>> list = read_number_list(*v);
            if (!list || list->size() != 2 || !((*list)[0] < (*list)[1]))
                return usage("--range needs A,B in seconds with A below B");
            a.range = Range{(*list)[0], (*list)[1]};
        } else if (opt.starts_with("--") || have_file) {
            return usage("unexpected argument " + std::string(opt));
        } else {
            a.file = std::string(opt);
            have_file = true;
        }
    }
    if (!have_file) return usage("view needs FILE");
    return a;
}

// A window of `kind` made by the creator the menus use.
PlotWindow* make_window(std::vector<PlotWindow>& windows, std::uint64_t& counter, const Dataset* ds, WindowKind kind) {
    switch (kind) {
    case WindowKind::Time: return add_time_window(windows, counter, ds);
    case WindowKind::Xy: return add_xy_window(windows, counter, ds);
    case WindowKind::Xyz: return add_xyz_window(windows, counter, ds);
    case WindowKind::Table: return add_numeric_table_window(windows, counter, ds);
    case WindowKind::Histogram: return add_histogram_window(windows, counter, ds);
    case WindowKind::Psd: return add_psd_window(windows, counter, ds);
    case WindowKind::Rainfall: return add_rainfall_window(windows, counter, ds);
    case WindowKind::Gg: return add_gg_window(windows, counter, ds);
    default: return add_plot_window(windows, counter, ds, kind, kind_name(kind));
    }
}

std::vector<std::string_view> window_keys() {
    std::vector<std::string_view> keys;
    std::apply([&](const auto&... f) { (keys.push_back(f.key), ...); }, json_schema(json::Tag<WindowConfig>{}).fields);
    return keys;
}

// Sets one saved key through the layout's own writer and reader.
std::optional<std::string> apply_set(PlotWindow& w, const Dataset& ds, const std::string& key, const std::string& text) {
    const std::vector<std::string_view> keys = window_keys();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) return "unknown key \"" + key + "\"";
    auto value = json::value_from_text(text);
    if (!value) return "bad JSON for " + key + ": " + value.error().text();
    auto doc = json::value_from_text(json::to_compact(window_to_config(w, &ds)));
    if (!doc || !doc.value().object()) return std::string("the window's settings do not read back");
    auto& members = std::get<json::BufferedValue::Object>(doc.value().node);
    auto it = std::find_if(members.begin(), members.end(), [&](const json::BufferedMember& m) { return m.name == key; });
    if (it != members.end()) it->value = std::move(value.value());
    else members.push_back(json::BufferedMember{key, std::move(value.value())});
    json::Writer writer(json::Style::Compact);
    json::write_buffered(writer, doc.value());
    auto cfg = json::from_text<WindowConfig>(writer.text());
    if (!cfg) return "bad value for " + key + ": " + cfg.error().text();
    std::optional<PlotWindow> next = window_from_config(cfg.value(), &ds, w.id);
    if (!next) return "the window has no curve left after " + key;
    w = std::move(*next);
    return std::nullopt;
}

// The application with the recording installed and the one window it draws.
class ViewApp : public ui::AppObject {
public:
    ViewApp(const ViewArgs& a, Dataset recording) {
        owner_ = create_app(default_prefs(a.lang, true), std::nullopt);
        app_ = &dynamic_cast<App&>(*owner_);
        app_->install_recording(std::move(recording));
        if (!a.cuts.empty()) {
            app_->lap_state().settings.manual = a.cuts;
            app_->recompute_laps();
        }
        if (!compare_beside(a)) return;
        range_ = a.range;
        cursor_ = a.cursor.value_or(app_->cursor_time());
        const Dataset* ds = app_->displayed_recording();
        if (!ds) {
            error_ = "nothing to show";
            return;
        }
        PlotWindow* w = make_window(windows_, counter_, ds, a.kind);
        if (!w) {
            error_ = "no " + kind_name(a.kind) + " window on this recording";
            return;
        }
        if (a.x) {
            std::optional<std::size_t> ch = ds->find_channel(*a.x);
            if (!ch) {
                fail("unknown channel \"" + *a.x + "\"");
                return;
            }
            w->xy_x_curves = {PlotCurve::for_channel(*ch, curve_palette_colour(0))};
            w->xy_x_curves[0].refresh(*ds);
        }
        for (const std::string& name : a.channels) {
            std::optional<std::size_t> ch = ds->find_channel(name);
            if (!ch) {
                fail("unknown channel \"" + name + "\"");
                return;
            }
            drop_channel(*w, *ds, *ch);
        }
        for (const auto& [key, text] : a.sets) {
            if (std::optional<std::string> err = apply_set(*w, *ds, key, text)) {
                fail(*err);
                return;
            }
        }
        if (a.fit)
            for (PlotCurve& c : w->curves) set_best_fit(c, *a.fit);
    }

    void update() override {
        const Dataset* ds = app_->displayed_recording();
        if (windows_.empty() || !ds) return;
        PlotWindow& w = windows_.front();
        const LapState& laps = app_->lap_state();
        w.lap_bounds = laps.view ? laps.view_laps : laps.laps;
        w.lap_count = laps.laps.size();
        w.lap_sectors = laps.view ? laps.selected_sector_lists : laps.sector_lists;
        w.split_lines = laps.split_lines;
        w.channel_revision = app_->channel_revision();
        if (needs_preparation(w, *ds)) prepare_window_curves(w, *ds);
        const std::vector<Selection> selections = app_->view_selections();
        if (range_)
            w.linked_view_range =
                loaded_view_range(*ds, selections, ShownRange{*range_, *range_, false}).value_or(kMissedPeriod);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
        constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
        const bool shown = ImGui::Begin("##vorn_dev_view", nullptr, kFlags);
        ImGui::PopStyleVar(2);
        if (shown) plot_window_ui(w, *ds, cursor_, selections);
        ImGui::End();
    }

    const std::string& error() const { return error_; }
    // What the table's copy puts on the clipboard.
    std::string table_copy_text() const {
        const Dataset* ds = app_->displayed_recording();
        if (windows_.empty() || !ds) return {};
        const PlotWindow& w = windows_.front();
        return numeric_table_copy(w.curves, *ds, numeric_table_geometry(*ds, w.table_hz)).text;
    }
    // What the Best Fit window's copy puts on the clipboard.
    std::string fit_copy_text() const {
        const Dataset* ds = app_->displayed_recording();
        if (windows_.empty() || !ds) return {};
        return best_fit_copy_text(windows_.front().curves, *ds);
    }
    std::size_t curve_count() const { return windows_.empty() ? 0 : windows_.front().curves.size(); }

private:
    // --compare and --compare-laps; false, with the error set, when a
    // compared file cannot be read.
    bool compare_beside(const ViewArgs& a) {
        for (const std::string& path : a.compared) {
            const std::size_t before = app_->compare().files.size();
            app_->add_compare_file(path);
            if (app_->compare().files.size() == before) {
                fail(app_->status().error.value_or("cannot compare " + path));
                return false;
            }
        }
        if (!a.compared.empty() && a.compare_laps.empty() && app_->recording()) {
            app_->compare().mode = true;
            app_->rebuild_lap_view();
            toggle_compare_entry(app_->compare(), app_->compare_settings(), EntrySource::Recording, 0, std::nullopt);
        }
        compare_laps(*app_, a.compare_laps);
        if (a.compared.empty()) return true;
        app_->compare().mode = true;
        for (std::size_t i = 0; i < app_->compare().files.size(); ++i)
            toggle_compare_entry(app_->compare(), app_->compare_settings(), EntrySource::File, i, std::nullopt);
        app_->update_compare_deltas();
        return true;
    }

    void fail(std::string message) {
        error_ = std::move(message);
        windows_.clear();
    }

    std::unique_ptr<ui::AppObject> owner_;
    App* app_ = nullptr;
    std::vector<PlotWindow> windows_;
    std::uint64_t counter_ = 1;
    double cursor_ = 0.0;
    std::optional<Range> range_;
    std::string error_;
};

int report(const ViewArgs& a, const std::string& error, std::size_t curves) {
    if (!error.empty()) {
        std::printf("ERR %s %s\n", error.c_str(), a.file.c_str());
        return 1;
    }
    std::printf("OK kind=%s curves=%zu %s\n", kind_name(a.kind).c_str(), curves, a.file.c_str());
    return 0;
}

} // namespace

int view_main(Args args) {
    auto read = read_args(args);
    if (const int* status = std::get_if<int>(&read)) return *status;
    const ViewArgs& a = std::get<ViewArgs>(read);
    use_scratch_home();
    set_language(a.lang);

    auto loaded = load_file(a.file, ImportScope::RecordingsAndVideos);
    if (!loaded) return report(a, loaded.error().en, 0);
    if (a.list) {
        for (const Channel& ch : loaded->dataset.channels) std::printf("%s\n", ch.name.c_str());
        return 0;
    }

    std::string error;
    std::size_t curves = 0;
    if (a.dump || !a.png) {
        test::FrameworkImGui gui(default_prefs(a.lang, true).prefs.appearance);
        ImGui::GetIO().DisplaySize = ImVec2(float(a.width), float(a.height));
        ViewApp view(a, loaded->dataset);
        for (int i = 0; a.dump && i < kFrames && view.error().empty(); ++i) {
            if (i == kFrames - 1) start_view_text_capture();
            gui.frame([&] { view.update(); });
        }
        const std::vector<std::string> lines = take_view_text();
        if (a.dump && a.kind == WindowKind::Table && a.compare_laps.empty() && a.compared.empty() &&
            view.error().empty())
            std::fputs(view.table_copy_text().c_str(), stdout);
        else
            for (const std::string& line : lines) std::printf("%s\n", line.c_str());
        if (a.dump && a.fit && a.kind == WindowKind::Xy && view.error().empty())
            std::fputs(view.fit_copy_text().c_str(), stdout);
        error = view.error();
        curves = view.curve_count();
    }
    if (a.png && error.empty()) {
        ui::NativeOptions opts = window_options(main_window_spec());
        opts.inner_w = float(a.width);
        opts.inner_h = float(a.height);
        ui::InputScript script;
        if (a.menu)
            script = [&](int frame, ImGuiIO& io) {
                if (frame < kMenuFrame) return;
                io.MousePos = ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2);
                io.MouseDown[1] = frame == kMenuFrame;
            };
        auto img = ui::run_and_capture(opts, a.lang,
                                       [&] {
                                           auto app = std::make_unique<ViewApp>(a, std::move(loaded->dataset));
                                           error = app->error();
                                           curves = app->curve_count();
                                           return app;
                                       },
                                       kFrames, script);
        if (!img) error = img.error().en;
        else if (error.empty() && !ui::write_png(*a.png, *img)) error = "cannot write " + *a.png;
    }
    return report(a, error, curves);
}

} // namespace vorn::dev
