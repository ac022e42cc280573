/*
 * Draws the pane of one video view and turns its controls into changes of the play state, the
 * video clock and the data cursor. panel_ui runs from top to bottom: transport bar, seek row,
 * Space key, then the picture, and an opening error ends the pane after the controls. The picture
 * is painted by the graphics card when that can be prepared, otherwise rendered by the processor
 * into a texture kept between calls. When the window has lanes, a grid takes the single picture's
 * place: lane_grid chooses the columns, lane_cells places the cells and draw_lanes fills them.
 * Optional traces record what was drawn.
 */
#include "video_window/video_panel.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/keys.h"
#include "framework/palette.h"
#include "framework/widgets.h"
#include "video_window/video_gpu.h"
#include "video_window/video_view360.h"

namespace vorn {

namespace {

// Also serves as the lowest picture height that lane_picture_size works with, so a very low cell
// still gets a positive size.
constexpr float kLabelBand = 16.0f;  // the top of each lane cell holds its label
constexpr float kWideAspect = 16.0f / 9.0f;
// The two buttons spell out "5 s" in their own labels, so a change here must be made there too;
// only the tips follow this value.
constexpr double kStep = 5.0;        // the seek row's step, seconds

// Refers to the item submitted last, so it must directly follow its widget. Disabled items are
// included, which lets a greyed button still explain itself, and the "%s" keeps a percent sign in
// the text from being read as a format.
void hover_tip(const std::string& text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text.c_str());
}

// Takes the rectangle of the item submitted last, so call it before the next widget is submitted.
PanelItem last_item(bool enabled = true) { return PanelItem{ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled}; }

// The format string is picked by language at run time, hence fmt::runtime, which gives up the
// compile-time check: a translation asking for more than the one argument throws when the tip is
// built.
std::string step_tip(const char* fr, const char* en) {
    return localize_number_text(fmt::format(fmt::runtime(tr(fr, en)), fmt::format("{:.0f}", kStep)));
}

// A picture slot gets the image, in place when the size is unchanged.
void upload_picture(std::optional<ui::Texture>& slot, const ui::RgbaImage& image, std::uint64_t& uploads) {
    // Counts both ways of uploading, in place or through a new texture.
    ++uploads;
    // Falls through to a new texture when the slot is empty or invalid, when the size differs, or
    // when the update itself reports failure.
    if (slot && slot->valid() && slot->width() == image.width && slot->height() == image.height &&
        slot->update(image))
        return;
    slot.emplace(image);
}

// A lane's colour: red in the lowest byte.
ui::Rgba rgba_of(std::uint32_t c) {
    // For example 0xFF204080 gives red 0x80, green 0x40, blue 0x20 and alpha 0xFF.
    return ui::Rgba{std::uint8_t(c & 0xFF), std::uint8_t((c >> 8) & 0xFF), std::uint8_t((c >> 16) & 0xFF),
                    std::uint8_t((c >> 24) & 0xFF)};
}

void centred_text(ImDrawList* dl, ImVec2 min, ImVec2 max, const std::string& text, ImFont* font, float size,
                  ImU32 colour) {
    const ImVec2 extent = font->CalcTextSizeA(size, std::max(max.x - min.x, 1.0f), 0.0f, text.c_str());
    const ImVec2 at((min.x + max.x - extent.x) / 2, (min.y + max.y - extent.y) / 2);
    // The wrap width stays at 1 or more because ImGui takes 0 as no wrapping at all.
    dl->AddText(font, size, at, colour, text.c_str(), nullptr, std::max(max.x - min.x, 1.0f));
}

} // namespace

// ---- the film-instant row ------------------------------------------------------------

std::string film_clock_text(double t) {
    // Catches NaN and both infinities before the arithmetic below, which has no meaningful minutes
    // for them.
    if (!std::isfinite(t)) return "\u2014";
    // Tenths first, so that 59.96 s reads 1:00.0 rather than 0:60.0.
    const double v = std::round(std::max(t, 0.0) * 10.0) / 10.0;
    // There is no hours field, so minutes keep growing: 3661 s reads 61:01.0. The seconds are
    // padded to four characters, so 125.04 s is first rounded to 125.0 and then reads 2:05.0.
    const double minutes = std::floor(v / 60.0);
    return fmt::format("{:.0f}:{:04.1f}", minutes, v - 60.0 * minutes);
}

