#pragma once
// What the subcommands of vorn_dev share: reading arguments, the usage text,
// the scratch home folder and the default preferences every run uses.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/docs/prefs_doc.h"

namespace vorn::gnss {
struct BaseStation;
}
namespace vorn {
class App;
}

namespace vorn::dev {

// Prints `problem` and the usage on stderr; returns the exit status of bad
// arguments (2).
int usage(const std::string& problem);

// The arguments after the subcommand's name, read one by one.
class Args {
public:
    Args(int argc, char** argv) : argc_(argc), argv_(argv) {}
    bool done() const { return i_ >= argc_; }
    std::string_view next() { return argv_[i_++]; }
    // The value after an option; none when the arguments end there.
    std::optional<std::string_view> value() {
        if (done()) return std::nullopt;
        return next();
    }

private:
    int argc_;
    char** argv_;
    int i_ = 0;
};

// The whole text as a finite number (point as the decimal separator).
std::optional<double> read_number(std::string_view text);
// "t1,t2,…", every item a number.
std::optional<std::vector<double>> read_number_list(std::string_view text);
// "a,b,c" cut at the commas; names kept exactly.
std::vector<std::string> split_names(std::string_view text);
// "WxH", both whole numbers from 1 to 65536.
bool view360_read_size(std::string_view text, std::uint32_t& w, std::uint32_t& h);
// "fr" → 0, "en" → 1.
std::optional<std::uint8_t> read_lang(std::string_view text);
// The value after a --lang flag read as a language; none when it is missing or
// is neither fr nor en.
std::optional<std::uint8_t> lang_value(Args& args);

// Points the home folder at a scratch one, so a run never changes the
// user's own preference and layout files.
void use_scratch_home();
// Points the home folder at `dir`: the program reads and writes its
// preference and layout files there, as it does in the user's own home.
void use_home(const std::string& dir);
// The default preferences in that language.
PrefsLoad default_prefs(std::uint8_t lang, bool hide_about);
// --compare-laps: compare mode on with those laps of the recording ticked, in
// order (places in the split, 0 the first lap); a place the split lacks is
// reported on stderr and skipped. The comparison's channels ("distance" from
// each lap's start, the deltas) are made as the program's frame makes them.
void compare_laps(App& app, const std::vector<double>& numbers);

int shot_main(Args args);
int view_main(Args args);
int video_main(Args args);
int geo_main(Args args);
int doc_main(Args args);
int align_main(Args args);
int rpm_main(Args args);
int video360_main(Args args);
int studio_main(Args args);
int studio_export_main(Args args);
// Milliseconds with two decimals.
std::string fmt_ms(double ms);
// Milliseconds since `t0`.
double ms_since(std::chrono::steady_clock::time_point t0);
// Prints "ERR <message>"; returns the exit status of a failed run (1).
int error(const std::string& message);
int f1_main(Args args);
int folder_main(Args args);
int model_main(Args args);
int view3d_main(Args args);
// view3d --scene: the "Vue 3D" window on a recording (view3d_scene.cpp).
int view3d_scene_main(Args args);
bool view3d_scene_asked(Args args);
int record_main(Args args);
int fusion_main(Args args);
int gnss_main(Args args);
// gnss bases and gnss rtk (gnss_rtk.cpp).
int gnss_base_main(const std::string& verb, Args args);
// "YYYY-MM-DDTHH:MM:SS[.fff][Z]" (UTC) → seconds since 1970 (gnss_rtk.cpp).
std::optional<double> read_iso8601(std::string_view text);
// One "BASE network= id= km= archive= info=" row, " selected" at its end when it is.
void print_base_row(const gnss::BaseStation& base, bool selected);
// gnss apply and gnss window (gnss_window.cpp).
int gnss_apply_main(Args args);
int gnss_window_main(Args args);
int gnss_archive_main();

} // namespace vorn::dev
