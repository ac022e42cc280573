// The decode monitor's measures over a fake /proc and /sys tree, and its texts.
#include <gtest/gtest.h>

#include <fstream>

#include "base/i18n.h"
#include "core/video/video_monitor.h"
#include "support/video_clips.h"

using namespace vorn;
using namespace vorn::video;
namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, so a test can lay down a /proc or /sys tree one file at a
// time. The stream is a temporary, closed at the end of the statement, so the file is complete on
// disk before the code under test reads it.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A process in the fake tree: its name, ticks and resident memory.
void fake_process(const fs::path& root, int pid, const std::string& comm, const std::string& stat_name,
                  std::uint64_t utime, std::uint64_t stime, std::optional<std::uint64_t> rss_kib) {
    const fs::path dir = root / std::to_string(pid);
    // The name is written twice: `comm` gets it plain with a newline, `stat` gets its own version
    // in parentheses. A test can thus give the two different texts.
    write(dir / "comm", comm + "\n");
    // Eleven fields, from the state `S` to the last 0, stand between the closing parenthesis and
    // `utime`, as in the kernel's layout. Adding or removing one would make the parser read other
    // fields as the ticks.
    write(dir / "stat", std::to_string(pid) + " (" + stat_name + ") S 1 1 1 0 -1 4194560 100 0 0 0 " +
                            std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 100 0 0\n");
    if (rss_kib) write(dir / "status", "Name:\t" + comm + "\nVmRSS:\t  " + std::to_string(*rss_kib) + " kB\n");
}

TEST(VideoMonitorProc, StatFieldsAfterTheLastParenthesis) {
    EXPECT_EQ(parse_stat_cpu_ticks("12 (ffmpeg) S 1 1 1 0 -1 0 0 0 0 0 250 50 0 0"), 300u);
    // The process name here is `a) b (c)`. Splitting at the first closing parenthesis would shift
    // the fields by two and give 0 instead of 7 + 3 = 10.
    EXPECT_EQ(parse_stat_cpu_ticks("12 (a) b (c)) R 1 1 1 0 -1 0 0 0 0 0 7 3 0 0"), 10u);
    // A line cut before the time fields gives no value rather than 0, which would pass for a real
    // measure.
    EXPECT_FALSE(parse_stat_cpu_ticks("12 (ffmpeg) S 1 1"));
    EXPECT_FALSE(parse_stat_cpu_ticks("no parenthesis"));
    EXPECT_EQ(parse_status_rss_kib("Name:\tx\nVmRSS:\t  2048 kB\n"), 2048u);
    EXPECT_FALSE(parse_status_rss_kib("Name:\tkthread\n"));
}

TEST(VideoMonitorProc, ProcessesByNameCountMemoryAndTime) {
    test::ScratchDir dir("vorn_monitor_proc");
    const fs::path root = dir.path;
    fake_process(root, 10, "ffmpeg", "ffmpeg", 100, 100, 1024);
    // With process 10 this makes 200 + 300 = 500 ticks, so 5.0 s at 100 ticks a second, and 1024 +
    // 3072 = 4096 KiB, so 4.0 MiB.
    fake_process(root, 11, "ffmpeg", "ffmpeg", 300, 0, 3072);
    fake_process(root, 12, "bash", "bash", 999, 0, 100);
    // Found by its `comm` text, while its `stat` name holds parentheses of its own: 50 + 50 ticks
    // must still come out as 1.0 s.
    fake_process(root, 13, "vorn view", "vorn (view)", 50, 50, std::nullopt);
    write(root / "14" / "comm", "ffmpeg\n");  // ended between the listing and the read: no stat, no status
    write(root / "self" / "comm", "ffmpeg\n");  // not a process id
    EXPECT_EQ(processes_named(root, "ffmpeg"), (std::vector<std::uint32_t>{10, 11, 14}));
    const auto [count, mib] = process_count_and_memory(root, "ffmpeg");
    // Process 14 is in the list of names but has no resident memory to read, so the count is 2,
    // not 3.
    EXPECT_EQ(count, 2u);
    EXPECT_DOUBLE_EQ(mib, 4.0);
    EXPECT_DOUBLE_EQ(*process_cpu_seconds(root, "ffmpeg", 100.0), 5.0);
    EXPECT_DOUBLE_EQ(*process_cpu_seconds(root, "vorn view", 100.0), 1.0);
    // No process of that name gives no value, which `cpu_share` takes as "none running", not as
    // zero seconds.
    EXPECT_FALSE(process_cpu_seconds(root, "absent", 100.0));
    EXPECT_EQ(process_count_and_memory(root / "missing", "ffmpeg"), (std::pair<std::size_t, double>{0, 0.0}));
}

TEST(VideoMonitorProc, ShareNeedsTwoRisingSamplesFarEnoughApart) {
    const auto t0 = std::chrono::steady_clock::now();
    auto at = [&](double s) {
        return t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
    };
    CpuSamples samples;
    EXPECT_FALSE(cpu_share(samples, "ffmpeg", 10.0, at(0)));             // first sample
    EXPECT_NEAR(*cpu_share(samples, "ffmpeg", 12.5, at(5)), 50.0, 1e-6);  // 2.5 s over 5 s
    // The total fell from 12.5 to 12.0, so there is no share, yet the new sample replaces the old
    // one. The next line depends on it: 17.0 − 12.0 is 5 s of work over 5 s, hence 100 %.
    EXPECT_FALSE(cpu_share(samples, "ffmpeg", 12.0, at(10)));            // a process ended
    EXPECT_NEAR(*cpu_share(samples, "ffmpeg", 17.0, at(15)), 100.0, 1e-6);
    EXPECT_FALSE(cpu_share(samples, "ffmpeg", 17.1, at(15.04)));         // under 0.05 s
    EXPECT_FALSE(cpu_share(samples, "ffmpeg", std::nullopt, at(20)));    // none running: the map stays
    // Measured from the sample at 15.04 s: 1.0 s of work over 10 s is 10 %. The sample that came
    // too soon was therefore stored, and the empty one at 20 s left it in place.
    EXPECT_NEAR(*cpu_share(samples, "ffmpeg", 18.1, at(25.04)), 10.0, 1e-6);
}

TEST(VideoMonitorGpu, DecoderLoadAndAdapters) {
    // One line per card: the loads are added, 12 + 30.
    EXPECT_DOUBLE_EQ(*parse_gpu_decode("12\n30\n"), 42.0);
    EXPECT_FALSE(parse_gpu_decode("[N/A]\n"));
    EXPECT_FALSE(parse_gpu_decode(""));

    test::ScratchDir dir("vorn_monitor_drm");
    const fs::path drm = dir.path;
    write(drm / "pci_dev" / "vendor", "0x10de\n");
    fs::create_directories(drm / "renderD128");
    // `device` is a link, as in the real /sys. The adapter's expected name is that of the link's
    // target, `pci_dev`, so the link has to be resolved.
    fs::create_symlink(drm / "pci_dev", drm / "renderD128" / "device");
    fs::create_directories(drm / "renderD129" / "device");
    write(drm / "renderD129" / "device" / "vendor", "garbage\n");  // unreadable: skipped
    write(drm / "card0" / "device" / "vendor", "0x8086\n");        // not a render node
    const auto adapters = probe_drm_adapters(drm);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].vendor, 0x10DE);
    EXPECT_EQ(adapters[0].name, "pci_dev");
    EXPECT_TRUE(probe_drm_adapters(drm / "missing").empty());
    EXPECT_TRUE(monitor_adapters(false, drm).empty()) << "no ffmpeg: no probe";
    EXPECT_EQ(monitor_adapters(true, drm), adapters);
}