// Localises the joined text once, after both clocks have been written in the neutral form.
std::string film_instant_text(double instant, double length) {
    return localize_number_text(fmt::format("{} / {}", film_clock_text(instant), film_clock_text(length)));
}

void film_instant_bar(std::uint64_t key, double instant, double length, double& target, FilmBarTrace* trace) {
    // Written as a negation so that a NaN length is turned away along with zero and negative ones.
    if (!(length > 0)) return;
    ImGui::PushID("video_transport");
    // The key keeps the widgets of several panes apart. ImGui takes an int here, so only the low
    // 32 bits of the key count.
    ImGui::PushID(static_cast<int>(key));
    const bool back = instant > 0;
    ImGui::BeginDisabled(!back);
    // The result may lie before the film's start: from 2 s it asks for -3 s. Clamping is left to
    // seek_film.
    if (ImGui::Button("\u22125 s") && back) target = instant - kStep;
    ImGui::EndDisabled();
    hover_tip(step_tip("Reculer de {} s dans la vidéo", "Back {} s in the video"));
    if (trace) trace->back = last_item(back);
    ImGui::SameLine();
    film_instant_bar_right(instant, length, target, trace);
    ImGui::PopID();
    ImGui::PopID();
}

// Measures the text and the button first, then gives the slider what remains. The caller must have
// pushed an identifier, since the widget names used here are the same for each pane.
void film_instant_bar_right(double instant, double length, double& target, FilmBarTrace* trace) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string text = film_instant_text(instant, length);
    const char* plus = "+5 s";
    const float text_w = ImGui::CalcTextSize(text.c_str()).x;
    const float plus_w = ImGui::CalcTextSize(plus).x + 2 * style.FramePadding.x;
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // With 400 points available, a text of 90, a button of 40 and spacing of 8, room is 254 and
    // the slider gets 246. In a narrow pane the slider stops shrinking at 24 points and the rest
    // runs on to the right.
    const float room = ImGui::GetContentRegionAvail().x - text_w - plus_w - 2 * style.ItemSpacing.x;

    // Laid out from the right: what the text and "+5 s" leave goes to the slider.
    ImGui::SetNextItemWidth(std::max(room - 8.0f, 24.0f));
    // The slider works on a copy, so target changes only when the slider reports an edit. Its
    // display format is empty because the instant is written at the right end of the row.
    double asked = target;
    const double lo = 0.0, hi = length;
    if (ImGui::SliderScalar("##film", ImGuiDataType_Double, &asked, &lo, &hi, "")) target = asked;
    hover_tip(tr("Déplacer la vidéo à la main — le curseur des courbes, de la carte et de la vue 3D suit.",
                 "Move the video by hand — the cursor of the plots, map and 3D view follows."));
    if (trace) trace->slider = last_item();

    ImGui::SameLine();
    // Pins the group to the right edge, yet never moves it back over the slider. In the example
    // above SameLine arrives at 254 and the button is moved on to 262, so that button, gap and
    // text end at 400.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - text_w - style.ItemSpacing.x - plus_w));
    const bool forward = instant < length;
    ImGui::BeginDisabled(!forward);
    if (ImGui::Button(plus) && forward) target = instant + kStep;
    ImGui::EndDisabled();
    hover_tip(step_tip("Avancer de {} s dans la vidéo", "Forward {} s in the video"));
    if (trace) trace->forward = last_item(forward);

    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.c_str());
    hover_tip(tr("Instant montré, sur la durée du film", "Instant shown, out of the film's length"));
    if (trace) trace->text = last_item();
}

// A result of 0 means that no length is known yet, and panel_ui then leaves the whole seek row
// out.
double film_length(const VideoWindow& w) {
    if (w.player && w.player->duration > 0) return w.player->duration;
    if (w.duration_s && *w.duration_s > 0) return *w.duration_s;
    return 0.0;
}

double film_instant(const VideoWindow& w, const TickRecording& rec, double cursor, double length) {
    // While playing unlinked the video runs on its own clock, so the cursor can't tell where it
    // stands. In the other cases the cursor decides.
    const double p = w.playing && !w.linked ? w.clock : video_time_of(w, rec, cursor);
    // NaN must be caught here, because std::clamp would hand it straight on to the slider.
    if (std::isnan(p)) return 0.0;
    // The upper bound is held at 0 or more since std::clamp requires its bounds to be in order.
    return std::clamp(p, 0.0, std::max(length, 0.0));
}

