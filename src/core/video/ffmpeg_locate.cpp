/*
 * Finds the ffmpeg program to run and holds two process-wide choices, the video engine and the
 * ffmpeg acceleration. The search tries the user's variables, then folders around the executable,
 * then PATH; user_ffmpeg feeds both locate_ffmpeg and refused_user_ffmpeg, so a refusal names the
 * very program at which the search stopped. cached_ffmpeg_location keeps the first answer for the
 * life of the process. The two choices live in atomic bytes that any thread may read;
 * init_video_engine_from_prefs loads them from the preferences and belongs before the first
 * reader, and mirror_video_choices and fill_video_choices copy them back.
 */
#include "core/video/ffmpeg_locate.h"

#include <atomic>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/arch.h"
#include "platform/paths.h"

namespace vorn::video {
namespace fs = std::filesystem;

namespace {

// The error_code form keeps a missing or unreadable path from throwing; it simply counts as no
// file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);  // follows links; a folder never counts
}

// A searched candidate must also be safe to run: see platform::owned_safely.
bool usable(const fs::path& p) { return is_file(p) && platform::owned_safely(p); }

// Only A to Z change, whatever the locale; bytes of accented characters pass through untouched.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Marks an engine nobody has chosen yet, so it must stay different from every VideoEngine value
// cast to a byte.
constexpr std::uint8_t kUndecided = 0xFF;
std::atomic<std::uint8_t> g_engine{kUndecided};
std::atomic<std::uint8_t> g_accel{0};

// Copies the text at once, since a later change of the environment may invalidate getenv's
// pointer. A variable set to nothing comes back as an empty string, not as none.
std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

} // namespace

FfmpegSearch process_ffmpeg_search() {
    return {platform::executable_dir(), env_var, platform::program_arch()};
}

namespace {

// The first user variable that names a file, or that names nothing at all:
// the user asked for one program, and a typo must not quietly run another.
// A folder is passed over, as before.
std::optional<RefusedFfmpeg> user_ffmpeg(const FfmpegSearch& s) {
    // The order is the priority. If VORN_FFMPEG is unset, empty or a folder, TESK_FFMPEG is looked
    // at next; a file or a missing path ends the loop.
    for (const char* name : {"VORN_FFMPEG", "TESK_FFMPEG"}) {
        auto v = s.env(name);
        if (!v || v->empty()) continue;
        const fs::path p(*v);
        // Unsafe is provisional here: any existing file is returned with it, before its ownership
        // is looked at. named_usable gives the verdict, so a caller must not read this result as a
        // refusal by itself.
        if (is_file(p)) return RefusedFfmpeg{name, p, RefusedFfmpeg::Why::Unsafe};
        std::error_code ec;
        // A path whose existence cannot be determined sets ec and is passed over, rather than
        // reported as missing.
        if (!fs::exists(p, ec) && !ec) return RefusedFfmpeg{name, p, RefusedFfmpeg::Why::Missing};
    }
    return std::nullopt;
}

bool named_usable(const RefusedFfmpeg& named) {
    return named.why != RefusedFfmpeg::Why::Missing && platform::owned_safely(named.path);
}

} // namespace

// Turns user_ffmpeg's provisional result into a real refusal. None means either that no variable
// names a program or that the named one can be run.
std::optional<RefusedFfmpeg> refused_user_ffmpeg(const FfmpegSearch& s) {
    auto named = user_ffmpeg(s);
    if (named && named_usable(*named)) return std::nullopt;
    return named;
}

Msg no_ffmpeg_message(const std::optional<RefusedFfmpeg>& refused) {
    if (refused && refused->why == RefusedFfmpeg::Why::Missing)
        return fail(fmt::format("ffmpeg introuvable : « {} », nommé par {}, n'existe pas ; aucun autre ffmpeg n'est "
                                "lancé à sa place. Corrigez la variable ou retirez-la.",
                                refused->path.string(), refused->variable),
                    fmt::format("ffmpeg not found: “{}”, named by {}, does not exist; no other ffmpeg is run in "
                                "its place. Correct the variable or remove it.",
                                refused->path.string(), refused->variable));
    // Missing was handled above, so the reason left is Unsafe.
    if (refused)
        return fail(fmt::format("ffmpeg refusé : « {} », nommé par {}, peut être modifié par un autre utilisateur "
                                "(fichier ou dossier inscriptible par d'autres) ; il n'est pas lancé.",
                                refused->path.string(), refused->variable),
                    fmt::format("ffmpeg refused: “{}”, named by {}, can be changed by another user (a file or "
                                "folder others can write to), so it is not run.",
                                refused->path.string(), refused->variable));
    return fail("ffmpeg est introuvable : la lecture vidéo en a besoin. Il est normalement livré avec VornViewer, "
                "dans le sous-dossier « ffmpeg » — installez le paquet ffmpeg de la distribution, ou pointez la "
                "variable VORN_FFMPEG sur un exécutable ffmpeg.",
                "ffmpeg was not found: video playback needs it. It normally ships with VornViewer, in the “ffmpeg” "
                "subfolder — install the distribution's ffmpeg package, or point the VORN_FFMPEG variable at an "
                "ffmpeg executable.");
}

