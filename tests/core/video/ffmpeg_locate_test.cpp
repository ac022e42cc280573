// Finding ffmpeg on a fake tree, the engine and acceleration choices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include "core/video/ffmpeg_locate.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

// Drives locate_ffmpeg over a throwaway folder tree, with environment variables read from a map
// instead of the process. A test adds files and variables to FakeTree, then calls found(), which
// builds a fresh search and gives the result relative to the root. Later tests cover the
// depth-bounded folder search, the cache under concurrent callers, and the engine and acceleration
// settings. Those settings are shared by the whole process, so the test that changes them puts
// them back. The last test reads the real machine, not the tree.
struct FakeTree {
    // The process id keeps test programs running at the same time apart. Within one process the
    // path is the same for each tree, so the constructor clears it first and two trees must not be
    // alive together.
    fs::path root = fs::temp_directory_path() / ("vorn_ffloc_" + std::to_string(::getpid()));
    std::map<std::string, std::string> vars;

    FakeTree() {
        fs::remove_all(root);
        fs::create_directories(root / "a/b/c/app");
        fs::create_directories(root / "pathdir");
    }
    ~FakeTree() { fs::remove_all(root); }

    fs::path file(const std::string& rel) {
        const fs::path p = root / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "#!/bin/sh\n";
        return p;
    }
    // The lambda holds `this`, so the tree must outlive the search. It reads vars at the moment of
    // the call, so a search sees the variables as they are then.
    FfmpegSearch search() {
        return {root / "a/b/c/app",
                [this](const char* n) -> std::optional<std::string> {
                    auto it = vars.find(n);
                    // Unset and empty stay distinct here: an absent key gives nullopt, a key
                    // holding "" gives an empty string.
                    if (it == vars.end()) return std::nullopt;
                    return it->second;
                },
                "x64"};
    }
    std::string found() {
        auto p = locate_ffmpeg(search());
        return p ? fs::relative(*p, root).string() : std::string("none");
    }
};

} // namespace

// Files are only added and stay in place, so each new expectation also shows that the newest place
// outranks the ones found before it.
TEST(FfmpegLocate, SearchOrder) {
    FakeTree t;
    EXPECT_EQ(t.found(), "none");

    // PATH holds a folder that does not exist, then an empty entry between the two colons; the
    // search must get past both to reach pathdir.
    t.vars["PATH"] = (t.root / "nowhere").string() + "::" + (t.root / "pathdir").string();
    t.file("pathdir/ffmpeg");
    EXPECT_EQ(t.found(), "pathdir/ffmpeg");

    // Four folders up is beyond the vendor search: PATH still answers.
    t.file("vendor/ffmpeg/x64/ffmpeg");
    // Going up from a/b/c/app gives a/b/c, a/b, then a as the third folder; the root that holds
    // this vendor folder is the fourth.
    EXPECT_EQ(t.found(), "pathdir/ffmpeg");
    // Three folders up is found; the architecture's copy before the plain one.
    t.file("a/vendor/ffmpeg/ffmpeg");
    EXPECT_EQ(t.found(), "a/vendor/ffmpeg/ffmpeg");
    t.file("a/vendor/ffmpeg/x64/ffmpeg");
    EXPECT_EQ(t.found(), "a/vendor/ffmpeg/x64/ffmpeg");

    // A folder named "ffmpeg" beside the executable is never the program.
    fs::create_directories(t.root / "a/b/c/app/ffmpeg/bin");
    EXPECT_EQ(t.found(), "a/vendor/ffmpeg/x64/ffmpeg");
    t.file("a/b/c/app/ffmpeg/bin/ffmpeg");
    EXPECT_EQ(t.found(), "a/b/c/app/ffmpeg/bin/ffmpeg");
    // The copy directly in the ffmpeg folder wins over the one in its bin, which still exists.
    t.file("a/b/c/app/ffmpeg/ffmpeg");
    EXPECT_EQ(t.found(), "a/b/c/app/ffmpeg/ffmpeg");

    // The user's own choice first; a folder there is skipped.
    t.vars["VORN_FFMPEG"] = (t.root / "pathdir").string();
    // VORN_FFMPEG names a folder that exists, so it does not stop the search: TESK_FFMPEG is asked
    // next and beats the copy beside the executable.
    t.vars["TESK_FFMPEG"] = t.file("mine/ffmpeg").string();
    EXPECT_EQ(t.found(), "mine/ffmpeg");
    // Both variables now name a program, which shows that VORN_FFMPEG is read first.
    t.vars["VORN_FFMPEG"] = t.file("vorn/ffmpeg").string();
    EXPECT_EQ(t.found(), "vorn/ffmpeg");
}