void seek_film(VideoWindow& w, const TickRecording& rec, double& cursor, double instant, double length,
               double target) {
    // target equals instant when nothing was touched, so an idle row must leave the cursor alone.
    // This matters when the cursor lies past the film: video time 130 in a 120 s film shows as
    // 120, and without this test the cursor would be pulled back to it. The negated form also
    // ignores a NaN target.
    if (!(std::fabs(target - instant) > 1e-9)) return;
    // Brings the buttons' overshoot back into the film, so -3 becomes 0. With no known length only
    // the lower end can be held.
    w.clock = length > 0 ? std::clamp(target, 0.0, length) : std::max(target, 0.0);
    // Computed from the clamped clock rather than from target, so that cursor and picture name the
    // same instant.
    cursor = data_time_of(w, rec, w.clock);
    // Written together with the cursor so that the two agree after a seek.
    w.last_cursor = cursor;
}

// ---- the view buttons and the picture-state text ----------------------------------

void video_picture_state_text(const std::optional<std::string>& error, ImVec2 min, ImVec2 max) {
    const std::string text = error ? *error : std::string(tr("Décodage…", "Decoding…"));
    const ImU32 colour = error ? ui::to_imgui(ui::palette().slot(47)) : ImGui::GetColorU32(ImGuiCol_TextDisabled);
    centred_text(ImGui::GetWindowDrawList(), min, max, text, ImGui::GetFont(), ImGui::GetFontSize(), colour);
}

// ---- Space -------------------------------------------------------------------------

bool space_toggles_play(VideoWindow& w, const TickRecording& rec, double& cursor, bool pane_hovered) {
    // These tests come before the key is consumed, so a pane without the pointer leaves the press
    // for another pane to take.
    if (!pane_hovered || ui::keyboard_taken()) return false;
    if (!ui::consume_key(0, GLFW_KEY_SPACE)) return false;
    toggle_play(w, rec, cursor);
    return true;
}

// ---- the lanes' grid ------------------------------------------------------------------

LaneGrid lane_grid(std::size_t n, float width, float height, float aspect) {
    // At least one lane is assumed, so the loop runs and an empty list still yields a grid of one
    // cell.
    const std::size_t m = std::max<std::size_t>(n, 1);
    LaneGrid best;
    float best_score = -1.0f;
    for (std::size_t c = 1; c <= m; ++c) {
        // Division rounded up: 5 lanes in 2 columns need 3 rows.
        const std::size_t r = (m + c - 1) / c;
        // s is the picture's width, limited by the cell's width or by the height left under the
        // label. For 3 lanes in 1200 by 600 at 16:9, one column gives about 327, two give 505 and
        // three give 400, so two columns win. It is held at 0 because squaring a negative width
        // would give it a good score.
        const float s = std::max(std::min(width / float(c), aspect * (height / float(r) - kLabelBand)), 0.0f);
        const float score = s * s / aspect;
        if (c == 1 || score > best_score + 0.001f) {
            best = {c, r};
            best_score = score;
        }
    }
    return best;
}

// Gives the largest picture of the wanted shape that fits under the label. A cell of 600 by 300 at
// 16:9 leaves 284 points of height, less than the 337.5 the full width would need, so the picture
// is about 505 by 284. A zero, negative or NaN aspect fills the cell instead.
ImVec2 lane_picture_size(ImVec2 min, ImVec2 max, float aspect, LaneGrid grid) {
    const float cw = (max.x - min.x) / float(grid.columns);
    const float ch = (max.y - min.y) / float(grid.rows);
    const float hmax = std::max(ch - kLabelBand, kLabelBand);
    if (!(aspect > 0)) return ImVec2(cw, hmax);
    const float ph = std::max(std::min(cw / aspect, hmax), 0.01f);
    return ImVec2(aspect * ph, ph);
}

