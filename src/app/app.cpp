#include "app/app.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/about_pieces.h"
#include "app/status_fit.h"
#include "core/aliases.h"
#include "core/video/ffmpeg_locate.h"
#include "base/i18n.h"
#include "framework/about.h"
#include "framework/chips.h"
#include "framework/dialog_size.h"
#include "framework/icons.h"
#include "framework/keys.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/theme.h"
#include "framework/zoom.h"

namespace vorn {
namespace {

// Points, as every panel size (the interface zoom makes them pixels).
constexpr float kStatusBarHeight = 26.0f;
constexpr float kListPaneWidth = 220.0f;
constexpr float kCompareTreeWidth = 260.0f;

std::uint8_t language_of(const Prefs& p) { return p.lang == Lang::En ? 1 : 0; }

ImU32 colour(const ui::Rgba& c) { return ui::to_imgui(c); }

} // namespace

App::App(PrefsLoad loaded, std::optional<std::filesystem::path> startup_file) : prefs_(std::move(loaded.prefs)) {
    set_language(language_of(prefs_));
    video::init_video_engine_from_prefs(prefs_);
    laps_.settings.min_lap_s = 5.0;
    laps_.settings.lap0 = prefs_.lap0;
    aliases_ = default_aliases();
    CircuitLibraryLoad library = load_circuit_library_noting();
    circuits_ = std::move(library.library);
    reset_tabs();
    about_open_ = !prefs_.hide_about_on_startup;
    folder_analysis_.column_widths = folder_column_widths_from(prefs_.analyse_colonnes);
    if (loaded.notice) status_.push(loaded.notice->text(), true);

    if (startup_file) {
        open_file(*startup_file);
    } else if (prefs_.last_file) {
        std::error_code ec;
        const std::filesystem::path last(*prefs_.last_file);
        if (std::filesystem::exists(last, ec)) open_file(last);
    }
    // After the opening, which replaces the status line.
    if (library.notice) status_.push(library.notice->text(), true);
}

void App::reset_tabs() { ws_.reset(); }

void App::update() {
    set_language(language_of(prefs_));
    // The window's close button is a Quit: unsaved lap work keeps the window
    // open for the question.
    if (GLFWwindow* w = glfwGetCurrentContext(); w && glfwWindowShouldClose(w) && lap_work_unsaved()) {
        glfwSetWindowShouldClose(w, GLFW_FALSE);
        quit();
    }
    if (ui::handle_zoom_shortcuts(prefs_.appearance)) save_preferences();
    ui::apply_theme_if_changed(prefs_.appearance);
    follow_theme_in_curve_colours();
    panels_.begin_frame();
    handle_split_keys();
    draw_about_window();
    draw_video_dialogs();
    draw_circuit_dialogs();
    draw_profile_and_close_dialogs();
    draw_maptiler_dialog();
    draw_f1_dialog();
    poll_f1_jobs();
    draw_merge_dialog();
    draw_file_windows();
    poll_file_dialog();
    poll_qvr_save();
    continue_pending_leave();
    poll_elevation_job();
    poll_fusion_job();
    panels_.show({"vorn_menu_bar", ui::PanelEdge::Top, false, 0, 20, ui::PanelMargins{8, 8, 3, 3}, 9, true},
                 [&] { draw_menu_bar(); });
    if (menus_.rtk_window_open && recording_)
        if (auto channels = rtk_window_.show(menus_.rtk_window_open, *recording_))
            install_rtk_channels(std::move(*channels));
    // A menu may have changed the video engine or the ffmpeg acceleration.
    if (video::mirror_video_choices(prefs_)) save_preferences();
    run_palette();
    step_engine_speed();
    handle_tab_keys();
    wrap_compare_cursor_while_playing();
    update_compare_deltas();
    handle_layout_keys();

    panels_.show({"vorn_status_bar", ui::PanelEdge::Bottom, false, kStatusBarHeight, kStatusBarHeight,
                  ui::PanelMargins{6, 6, 2, 2}, 9},
                 [&] { draw_status_bar(); });
    draw_lap_bar();
    panels_.show({"vorn_list_pane", ui::PanelEdge::Left, true, kListPaneWidth, std::min(kListPaneWidth, 96.0f),
                  ui::PanelMargins{12, 12, 10, 10}, 8},
                 [&] { draw_list_pane(); });
    if (compare_.mode && recording_)
        panels_.show({"compare_tree", ui::PanelEdge::Right, true, kCompareTreeWidth, 96.0f, std::nullopt, std::nullopt},
                     [&] { draw_compare_tree(); });
    draw_fusion_dock();
    panels_.show({"tab_bar", ui::PanelEdge::Bottom, false, 0, 20, std::nullopt, std::nullopt},
                 [&] {
                     const TabBarRequest req = tab_bar_ui(ws_);
                     if (req.close && ws_.tabs.size() >= 2 && *req.close < ws_.tabs.size())
                         forget_tab(layout_memory_, *req.close);
                     apply_tab_requests(ws_, req);
                 });

    show_3d_windows(panels_.remaining_min(), panels_.remaining_max());
    // Before the panes draw, so that each shows this frame's picture.
    tick_video();
    give_windows_their_inputs();
    prepare_plot_windows();

    const ImVec2 lo = panels_.remaining_min(), hi = panels_.remaining_max();
    ImGui::SetNextWindowPos(lo);
    ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, hi.x - lo.x), std::max(1.0f, hi.y - lo.y)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    // A pane, filled as the panels are; floating windows keep `window_fill`.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui(ui::palette().background));
    const bool shown = ImGui::Begin("##central", nullptr, fixed);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);  // the floating windows keep their own padding
    if (shown) {
        const std::vector<Selection> selections = view_selections();
        widen_fixed_scales_for(selections);
        open_map_if_asked();
        feed_tab_map(selections);
        if (layout_mode_ == LayoutMode::Floating) {
            const bool area_moved = area_changed(floating_.last_central_rect, ScreenRect{lo.x, lo.y, hi.x, hi.y});
            std::optional<WindowPlacement> map_cell;
            draw_central_floating(floating_, ws_.windows, displayed_recording(), cursor_time_, selections, lo, hi,
                                  ws_.tabs[ws_.active].map ? &map_cell : nullptr);
            std::erase_if(ws_.windows, [](const PlotWindow& w) { return !w.open; });
            draw_floating_map(lo, hi, area_moved, map_cell);
            draw_floating_video_views();
        } else {
            draw_central_tiles(selections);
        }
    }
    ImGui::End();
    draw_minimap();
    start_requested_fusion_run();
    take_map_handback();
    take_window_requests();
    draw_session_dialogs();
    draw_vchan_windows();
    step_studio();
    autosave_layout_if_changed();
}

