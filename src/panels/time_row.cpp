#include "panels/time_row.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>

#include "base/i18n.h"

namespace vorn {

namespace {

constexpr std::int64_t kMaxMinutes = 999999;
constexpr double kMaxBound = 1e300;

} // namespace

std::string splat_time_text(double seconds) {
    // Rounded to the centisecond first, so 59.996 s reads 01:00.00 and not
    // 00:60.00; capped before the integer conversion, which a huge or
    // infinite time would overflow.
    const double t = std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
    constexpr double kMaxCentis = double(kMaxMinutes * 6000 + 5999);
    const auto cs = static_cast<std::int64_t>(std::min(std::round(t * 100.0), kMaxCentis));
    const std::int64_t minutes = cs / 6000, rest = cs % 6000;
    return localize_number_text(fmt::format("{:02}:{:02}.{:02}", minutes, rest / 100, rest % 100));
}

float splat_slider_width(float left) { return std::max(left - 64.0f, 80.0f); }

void splat_time_row_ui(double& time, double start, double end) {
    ImGui::TextUnformatted(splat_time_text(time).c_str());
    ImGui::SameLine();
    ImGui::SetNextItemWidth(splat_slider_width(ImGui::GetContentRegionAvail().x));
    // ImGui refuses bounds that are not finite or beyond half the double
    // range; a range not yet known is shown as an empty one at 0.
    auto bound = [](double v, double fallback) { return std::isfinite(v) ? std::clamp(v, -kMaxBound, kMaxBound) : fallback; };
    const double lo = bound(start, 0.0);
    const double hi = bound(end, lo);
    double v = std::isfinite(time) ? time : lo;
    if (ImGui::SliderScalar("##splat_time", ImGuiDataType_Double, &v, &lo, &hi, ""))
        time = v;
    ImGui::SameLine();
    ImGui::TextUnformatted(splat_time_text(end).c_str());
}

} // namespace vorn