std::vector<LaneCell> lane_cells(std::size_t n, ImVec2 min, ImVec2 max, float aspect, LaneGrid grid) {
    const float cw = (max.x - min.x) / float(grid.columns);
    const float ch = (max.y - min.y) / float(grid.rows);
    const float hmax = std::max(ch - kLabelBand, kLabelBand);
    const ImVec2 pic = lane_picture_size(min, max, aspect, grid);
    // The number of empty places in the grid. The inner minimum keeps the unsigned subtraction
    // from wrapping round if there are more lanes than cells.
    const std::size_t missing = grid.columns * grid.rows - std::min(n, grid.columns * grid.rows);
    std::vector<LaneCell> cells;
    cells.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t row = k / grid.columns, col = k % grid.columns;
        float left = min.x + cw * float(col);
        // Half a cell per empty place: 3 lanes in 2 columns of 600 leave one place empty, so the
        // third cell starts at 300.
        if (row + 1 == grid.rows) left += cw * float(missing) / 2.0f;  // a short last row is centred
        const float top = min.y + ch * float(row);
        // The picture is centred in the part of the cell below the label band, not in the whole
        // cell.
        const float cx = left + cw / 2, cy = top + kLabelBand + hmax / 2;
        cells.push_back(LaneCell{ImVec2(left, top), ImVec2(cx - pic.x / 2, cy - pic.y / 2),
                                 ImVec2(cx + pic.x / 2, cy + pic.y / 2)});
    }
    return cells;
}

float lane_aspect(const VideoWindow& w) {
    float a = kWideAspect;
    if (!w.spherical) {
        // All cells share one shape, taken from the first lane that has a usable frame; until one
        // has been decoded the grid is laid out for 16:9. A lane of another shape is fitted into
        // its cell by draw_lanes.
        for (const VideoLane& lane : w.lanes) {
            if (!lane.player || !lane.player->current || lane.player->current->frames.empty()) continue;
            const video::DecodedFrame& f = lane.player->current->frames.front();
            if (f.width == 0 || f.height == 0) continue;
            a = float(f.width) / float(f.height);
            break;
        }
    }
    return std::isnormal(a) && a > 0 ? a : kWideAspect;
}

std::string lane_label_text(const VideoLane& lane, bool playing) {
    if (playing && lane_finished(lane)) return fmt::format("{} \u00b7 {}", lane.label, tr("fin du tour", "end of lap"));
    return lane.label;
}

// ---- the panel -----------------------------------------------------------------------

