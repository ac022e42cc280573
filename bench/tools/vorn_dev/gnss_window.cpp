// vorn_dev gnss apply / gnss window: the GPS track corrected with a base's
// error, and the DGNSS alignment window driven through its own actions.
// RECORDING is read through the importer entry. Messages are English.
//   gnss apply RECORDING --start ISO8601 --error E N U [--lat NAME --lon NAME --alt NAME]
//       a constant error (metres east, north, up); the names default to the
//       window's choice. One "CHANNEL name= n= first= time_base=own|axis" per
//       corrected channel (first: the first finite value, shortest exact
//       form, "nan" when none), or "ERR <text>" (exit 1).
//   gnss window RECORDING --base-url URL [--offset H] [--pick ID] [--shot OUT.png]
//       (needs a display) opens the window and prints "START date= time=
//       source=file_clock|pds_offload|unknown" and "CHANNELS lat= lon= alt="
//       ("-" for none), runs the search as its button does and prints the
//       "BASE" rows (the selected one ends with " selected"), picks ID, runs
//       the download as its button does, draws frames until the result is
//       applied or an error shows (120 s at most), then prints "LOG <line>"
//       per log line, "SUMMARY <line>" per summary line, "ERROR <text>" when
//       one shows and one "CHANNEL" line per "gps_rtk_" channel of the
//       recording. Exit 0 when channels were stored, 1 otherwise.
//   gnss archive
//       serves the loopback stand-in of the public archives the tests use
//       (two NOAA stations near 40° N 105° W, the nearest without data, the
//       other with a generated 10-minute base file from 2024-03-10 12:00 UTC)
//       and prints "URL <base url>"; serves until standard input closes.
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "app/app.h"
#include "app/rtk_window.h"
#include "app/startup.h"
#include "base/i18n.h"
#include "common.h"
#include "core/gnss/rtk_apply.h"
#include "core/import/importer.h"
#include "framework/window.h"
#include "support/gnss_loopback_archive.h"

namespace vorn::dev {
namespace {

void print_rtk_channel(const std::string& name, const std::vector<double>& values, bool own_time) {
    std::string first = "nan";
    for (double v : values)
        if (std::isfinite(v)) {
            first = fmt::format("{}", v);
            break;
        }
    std::printf("CHANNEL name=%s n=%zu first=%s time_base=%s\n", name.c_str(), values.size(), first.c_str(),
                own_time ? "own" : "axis");
}

const char* start_source_name(StartTimeSource s) {
    switch (s) {
    case StartTimeSource::FileClock: return "file_clock";
    case StartTimeSource::PdsOffload: return "pds_offload";
    case StartTimeSource::Unknown: return "unknown";
    }
    return "";
}

const char* or_dash(const std::string& s) { return s.empty() ? "-" : s.c_str(); }

} // namespace

int gnss_apply_main(Args args) {
    std::optional<std::string> file, lat, lon, alt;
    std::optional<double> start;
    std::optional<std::array<double, 3>> error;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--error") {
            std::array<double, 3> e{};
            for (double& x : e) {
                const auto v = args.value();
                const auto n = v ? read_number(*v) : std::nullopt;
                if (!n) return usage("gnss apply --error needs E N U in metres");
                x = *n;
            }
            error = e;
        } else if (a == "--start") {
            const auto v = args.value();
            start = v ? read_iso8601(*v) : std::nullopt;
            if (!start) return usage("gnss apply --start needs an ISO 8601 UTC time");
        } else if (a == "--lat" || a == "--lon" || a == "--alt") {
            const auto v = args.value();
            if (!v) return usage(fmt::format("gnss apply {} needs a channel name", a));
            (a == "--lat" ? lat : a == "--lon" ? lon : alt) = std::string(*v);
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            return usage("gnss apply: unexpected argument " + std::string(a));
        }
    }
    if (!file || !start || !error) return usage("gnss apply needs RECORDING, --start and --error");
    set_language(1);
    auto loaded = load_file(*file, ImportScope::RecordingsAndVideos);
    if (!loaded) return std::printf("ERR %s\n", loaded.error().en.c_str()), 1;
    const Dataset& ds = loaded->dataset;
    const RtkChannelChoice chosen = rtk_channel_choice(ds);
    gnss::RtkSolution sol;
    sol.t = {*start};
    sol.de = {(*error)[0]};
    sol.dn = {(*error)[1]};
    sol.du = {(*error)[2]};
    const std::string alt_name = alt.value_or(chosen.alt);
    const auto r = gnss::apply_rtk_correction(ds, sol, lat.value_or(chosen.lat), lon.value_or(chosen.lon),
                                              alt_name.empty() ? std::nullopt : std::optional<std::string_view>(alt_name),
                                              *start);
    if (!r) return std::printf("ERR %s\n", r.error().en.c_str()), 1;
    for (const RtkChannel& c : *r) print_rtk_channel(c.name, c.values, c.time.has_value());
    return 0;
}