// Cursor split mode: L marks the cursor, Enter asks for confirmation,
// Escape leaves and drops the marks. Text fields keep their keys.
void App::handle_split_keys() {
    MenuState& m = menus_;
    if (!m.split_mode || ui::keyboard_taken()) return;
    if (ui::consume_key(0, GLFW_KEY_ESCAPE)) {
        m.split_marks.clear();
        m.split_mode = false;
        m.split_confirm_open = false;
        return;
    }
    if (m.split_confirm_open) return;
    if (ui::consume_key(0, GLFW_KEY_L) && recording_) {
        const bool near = std::any_of(m.split_marks.begin(), m.split_marks.end(),
                                      [&](double t) { return std::abs(t - cursor_time_) <= 1e-6; });
        // Kept in marking order: the confirmation lists them so; applying sorts the cuts.
        if (!near) m.split_marks.push_back(cursor_time_);
    }
    if (ui::consume_key(0, GLFW_KEY_ENTER) && !m.split_marks.empty()) m.split_confirm_open = true;
}

void App::follow_theme_in_curve_colours() {
    const int p = ui::palette_index();
    if (p == curve_palette_index_) return;
    // The first frame records the palette: colours read from a layout are kept.
    if (curve_palette_index_ != 255) {
        const ui::Palette& from = ui::kPalettes[curve_palette_index_];
        remap_curve_colours(ws_, from, ui::kPalettes[p]);
        remap_compare_colours(compare_, from, ui::kPalettes[p]);
    }
    curve_palette_index_ = std::uint8_t(p);
}

void App::handle_tab_keys() {
    if (ui::keyboard_taken()) return;
    for (int digit = 1; digit <= 9; ++digit) {
        // By position: AZERTY prints "&", "é"… on the digit row, and Alt+1 is
        // still the first tab there.
        if (!ui::consume_physical_key(ui::kModAlt, GLFW_KEY_0 + digit)) continue;
        recall_tab(ws_, static_cast<std::size_t>(digit - 1));
        return;
    }
}