namespace {

// The compared laps' pictures in a grid filling [min, max).
void draw_lanes(VideoWindow& w, VideoView& view, std::size_t index, ImVec2 size, PanelTrace* trace) {
    // Reserves the whole area first, then places each lane over it by absolute position. Lanes are
    // decided one by one, so a grid may mix pictures from the graphics card, pictures from the
    // processor and waiting texts.
    const std::size_t n = w.lanes.size();
    const float aspect = lane_aspect(w);
    const LaneGrid grid = lane_grid(n, size.x, size.y, aspect);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);  // the whole area, hover sensing only
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const ImVec2 pic = lane_picture_size(min, max, aspect, grid);
    // Set before the loop because the processor renders the lanes at this size.
    w.lane_cell_size = {std::uint32_t(std::max(pic.x, 16.0f)), std::uint32_t(std::max(pic.y, 16.0f))};
    view.lane_textures.resize(n);
    const std::vector<LaneCell> cells = lane_cells(n, min, max, aspect, grid);
    const float cw = (max.x - min.x) / float(grid.columns), ch = (max.y - min.y) / float(grid.rows);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (trace) trace->lanes = n;
    // Tested once for the whole grid, and the shown angles are updated only after the loop.
    // Updating them inside it would make the first lane hide the turn from the others.
    const bool angles_changed = w.spherical && view_angles_changed(view);
    const bool gpu_frame = w.gpu_context && w.spherical;
    for (std::size_t k = 0; k < n; ++k) {
        VideoLane& lane = w.lanes[k];
        auto& [texture, texture_time] = view.lane_textures[k];
        // Tried for each lane with its own state; a lane that can't be prepared takes the
        // processor path below.
        const bool on_gpu = gpu_frame && prepare_player_gpu(w.gpu_context, lane.player.get(), lane.gpu_state,
                                                            lane.gpu_refused);
        if (!on_gpu && lane.player && lane.player->current) {
            const double t = lane.player->current->time;
            if (!texture || std::fabs(t - texture_time) > 1e-9 || angles_changed) {
                const auto correction =
                    player_view_correction(lane.spherical, w.level, w.mount_deg, lane.player.get());
                if (auto image = render_view_picture(w.projection_cache, *lane.player, lane.spherical, correction,
                                                     view.angles(), w.lane_cell_size[0], w.lane_cell_size[1],
                                                     lane.seam_offsets)) {
                    upload_picture(texture, *image, view.uploads);
                    // Recorded only along with a picture, so a new frame that gave none is tried
                    // again on the next call.
                    texture_time = t;
                }
            }
        }
        const LaneCell& cell = cells[k];
        const ImVec2 pmin = cell.picture_min, pmax = cell.picture_max;

        // The label over the picture, clipped to the cell.
        const std::string label = lane_label_text(lane, w.playing);
        dl->PushClipRect(cell.cell_min, ImVec2(cell.cell_min.x + cw, cell.cell_min.y + ch), true);
        const ui::Rgba colour = rgba_of(lane.colour);
        // The label's centre line lies 8 points, half the label band, above the picture, so it
        // stays next to the picture even when that is lower than its cell.
        dl->AddCircleFilled(ImVec2(pmin.x + 5, pmin.y - 8), 4.5f, ui::to_imgui(colour));
        ui::paint_localised_text(dl, ui::Anchor{ui::Align::Start, ui::Align::Center}, label, ui::FontId{11.0f},
                                 colour, ImVec2(pmin.x + 14, pmin.y - 8));
        dl->PopClipRect();
        if (trace) trace->lane_labels.push_back(label);

        // Click and drag turn only a 360 view; a flat lane keeps the area so
        // that a click on it goes nowhere else.
        ImGui::SetCursorScreenPos(pmin);
        ImGui::PushID("video_lane");
        ImGui::PushID(static_cast<int>(view.id));
        ImGui::PushID(static_cast<int>(k));
        ImGui::InvisibleButton("##lane", ImVec2(std::max(pmax.x - pmin.x, 1.0f), std::max(pmax.y - pmin.y, 1.0f)));
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
        // Must be read right after the button, while that is still the last item.
        SteerInput steer = steer_input_of_last_item(pmax.x - pmin.x);
        if (lane.outside) {  // its lap does not stand at the cursor: no picture
            // Each lane adds exactly one entry, drawn or not, so that entries and lanes keep the
            // same indices.
            if (trace) trace->lane_pictures.push_back(PanelItem{pmin, pmax, false});
            continue;
        }

        if (on_gpu) {
            const auto correction = player_view_correction(true, w.level, w.mount_deg, lane.player.get());
            paint_360_view(dl, pmin, pmax, lane.gpu_state, correction.value_or(tesk::proj::Quat{1.0f, 0.0f, 0.0f, 0.0f}),
                           std::min<std::uint64_t>(index, 15), view.angles());
            // Takes the view's index, not the lane's: the lanes are drawn with the same view
            // angles, so dragging one turns them together.
            w.steer_view(index, steer);
            if (trace) {
                ++trace->pictures;
                ++trace->gpu_pictures;
                trace->lane_pictures.push_back(PanelItem{pmin, pmax});
            }
        } else if (texture) {
            const float tw = float(texture->width()), th = float(texture->height());
            // The smaller ratio keeps the whole picture visible: 640 by 360 in a cell of 400 by
            // 284 is scaled by 0.625 to 400 by 225. An empty texture skips the division.
            const float s = tw > 0 && th > 0 ? std::max(std::min((pmax.x - pmin.x) / tw, (pmax.y - pmin.y) / th), 0.01f)
                                             : 1.0f;
            const ImVec2 fit = tw > 0 && th > 0 ? ImVec2(tw * s, th * s) : ImVec2(pmax.x - pmin.x, pmax.y - pmin.y);
            const ImVec2 c((pmin.x + pmax.x) / 2, (pmin.y + pmax.y) / 2);
            const ImVec2 a(c.x - fit.x / 2, c.y - fit.y / 2), b(c.x + fit.x / 2, c.y + fit.y / 2);
            if (texture->valid()) dl->AddImage(texture->id(), a, b);
            if (w.spherical) {
                // The drag was measured against the cell's picture area; the fitted picture may be
                // narrower, so its own width replaces that.
                steer.width = fit.x;
                w.steer_view(index, steer);
            }
            if (trace) {
                ++trace->pictures;
                trace->lane_pictures.push_back(PanelItem{a, b});
            }
        } else {
            // The error comes first, since a lane that failed may have no player and would
            // otherwise read as still opening.
            const std::string text = lane.error                 ? lane.error->text()
                                     : !lane.player              ? std::string(tr("Ouverture…", "Opening…"))
                                                                 : std::string(tr("Décodage…", "Decoding…"));
            centred_text(dl, pmin, pmax, text, ui::font(ui::FontId{12.0f}), ui::font_px(ui::FontId{12.0f}),
                         ImGui::GetColorU32(ImGuiCol_TextDisabled));
            if (trace) trace->lane_pictures.push_back(PanelItem{pmin, pmax, false});
        }
    }
    if (trace && !trace->lane_pictures.empty()) trace->picture = trace->lane_pictures.front();
    // The lanes' buttons moved the layout cursor, so it is put back at the lower edge of the area.
    ImGui::SetCursorScreenPos(ImVec2(min.x, max.y));
    if (angles_changed) {
        view.shown_yaw = view.yaw;
        view.shown_pitch = view.pitch;
        view.shown_fov = view.fov;
    }
}

} // namespace