int gnss_archive_main() {
    test::LoopbackGnssArchive archive;
    std::printf("URL %s\n", archive.url().c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}

int gnss_window_main(Args args) {
    std::optional<std::string> file, base_url, pick, shot;
    double offset = 0;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--base-url" || a == "--pick" || a == "--shot") {
            const auto v = args.value();
            if (!v) return usage(fmt::format("gnss window {} needs a value", a));
            (a == "--base-url" ? base_url : a == "--pick" ? pick : shot) = std::string(*v);
        } else if (a == "--offset") {
            const auto v = args.value();
            const auto n = v ? read_number(*v) : std::nullopt;
            if (!n) return usage("gnss window --offset needs hours");
            offset = *n;
        } else if (!a.starts_with("--") && !file) {
            file = std::string(a);
        } else {
            return usage("gnss window: unexpected argument " + std::string(a));
        }
    }
    if (!file || !base_url) return usage("gnss window needs RECORDING and --base-url");
    use_scratch_home();

    enum class Phase { Start, Searching, Downloading, Done };
    Phase phase = Phase::Start;
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline{};
    bool failed = false;
    const auto finish = [&](bool bad) {
        failed = bad;
        phase = Phase::Done;
    };
    const std::function<bool(ui::AppObject&)> more = [&](ui::AppObject& obj) {
        App& app = dynamic_cast<App&>(obj);
        RtkWindow& w = app.rtk_window();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!app.recording()) return false;
        const Dataset& ds = *app.recording();
        switch (phase) {
        case Phase::Start:
            std::printf("START date=%s time=%s source=%s\n", w.date_text.c_str(), w.time_text.c_str(),
                        start_source_name(w.start_source));
            std::printf("CHANNELS lat=%s lon=%s alt=%s\n", or_dash(w.lat_channel), or_dash(w.lon_channel),
                        or_dash(w.alt_channel));
            w.utc_offset_h = offset;
            if (!w.can_search(ds)) {
                finish(true);
                return true;
            }
            w.start_search(ds);
            deadline = Clock::now() + std::chrono::seconds(120);
            phase = Phase::Searching;
            return true;
        case Phase::Searching:
            if (w.catalogue_job) {
                if (Clock::now() > deadline) finish(true);
                return true;
            }
            for (std::size_t i = 0; i < w.bases.size(); ++i) print_base_row(w.bases[i], w.selected == i);
            if (pick)
                for (std::size_t i = 0; i < w.bases.size(); ++i)
                    if (w.bases[i].id == *pick && w.bases[i].has_archive) w.selected = i;
            if (!w.can_download(ds)) {
                finish(true);
                return true;
            }
            w.start_download(ds);
            deadline = Clock::now() + std::chrono::seconds(120);
            phase = Phase::Downloading;
            return true;
        case Phase::Downloading:
            // Applied (the window handed its channels over) or failed.
            if ((w.result && w.applied) || (!w.rtk_job && !w.result) || Clock::now() > deadline) {
                finish(!(w.result && w.applied));
                if (shot) ImGui::SetWindowSize("###rtk_window", ImVec2(760, 640));
            }
            return true;
        case Phase::Done:
            // The shot shows the table and the summary whole.
            if (shot) ImGui::SetWindowSize("###rtk_window", ImVec2(760, 640));
            return false;
        }
        return false;
    };
    auto img = ui::run_and_capture(
        window_options(main_window_spec()), 1,
        [&] {
            auto app = create_app(default_prefs(1, true), std::filesystem::path(*file));
            App& a = dynamic_cast<App&>(*app);
            const std::string& u = *base_url;
            a.rtk_window().client.hosts = {u, u, u, u, u, u};
            open_window_by_name(a.menu_state(), "rtk");
            return app;
        },
        2, {},
        [&](ui::AppObject& obj) {
            App& app = dynamic_cast<App&>(obj);
            const RtkWindow& w = app.rtk_window();
            for (const Msg& l : w.log) std::printf("LOG %s\n", l.text().c_str());
            if (w.result)
                for (const std::string& s : rtk_summary_lines(*w.result)) std::printf("SUMMARY %s\n", s.c_str());
            if (w.error) std::printf("ERROR %s\n", w.error->text().c_str());
            if (app.recording())
                for (const Channel& c : app.recording()->channels)
                    if (c.name.starts_with("gps_rtk_")) print_rtk_channel(c.name, c.values, c.time.has_value());
        },
        more);
    if (!img) {
        std::fprintf(stderr, "Error: %s\n", img.error().en.c_str());
        return 1;
    }
    if (shot && !ui::write_png(*shot, *img)) {
        std::fprintf(stderr, "Error: cannot write %s\n", shot->c_str());
        return 1;
    }
    if (failed) return 1;
    return 0;
}

} // namespace vorn::dev
