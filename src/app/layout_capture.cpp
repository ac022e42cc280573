/*
 * Turns the live application state into the layout document that gets saved. capture_layout walks
 * the tabs, converts each window and its curves to their config form, then adds the channel
 * settings and the application-wide fields. At three levels it puts back what LayoutMemory kept
 * aside: curves within a window, windows within a tab, and settings of channels the recording
 * lacks. The source state is only read, and the result is a new value.
 */
#include "app/layout_capture.h"

#include <algorithm>
#include <utility>

#include "map/map_state.h"
#include "base/i18n.h"

namespace vorn {
namespace {

// An empty string counts as blank too, since all_of is true on an empty range.
bool blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Keeps the count and order of the curves, even for one whose channel is not found, because
// merge_carried places its entries by position in this list.
std::vector<CurveConfig> curve_configs(const std::vector<PlotCurve>& curves, const Dataset* rec) {
    std::vector<CurveConfig> out;
    out.reserve(curves.size());
    for (const PlotCurve& c : curves) out.push_back(curve_to_config(c, rec));
    return out;
}

// Only what the user changed: a setting equal to the file's own is the file's
// to give, so another file's calibration never overrides it on the next apply.
void capture_channel_settings(LayoutConfig& out, const Dataset& rec, const LayoutMemory& memory) {
    // Calibration, filter and formula are compared with the file's separately, so a channel may
    // give one entry, several or none. A channel the file says nothing about is compared with no
    // calibration, no filter and no formula.
    for (const Channel& ch : rec.channels) {
        const FileChannelSetting* f = file_setting(memory, ch.name);
        const std::optional<ChannelCal> own = f ? f->cal : std::nullopt;
        // If the file gives scale 2 and the channel still has it, nothing is written; at scale 3
        // the entry holds 3. Both sides empty also compare equal and write nothing.
        if (ch.cal != own) {
            // The file's calibration removed by the user: written as the identity.
            const ChannelCal cal = ch.cal.value_or(ChannelCal{});
            out.channel_cals.push_back(ChannelCalConfig{ch.name, cal.scale, cal.offset, cal.unit});
        }
        if (ch.filter != (f ? f->filter : Filter::none()))
            out.channel_filters.push_back(ChannelFilterConfig{ch.name, ch.filter});
        // Only a channel that has a formula now can give an entry, and one equal to the file's is
        // skipped like the other settings.
        if (ch.formula && !(f && f->formula == ch.formula))
            out.virtual_channels.push_back(VirtualChannelConfig{ch.name, *ch.formula});
    }
    // Settings of channels this recording lacks stay for the next one that has them.
    for (const ChannelCalConfig& c : memory.cals)
        if (!rec.find_channel(c.channel)) out.channel_cals.push_back(c);
    // The loop over the recording's channels wrote the ones it has, and this takes only the ones
    // it lacks, so no channel gets an entry from both.
    for (const ChannelFilterConfig& c : memory.filters)
        if (!rec.find_channel(c.channel)) out.channel_filters.push_back(c);
}

} // namespace

CurveConfig curve_to_config(const PlotCurve& c, const Dataset* rec) {
    CurveConfig out;
    // The null test comes first, so a missing recording also gives an empty name instead of being
    // dereferenced.
    out.channel = rec && c.channel_index < rec->channels.size() ? rec->channels[c.channel_index].name : std::string();
    out.color = c.color;
    out.filter = c.filter;
    out.y_mode = c.y_mode;
    out.hidden = c.hidden;
    out.shift_x = c.shift_x;
    out.ref_lines = c.ref_lines;
    out.area = c.area;
    out.man_top = c.man_top;
    out.man_bottom = c.man_bottom;
    out.best_fit = c.best_fit;
    out.x_axis = c.x_axis;
    return out;
}

std::vector<CurveConfig> merge_carried(std::vector<CurveConfig> live, const std::vector<CarriedCurve>& carried) {
    // Carried entries are in ascending saved position; inserting them in that
    // order puts each back where it was when the live list is unchanged.
    for (const CarriedCurve& c : carried) {
        // The clamp keeps the insertion inside the list when curves were removed since. With live
        // curves A, B and carried C at 1 and D at 5, C gives A, C, B, then D is clamped to 3 and
        // ends up last.
        const std::size_t at = std::min(c.index, live.size());
        live.insert(live.begin() + static_cast<std::ptrdiff_t>(at), c.curve);
    }
    return live;
}

// A plain copy, field by field: a setting added to PlotWindow must be assigned here as well, or
// the document keeps the WindowConfig default for it.
WindowConfig window_to_config(const PlotWindow& w, const Dataset* rec, const WindowCarry* carry) {
    WindowConfig s;
    s.title = w.title;
    s.y_layout = w.y_layout;
    s.curves = curve_configs(w.curves, rec);
    s.kind = w.kind;
    s.rect = w.rect;
    s.cursor_mode = w.cursor_mode;
    s.value_mode = w.value_mode;
    s.step_ms = w.step_ms;
    s.snap_auto = w.snap_auto;
    s.show_minmax = w.show_minmax;
    s.linked = w.linked;
    s.x_dist = w.x_dist;
    s.x_axis = w.x_axis;
    s.delta_rezero = w.delta_rezero;
    s.lap_bands = w.lap_bands;
    s.corner_cfg = w.corner_cfg;
    s.seg_mode = w.seg_mode;
    s.seg_step_m = w.seg_step_m;
    s.keep_pct = w.keep_pct;
    s.area_heights = w.area_heights;
    s.fx3d = w.fx3d;
    s.fx3d_yaw = w.fx3d_yaw;
    s.fx3d_pitch = w.fx3d_pitch;
    s.fx3d_zoom = w.fx3d_zoom;
    s.xy_mode = w.xy_mode;
    s.xy_points = w.xy_points;
    s.xy_marker = w.xy_marker;
    s.xy_point_radius = w.xy_point_radius;
    s.xy_point_filled = w.xy_point_filled;
    s.xy_x_curves = curve_configs(w.xy_x_curves, rec);
    s.table_hz = w.table_hz;
    s.hist_bins = w.hist_bins;
    s.hist_percent = w.hist_percent;
    s.hist_overlay = w.hist_overlay;
    s.hist_follow = w.hist_follow;
    s.psd_nfft = w.psd_nfft;
    s.psd_db = w.psd_db;
    s.psd_window = w.psd_window;
    s.psd_follow = w.psd_follow;
    s.rain_nfft = w.rain_nfft;
    s.rain_db = w.rain_db;
    s.rain_follow = w.rain_follow;
    s.gg_follow = w.gg_follow;
    s.gg_max = w.gg_max;
    s.trend_stat = w.trend_stat;
    s.bars_follow = w.bars_follow;
    s.xyz_yaw = w.xyz_yaw;
    s.xyz_pitch = w.xyz_pitch;
    s.xyz_zoom = w.xyz_zoom;
    s.xyz_persp = w.xyz_persp;
    s.xyz_connect = w.xyz_connect;
    s.xyz_follow = w.xyz_follow;
    if (carry) {
        // Carried curves are already in config form, so they join only after the live ones are
        // converted. The two lists have their own saved positions and are merged apart.
        s.curves = merge_carried(std::move(s.curves), carry->curves);
        s.xy_x_curves = merge_carried(std::move(s.xy_x_curves), carry->x_curves);
    }
    return s;
}

LayoutConfig capture_layout(const Dataset* rec, const LayoutSources& s) {
    LayoutConfig out;
    if (!rec) return out;

    const LayoutMemory& memory = s.memory;
    for (std::size_t i = 0; i < s.ws.tabs.size(); ++i) {
        // The active tab's windows are held by the workspace itself, the other tabs' by their own
        // entries, so the source depends on the index.
        const std::vector<PlotWindow>& windows = i == s.ws.active ? s.ws.windows : s.ws.tabs[i].windows;
        TabConfig tab;
        // A tab without a map leaves the map part of TabConfig at its defaults.
        if (const auto& m = s.ws.tabs[i].map) map::map_to_config(*m, tab);
        tab.name = s.ws.tabs[i].name;
        for (const PlotWindow& w : windows) {
            // The carry is looked up by window id, not by position, so it follows a window that
            // was moved. The curves carried for a window since closed are not written, as nothing
            // looks them up.
            const auto carry = memory.windows.find(w.id);
            tab.windows.push_back(window_to_config(w, rec, carry == memory.windows.end() ? nullptr : &carry->second));
        }
        // Windows left out for want of channels go back where they were.
        if (i < memory.tabs.size()) {
            // Unlike curves, carried windows are matched by the tab's position; a tab past the end
            // of the memory has none. The insertion follows the same rule as merge_carried:
            // ascending positions, clamped to the end.
            for (const CarriedWindow& c : memory.tabs[i].windows) {
                const std::size_t at = std::min(c.index, tab.windows.size());
                tab.windows.insert(tab.windows.begin() + static_cast<std::ptrdiff_t>(at), c.window);
            }
        }
        out.tabs.push_back(std::move(tab));
    }
    out.active_tab = s.ws.active;
    out.mode = s.mode;
    out.lang = is_english() ? Lang::En : Lang::Fr;
    if (s.fusion) out.fusion = fusion_to_save(*s.fusion, memory, *rec);
    out.vehicle = s.vehicle;
    capture_channel_settings(out, *rec, memory);
    out.channel_sort_az = s.channel_sort_az;
    MinimapConfig mini{s.minimap.open, s.minimap.transparent, std::nullopt};
    // The state holds two corners, the document a corner and a size: (10, 20, 110, 70) becomes
    // (10, 20, 100, 50). Without a rectangle the entry stays empty.
    if (const auto& r = s.minimap.rect) mini.rect = std::array<float, 4>{(*r)[0], (*r)[1], (*r)[2] - (*r)[0], (*r)[3] - (*r)[1]};
    out.minimap = mini;
    out.analyseur_son = s.sound_analyser;
    out.pins.assign(s.pins.begin(), s.pins.end());  // a std::set iterates in byte order
    out.aliases = s.aliases;
    // The map is walked in key order, so an unchanged glossary gives the same entries in the same
    // order and autosave_layout sees no false change.
    for (const auto& [channel, description] : s.glossary)
        if (!blank(description)) out.glossary.push_back(GlossaryEntry{channel, description});
    return out;
}

} // namespace vorn
