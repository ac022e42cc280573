/*
 * Turns a saved layout into live tabs, windows and settings by matching channel names against the
 * open recording. `apply_layout` drives it: aliases and channel settings come first because they
 * add and remove channels, then windows are built on the resulting channel indexes, and laps are
 * recomputed last. Whatever finds no channel goes into `LayoutMemory` with its saved position, so
 * it can be put back in its place. When channels change later, `workspace_curve_names` must be
 * taken beforehand and handed to `rebind_workspace_curves` afterwards, which splits each curve
 * list again into shown and carried.
 */
#include "app/layout_apply.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/layout_capture.h"
#include "core/aliases.h"
#include "core/formula/computed_channels.h"
#include "core/gps_pairs.h"
#include "framework/palette.h"
#include "map/map_state.h"
#include "base/i18n.h"

namespace vorn {
namespace {

// True for an empty string too, so a tab saved without a name gets a numbered one.
bool only_blanks(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Restores the list, keeping the curves found in order and carrying the others.
std::vector<PlotCurve> resolve_curves(const std::vector<CurveConfig>& saved, const Dataset* rec,
                                      std::vector<CarriedCurve>* carried) {
    std::vector<PlotCurve> out;
    // `i` is the place in the saved list, not among the curves found: with a, b, c saved and b
    // missing, b is carried with index 1. Without a recording every curve is carried, and with a
    // null `carried` the missing ones are dropped.
    for (std::size_t i = 0; i < saved.size(); ++i) {
        std::optional<PlotCurve> c = rec ? curve_from_config(saved[i], *rec) : std::nullopt;
        if (c) out.push_back(std::move(*c));
        else if (carried) carried->push_back({i, saved[i]});
    }
    return out;
}

// Formula channels and channel settings of the recording: first what the file
// itself carried, then the layout's entries on top.
void apply_channel_settings(const LayoutConfig& layout, Dataset& rec, LayoutMemory& memory) {
    // Drops the formula channels the file did not bring itself, such as those added by a layout
    // applied before. Erasing shifts the indexes of later channels, so this has to happen before
    // curves are resolved.
    std::erase_if(rec.channels, [&](const Channel& ch) {
        if (!ch.formula) return false;
        const FileChannelSetting* f = file_setting(memory, ch.name);
        return !(f && f->formula);
    });
    // Calibration and filter restart from the file's own values, or from none, so nothing set by a
    // previous layout shows through when the new one is silent about a channel.
    for (Channel& ch : rec.channels) {
        const FileChannelSetting* f = file_setting(memory, ch.name);
        ch.cal = f ? f->cal : std::nullopt;
        ch.filter = f ? f->filter : Filter::none();
        if (f && f->formula) ch.formula = f->formula;
    }

    // Entries apply in order: if a name is listed twice, the second finds the channel just added
    // and replaces its formula.
    for (const VirtualChannelConfig& v : layout.virtual_channels) {
        if (auto i = rec.find_channel(v.channel)) {
            // A recorded channel of that name stays as it is; a formula
            // channel the file carries takes the user's formula.
            if (rec.channels[*i].formula) rec.channels[*i].formula = v.formula;
            continue;
        }
        Channel ch;
        ch.name = v.channel;
        ch.formula = v.formula;
        rec.channels.push_back(std::move(ch));
    }

    // Runs after the formula channels are added, so a calibration can name one of them. Entries
    // for absent channels are kept in `memory`, and the list is cleared first so that a second
    // apply does not pile them up. Filters below follow the same pattern.
    memory.cals.clear();
    for (const ChannelCalConfig& c : layout.channel_cals) {
        if (auto i = rec.find_channel(c.channel)) rec.channels[*i].cal = ChannelCal{c.scale, c.offset, c.unit};
        else memory.cals.push_back(c);
    }
    memory.filters.clear();
    for (const ChannelFilterConfig& c : layout.channel_filters) {
        if (auto i = rec.find_channel(c.channel)) rec.channels[*i].filter = c.filter;
        else memory.filters.push_back(c);
    }
    // Comes last, once the formulas, calibrations and filters are all in place.
    recompute_virtual_channels(rec);
}

// One tab to build. `windows` points into the layout, which must outlive the description;
// `map_keys` is the saved tab stripped of its name and windows.
struct TabDescription {
    std::string name;
    const std::vector<WindowConfig>* windows = nullptr;
    TabConfig map_keys;
};

// Returns at least one tab for any layout; `apply_layout` relies on this when it computes
// `tabs.size() - 1`.
std::vector<TabDescription> describe_tabs(const LayoutConfig& layout) {
    std::vector<TabDescription> out;
    if (layout.tabs.empty()) {
        // Layouts written before tabs existed: one tab with the top-level windows.
        TabConfig keys;
        keys.map_open = layout.map_open;
        keys.map_car = false;
        out.push_back({tr("Panneau 1", "Panel 1"), &layout.windows, std::move(keys)});
        return out;
    }
    for (std::size_t i = 0; i < layout.tabs.size(); ++i) {
        const TabConfig& t = layout.tabs[i];
        TabConfig keys = t;
        keys.name.clear();
        keys.windows.clear();
        // Only a latitude and longitude pair marked manual reaches `map_from_config`; any other
        // saved pair is dropped.
        if (!keys.map_gps_manual) {
            keys.map_lat.reset();
            keys.map_lng.reset();
        }
        // The number is the tab's position counted from 1, so a blank name on the third tab gives
        // "Panel 3" even when the first two have names of their own.
        std::string name = only_blanks(t.name) ? fmt::format("{} {}", tr("Panneau", "Panel"), i + 1) : t.name;
        out.push_back({std::move(name), &t.windows, std::move(keys)});
    }
    return out;
}

MinimapState minimap_from(const std::optional<MinimapConfig>& saved, std::uint32_t generation) {
    MinimapState m;
    if (saved) {
        m.open = saved->open;
        m.transparent = saved->transparent;
        // The saved rectangle is position and size, while `Rect4` takes two corners: 10, 20, 220,
        // 160 becomes 10, 20, 230, 180.
        if (const auto& r = saved->rect) m.rect = Rect4{(*r)[0], (*r)[1], (*r)[0] + (*r)[2], (*r)[1] + (*r)[3]};
    }
    // Without a saved rectangle the placement falls back to 220 by 160 at the origin, and `rect`
    // itself stays empty.
    m.placement = m.rect ? *m.rect : Rect4{0.0f, 0.0f, 220.0f, 160.0f};
    // One more than the previous minimap's generation, so the value changes on every apply, even
    // of the same layout.
    m.generation = generation + 1;
    return m;
}

} // namespace

// The pointer goes into `file_settings` and is valid only until that vector changes.
const FileChannelSetting* file_setting(const LayoutMemory& m, const std::string& name) {
    for (const FileChannelSetting& f : m.file_settings)
        if (f.channel == name) return &f;
    return nullptr;
}

// If this ran after a layout was applied, the layout's calibrations, filters and formulas would be
// taken for the file's own. Channels with nothing set get no entry, which `apply_channel_settings`
// reads as no calibration and no filter.
void remember_file_settings(LayoutMemory& memory, const Dataset& recording) {
    memory.file_settings.clear();
    for (const Channel& ch : recording.channels) {
        if (!ch.cal && ch.filter == Filter::none() && !ch.formula) continue;
        if (file_setting(memory, ch.name)) continue;  // lookups by name find the first
        memory.file_settings.push_back({ch.name, ch.cal, ch.filter, ch.formula});
    }
}

std::vector<std::string> channels_set_aside(const LayoutMemory& memory) {
    std::vector<std::string> names;
    // The linear search keeps the names in the order met while dropping repeats and empty names.
    const auto add = [&](const std::string& n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    const auto add_curves = [&](const std::vector<CurveConfig>& curves) {
        for (const CurveConfig& c : curves) add(c.channel);
    };
    // Curves missing from windows that did open come first, by ascending window id; windows that
    // could not open at all follow, tab by tab.
    for (const auto& [id, carry] : memory.windows) {
        for (const CarriedCurve& c : carry.curves) add(c.curve.channel);
        for (const CarriedCurve& c : carry.x_curves) add(c.curve.channel);
    }
    for (const TabCarry& tab : memory.tabs) {
        for (const CarriedWindow& w : tab.windows) {
            add_curves(w.window.curves);
            add_curves(w.window.xy_x_curves);
        }
    }
    for (const ChannelCalConfig& c : memory.cals) add(c.channel);
    for (const ChannelFilterConfig& f : memory.filters) add(f.channel);
    // An input never connected and the user's "—" are held too, but neither names a channel, so
    // both are left out.
    for (const auto& held : memory.fusion_inputs)
        if (held && held->saved.channel && *held->saved.channel != kChosenNoChannel) add(*held->saved.channel);
    return names;
}

std::optional<std::string> channels_set_aside_note(const LayoutMemory& memory) {
    const std::vector<std::string> names = channels_set_aside(memory);
    if (names.empty()) return std::nullopt;
    std::string listed;
    // Lists three names at most while the count stays complete: a, b, c, d gives 4 and "a, b, c,
    // …".
    for (std::size_t i = 0; i < names.size() && i < 3; ++i) listed += (i ? ", " : "") + names[i];
    if (names.size() > 3) listed += ", …";
    // `fmt::runtime` is needed because `tr` picks the format string at run time. Both languages
    // must keep the two placeholders in this order: count, then names.
    return fmt::format(fmt::runtime(tr("La disposition nomme {} canal(aux) absent(s) de cet enregistrement ({}) : "
                                       "gardés pour un autre fichier.",
                                       "The layout names {} channel(s) this recording lacks ({}): kept for "
                                       "another file.")),
                       names.size(), listed);
}

// `memory.tabs` runs parallel to the workspace's tabs, so the erase moves later entries down by
// one along with them. An index past the end is ignored.
void forget_tab(LayoutMemory& memory, std::size_t index) {
    if (index < memory.tabs.size()) memory.tabs.erase(memory.tabs.begin() + static_cast<std::ptrdiff_t>(index));
}

FusionConfig restore_fusion(const FusionConfig& saved, const Dataset& rec, LayoutMemory& memory) {
    FusionConfig out = saved;
    const FusionConfig defaults = FusionConfig::for_recording(rec);
    for (std::size_t i = 0; i < kFusionInputCount; ++i) {
        // `kFusionInputs` holds pointers to members, so one loop covers all inputs, and the same
        // `i` addresses the slot in `memory`.
        InputRef& input = out.*kFusionInputs[i];
        const InputRef& own = defaults.*kFusionInputs[i];
        memory.fusion_inputs[i].reset();
        if (input.channel == kChosenNoChannel) {
            // The user's "—" stays, and goes back to the layout as such even
            // from a recording that has nothing for this input.
            const InputRef none{std::nullopt, input.mult};
            memory.fusion_inputs[i] = HeldFusionInput{input, none};
            input = none;
        } else if ((!input.channel || !rec.find_channel(*input.channel)) && input != own) {
            // Never connected, or naming a channel this recording lacks: the
            // run would be refused although the recording holds an input of
            // its own for it.
            memory.fusion_inputs[i] = HeldFusionInput{input, own};
            input = own;
        }
    }
    return out;
}

void forget_connected_fusion_inputs(LayoutMemory& memory, const FusionConfig& fusion) {
    for (std::size_t i = 0; i < kFusionInputCount; ++i)
        if (auto& held = memory.fusion_inputs[i]; held && fusion.*kFusionInputs[i] != held->stand_in) held.reset();
}

// The reverse of `restore_fusion`. If the layout names a, which the recording lacks, and the
// default b stands in, a is written as long as the input still equals b.
FusionConfig fusion_to_save(const FusionConfig& fusion, const LayoutMemory& memory, const Dataset& rec) {
    FusionConfig out = fusion;
    const FusionConfig defaults = FusionConfig::for_recording(rec);
    for (std::size_t i = 0; i < kFusionInputCount; ++i) {
        InputRef& input = out.*kFusionInputs[i];
        // The held input is checked first, since a restored "—" also has no channel. An empty
        // input for which the recording has no default stays empty, so another recording can still
        // supply its own.
        if (const auto& held = memory.fusion_inputs[i]; held && input == held->stand_in) input = held->saved;
        else if (!input.channel && (defaults.*kFusionInputs[i]).channel) input.channel = std::string(kChosenNoChannel);
    }
    return out;
}

// The curve refers to its channel by index in `rec`, so it holds only until channels are removed
// or reordered; `rebind_workspace_curves` then restores it.
std::optional<PlotCurve> curve_from_config(const CurveConfig& saved, const Dataset& rec) {
    const auto index = rec.find_channel(saved.channel);
    if (!index) return std::nullopt;
    // A layout saved under another theme holds that theme's curve colours:
    // they take the same rank in the palette in force, as on a theme change.
    const ui::Rgba shown = ui::adopt_series_colour(ui::Rgba{saved.color[0], saved.color[1], saved.color[2], saved.color[3]},
                                                   ui::palette());
    PlotCurve c = PlotCurve::for_channel(*index, Rgba{shown.r, shown.g, shown.b, shown.a});
    c.filter = saved.filter;
    c.y_mode = saved.y_mode;
    c.hidden = saved.hidden;
    c.shift_x = saved.shift_x;
    c.ref_lines = saved.ref_lines;
    c.area = saved.area;
    c.man_top = saved.man_top;
    c.man_bottom = saved.man_bottom;
    c.best_fit = saved.best_fit;
    c.x_axis = saved.x_axis;
    // Comes after the saved settings are copied in, so the refresh works on the restored curve and
    // not on the defaults of `for_channel`.
    c.refresh(rec);
    return c;
}

std::optional<PlotWindow> window_from_config(const WindowConfig& s, const Dataset* rec, std::uint64_t id,
                                             WindowCarry* carry) {
    // Collected locally and handed over only on success. When the window is refused, the caller's
    // `carry` stays untouched and the caller keeps the whole saved window instead.
    WindowCarry local;
    std::vector<PlotCurve> curves = resolve_curves(s.curves, rec, &local.curves);
    // Other kinds open even with no curve found. Without a recording, these three are always
    // refused.
    const bool needs_curves = s.kind == WindowKind::Time || s.kind == WindowKind::Xy || s.kind == WindowKind::Table;
    if (curves.empty() && needs_curves) return std::nullopt;

    PlotWindow w = PlotWindow::make(id, s.title, std::move(curves), s.y_layout);
    w.kind = s.kind;
    if (s.rect) w.rect = s.rect;
    w.cursor_mode = s.cursor_mode;
    w.value_mode = s.value_mode;
    w.step_ms = s.step_ms;
    w.snap_auto = s.snap_auto;
    w.show_minmax = s.show_minmax;
    w.linked = s.linked;
    w.x_dist = s.x_dist;
    w.x_axis = s.x_axis;
    w.delta_rezero = s.delta_rezero;
    w.lap_bands = s.lap_bands;
    // These fields are optional in the layout; one that is absent leaves the value
    // `PlotWindow::make` gave.
    if (s.corner_cfg) w.corner_cfg = *s.corner_cfg;
    if (s.seg_mode) w.seg_mode = *s.seg_mode;
    if (s.seg_step_m) w.seg_step_m = *s.seg_step_m;
    if (s.keep_pct) w.keep_pct = *s.keep_pct;
    if (!s.area_heights.empty()) w.area_heights = s.area_heights;
    w.fx3d = s.fx3d;
    w.fx3d_yaw = s.fx3d_yaw;
    w.fx3d_pitch = s.fx3d_pitch;
    w.fx3d_zoom = s.fx3d_zoom;
    w.xy_mode = s.xy_mode;
    w.xy_points = s.xy_points;
    w.xy_marker = s.xy_marker;
    w.xy_point_radius = s.xy_point_radius;
    w.xy_point_filled = s.xy_point_filled;
    // Missing x curves do not close the window: the test above looks at the main list only, and
    // these are carried separately.
    w.xy_x_curves = resolve_curves(s.xy_x_curves, rec, &local.x_curves);
    w.table_hz = s.table_hz;
    w.hist_bins = s.hist_bins;
    w.hist_percent = s.hist_percent;
    w.hist_overlay = s.hist_overlay;
    w.hist_follow = s.hist_follow;
    w.psd_nfft = s.psd_nfft;
    w.psd_db = s.psd_db;
    w.psd_window = s.psd_window;
    w.psd_follow = s.psd_follow;
    w.rain_nfft = s.rain_nfft;
    w.rain_db = s.rain_db;
    w.rain_follow = s.rain_follow;
    w.gg_follow = s.gg_follow;
    w.gg_max = s.gg_max;
    w.trend_stat = s.trend_stat;
    w.bars_follow = s.bars_follow;
    w.xyz_yaw = s.xyz_yaw;
    w.xyz_pitch = s.xyz_pitch;
    w.xyz_zoom = s.xyz_zoom;
    w.xyz_persp = s.xyz_persp;
    w.xyz_connect = s.xyz_connect;
    w.xyz_follow = s.xyz_follow;
    if (carry) *carry = std::move(local);
    return w;
}

void apply_layout(const LayoutConfig& layout, Dataset* rec, LayoutTargets t) {
    if (!layout.aliases.empty()) {
        t.aliases = layout.aliases;
        // Done before any lookup by name, so that formulas, settings and curves can find the alias
        // channels. The names from the last rebuild go in and are replaced by the new ones.
        if (rec) t.alias_channel_names = rebuild_alias_channels(*rec, t.aliases, t.alias_channel_names);
    }
    if (!layout.glossary.empty()) {
        t.glossary.clear();
        for (const GlossaryEntry& g : layout.glossary) t.glossary[g.channel] = g.description;
    }
    if (!rec) return;

    apply_channel_settings(layout, *rec, t.memory);

    LayoutMemory& memory = t.memory;
    // Window ids restart from 0 below, so entries left from the previous layout would attach to
    // the wrong windows.
    memory.windows.clear();
    memory.tabs.clear();
    std::vector<Tab> tabs;
    // One count runs across all tabs: two windows and a map take 0, 1 and 2, and the next tab
    // starts at 3. A window that cannot be shown takes no number.
    std::uint64_t counter = 0;
    for (TabDescription& d : describe_tabs(layout)) {
        Tab tab{std::move(d.name), {}, std::nullopt, {}, {}};
        TabCarry tab_carry;
        for (std::size_t i = 0; i < d.windows->size(); ++i) {
            WindowCarry carry;
            std::optional<PlotWindow> w = window_from_config((*d.windows)[i], rec, counter, &carry);
            if (!w) {
                // The full saved window is kept with its place in the tab, so the partial `carry`
                // is not needed here.
                tab_carry.windows.push_back({i, (*d.windows)[i]});
                continue;
            }
            if (!carry.curves.empty() || !carry.x_curves.empty()) memory.windows[counter] = std::move(carry);
            tab.windows.push_back(std::move(*w));
            ++counter;
        }
        // The map takes the next number: each restored map is a new window.
        if (d.map_keys.map_open) tab.map = std::make_shared<map::MapState>(map::map_from_config(d.map_keys, *rec, counter++));
        // Pushed even when empty, so that a position in `memory.tabs` matches the same position in
        // the workspace's tabs.
        memory.tabs.push_back(std::move(tab_carry));
        tabs.push_back(std::move(tab));
    }

    Workspace& ws = t.ws;
    ws.window_counter = counter;
    // A saved index past the end selects the last tab: 5 with two tabs gives 1. The size is read
    // before `tabs` is moved away.
    const std::size_t active = std::min<std::size_t>(layout.active_tab, tabs.size() - 1);
    ws.tabs = std::move(tabs);
    ws.windows.clear();
    ws.load_tab(active);
    ws.renaming.reset();

    t.mode = layout.mode;
    // A layout without fusion or vehicle settings leaves the current ones alone, whereas sort
    // order, minimap, sound analyser and pins are replaced in any case.
    if (layout.fusion) t.fusion = restore_fusion(*layout.fusion, *rec, memory);
    if (layout.vehicle) t.vehicle = *layout.vehicle;
    t.channel_sort_az = layout.channel_sort_az;
    t.minimap = minimap_from(layout.minimap, t.minimap.generation);
    t.sound_analyser = layout.analyseur_son.value_or(AnalyseurConfig{});
    // 15 % was the old default, too tight to follow a gear change.
    if (t.sound_analyser.saut_max_pct == 15.0) t.sound_analyser.saut_max_pct = 20.0;
    t.pins = std::set<std::string>(layout.pins.begin(), layout.pins.end());

    // Last, so that the GPS channels are looked up and the laps cut on the recording's final
    // channels.
    auto [lat, lng] = gps_channel_names(*rec);
    recompute_laps(t.laps, t.compare, rec, lat, lng, t.cursor_time);
}

// Has to run while the curves' indexes still match `rec`. The result follows the order of windows
// and tabs, which must not change before the rebind.
WorkspaceCurveNames workspace_curve_names(const Workspace& ws, const Dataset& rec) {
    WorkspaceCurveNames out;
    out.live = window_channel_names(rec, ws.windows);
    for (const Tab& tab : ws.tabs) out.tabs.push_back(window_channel_names(rec, tab.windows));
    return out;
}

namespace {

// The full saved list of one curve list (live curves under their former
// names, carried ones in their places), split again against `rec`.
std::vector<PlotCurve> rebind_list(const std::vector<PlotCurve>& curves, const std::vector<std::string>& names,
                                   const Dataset& rec, std::vector<CarriedCurve>& carried) {
    std::vector<CurveConfig> live;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        // The name set on the next line comes from the list taken earlier, because the curve's
        // index may no longer point to its channel.
        CurveConfig c = curve_to_config(curves[i], nullptr);
        c.channel = i < names.size() ? names[i] : std::string();
        live.push_back(std::move(c));
    }
    // Merged before `carried` is cleared, as the merge reads it. With a and c live and b carried
    // at 1, the full list is a, b, c; if c has just been removed, a stays shown while b and c are
    // carried at 1 and 2.
    const std::vector<CurveConfig> all = merge_carried(std::move(live), carried);
    carried.clear();
    std::vector<PlotCurve> out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (auto c = curve_from_config(all[i], rec)) out.push_back(std::move(*c));
        else if (!all[i].channel.empty()) carried.push_back({i, all[i]});
    }
    return out;
}

void rebind_windows(std::vector<PlotWindow>& windows, const std::vector<WindowChannelNames>& names,
                    const Dataset& rec, LayoutMemory& memory) {
    static const WindowChannelNames kNone;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        PlotWindow& w = windows[i];
        const WindowChannelNames& n = i < names.size() ? names[i] : kNone;
        // `operator[]` creates an empty entry when the window had none; the check at the end of
        // the loop removes it again if nothing is carried.
        WindowCarry& carry = memory.windows[w.id];
        w.curves = rebind_list(w.curves, n.curves, rec, carry.curves);
        w.xy_x_curves = rebind_list(w.xy_x_curves, n.x_curves, rec, carry.x_curves);
        if (carry.curves.empty() && carry.x_curves.empty()) memory.windows.erase(w.id);
    }
}

} // namespace

// A channel that has come back returns its carried curves to their windows in the same pass. A
// window left without curves stays open here, unlike in `window_from_config`.
void rebind_workspace_curves(Workspace& ws, const Dataset& rec, const WorkspaceCurveNames& names,
                             LayoutMemory& memory) {
    rebind_windows(ws.windows, names.live, rec, memory);
    static const std::vector<WindowChannelNames> kNone;
    for (std::size_t i = 0; i < ws.tabs.size(); ++i)
        rebind_windows(ws.tabs[i].windows, i < names.tabs.size() ? names.tabs[i] : kNone, rec, memory);
}

} // namespace vorn
