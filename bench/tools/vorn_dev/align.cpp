// vorn_dev align REF OTHER --channels a,b[,…] [--ref-lap I] [--lap J]
//
// Opens REF as the program does, adds OTHER for comparison, ticks REF whole
// (or its lap I) as the first selection and OTHER whole (or its lap J) as
// the second, then runs the comparison panel's automatic alignment of the
// second onto the first on the named channels. Laps are numbered from 0 in
// the order the lap split lists them. Prints
//
//   offset_s=<s> pairs=<n>
//   ERR <message>
//
// with exit status 0 or 1.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/startup.h"
#include "common.h"
#include "framework/framework_harness.h"

namespace vorn::dev {
namespace {

int report_error(const std::string& message) {
    std::printf("ERR %s\n", message.c_str());
    return 1;
}

std::optional<std::size_t> read_index(std::string_view text) {
    const auto n = read_number(text);
    if (!n || *n < 0 || *n != std::floor(*n) || *n > 1e9) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

} // namespace

int align_main(Args args) {
    std::vector<std::string> files, channels;
    std::optional<std::size_t> ref_lap, lap;
    while (!args.done()) {
        const std::string_view a = args.next();
        if (a == "--channels" || a == "--ref-lap" || a == "--lap") {
            const auto v = args.value();
            if (!v) return usage("align: " + std::string(a) + " needs a value");
            if (a == "--channels") {
                channels = split_names(*v);
            } else {
                const auto i = read_index(*v);
                if (!i) return usage("align: " + std::string(a) + " takes a lap index from 0");
                (a == "--ref-lap" ? ref_lap : lap) = i;
            }
        } else if (a.substr(0, 2) == "--") {
            return usage("align: unknown option " + std::string(a));
        } else {
            files.emplace_back(a);
        }
    }
    if (files.size() != 2) return usage("align: REF and OTHER are needed");
    std::erase_if(channels, [](const std::string& c) { return c.empty(); });
    if (channels.empty()) return usage("align: --channels a,b is needed");
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());

    use_scratch_home();
    const PrefsLoad prefs = default_prefs(1, true);
    test::FrameworkImGui gui(prefs.prefs.appearance);
    std::unique_ptr<ui::AppObject> owner = create_app(prefs, std::nullopt);
    App& app = dynamic_cast<App&>(*owner);
    app.open_file(files[0]);
    if (!app.recording()) return report_error(app.status().error.value_or("cannot open " + files[0]));
    app.add_compare_file(files[1]);
    if (app.compare().files.empty()) return report_error(app.status().error.value_or("cannot open " + files[1]));

    const std::size_t ref_laps = app.laps().size(), other_laps = app.compare().files[0].laps.size();
    if (ref_lap && *ref_lap >= ref_laps)
        return report_error("REF has " + std::to_string(ref_laps) + " laps: no lap " + std::to_string(*ref_lap));
    if (lap && *lap >= other_laps)
        return report_error("OTHER has " + std::to_string(other_laps) + " laps: no lap " + std::to_string(*lap));

    CompareState& compare = app.compare();
    compare.mode = true;
    toggle_compare_entry(compare, app.compare_settings(), EntrySource::Recording, 0, ref_lap);
    toggle_compare_entry(compare, app.compare_settings(), EntrySource::File, 0, lap);
    const Result<Alignment> fit = align_compare_entry(compare, &*app.recording(), app.laps(), 1, channels);
    if (!fit) return report_error(fit.error().en);
    std::printf("offset_s=%.6f pairs=%zu\n", fit->offset_s, fit->pairs);
    return 0;
}

} // namespace vorn::dev