TEST(FfmpegLocate, SearchedProgramMustBeSafelyOwned) {
    FakeTree t;
    t.vars["PATH"] = (t.root / "pathdir").string();
    const fs::path planted = t.file("pathdir/ffmpeg");
    // The write bit for other users is enough for the program not to be run.
    fs::permissions(planted, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(t.found(), "none");
    // Only a choice made through a variable is reported; a program passed over on PATH yields no
    // refusal.
    EXPECT_FALSE(refused_user_ffmpeg(t.search()));

    // The user's own variable takes the same check: its program is refused
    // and named, and no other ffmpeg is run in its place.
    const fs::path safe = t.file("a/b/c/app/ffmpeg/ffmpeg");
    t.vars["VORN_FFMPEG"] = planted.string();
    EXPECT_EQ(t.found(), "none");
    const auto refused = refused_user_ffmpeg(t.search());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->variable, "VORN_FFMPEG");
    EXPECT_EQ(refused->path, planted);
    const Msg why = no_ffmpeg_message(refused);
    EXPECT_NE(why.fr.find("« " + planted.string() + " »"), std::string::npos) << why.fr;
    EXPECT_NE(why.en.find("“" + planted.string() + "”, named by VORN_FFMPEG"), std::string::npos) << why.en;

    // A folder it can write to taints the program too; a safe one runs.
    const fs::path in_open_dir = t.file("shared/ffmpeg");
    // The program's own permissions are left as created. Whoever can write to its folder can
    // replace it, so the folder's bit counts too.
    fs::permissions(t.root / "shared", fs::perms::others_write, fs::perm_options::add);
    // An empty VORN_FFMPEG counts as not chosen, which lets TESK_FFMPEG be the one refused.
    t.vars["VORN_FFMPEG"] = "";
    t.vars["TESK_FFMPEG"] = in_open_dir.string();
    EXPECT_EQ(t.found(), "none");
    EXPECT_EQ(refused_user_ffmpeg(t.search())->variable, "TESK_FFMPEG");
    t.vars["TESK_FFMPEG"] = safe.string();
    EXPECT_EQ(t.found(), "a/b/c/app/ffmpeg/ffmpeg");
    EXPECT_FALSE(refused_user_ffmpeg(t.search()));
    // With no refusal to explain, the message falls back to the general text.
    EXPECT_NE(no_ffmpeg_message(std::nullopt).en.find("ffmpeg was not found"), std::string::npos);
}

TEST(FfmpegLocate, NamedProgramThatDoesNotExistStopsTheSearch) {
    FakeTree t;
    t.vars["PATH"] = (t.root / "pathdir").string();
    t.file("pathdir/ffmpeg");
    // Shows that PATH alone does lead to a program, so that "none" in the loop can only come from
    // the variable.
    EXPECT_EQ(t.found(), "pathdir/ffmpeg");

    // A typo in the user's variable never runs the system ffmpeg in its place,
    // nor the other variable's: the message names the path and the variable.
    for (const char* var : {"VORN_FFMPEG", "TESK_FFMPEG"}) {
        // The whole map is replaced, so the variable of the first pass is gone in the second.
        t.vars = {{"PATH", (t.root / "pathdir").string()}, {var, (t.root / "gone/ffmpeg").string()}};
        // The first pass also gives TESK_FFMPEG a program that exists, and it must not stand in
        // for the missing one.
        if (std::string(var) == "VORN_FFMPEG") t.vars["TESK_FFMPEG"] = t.file("mine/ffmpeg").string();
        EXPECT_EQ(t.found(), "none") << var;
        const auto refused = refused_user_ffmpeg(t.search());
        ASSERT_TRUE(refused) << var;
        EXPECT_EQ(refused->variable, var);
        // Missing is a reason of its own, apart from refusal over permissions, and selects the
        // "n'existe pas" wording.
        EXPECT_EQ(refused->why, RefusedFfmpeg::Why::Missing);
        const Msg why = no_ffmpeg_message(refused);
        EXPECT_NE(why.fr.find("« " + (t.root / "gone/ffmpeg").string() + " », nommé par " + var + ", n'existe pas"),
                  std::string::npos)
            << why.fr;
        EXPECT_NE(why.en.find("no other ffmpeg is run"), std::string::npos) << why.en;
    }

    // A dangling link names nothing either.
    fs::create_symlink(t.root / "gone/ffmpeg", t.root / "link");
    t.vars = {{"PATH", (t.root / "pathdir").string()}, {"VORN_FFMPEG", (t.root / "link").string()}};
    EXPECT_EQ(t.found(), "none");
    // Empty or unset still means "not chosen": the search goes on.
    t.vars["VORN_FFMPEG"] = "";
    EXPECT_EQ(t.found(), "pathdir/ffmpeg");
    EXPECT_FALSE(refused_user_ffmpeg(t.search()));
}