StatusBarState App::status_bar_state() const {
    StatusBarState s;
    s.split_mode = menus_.split_mode;
    s.pending_cuts = menus_.split_marks.size();
    // The windows of the tab shown: a pick in a hidden tab can be neither made nor cancelled from here.
    s.picking_reference = std::any_of(ws_.windows.begin(), ws_.windows.end(), [](const PlotWindow& w) { return w.datum_pick; });
    s.recording = recording_ ? &*recording_ : nullptr;
    s.cursor_time = cursor_time_;
    s.texts = &status_;
    s.scale_text = ui::zoom_percent_text(prefs_.appearance.scale);
    return s;
}

namespace {

ui::Rgba ink_colour(const ui::Palette& p, StatusInk ink) {
    switch (ink) {
    case StatusInk::Cursor: return p.highlight;
    case StatusInk::Body: return p.text_secondary;  // palette entry 20
    case StatusInk::Secondary: return p.text_weak;   // palette entry 21
    case StatusInk::Accent: return p.accent;
    case StatusInk::Danger: return p.danger;
    case StatusInk::Warning: return p.warning;
    }
    return p.text;
}

constexpr float kScaleSlot = 92.0f;  // points

float text_px(ui::FontId font, std::string_view t) {
    return ui::font(font)->CalcTextSizeA(ui::font_px(font), 1e9f, 0.0f, t.data(), t.data() + t.size()).x;
}

// Width of a segment as drawn: to place the right-hand group against the
// bar's right end, and to fit the left-hand one in the room before it.
float segment_width(const StatusSegment& s) {
    switch (s.kind) {
    case StatusSegment::Kind::Icon: return ui::pt(14);
    case StatusSegment::Kind::Dot: return ui::pt(10);
    case StatusSegment::Kind::Gap: return ui::pt(8);
    case StatusSegment::Kind::Separator: return ui::pt(9);
    case StatusSegment::Kind::Scale: return ui::pt(kScaleSlot);
    case StatusSegment::Kind::Title: return text_px(ui::semibold_font(ui::text_style(ui::TextStyle::Body).size), s.text);
    case StatusSegment::Kind::KeyChip:  // margins 7 and 7, 5 between the key and what it does
        return text_px(ui::mono_font(11), s.text) + text_px(ui::mono_font(11), s.action) + ui::pt(19);
    case StatusSegment::Kind::Text: break;
    }
    return ImGui::CalcTextSize(s.text.c_str()).x;
}

// How a left-hand segment gives room when the bar is short of it: the
// recording's summary first, then the error and the message share what is
// left; a separator starts a group that stands or goes as one.
StatusFitItem fit_item(const StatusSegment& s) {
    StatusFitItem it;
    it.width = segment_width(s);
    it.starts_group = s.kind == StatusSegment::Kind::Separator;
    if (s.kind == StatusSegment::Kind::Text) {
        if (s.click != StatusSegment::Click::None) it.give = StatusFitItem::Give::Shared;
        else if (s.ink == StatusInk::Secondary) it.give = StatusFitItem::Give::First;
    }
    return it;
}

// A tooltip never wider than the window: a long message wraps inside it.
void status_tooltip(const std::string& text) {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const float most = std::max(screen->WorkSize.x - 2 * ImGui::GetStyle().WindowPadding.x - ui::pt(16), ui::pt(120));
    const float width = std::min(ImGui::CalcTextSize(text.c_str()).x, most);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// Height of each item, to centre it on the bar's row; none for the scale
// control, whose buttons fill the row.
std::optional<float> segment_height(StatusSegment::Kind kind) {
    switch (kind) {
    case StatusSegment::Kind::Icon: return ui::pt(14);
    case StatusSegment::Kind::Dot: return ui::pt(10);
    case StatusSegment::Kind::KeyChip: return ui::font_px(ui::mono_font(11)) + ui::pt(2);
    case StatusSegment::Kind::Separator: return ui::pt(18);
    case StatusSegment::Kind::Title: return ui::font_px(ui::semibold_font(ui::text_style(ui::TextStyle::Body).size));
    case StatusSegment::Kind::Text: return ImGui::GetTextLineHeight();
    default: return std::nullopt;
    }
}

} // namespace

void App::draw_status_bar() {
    const ui::Palette& p = ui::palette();
    const std::vector<StatusSegment> segments = status_bar_segments(status_bar_state());
    // Spacings in points, as the items they part: at 200 % the scale control keeps its room.
    const float spacing = ui::pt(4), group_gap = ui::pt(12);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 0));
    const float row_top = ImGui::GetCursorPosY(), row_height = std::max(ImGui::GetContentRegionAvail().y, ui::pt(18));
    bool first = true, right_placed = false;
    std::optional<StatusSegment::Click> clicked;
    float right_w = 0;
    for (const StatusSegment& s : segments)
        if (s.right) right_w += segment_width(s) + spacing;
    // The left-hand side stops before the right-hand group: its texts are cut
    // with "…" (whole in their tooltip), and what has no room at all is left
    // out rather than drawn over the group.
    const float left_end = ImGui::GetWindowContentRegionMax().x - right_w - (right_w > 0 ? group_gap : 0.0f);
    const auto text_width = [](std::string_view t) { return ImGui::CalcTextSize(t.data(), t.data() + t.size()).x; };
    std::vector<StatusFitItem> left_items;
    for (const StatusSegment& s : segments)
        if (!s.right) left_items.push_back(fit_item(s));
    const std::vector<std::optional<float>> given =
        fit_status_items(left_items, left_end - ImGui::GetCursorPosX(), spacing, ui::pt(48));
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const StatusSegment& s = segments[i];
        const ui::Rgba c = ink_colour(p, s.ink);
        if (!s.right && (i >= given.size() || !given[i])) continue;
        if (s.right && !right_placed) {
            right_placed = true;
            ImGui::SameLine(std::max(first ? 0.0f : ImGui::GetCursorPosX() + group_gap,
                                     ImGui::GetWindowContentRegionMax().x - right_w));
        } else if (!first) {
            ImGui::SameLine();
        }
        first = false;
        bool cut_text = false;
        if (const std::optional<float> h = segment_height(s.kind))
            ImGui::SetCursorPosY(row_top + std::max(0.0f, (row_height - *h) / 2));
        switch (s.kind) {
        case StatusSegment::Kind::Icon: ui::add_icon(ui::icon(s.text, c, 14.0f)); break;
        case StatusSegment::Kind::Text: {
            const std::string shown =
                s.right ? s.text
                        : fit_status_text(s.text, std::min(*given[i], left_end - ImGui::GetCursorPosX()), text_width);
            ImGui::TextColored(ImColor(colour(c)), "%s", shown.c_str());
            cut_text = shown != s.text;
            break;
        }
        case StatusSegment::Kind::Title:
            ui::text_label(s.text, ui::semibold_font(ui::text_style(ui::TextStyle::Body).size), c);
            break;
        case StatusSegment::Kind::Gap: ImGui::Dummy(ImVec2(ui::pt(8), 1)); break;
        case StatusSegment::Kind::KeyChip: ui::filled_chip(s.text, s.action); break;
        case StatusSegment::Kind::Separator: ui::vertical_separator(); break;
        case StatusSegment::Kind::Dot: ui::status_dot(c); break;
        case StatusSegment::Kind::Scale:
            if (ui::zoom_control(prefs_.appearance)) save_preferences();
            break;
        }
        if (s.click != StatusSegment::Click::None && ImGui::IsItemHovered()) {
            const char* hint = tr("Cliquer pour masquer", "Click to dismiss");
            status_tooltip(cut_text ? s.text + "\n\n" + hint : std::string(hint));
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) clicked = s.click;
        } else if (cut_text && ImGui::IsItemHovered()) {
            status_tooltip(s.text);
        }
    }
    ImGui::PopStyleVar();
    // After the walk: the segments point into the texts being cleared.
    if (clicked == StatusSegment::Click::DismissError) status_.error.reset();
    if (clicked == StatusSegment::Click::DismissMessage) status_.dismiss_message();
}