TEST(VideoMonitorSnapshot, SamplesOnlyWithinTwentySecondsOfATick) {
    // The limit of 20'000 ms is inclusive: 50'000 − 30'000 still samples, one more millisecond
    // does not. In the last case the request is later than `now`; a plain unsigned subtraction
    // would wrap to a huge age and wrongly refuse it.
    struct Case {
        std::uint64_t now, request;
        bool wanted;
    } cases[] = {{0, 0, true}, {20'000, 0, true}, {20'001, 0, false}, {50'000, 29'999, false},
                 {50'000, 30'000, true}, {10, 500, true}};
    for (const Case& c : cases) EXPECT_EQ(monitor_wanted(c.now, c.request), c.wanted) << c.now << " " << c.request;
}

TEST(VideoMonitorText, AdaptersOfAttempts) {
    MonitorSnapshot s;
    EXPECT_FALSE(adapter_for_attempt(s, "NVDEC"));
    s.adapters = {{"i915 0000:00:02.0", 0x8086}, {"nvidia 0000:01:00.0", 0x10DE}};
    EXPECT_EQ(adapter_for_attempt(s, "NVDEC")->first, "nvidia 0000:01:00.0");
    EXPECT_EQ(adapter_for_attempt(s, "Intel Quick Sync")->second, 0x8086);
    EXPECT_EQ(adapter_for_attempt(s, "GStreamer · Direct3D 12")->first, "i915 0000:00:02.0");
    EXPECT_FALSE(adapter_for_attempt(s, "processeur"));
}