// Called for one view at a time, with state shared across the window's views. The answer comes
// from the transport bar, and each return after the bar hands it on; an unknown view identifier
// draws nothing and answers Nothing.
ui::VideoPanelAnswer VideoWindow::panel_ui(double& cursor, const TickRecording& rec, std::uint64_t view_id,
                                           const PanelEnv& env, PanelTrace* trace) {
    auto it = std::find_if(views.begin(), views.end(), [&](const VideoView& v) { return v.id == view_id; });
    if (it == views.end()) return ui::VideoPanelAnswer::Nothing;
    const std::size_t index = std::size_t(it - views.begin());
    const ImVec2 pane_min = ImGui::GetCursorScreenPos();
    const ImVec2 avail0 = ImGui::GetContentRegionAvail();
    const ImVec2 pane_max(pane_min.x + avail0.x, pane_min.y + avail0.y);
    if (trace) {
        trace->pane_min = pane_min;
        trace->pane_max = pane_max;
    }
    // Worked out before any widget moves the layout cursor. The rectangle alone would also count a
    // pointer resting on another window that covers this pane.
    const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) &&
                         ImGui::IsMouseHoveringRect(pane_min, pane_max);

    // 1. The transport row, with the view's close and add buttons.
    ui::VideoPanelAnswer action = ui::VideoPanelAnswer::Nothing;
    {
        const VideoView& v = views[index];
        TransportInputs in;
        in.angle_text = localize_number_text(fmt::format("{:.0f}° / {:.0f}° · {:.0f}°", v.yaw, v.pitch, v.fov));
        // Read before the bar runs, so it holds the state from before any click in this call.
        in.was_playing = playing;
        in.spherical = spherical;
        in.view_index = index;
        in.view_id = v.id;
        in.direction_label = view_direction_label(v.yaw);
        in.texture_time = v.texture_time;
        if (player) in.attempt = decode_status_snapshot(*player).label;
        video_transport_bar_ui(*this, cursor, rec, in, action, env.transport, trace ? &trace->bar : nullptr);
    }

    // 2. The film-instant row.
    const double length = film_length(*this);
    if (length > 0) {
        const double instant = film_instant(*this, rec, cursor, length);
        // Starting from the shown instant is what lets seek_film recognise that nothing was asked
        // for.
        double target = instant;
        film_instant_bar(view_id, instant, length, target, trace ? &trace->seek : nullptr);
        seek_film(*this, rec, cursor, instant, film_length(*this), target);
    }
    // 3.
    ImGui::Separator();
    // 4. Space, with the pointer over this pane.
    const bool toggled = space_toggles_play(*this, rec, cursor, hovered);
    if (trace) trace->space_toggled = toggled;

    // 5. An opening error replaces everything below.
    if (error) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().slot(47)));
        ImGui::TextWrapped("%s", error->text().c_str());
        ImGui::PopStyleColor();
        if (trace) trace->state_text = error->text();
        // The bar's answer still goes back, so its close and add buttons keep working for a video
        // that failed to open.
        return action;
    }

    // 6. The render size follows the pane.
    VideoView& view = views[index];
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    view.render_width = std::uint32_t(std::max(avail.x, 16.0f));
    view.render_height = std::uint32_t(std::max(avail.y, 16.0f));
    const bool angles_changed = spherical && view_angles_changed(view);

    // 7. A single 360 view is drawn by the graphics card when it can.
    gpu_ready = false;
    if (lanes.empty() && spherical) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ready = prepare_gpu_frame();
        const float ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t0).count();
        // A running average that starts from the first measurement: 2 ms followed by 7 ms gives
        // 2.5 ms. Attempts that were not ready are left out.
        if (ready) gpu_ms = gpu_ms <= 0.0f ? ms : 0.9f * gpu_ms + 0.1f * ms;
        gpu_ready = ready;
    }
    // 8. Where the lenses' doubled band lies, tried on a few frames.
    if (spherical) estimate_window_seam(*this);

    // 9. Otherwise the processor makes the picture, again only for a new
    // frame or a turned view.
    if (!gpu_ready && lanes.empty() && player && player->current) {
        const double t = player->current->time;
        // The negated comparison also renders again when the stored time is NaN. A change of pane
        // size alone does not count; the old picture is then scaled to fit.
        if (!view.texture || !(std::fabs(t - view.texture_time) <= 1e-9) || angles_changed) {
            if (auto image = render_view_picture(projection_cache, *player, spherical, view_correction(),
                                                 view.angles(), view.render_width, view.render_height,
                                                 seam_offsets)) {
                upload_picture(view.texture, *image, view.uploads);
                view.texture_time = t;
                // The shown angles are stored only with a finished picture, so a turn that gave
                // none remains pending.
                view.shown_yaw = view.yaw;
                view.shown_pitch = view.pitch;
                view.shown_fov = view.fov;
                if (trace) ++trace->processor_renders;
            }
        }
    }

    // 10. The cursor outside the video.
    if (outside_by) cursor_outside_warning_ui(*outside_by);

    const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
    if (!lanes.empty()) {
        draw_lanes(*this, view, index, size, trace);
        return action;
    }

    // 11. The single picture: the graphics card's view over the whole area,
    // or the processor's picture fitted into it.
    if (gpu_ready) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##video_picture", size);
        const SteerInput steer = steer_input_of_last_item(size.x);
        const ImVec2 end(at.x + size.x, at.y + size.y);
        if (gpu_state)
            paint_360_view(ImGui::GetWindowDrawList(), at, end, gpu_state, view_rotation(),
                           std::min<std::uint64_t>(index, 15), view.angles());
        // The whole area steers here, because the graphics card's view fills it completely.
        steer_view(index, steer);
        if (trace) {
            trace->picture = PanelItem{at, end};
            trace->pictures = 1;
            trace->gpu_pictures = 1;
        }
        return action;
    }
    // A picture already made stays on screen while the next frame is awaited, or after a decoder
    // error; the text further down appears only while there is no texture.
    if (view.texture) {
        const float tw = float(view.texture->width()), th = float(view.texture->height());
        // A picture of 1920 by 1080 in an area of 960 by 700 is scaled by 0.5 to 960 by 540,
        // placed from the top left. The button below takes this size, so space beside the picture
        // does not steer.
        const ImVec2 fit = tw > 0 && th > 0 ? ImVec2(tw * std::max(std::min(size.x / tw, size.y / th), 0.01f),
                                                     th * std::max(std::min(size.x / tw, size.y / th), 0.01f))
                                            : size;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##video_picture", ImVec2(std::max(fit.x, 1.0f), std::max(fit.y, 1.0f)));
        if (spherical) steer_view(index, steer_input_of_last_item(fit.x));
        if (view.texture->valid())
            ImGui::GetWindowDrawList()->AddImage(view.texture->id(), at, ImVec2(at.x + fit.x, at.y + fit.y));
        if (trace) {
            trace->picture = PanelItem{at, ImVec2(at.x + fit.x, at.y + fit.y)};
            trace->pictures = 1;
        }
        return action;
    }
    std::optional<std::string> decoder_error;
    // A decoder error is separate from the opening error handled earlier, and needs a player to
    // exist.
    if (player) {
        const video::DecodeStatus status = decode_status_snapshot(*player);
        if (status.error) decoder_error = status.error->text();
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    video_picture_state_text(decoder_error, at, ImVec2(at.x + size.x, at.y + size.y));
    // The text is painted straight into the draw list and takes up no layout space, so the area is
    // reserved separately.
    ImGui::Dummy(size);
    if (trace) trace->state_text = decoder_error ? *decoder_error : std::string(tr("Décodage…", "Decoding…"));
    return action;
}

} // namespace vorn