Msg no_ffmpeg_message() { return no_ffmpeg_message(refused_user_ffmpeg(process_ffmpeg_search())); }

OptPath locate_ffmpeg(const FfmpegSearch& s) {
    // Both branches return: once a variable names something, the copies near the executable and on
    // PATH are not considered.
    if (auto named = user_ffmpeg(s)) {
        if (!named_usable(*named)) return std::nullopt;
        return named->path;
    }
    if (s.exe_dir) {
        // The last entry has the same name as the folder of the first two; when "ffmpeg" is that
        // folder, is_file turns it down and the search goes on.
        for (const char* rel : {"ffmpeg/ffmpeg", "ffmpeg/bin/ffmpeg", "ffmpeg"}) {
            const fs::path p = *s.exe_dir / rel;
            if (usable(p)) return p;
        }
        fs::path dir = *s.exe_dir;
        // Four rounds cover the executable's folder and three parents: from /a/b/c/d/bin the
        // folders tried are bin, d, c and b.
        for (int level = 0; level < 4; ++level) {
            for (const fs::path& rel : {fs::path("vendor/ffmpeg") / s.arch / "ffmpeg", fs::path("vendor/ffmpeg/ffmpeg")}) {
                const fs::path p = dir / rel;
                if (usable(p)) return p;
            }
            // The parent of the root is the root itself, so without this test the remaining rounds
            // would search it again.
            if (!dir.has_parent_path() || dir.parent_path() == dir) break;
            dir = dir.parent_path();
        }
    }
    if (auto path = s.env("PATH")) {
        // Cuts PATH at each colon. With "/usr/bin:/bin" (13 characters) the entries are 0 to 8 and
        // 9 to 13; start then becomes 14 and ends the loop. Relative entries are skipped like
        // empty ones, because they too depend on the working folder.
        std::size_t start = 0;
        while (start <= path->size()) {
            std::size_t end = path->find(':', start);
            if (end == std::string::npos) end = path->size();
            const std::string folder = path->substr(start, end - start);
            // An empty entry means the working folder to a shell; never search it.
            if (!folder.empty() && fs::path(folder).is_absolute()) {
                const fs::path p = fs::path(folder) / "ffmpeg";
                if (usable(p)) return p;
            }
            start = end + 1;
        }
    }
    return std::nullopt;
}

// The depth counts the starting folder itself: 1 lists that folder alone, 0 finds nothing. A
// folder that cannot be opened gives none, not an error.
OptPath find_file_recursive(const fs::path& folder, std::string_view name, int depth) {
    if (depth <= 0) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) return std::nullopt;
    // Subfolders wait here until the listing ends, so that a file at this level wins over one
    // deeper down.
    std::vector<fs::path> subfolders;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code e2;
        // This follows links, so a linked folder is entered too; the depth limit is what ends a
        // link that loops back.
        if (it->is_directory(e2)) {
            subfolders.push_back(it->path());
        } else if (it->is_regular_file(e2) && it->path().filename() == name) {
            return it->path();
        }
    }
    for (const auto& sub : subfolders)
        if (auto hit = find_file_recursive(sub, name, depth - 1)) return hit;
    return std::nullopt;
}

OptPath FfmpegLocationCache::get() {
    // path_ is written inside call_once and read after it, so it needs no lock of its own. A
    // search that found nothing is kept as well: an ffmpeg installed later is not seen until the
    // next start.
    std::call_once(once_, [this] { path_ = locate_(); });
    return path_;
}

OptPath cached_ffmpeg_location() {
    // Never destroyed: a video still being opened on its own thread when the
    // program exits reads it after the statics are gone.
    static FfmpegLocationCache& cache =
        *new FfmpegLocationCache([] { return locate_ffmpeg(process_ffmpeg_search()); });
    return cache.get();
}

// ---- engine choice -----------------------------------------------------------

bool env_names_engine(const std::optional<std::string>& value) {
    return value && parse_video_engine(*value).has_value();
}

VideoEngine engine_decided_by_env(const std::optional<std::string>& value) {
    return value && ascii_lower(*value) == "gstreamer" ? VideoEngine::GStreamer : VideoEngine::Ffmpeg;
}

bool video_engine_from_env() { return env_names_engine(env_var("VORN_VIDEO")); }

