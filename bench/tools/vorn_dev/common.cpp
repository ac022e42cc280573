/*
 * Turns argument text into numbers, lists and languages for the subcommands, redirects the home
 * folder, and ticks laps for comparison. The readers build on one another: a number list is cut by
 * split_names and each item goes through read_number. Unreadable text comes back as an empty
 * optional, which leaves the wording of the complaint to the caller. The home folder is changed
 * through the HOME variable, so it reaches only code that reads HOME afterwards and has to be set
 * before the program's objects are created.
 */
#include "common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/compare_entries.h"

namespace vorn::dev {

// Returns its status instead of exiting, so a subcommand can write "return usage(...)". Everything
// goes to stderr, which keeps stdout for results. With an empty problem only the usage text is
// printed.
int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "vorn_dev: %s\n", problem.c_str());
    // Every option each subcommand reads, as docs/developer-tools.md lists them.
    std::fputs(
        "usage: vorn_dev shot OUT.png [RECORDING] [--frames N] [--window a,b,c]... [--cursor T] [--cuts T1,T2...]\n"
        "                [--lang fr|en] [--menu file|session|channels|windows|tools|display|help]\n"
        "                [--submenu theme|language|scale|engine|speed|instruments] [--open NAME,...] [--home DIR]\n"
        "                [--import FILE]... [--compare FILE]... [--compare-laps N1,N2...] [--add FILE]...\n"
        "                [--analyse DIR] [--tiles URL] [--channel-list] [--channels] [--cards] [--titles] [--quit]\n"
        "                [--fusion-step 0|1|2] [--fusion-run] [--save-qvr OUT.qvr] [--wait-video] [--play S]\n"
        "                [--studio-export OUT.mp4|-]\n"
        "         --open: about, aliases, browse, circuits, close_session, estimator, f1, folder_analysis, fusion,\n"
        "                 georef, glossary, lap_bar, laps, map, maptiler_key, merge, minimap, minimap_frame,\n"
        "                 minimap_transparent, qvr_meta, rtk, splat, split_confirm, studio, vchan, vchan_ref, vehicle\n"
        "       vorn_dev view FILE [--list] [--kind KIND] [--channels A,B...] [--x NAME] [--cursor T] [--cuts T1,T2...]\n"
        "                [--set KEY=JSON]... [--lang fr|en] [--size WxH] [--menu] [--png OUT.png] [--dump] [--fit D]\n"
        "                [--compare OTHER]... [--compare-laps N1,N2...] [--range A,B]\n"
        "         KIND: Time, Xy, Table, Histogram, Psd, Rainfall, Xyz, Gg, Bars, Gauge, Value, LapReport,\n"
        "               CornerReport, DeltaReport, SessionStats, Trend\n"
        "       vorn_dev video info FILE | video ffmpeg | video pcm FILE\n"
        "       vorn_dev video decode FILE [--engine ffmpeg|gstreamer] [--start S] [--size WxH] [--frames N]\n"
        "       vorn_dev video play FILE [--engine ffmpeg|gstreamer] [--accel auto|carte|processeur] [--start S]\n"
        "                [--max-width W] [--seconds N] [--speed X]\n"
        "       vorn_dev video restore LAYOUT [--lang fr|en]\n"
        "       vorn_dev video sidecar VIDEO --view Y,P,F [--view Y,P,F]... [--mount M]\n"
        "       vorn_dev video tick FILE [--recording REC] [--seconds N] [--speed X] [--unlinked]\n"
        "       vorn_dev video monitor FILE [--seconds N]\n"
        "       vorn_dev video report FILE [--seconds N] [--engine ffmpeg|gstreamer] [--accel auto|carte|processeur]\n"
        "       vorn_dev video bar OUT.png FILE [--seconds N] [--engine ffmpeg|gstreamer]\n"
        "                [--accel auto|carte|processeur] [--spherical] [--menu decoding|mount] [--lang fr|en]\n"
        "       vorn_dev video view FILE [--at S] [--yaw Y] [--pitch P] [--fov F] [--size WxH] [--gpu] --out OUT.png\n"
        "       vorn_dev studio layout [RECORDING] [--home DIR] [--time T] [--lang fr|en] [--png OUT.png] [--size WxH]\n"
        "       vorn_dev studio export VIDEO OUT.mp4 [--recording FILE] [--offset S] [--channels a,b] [--range S E]\n"
        "                [--definition hd720|hd|trois_k|quatre_k] [--codec h264|hevc] [--encoder carte|processeur]\n"
        "                [--cancel-after N] [--lang fr|en]\n"
        "       vorn_dev geo tiles --source plan|satellite [--base URL] [--cache DIR] --lat LAT --lon LON --zoom Z\n"
        "                [--size WxH] OUT.png\n"
        "       vorn_dev geo track RECORDING\n"
        "       vorn_dev geo elevation [--lang fr|en] --source open-meteo|srtm30m|eudem25m --base URL RECORDING\n"
        "       vorn_dev geo terrain [--lang fr|en] --base URL --key KEY LAT LON OUT.pfm\n"
        "       vorn_dev geo ground [--lang fr|en] --base URL --key KEY --zoom Z LAT LON OUT.png\n"
        "       vorn_dev geo circuits save NAME RECORDING | geo circuits recognise RECORDING\n"
        "       vorn_dev doc studio|circuits|links|openf1-meetings|openf1-sessions|openf1-drivers|\n"
        "                openf1-car_data|openf1-location|openf1-laps|elevation-openmeteo|elevation-topo FILE\n"
        "       vorn_dev align REF OTHER --channels A,B... [--ref-lap I] [--lap J]\n"
        "       vorn_dev rpm RAW [--nfft N] [--band LO HI] [--jump PCT] [--cyl C] [--at T]\n"
        "       vorn_dev f1 --base URL --cache DIR --meeting KEY --session KEY --driver NUMBER [--positions] [--laps]\n"
        "                [--lang fr|en]\n"
        "       vorn_dev folder scan DIR [--save] | folder rename DIR VIDEO STEM | folder browse DIR | folder meta FILE\n"
        "       vorn_dev model FILE... [--dump K]\n"
        "       vorn_dev view3d MODEL [RECORDING] OUT.png [--size WxH] [--yaw R] [--pitch R] [--distance M]\n"
        "                [--budget N] [--cpu] [--record OUT.mp4 [--seconds S]] [--time T] [--no-hud]\n"
        "       vorn_dev view3d --scene RECORDING OUT.png [--time T] [--host URL] [--imagery satellite|plan|vecteur]\n"
        "                [--key KEY]\n"
        "       vorn_dev 360 bench [--gpu]\n"
        "       vorn_dev 360 view --frames T0.nv12[,T1.nv12] --strip WxH --face S [--yaw Y] [--pitch P] [--fov F]\n"
        "                [--size WxH] [--gpu] OUT.png\n"
        "       vorn_dev 360 seam --frames T0.nv12[,T1.nv12] --strip WxH --face S --width W\n"
        "       vorn_dev record OUT.mp4 N [W H] [--colour RRGGBB]\n"
        "       vorn_dev fusion FILE [--mode mono|navigation|orientation] [--input KEY=CHANNEL[*MULT]]...\n"
        "                [--dump-every S]\n"
        "         KEY: ax, ay, az, wx, wy, wz, gps_lat, gps_lon, gps_alt, gps_speed, gps_course\n"
        "       vorn_dev gnss crx2rnx FILE | gnss obs FILE [--from T] [--to T] | gnss nav FILE\n"
        "       vorn_dev gnss get URL [--cache NAME] | gnss coords ID | gnss spp OBS NAV [--init X,Y,Z]\n"
        "         (these six also take [--lang fr|en] [--base-url URL])\n"
        "       vorn_dev gnss bases LAT LON --base-url URL [--lang fr|en]\n"
        "       vorn_dev gnss rtk --base-url URL --base NET:ID[:KM] [--neighbour NET:ID[:KM]]... --start ISO8601\n"
        "                --first S --last S [--smoothing S] [--relative] [--lang fr|en]\n"
        "       vorn_dev gnss apply RECORDING --start ISO8601 --error E N U [--lat NAME] [--lon NAME] [--alt NAME]\n"
        "       vorn_dev gnss window RECORDING --base-url URL [--offset H] [--pick ID] [--shot OUT.png]\n"
        "       vorn_dev gnss archive\n",
        stderr);
    return 2;
}