TEST(VideoMonitorText, BottleneckRulesAtTheirBoundaries) {
    // The expected texts are the French ones, so the language is set before the first of them is
    // built.
    set_language(0);
    MonitorSnapshot none;
    EXPECT_EQ(cpu_load_text(none), "charge inconnue");
    MonitorSnapshot busy;
    busy.cores = 4;
    // One full core counts as 100 %, so 300 % means three of the four threads are busy.
    busy.ffmpeg_cpu = 300.0;
    EXPECT_EQ(cpu_load_text(busy), "300 % d'un cœur sur 4 fils");

    DecodeFlow f;
    f.capacity = 8;
    f.film_rate = 30;
    EXPECT_EQ(bottleneck_text(f, busy), "le décodeur n'a pas encore rendu d'image");
    f.attempt = "NVDEC";
    f.shown_rate = 27.0;  // exactly 0.9 × 30
    EXPECT_EQ(bottleneck_text(f, busy), "rien ne bride : l'écran reçoit la cadence du film");
    f.shown_rate = 20.0;
    // The display is blamed from this reserve upwards: pictures are waiting, so decoding keeps up.
    f.reserve = 4.8f;  // exactly 0.6 × 8
    EXPECT_EQ(bottleneck_text(f, busy).rfind("l'affichage", 0), 0u);
    f.reserve = 2.0f;  // exactly 0.25 × 8
    EXPECT_EQ(bottleneck_text(f, busy).rfind("le processeur : les `ffmpeg` prennent 300 %", 0), 0u);
    EXPECT_EQ(bottleneck_text(f, none), "le décodage — la charge des `ffmpeg` n'est pas encore relevée");
    MonitorSnapshot light = busy;
    // At a quarter of the capacity or less the decoding side is blamed, and the load decides how:
    // 300 % on 4 threads names the processor, 20 % names the card, and an unknown load names
    // neither.
    light.ffmpeg_cpu = 20.0;
    f.streams_on = 2;
    const std::string card = bottleneck_text(f, light);
    EXPECT_EQ(card.rfind("le décodeur de la carte", 0), 0u);
    EXPECT_NE(card.find(" Deux pistes se partagent"), std::string::npos);
    f.attempt = "processeur";
    EXPECT_EQ(bottleneck_text(f, none).rfind("le décodage, faute d'accélération", 0), 0u);
    // Between the two limits, 2.0 and 4.8 for a capacity of 8, neither side is blamed. The number
    // is written with a decimal comma.
    f.reserve = 3.0f;
    EXPECT_EQ(bottleneck_text(f, none),
              "ni l'un ni l'autre franchement : la réserve tient à 3,0 sur 8, les deux bouts de la chaîne sont au "
              "plus juste");
}

TEST(VideoMonitorSnapshot, EmptyBeforeTheFirstSample) {
    // Nothing in this test binary spawns the monitor, so no sample was taken.
    const MonitorSnapshot s = monitor_snapshot();
    EXPECT_FALSE(s.sample_age);
    EXPECT_FALSE(s.ffmpeg_cpu);
    EXPECT_TRUE(s.adapters.empty());
    EXPECT_EQ(s.cores, 0u);
}

} // namespace
