// The decoding report and the labels it is made of.
#include <gtest/gtest.h>

#include <sstream>

#include "base/i18n.h"
#include "video_window/video_decoding_menu.h"

using namespace vorn;
using namespace vorn::video;

namespace {

// A final newline adds no empty entry: "a\nb\n" gives two lines. Blank lines inside the text are
// kept, so they count in the size checks.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The line that starts with `label`, or "" when the report leaves it out.
std::string line(const std::string& report, std::string_view label) {
    // A prefix match where the first hit wins, so a label must be long enough to tell its line
    // from others that start alike.
    for (const std::string& l : lines_of(report))
        if (l.rfind(label, 0) == 0) return l;
    return "";
}

// Only the frame receiver and the command sender move into the player; the opposite ends go out of
// scope on return. Tests therefore set the player's fields directly. The 29.97 is the film rate
// the playing report prints.
std::unique_ptr<VideoPlayer> report_idle_player(std::size_t streams) {
    auto [ftx, frx] = make_bounded_channel<FrameBatch>(8);
    auto [ctx, crx] = make_channel<DecodeCommand>();
    return std::make_unique<VideoPlayer>(std::move(frx), std::move(ctx), std::make_shared<SharedDecodeStatus>(), 60.0,
                                         29.97, streams, 0.0, std::chrono::steady_clock::now());
}

// The callback in env captures this, so a copied Fixture would go on counting in the original;
// create one per test and use it in place.
struct Fixture {
    VideoWindow w = VideoWindow::create(VideoSource{std::nullopt, "/videos/tour.mp4", 0, false});
    ReportEnv env;
    int counted = 0;
    Fixture() {
        env.build_number = 299;
        env.arch.program = "x64";
        // Fixed figures in place of real processes: "ffmpeg" gets 2 and 310.4, any other name 1
        // and 95.6. The report rounds the memory to 310 and 96 Mo.
        env.count_and_memory = [this](std::string_view name) {
            ++counted;
            return name == "ffmpeg" ? std::pair<std::size_t, double>{2, 310.4} : std::pair<std::size_t, double>{1, 95.6};
        };
        env.own_process = "vorn_ui_tests";
        // Derived from the window's own creation time, so the age reads 42 s however slowly the
        // test runs.
        env.now = w.created_at + std::chrono::seconds(42);
    }
};

// With no player and no ffmpeg path, the report falls back to its placeholders. The whole text is
// compared, so a line added, dropped or moved fails here.
TEST(VideoDecodingReport, WithoutPlayerOrFfmpeg) {
    Fixture f;
    const std::string r = decoding_report(f.w, f.env);
    const std::vector<std::string> want = {
        "VornViewer v0299",
        "machine        : x64",
        "application    : x64",
        "ffmpeg         : ? — introuvable",
        "film           : /videos/tour.mp4",
        "vue calculée   : processeur",
        "accélération   : aucune",
        "matériel       : pas encore relevé",
        "finesse        : 4096 px",
        "réduction      : aucune (taille d'origine)",
        "images à l'écran : 0 par seconde (film à 0.00)",
        "images sautées : 0",
        "réserve d'images : 0.0 sur 0",
        "angle figé      : non",
        "interface       : 0.0 ms entre deux affichages",
        "transfert carte : 0.00 ms par image",
        "ffmpeg en cours : 2 processus, 310 Mo",
        "mémoire appli  : 96 Mo",
        "charge ffmpeg  : pas encore relevée",
        "moteur vidéo   : compteur indisponible",
        "CE QUI BRIDE   : le décodeur n'a pas encore rendu d'image",
        "vidéo ouverte depuis : 42 s, décodeur ouvert 0 fois",
        "vues ouvertes  : 1 (100° de champ sur 1280×720 px)",
        "cadres comparés : 0",
    };
    EXPECT_EQ(lines_of(r), want);
    // Checked apart because lines_of hides whether the last line ended in a newline.
    EXPECT_EQ(r.back(), '\n');
    // One report asks twice, once for ffmpeg and once for the application itself.
    EXPECT_EQ(f.counted, 2);
}

// Fills in the optional inputs, so the lines left out of an idle report appear too.
TEST(VideoDecodingReport, APlayingWindowTheSameInBothLanguages) {
    Fixture f;
    f.env.arch.host = "ARM64";
    f.env.arch.ffmpeg_path = "/usr/bin/ffmpeg";
    f.env.arch.ffmpeg_arch = "x64";
    f.env.snapshot.adapters = {{"warp", 0x1414}, {"nvidia 0000:01:00.0", 0x10DE}};
    f.env.snapshot.ffmpeg_cpu = 150.4;
    f.env.snapshot.cores = 8;
    f.env.snapshot.gpu_decode = 12.0;
    f.w.player = report_idle_player(2);
    f.w.player->stream_flags = {1, 0};
    f.w.player->skipped = 3;
    f.w.player->reduced = true;
    f.w.player->status->value.label = "Direct3D 11";
    // The line break must come out as a space, or the error would spill onto a second line and
    // upset the count of 28.
    f.w.player->status->value.error = Msg{"échec\nsur deux lignes", "failed"};
    f.w.half_rate = true;
    f.w.decode_cap = 2048;
    f.w.queue_avg = 3.04f;
    f.w.shown_fps = 20.4f;
    f.w.angle_locked = true;
    f.w.player_generation = 2;
    // Only the first lane gets a proxy player, hence "2 piste(s), 1 en .LRV" further down.
    f.w.lanes.resize(2);
    f.w.lanes[0].player = report_idle_player(1);
    f.w.lanes[0].player->lrv_360_proxy = true;
    f.w.lane_detail = LaneDetail::Light;

    set_language(0);
    const std::string fr = decoding_report(f.w, f.env);
    set_language(1);
    const std::string en = decoding_report(f.w, f.env);
    // Puts language 0 back, so that the reports below and later tests do not inherit language 1.
    set_language(0);
    // Since both texts are equal, the checks below on the first one hold for both languages.
    EXPECT_EQ(fr, en);
    EXPECT_EQ(line(fr, "machine"), "machine        : ARM64");
    // The trailing spaces in the label single out this line from "ffmpeg en cours", which begins
    // with the same word.
    EXPECT_EQ(line(fr, "ffmpeg   "), "ffmpeg         : x64 — /usr/bin/ffmpeg");
    EXPECT_EQ(line(fr, "accélération"), "accélération   : Direct3D 11");
    EXPECT_EQ(line(fr, "matériel"), "matériel       : warp (logiciel, 1414)");
    EXPECT_EQ(line(fr, "cartes vues"), "cartes vues    : 0: warp (logiciel) · 1: nvidia 0000:01:00.0 (NVIDIA)");
    EXPECT_EQ(line(fr, "finesse"), "finesse        : 2048 px · demi-cadence");
    EXPECT_EQ(line(fr, "réduction"), "réduction      : par le processeur, après le transfert");
    EXPECT_EQ(line(fr, "images à"), "images à l'écran : 20 par seconde (film à 29.97)");
    EXPECT_EQ(line(fr, "images sautées"), "images sautées : 3");
    EXPECT_EQ(line(fr, "réserve"), "réserve d'images : 3.0 sur 8");
    EXPECT_EQ(line(fr, "pistes"), "pistes décodées : 1 sur 2");
    EXPECT_EQ(line(fr, "comparaison"), "comparaison     : 2 piste(s), 1 en .LRV (Light)");
    EXPECT_EQ(line(fr, "angle"), "angle figé      : oui");
    EXPECT_EQ(line(fr, "charge"), "charge ffmpeg  : 150 % d'un cœur, sur 8 fils");
    EXPECT_EQ(line(fr, "moteur"), "moteur vidéo   : 12 % d'occupation");
    EXPECT_EQ(line(fr, "CE QUI"),
              "CE QUI BRIDE   : ni l'un ni l'autre franchement : la réserve tient à 3.0 sur 8, les deux bouts de la "
              "chaîne sont au plus juste");
    EXPECT_EQ(line(fr, "vidéo ouverte"), "vidéo ouverte depuis : 42 s, décodeur ouvert 2 fois");
    EXPECT_EQ(line(fr, "cadres"), "cadres comparés : 2");
    EXPECT_EQ(line(fr, "erreur"), "erreur         : échec sur deux lignes");
    // The 24 lines of the idle report plus four that depend on the state: cards seen, decoded
    // tracks, comparison and error.
    EXPECT_EQ(lines_of(fr).size(), 28u);

    // The same window with another decoder label and no adapters: the hardware line now names
    // software decoding, and the list of cards disappears, which line() reports as "".
    f.w.player->status->value.label = "processeur";
    f.env.snapshot.adapters.clear();
    const std::string cpu = decoding_report(f.w, f.env);
    EXPECT_EQ(line(cpu, "matériel"), "matériel       : aucun : décodage logiciel");
    EXPECT_EQ(line(cpu, "cartes vues"), "");
    // The reduction flag is still set; only the label differs. Direct3D 11 gave a reduction by the
    // processor after the transfer, NVDEC gives one on the card before it.
    f.w.player->status->value.label = "NVDEC";
    EXPECT_EQ(line(decoding_report(f.w, f.env), "réduction"), "réduction      : sur la carte, avant le transfert");
}

TEST(VideoDecodingReport, OddFileNamesStayOnOneLine) {
    Fixture f;
    // A newline and a lone 0xFF byte, which is never valid UTF-8. The first must become a space
    // and the second U+FFFD, written below as the bytes EF BF BD.
    f.w.path = std::string("/v/tour\nde\xff piste.mp4");
    const std::string r = decoding_report(f.w, f.env);
    EXPECT_EQ(line(r, "film"), "film           : /v/tour de\xef\xbf\xbd piste.mp4");
    EXPECT_EQ(lines_of(r).size(), 24u);
}

TEST(VideoDecodingReport, VendorsAndLabels) {
    struct Case {
        std::uint16_t id;
        const char* name;
    } cases[] = {{0x10DE, "NVIDIA"}, {0x1002, "AMD"},      {0x1022, "AMD"},         {0x8086, "Intel"},
                 {0x5143, "Qualcomm"}, {0x13B5, "ARM"}, {0x1414, "logiciel"}, {0x1234, "carte inconnue"}};
    // The last case, 0x1234, covers the fallback name for an unlisted vendor.
    for (const Case& c : cases) EXPECT_STREQ(adapter_vendor_name(c.id), c.name);
    // The second argument is the number of the first label: 1 here, while the report above counts
    // its cards from 0.
    EXPECT_EQ(adapter_labels({{"a", 0x8086}, {"b", 0x9999}}, 1),
              (std::vector<std::string>{"1: a (Intel)", "2: b (carte inconnue)"}));
    EXPECT_FALSE(emulation_notice(std::nullopt, std::nullopt));
    EXPECT_EQ(emulation_notice(std::nullopt, "x86")->kind, EmulationNotice::FfmpegEmulated);
    // When both arguments are given, the notice about the program wins over the one about ffmpeg.
    EXPECT_EQ(emulation_notice("ARM64", "x86")->kind, EmulationNotice::ProgramEmulated);
}

} // namespace