// Leading blanks pass, because strtod skips them, but trailing ones do not: " 5" reads as 5 and "5
// " is refused. Exponents such as "1e3" are accepted. strtod follows the process's numeric locale,
// so the point is the separator only while that locale uses it.
std::optional<double> read_number(std::string_view text) {
    // A string_view need not end in a zero byte, which strtod needs, hence the copy.
    const std::string s(text);
    // On empty text strtod stops where it started, which is also the end, so the check below would
    // let it through as 0.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // "12x" leaves the end pointer on the x and is refused. The isfinite test turns away "nan",
    // "inf" and overflows such as "1e999", which strtod consumes whole.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// One bad item refuses the whole list. Empty items count as bad, so "1,,3" and "1," both fail.
// Empty text fails too, since split_names makes one empty item of it: a successful result
// therefore has at least one number.
std::optional<std::vector<double>> read_number_list(std::string_view text) {
    std::vector<double> out;
    for (const std::string& item : split_names(text)) {
        std::optional<double> v = read_number(item);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

// Gives one item more than there are commas, empty ones included: "a,,b" gives "a", "" and "b",
// and empty text gives a single "". Callers that want no empty names remove them afterwards, as
// align_main does.
std::vector<std::string> split_names(std::string_view text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    // Equality is let in for the item after a final comma. With "a," the first turn sets from to
    // 2, the size of the text, and the second adds the empty item.
    while (from <= text.size()) {
        // Without the clamp, a missing comma would leave npos here, and adding 1 below would wrap
        // from back to 0 and loop forever. For "a,b" the last turn has to = 3, then from = 4 ends
        // the loop.
        const std::size_t to = std::min(text.find(',', from), text.size());
        out.emplace_back(text.substr(from, to - from));
        from = to + 1;
    }
    return out;
}

// The match is exact, so "EN" or "en-GB" is refused. The codes are the ones default_prefs takes.
std::optional<std::uint8_t> read_lang(std::string_view text) {
    if (text == "fr") return 0;
    if (text == "en") return 1;
    return std::nullopt;
}

// Uses up the argument even when it is not a language. The caller can't tell a missing value from
// an unknown one.
std::optional<std::uint8_t> lang_value(Args& args) {
    const auto v = args.value();
    return v ? read_lang(*v) : std::nullopt;
}

namespace {
// Kept at file level because an exit handler takes no arguments. It stays empty until a folder has
// really been created.
std::string scratch_home;

// The error_code form reports a failed removal through ec instead of throwing, since an exception
// leaving an exit handler would terminate the process. A failure is ignored and the folder stays.
void remove_scratch_home() {
    std::error_code ec;
    if (!scratch_home.empty()) std::filesystem::remove_all(scratch_home, ec);
}
} // namespace

// A new folder for every run: the program autosaves its layout and
// preferences there, and a shared folder would hand one run's windows to the
// next. Removed when the process ends.
void use_scratch_home() {
    // mkdtemp replaces the six X's in place with a unique suffix and creates the folder, so the
    // pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn_dev_home.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("vorn_dev: scratch home");
        // Going on would leave HOME on the user's own folder, the one this function exists to
        // protect.
        std::exit(1);
    }
    scratch_home = pattern;
    // Runs on a return from main or on std::exit, but not after an abort or a killing signal. Call
    // use_scratch_home once per run: a second call would overwrite the stored path, and the first
    // folder would remain.
    std::atexit(remove_scratch_home);
    ::setenv("HOME", scratch_home.c_str(), 1);
}

// Replaces the current HOME and registers no removal, so what the run writes in dir is still there
// for the next one.
void use_home(const std::string& dir) { ::setenv("HOME", dir.c_str(), 1); }

// Any nonzero lang selects English. The other preferences keep the values PrefsLoad starts with.
PrefsLoad default_prefs(std::uint8_t lang, bool hide_about) {
    PrefsLoad prefs;
    prefs.prefs.lang = lang ? Lang::En : Lang::Fr;
    prefs.prefs.hide_about_on_startup = hide_about;
    return prefs;
}

// t0 must come from the same steady clock, which changes to the system time don't move. The double
// keeps fractions of a millisecond.
double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Prints on stdout, unlike usage, so whoever reads the results finds the failure in the same
// stream.
int error(const std::string& message) {
    std::printf("ERR %s\n", message.c_str());
    return 1;
}

// With no numbers or no open recording it returns before touching the compare mode.
void compare_laps(App& app, const std::vector<double>& numbers) {
    if (numbers.empty() || !app.recording()) return;
    app.compare().mode = true;
    app.rebuild_lap_view();
    for (double n : numbers) {
        // Written as a negated whole so that a NaN, which fails every comparison, is refused too.
        // With three laps, 0, 1 and 2 pass, while 3, -1 and 1.5 are reported and the loop goes on.
        if (!(n >= 0 && n < double(app.laps().size()) && n == std::floor(n))) {
            std::fprintf(stderr, "no lap %g; the split has %zu\n", n, app.laps().size());
            continue;
        }
        // The test above makes this conversion exact. A lap is given each time here, whereas
        // align_main may pass an empty one to tick the whole recording.
        toggle_compare_entry(app.compare(), app.compare_settings(), EntrySource::Recording, 0, std::size_t(n));
    }
    // The comparison's own channels as the program's frame makes them, the
    // distance from each lap's start among them.
    app.update_compare_deltas();
}

} // namespace vorn::dev