bool gstreamer_forced_by_env() {
    std::uint8_t v = g_engine.load();
    if (v == kUndecided) {
        const auto decided = std::uint8_t(engine_decided_by_env(env_var("VORN_VIDEO")));
        std::uint8_t expected = kUndecided;
        // Stores the decision only if the engine is still undecided. When another thread got there
        // first, through here or set_video_engine, the exchange fails and leaves that thread's
        // value in expected, which is then the answer.
        v = g_engine.compare_exchange_strong(expected, decided) ? decided : expected;
    }
    return v == std::uint8_t(VideoEngine::GStreamer);
}

void set_video_engine(VideoEngine engine) { g_engine.store(std::uint8_t(engine)); }

void init_video_engine_from_prefs(const Prefs& prefs) {
    // When VORN_VIDEO names an engine nothing is stored here, and the first call of
    // gstreamer_forced_by_env decides from the variable.
    if (!video_engine_from_env()) {
        const auto chosen = prefs.moteur_video ? parse_video_engine(*prefs.moteur_video) : std::nullopt;
        // A missing preference and a text that names no engine both end up as ffmpeg.
        set_video_engine(chosen.value_or(VideoEngine::Ffmpeg));
    }
    set_accel_pref(resolve_ffmpeg_accel(prefs));
}

FfmpegAccel accel_pref() {
    const std::uint8_t v = g_accel.load();
    // set_accel_pref_byte stores any byte as it is, so the range is checked on reading: 2 is the
    // last real value, and a stored 7 reads as Auto.
    return v <= 2 ? FfmpegAccel(v) : FfmpegAccel::Auto;
}

void set_accel_pref(FfmpegAccel accel) { g_accel.store(std::uint8_t(accel)); }
void set_accel_pref_byte(std::uint8_t value) { g_accel.store(value); }

const char* video_engine_text(VideoEngine engine) {
    return engine == VideoEngine::GStreamer ? "GStreamer" : "ffmpeg";
}

// These words go into the preferences, so they must stay ones that resolve_ffmpeg_accel
// understands; otherwise mirror_video_choices would report a change each time.
const char* ffmpeg_accel_text(FfmpegAccel accel) {
    switch (accel) {
        case FfmpegAccel::Carte: return "carte";
        case FfmpegAccel::Processeur: return "processeur";
        default: return "auto";
    }
}

bool mirror_video_choices(Prefs& prefs) {
    bool changed = false;
    const bool saved_gst = prefs.moteur_video && parse_video_engine(*prefs.moteur_video) == VideoEngine::GStreamer;
    const bool current_gst = gstreamer_forced_by_env();
    // A missing preference counts as ffmpeg, so it is not rewritten while ffmpeg is in use. An
    // engine imposed by VORN_VIDEO is not saved over the user's own choice.
    if (saved_gst != current_gst && !video_engine_from_env()) {
        prefs.moteur_video = video_engine_text(current_gst ? VideoEngine::GStreamer : VideoEngine::Ffmpeg);
        changed = true;
    }
    // Compares what the preferences resolve to, not their text, so another spelling of the
    // acceleration in use is left alone.
    if (resolve_ffmpeg_accel(prefs) != accel_pref()) {
        prefs.accel_ffmpeg = ffmpeg_accel_text(accel_pref());
        changed = true;
    }
    return changed;
}

void fill_video_choices(Prefs& prefs) {
    bool gst = prefs.moteur_video && parse_video_engine(*prefs.moteur_video) == VideoEngine::GStreamer;
    // While VORN_VIDEO names an engine the saved choice is kept, or ffmpeg if none was saved;
    // otherwise the engine in use replaces it.
    if (!video_engine_from_env()) gst = gstreamer_forced_by_env();
    prefs.moteur_video = video_engine_text(gst ? VideoEngine::GStreamer : VideoEngine::Ffmpeg);
    prefs.accel_ffmpeg = ffmpeg_accel_text(accel_pref());
}

// ---- architectures -------------------------------------------------------------

ArchReport ffmpeg_arch_report() {
    ArchReport r;
    r.host = platform::emulated_host_arch();
    r.ffmpeg_path = cached_ffmpeg_location();
    // The cache keeps no reason for a failure, so it is worked out again from the environment and
    // disk as they are now.
    if (!r.ffmpeg_path) r.refused = refused_user_ffmpeg(process_ffmpeg_search());
    r.program = platform::program_arch();
    if (r.ffmpeg_path) r.ffmpeg_arch = platform::executable_arch(*r.ffmpeg_path);
    return r;
}

std::optional<std::string> ffmpeg_emulation_arch() {
    const auto path = cached_ffmpeg_location();
    if (!path) return std::nullopt;
    auto arch = platform::executable_arch(*path);
    if (!arch || *arch == platform::program_arch()) return std::nullopt;
    return arch;
}

} // namespace vorn::video