void App::draw_about_window() {
    const bool opening = about_open_ && !std::exchange(about_drawn_, about_open_);
    if (!about_open_) return;
    const std::string title = fmt::format("{} VornViewer###vorn_about", tr("À propos de", "About"));
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ui::next_dialog_size(title.c_str(), ImVec2(460, 0));
    // Never larger than the screen, and as tall as what it holds (last
    // frame's height): the information area follows the screen's height, and
    // the check box under it stays in view when the main window grows or
    // shrinks. The width stays the user's.
    if (about_window_h_ > 0) {
        const float h = std::min(about_window_h_, screen->WorkSize.y);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, h), ImVec2(screen->WorkSize.x, h));
    } else {
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), screen->WorkSize);
    }
    // Opened at start-up or from the menu, the box has the keyboard: Tab
    // walks its controls, Escape closes it. Windows that appear later in its
    // first frame (the panes at start-up) take the focus as they appear: it
    // is asked again, a few frames at most, until the box has it at the end
    // of a frame.
    if (opening) about_focus_frames_ = 3;
    else if (const ImGuiWindow* last = ImGui::FindWindowByName(title.c_str());
             last && GImGui->NavWindow && GImGui->NavWindow->RootWindow == last)
        about_focus_frames_ = 0;
    if (about_focus_frames_ > 0) {
        --about_focus_frames_;
        ImGui::SetNextWindowFocus();
    }
    if (ImGui::Begin(title.c_str(), &about_open_, ImGuiWindowFlags_NoCollapse)) {
        // While it has the focus, its keys are its own: Tab walks its controls
        // even with the pointer over a plot (drawn later, it would take them).
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
            ui::keep_keyboard_in_window();
        }
        if (ui::escape_closes_window()) about_open_ = false;
        // The information scrolls once it is taller than the screen allows;
        // until then the area is as tall as what it holds (last frame's height).
        // Points, like the rest of the box: at 200 % the margin left for the
        // title bar and the check box below is twice as many pixels.
        const float max_h = std::max(ui::pt(280), screen->WorkSize.y - ui::pt(140));
        const float h = about_content_h_ > 0 ? std::min(about_content_h_, max_h) : max_h;
        // Flattened: Tab walks the area's controls and the box's own (the
        // check box below, the close button) as one list.
        ImGui::BeginChild("about_info", ImVec2(0, h), false, ImGuiWindowFlags_NavFlattened);
        about_header({about_version(), "VornViewer", about_description()});
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 3));
        if (about_technical_block([&] { about_info_text(); })) open_help_page();  // the window stays open
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 8));
        ui::AboutInfo info;
        info.owner_text = "VornViewer";
        info.link_text = tr("Site web", "Web site");
        info.licence_rows = about_component_rows();
        info.online_service_rows = about_service_rows();
        // The framework's addresses are placeholders for sites that do not
        // exist: without real ones the box shows no link.
        info.links = ui::AboutLinks{"", "", ""};
        if (auto err = ui::show_about_content(about_logo_, info)) status_.error = err->text();
        about_content_h_ = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
        ImGui::EndChild();
        ImGui::Dummy(ImVec2(0, 5));
        ImGui::Separator();
        if (ImGui::Checkbox(tr("Ne plus afficher au démarrage", "Do not show at startup"), &prefs_.hide_about_on_startup))
            save_preferences();
        about_window_h_ =
            ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    }
    ImGui::End();
}