TEST(FfmpegLocate, RecursiveSearchIsExactAndBounded) {
    FakeTree t;
    t.file("pkgs/one/two/FFMPEG");
    // FFMPEG lies within the depth limit, so only the difference in case keeps it from matching.
    EXPECT_EQ(find_file_recursive(t.root / "pkgs", "ffmpeg", 4), std::nullopt);
    t.file("pkgs/one/two/three/ffmpeg");
    // The depth counts the folders opened, the starting one included: pkgs, one, two and three
    // make 4, so a limit of 3 stops before the file.
    EXPECT_EQ(find_file_recursive(t.root / "pkgs", "ffmpeg", 3), std::nullopt);
    EXPECT_EQ(find_file_recursive(t.root / "pkgs", "ffmpeg", 4), t.root / "pkgs/one/two/three/ffmpeg");
    // Files of a folder before its subfolders.
    t.file("pkgs/ffmpeg");
    EXPECT_EQ(find_file_recursive(t.root / "pkgs", "ffmpeg", 4), t.root / "pkgs/ffmpeg");
    // A starting folder that does not exist gives no result instead of an exception.
    EXPECT_EQ(find_file_recursive(t.root / "missing", "ffmpeg", 4), std::nullopt);
    // A limit of 0 opens no folder, not even pkgs, which holds a match directly.
    EXPECT_EQ(find_file_recursive(t.root / "pkgs", "ffmpeg", 0), std::nullopt);
}

TEST(FfmpegLocate, CacheSearchesOnceForConcurrentCallers) {
    std::atomic<int> calls{0};
    FfmpegLocationCache cache([&]() -> OptPath {
        ++calls;
        // The pause keeps the first search running while the other threads call get(), so that
        // they really meet an unfinished search.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fs::path("/x/ffmpeg");
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { EXPECT_EQ(cache.get(), fs::path("/x/ffmpeg")); });
    for (auto& th : threads) th.join();
    EXPECT_EQ(cache.get(), fs::path("/x/ffmpeg"));
    EXPECT_EQ(calls.load(), 1);
}

TEST(VideoEngineChoice, EnvironmentRules) {
    // The two functions differ on purpose in this table: env_names_engine ignores case and outer
    // spaces, while engine_decided_by_env ignores case only. Anything it does not recognise, unset
    // and empty included, gives Ffmpeg.
    struct Case { std::optional<std::string> value; bool names_engine; VideoEngine decided; };
    const Case cases[] = {
        {std::nullopt, false, VideoEngine::Ffmpeg},
        {" GStreamer ", true, VideoEngine::Ffmpeg},  // valid, yet not exactly "gstreamer"
        {"GSTREAMER", true, VideoEngine::GStreamer},
        {"gstreamer", true, VideoEngine::GStreamer},
        {"FFmpeg", true, VideoEngine::Ffmpeg},
        {"vlc", false, VideoEngine::Ffmpeg},
        {"", false, VideoEngine::Ffmpeg},
    };
    for (const auto& c : cases) {
        const std::string label = c.value.value_or("(unset)");
        EXPECT_EQ(env_names_engine(c.value), c.names_engine) << label;
        EXPECT_EQ(engine_decided_by_env(c.value), c.decided) << label;
    }
}

TEST(VideoEngineChoice, AccelerationByteAndTexts) {
    // 7 matches no choice, so the byte is read as Auto.
    set_accel_pref_byte(7);
    EXPECT_EQ(accel_pref(), FfmpegAccel::Auto);
    set_accel_pref(FfmpegAccel::Processeur);
    EXPECT_EQ(accel_pref(), FfmpegAccel::Processeur);
    EXPECT_STREQ(ffmpeg_accel_text(FfmpegAccel::Carte), "carte");
    EXPECT_STREQ(video_engine_text(VideoEngine::GStreamer), "GStreamer");

    // Written back whenever it differs from the saved text.
    Prefs p;
    set_accel_pref(FfmpegAccel::Auto);
    set_video_engine(VideoEngine::Ffmpeg);
    // The process's own environment may already decide the engine; the expectations below count on
    // the values set here.
    if (!video_engine_from_env()) {
        EXPECT_FALSE(mirror_video_choices(p));
        set_accel_pref(FfmpegAccel::Carte);
        EXPECT_TRUE(mirror_video_choices(p));
        EXPECT_EQ(p.accel_ffmpeg, "carte");
        // A second call with nothing changed returns false: the first one already copied the
        // choice into p, so true means that p was modified.
        EXPECT_FALSE(mirror_video_choices(p));
        set_video_engine(VideoEngine::GStreamer);
        EXPECT_TRUE(mirror_video_choices(p));
        EXPECT_EQ(p.moteur_video, "GStreamer");
    }
    // Put the shared settings back for the tests that run after this one in the same process.
    set_accel_pref(FfmpegAccel::Auto);
    set_video_engine(VideoEngine::Ffmpeg);
}

TEST(VideoEngineChoice, ArchReportOfThisProcess) {
    const ArchReport r = ffmpeg_arch_report();
    EXPECT_EQ(r.program, "x64");
    // The machine may have no ffmpeg; then its architecture is unknown as well. When there is one,
    // it must match this program's, and no emulation is reported.
    if (r.ffmpeg_path) {
        EXPECT_EQ(r.ffmpeg_arch, "x64") << r.ffmpeg_path->string();
        EXPECT_EQ(ffmpeg_emulation_arch(), std::nullopt);
    } else {
        EXPECT_EQ(r.ffmpeg_arch, std::nullopt);
    }
}