SecretStore& App::secret_store() {
    if (!secrets_) secrets_ = make_system_secret_store();
    return *secrets_;
}

void App::draw_maptiler_dialog() {
    if (!menus_.maptiler_dialog_open && !map_key_dialog_.was_open) return;
    const bool was_open = map_key_dialog_.was_open;
    show_maptiler_dialog(menus_.maptiler_dialog_open, map_key_dialog_, secret_store());
    // The 3D scene follows every edit; once the window closes it takes what
    // the store kept.
    if (map_key_dialog_.was_open) scene3d_window_.maptiler_key = map_key_dialog_.key;
    else if (was_open) scene3d_key_read_ = false;
    // A key the user typed replaces an older layout's one kept in the layout
    // file (only a store kept for the session holds such a key: asking is cheap).
    if (!unstored_map_key_.empty() && secret_store().lookup(kMapTileKeyName).value_or("") != unstored_map_key_)
        unstored_map_key_.clear();
    if (was_open && !map_key_dialog_.was_open && !secret_store().persistent() &&
        secret_store().lookup(kMapTileKeyName).value_or("") != "")
        status_.push(map_key_session_only_text(), true);
}

void App::refresh_scene3d_key() {
    if (scene3d_key_read_ || !scene3d_window_.open) return;
    scene3d_window_.maptiler_key = secret_store().lookup(kMapTileKeyName).value_or("");
    scene3d_key_read_ = true;
}

void App::draw_list_pane() {
    const ChannelPanelActions act = channel_list_ui(channel_panel_, recording_ ? displayed_recording() : nullptr);
    if (act.open_time_window) open_channel_window(*act.open_time_window);
    panel_channel_edits_.insert(panel_channel_edits_.end(), act.channel_edits.begin(), act.channel_edits.end());
    if (act.edit_formula) edit_formula_channel(*act.edit_formula);
}

} // namespace vorn
