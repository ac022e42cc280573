#include "video_window/video_transport.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/header_buttons.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "platform/arch.h"
#include "plot_window/playback_speed.h"
#include "video_window/lrv_proxy.h"

namespace vorn {

// ---- rules --------------------------------------------------------------------------

void toggle_play(VideoWindow& w, const TickRecording& rec, double& cursor) {
    if (!w.playing) {
        if (w.linked) {
            if (cursor >= rec.span_end) cursor = rec.span_start;
        } else if (w.player && w.player->duration > 0 && w.clock >= w.player->duration - 1e-9) {
            w.clock = 0.0;
            cursor = data_time_of(w, rec, 0.0);
        }
    }
    w.playing = !w.playing;
    w.last_play_tick.reset();
}

void toggle_link(VideoWindow& w, const TickRecording& rec, double& cursor) {
    w.linked = !w.linked;
    if (w.linked) cursor = data_time_of(w, rec, w.clock);
}

void invalidate_views(VideoWindow& w) {
    for (VideoView& v : w.views) {
        v.texture_time = VideoView::kNaN;
        v.lane_textures.clear();
    }
}

bool apply_mount_choice(VideoWindow& w, float before, float copy) {
    if (!(std::fabs(copy - before) > 0.001f && std::fabs(copy - w.mount_deg) >= 0.001f)) return false;
    w.mount_deg = copy;
    invalidate_views(w);
    return true;
}

void toggle_level(VideoWindow& w) {
    w.level = !w.level;
    if (w.level) w.level_kept = true;
    invalidate_views(w);
}

void toggle_angle_lock(VideoWindow& w) {
    if (!w.angle_locked) {
        w.angle_locked = true;
        return;
    }
    w.angle_locked = false;
    w.level_kept = true;  // the automatic lightening no longer locks it again
}

bool lrv_in_use(const VideoWindow& w) {
    if (w.lane_detail == LaneDetail::Light) return true;
    if (w.lane_detail != LaneDetail::Auto) return false;
    return std::count_if(w.lanes.begin(), w.lanes.end(), [](const VideoLane& l) { return l.spherical; }) >= 2;
}

void toggle_lrv(VideoWindow& w) {
    switch (w.lane_detail) {
    case LaneDetail::Light: w.lane_detail = LaneDetail::Full; break;
    case LaneDetail::Full: w.lane_detail = LaneDetail::Light; break;
    case LaneDetail::Auto: w.lane_detail = lrv_in_use(w) ? LaneDetail::Full : LaneDetail::Light; break;
    }
}

const std::optional<std::filesystem::path>& lrv_proxy_of(VideoWindow& w) {
    if (!w.lrv_proxy.searched) {
        w.lrv_proxy.path = find_lrv_proxy(w.path);
        w.lrv_proxy.searched = true;
    }
    return w.lrv_proxy.path;
}

void apply_decoding_choices(VideoWindow& w, VideoQuality quality, LaneDetail lane_detail, VideoEngine engine_before,
                            VideoEngine engine, const std::function<void(VideoEngine)>& set_engine) {
    if (quality != w.quality) {
        w.quality = quality;
        w.eased = false;
        w.ease_count = 0;
        w.ease_since.reset();
        w.set_decode_cap(quality_decode_limit(quality));  // everything reopens at the new limit
    }
    if (engine != engine_before) {
        if (set_engine) set_engine(engine);
        w.set_decode_cap(w.decode_cap);
    }
    w.lane_detail = lane_detail;
}

// ---- mount menu ---------------------------------------------------------------------

void video_mount_rotation_menu_ui(float& copy, std::vector<MenuRow>* rows) {
    struct Choice {
        float deg;
        const char *fr, *en;
    };
    static constexpr Choice kChoices[] = {{0.0f, "Droite", "Upright"},
                                          {90.0f, "Quart de tour à droite", "Quarter turn right"},
                                          {180.0f, "À l'envers", "Upside down"},
                                          {270.0f, "Quart de tour à gauche", "Quarter turn left"}};
    ImGui::TextUnformatted(tr("Caméra montée de travers", "Camera mounted askew"));
    for (const Choice& c : kChoices) {
        const std::string label = localize_number_text(fmt::format("{} — {:.0f}°", tr(c.fr, c.en), c.deg));
        const bool selected = copy == c.deg;
        if (rows) rows->push_back(MenuRow{label, true, selected});
        if (ImGui::RadioButton(label.c_str(), selected)) copy = c.deg;
    }
}

// ---- the bar ------------------------------------------------------------------------

namespace {

const BarControl* find_control(const std::vector<BarControl>& list, std::string_view name) {
    for (const BarControl& c : list)
        if (c.name == name) return &c;
    return nullptr;
}

void tooltip_if_hovered(const std::string& text) {
    if (!text.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", text.c_str());
}

void note(TransportTrace* trace, const char* name, bool enabled, bool selected, const std::string& tooltip) {
    if (!trace) return;
    trace->controls.push_back(
        BarControl{name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled, selected, tooltip});
}

// An icon button of the bar, its fill in the accent while `selected`; true
// on a click while enabled. The text is never a null view: ImGui would measure
// it up to a terminator.
bool bar_icon(const char* name, std::optional<std::string_view> icon_name, ui::Rgba tint, bool selected, bool enabled,
              const std::string& tooltip, TransportTrace* trace, std::string_view text = "") {
    if (!enabled) ImGui::BeginDisabled();
    if (selected) ImGui::PushStyleColor(ImGuiCol_Button, ui::to_imgui(ui::palette().accent_bg_strong));
    const ui::Response r = ui::icon_button(icon_name, text, tint);
    if (selected) ImGui::PopStyleColor();
    if (!enabled) ImGui::EndDisabled();
    tooltip_if_hovered(tooltip);
    note(trace, name, enabled, selected, tooltip);
    ImGui::SameLine();
    return r.clicked && enabled;
}

// A menu opens under the button that opened it rather than at the pointer.
void below_last_item() {
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y), ImGuiCond_Appearing);
}

std::string sound_tooltip(const VideoWindow& w) {
    if (w.sound_error && w.sound_on)
        return fmt::format(fmt::runtime(tr("Son indisponible : {}", "Sound unavailable: {}")), w.sound_error->text());
    if (w.sound_on)
        return tr("Son activé : il joue pendant la lecture, à vitesse normale. Cliquer pour le couper.",
                  "Sound on: it plays during playback, at normal speed. Click to mute it.");
    return tr("Son coupé. Cliquer pour entendre la vidéo pendant la lecture.",
              "Sound off. Click to hear the video during playback.");
}

} // namespace

void video_view_buttons(ui::VideoPanelAnswer& result, bool allow_add, TransportTrace* trace) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float side = ui::header_button_side(ImGui::GetFrameHeight());
    const float icon_w = ui::pt(14) + 2 * style.FramePadding.x;
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float width = side + (allow_add ? icon_w + style.ItemSpacing.x : 0.0f);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
    if (allow_add) {
        const std::string tip = tr("Ouvrir une vue de plus, sous un autre angle — le décodage reste partagé",
                                   "Open one more view, at another angle — decoding stays shared");
        if (bar_icon("add", "plus", ui::palette().slot(20), false, true, tip, trace))
            result = ui::VideoPanelAnswer::AddView;
    }
    const bool close = ui::close_cross_button("close_view").clicked;
    const std::string tip = tr("Fermer cette vue", "Close this view");
    tooltip_if_hovered(tip);
    note(trace, "close", true, false, tip);
    if (close) result = ui::VideoPanelAnswer::Close;
}

const BarControl* TransportTrace::find(std::string_view name) const { return find_control(controls, name); }

TransportEnv default_transport_env(int build_number) {
    TransportEnv env;
    env.snapshot = [] { return video::monitor_snapshot(); };
    env.host_emulation = [] { return platform::emulated_host_arch(); };
    env.ffmpeg_emulation = [] { return video::ffmpeg_emulation_arch(); };
    env.engine = [] { return video::current_video_engine(); };
    env.set_engine = [](VideoEngine e) { video::set_video_engine(e); };
    env.report = [build_number](const VideoWindow& w) { return decoding_report(w, default_report_env(build_number)); };
    return env;
}

void video_transport_bar_ui(VideoWindow& w, double& cursor, const TickRecording& rec, const TransportInputs& in,
                            ui::VideoPanelAnswer& action, const TransportEnv& env, TransportTrace* trace) {
    const ui::Palette& pal = ui::palette();
    const ui::Rgba tint = pal.slot(20);
    ImGui::PushID("video_bar");
    ImGui::PushID(static_cast<int>(in.view_id));

    // 1-2. Play and pause.
    if (bar_icon("play", "play", tint, false, !in.was_playing,
                 tr("Lecture (temps réel) — entraîne le curseur, donc toutes les fenêtres",
                    "Play (real time) — drives the cursor, hence every window"),
                 trace))
        toggle_play(w, rec, cursor);
    if (bar_icon("pause", "pause", tint, false, in.was_playing, "Pause", trace)) toggle_play(w, rec, cursor);

    // 3. Link.
    const std::string link_tip =
        w.linked ? tr("Lié : la vidéo, la carte, les courbes et la vue 3D montrent le même instant. En lecture, la "
                      "cadence est celle du temps réel : si le décodeur prend du retard, des images sont sautées "
                      "plutôt que la lecture ralentie. Cliquer pour délier — la vidéo avancera alors sur sa propre "
                      "horloge, et promener la souris sur une courbe ne la fera plus sauter.",
                      "Linked: video, map, plots and 3D view all show the same instant. While playing the pace is "
                      "real time: if the decoder falls behind, frames are dropped rather than playback slowed down. "
                      "Click to unlink — the video then runs on its own clock, and moving the mouse over a plot no "
                      "longer makes it jump.")
                 : tr("Délié : en lecture, la vidéo mène et entraîne le curseur ; le survol d'une courbe ne la "
                      "dérange plus. À l'arrêt, elle se replace au curseur. Cliquer pour la relier.",
                      "Unlinked: while playing the video leads and drives the cursor; hovering a plot no longer "
                      "disturbs it. When paused it returns to the cursor. Click to link it again.");
    if (bar_icon("link", "link", tint, w.linked, true, link_tip, trace)) toggle_link(w, rec, cursor);

    // 4. Mount rotation, a property of the recording shared by every view.
    if (in.spherical) {
        const std::string angle =
            std::fabs(w.mount_deg) >= 0.001f ? localize_number_text(fmt::format("{:.0f}°", w.mount_deg)) : "";
        if (bar_icon("rotate", "rotate-cw", tint, false, true,
                     tr("Faire pivoter l'image d'un quart de tour : à utiliser quand la caméra a filmé à l'envers ou "
                        "sur le côté. C'est une propriété de l'enregistrement — le réglage vaut pour toutes les vues, "
                        "et se garde avec la disposition. Le redressement de l'horizon s'applique ensuite, et retrouve "
                        "ainsi son sens même sur un film tête en bas.",
                        "Turn the picture by a quarter: use it when the camera filmed upside down or on its side. "
                        "This is a property of the recording — the setting applies to every view and is kept with the "
                        "layout. Horizon levelling is applied after it, and so works again even on a film shot upside "
                        "down."),
                     trace, angle))
            ImGui::OpenPopup("mount_menu");
        below_last_item();
        if (ui::begin_menu_popup("mount_menu")) {
            const float before = w.mount_deg;
            float copy = before;
            video_mount_rotation_menu_ui(copy, trace ? &trace->menu_rows : nullptr);
            ui::end_menu_popup();
            apply_mount_choice(w, before, copy);
        }
    }

    // 5. Sound, for the window's own picture only.
    if (w.lanes.empty()) {
        const bool failed = w.sound_error && w.sound_on;
        if (bar_icon("sound", "audio-waveform", failed ? pal.slot(47) : tint, w.sound_on, true, sound_tooltip(w),
                     trace)) {
            w.sound_on = !w.sound_on;
            w.sound_error.reset();  // a failed sound is tried again
        }
    }

    // 6. Level horizon, when the camera measured its gravity.
    if (in.spherical && w.player && !w.player->gravity.times.empty()) {
        if (bar_icon("level", "sunrise", tint, w.level, true,
                     w.level ? tr("Horizon à plat : la vue se redresse d'après la verticale mesurée par la caméra, "
                                  "image par image. Le cap n'y est pas touché — la vue regarde toujours où on l'a "
                                  "pointée, elle cesse seulement de pencher. Cliquer pour voir l'image telle que la "
                                  "caméra l'a prise.",
                                  "Level horizon: the view straightens itself from the vertical the camera measured, "
                                  "frame by frame. The heading is left alone — the view still looks where you pointed "
                                  "it, it just stops leaning. Click to see the picture as the camera took it.")
                             : tr("Image telle que la caméra l'a prise : elle penche avec elle. Cliquer pour remettre "
                                  "l'horizon à plat.",
                                  "Picture as the camera took it, leaning with it. Click to level the horizon."),
                     trace))
            toggle_level(w);
    }

    // 7. Angle lock.
    if (in.spherical) {
        if (bar_icon("lock", w.angle_locked ? "lock" : "unlock", tint, w.angle_locked, true,
                     w.angle_locked
                         ? tr("Angle figé : le regard ne tourne plus. Cliquer pour le libérer — tourner ensuite rend "
                              "la main à la sphère si un film à plat servait.",
                              "Angle frozen: the look no longer turns. Click to release it — turning afterwards hands "
                              "back to the sphere if a flat film was in use.")
                         : tr("Figer l'angle : glisser, molette et double-clic ne tournent plus la vue.",
                              "Freeze the angle: drag, wheel and double-click no longer turn the view."),
                     trace))
            toggle_angle_lock(w);
    }

    // 8. The camera's low-definition proxy.
    if (in.spherical && lrv_proxy_of(w)) {
        const bool used = lrv_in_use(w);
        if (bar_icon("lrv", {}, tint, used, true,
                     used ? tr("Lu dans le .LRV : la vidéo basse définition que la caméra enregistre à côté du 360 — "
                               "ses deux objectifs sur une seule petite image, onze fois plus rapide à décoder. "
                               "Plusieurs tours comparés tiennent la cadence, moins nets. Cliquer pour revenir au 360 "
                               "en pleine définition.",
                               "Read from the .LRV: the low-definition video the camera records next to the 360 — its "
                               "two lenses on a single small picture, eleven times faster to decode. Several compared "
                               "laps keep the pace, less sharp. Click to go back to the full-definition 360.")
                          : tr("Lu dans le 360, en pleine définition. Cliquer pour passer au .LRV de la caméra : moins "
                               "net, mais onze fois plus rapide à décoder — ce qui tient la cadence quand plusieurs "
                               "tours se comparent.",
                               "Read from the 360, in full definition. Click to switch to the camera's .LRV: less "
                               "sharp, but eleven times faster to decode — which keeps the pace when several laps are "
                               "compared."),
                     trace, "LRV"))
            toggle_lrv(w);
    }

    // 9. Speed.
    {
        ImGui::PushID("video_speed");
        ImGui::PushID(static_cast<int>(in.view_id));
        ImGui::SetNextItemWidth(ui::pt(56));
        if (ui::begin_combo("##speed", playback_speed_label(w.speed).c_str())) {
            playback_speed_choices(w.speed);
            ui::end_combo();
        }
        const std::string tip = tr("Vitesse de lecture", "Playback speed");
        tooltip_if_hovered(tip);
        note(trace, "speed", true, false, tip);
        ImGui::PopID();
        ImGui::PopID();
        ImGui::SameLine();
    }

    // 10. Which view this is.
    if (in.spherical) {
        ui::text_label(in.direction_label, ui::FontId{14.0f}, pal.slot(41));
        ImGui::SameLine();
        ImGui::TextUnformatted(in.angle_text.c_str());
        const std::string tip = tr("Glisser dans l'image : tourner. Molette : champ. Double-clic : angle d'origine.",
                                   "Drag in the picture: turn. Wheel: field of view. Double-click: original angle.");
        tooltip_if_hovered(tip);
        note(trace, "labels", true, false, tip);
        ImGui::SameLine();
    }

    // 11. The frame shown.
    if (std::isfinite(in.texture_time)) {
        ImGui::TextUnformatted(localize_number_text(fmt::format("{:.2f} s", in.texture_time)).c_str());
        note(trace, "time", true, false, "");
        ImGui::SameLine();
    }

    // 12. The decoding badge and its menu.
    {
        const video::MonitorSnapshot snap = env.snapshot ? env.snapshot() : video::MonitorSnapshot{};
        const std::optional<std::string> host = env.host_emulation ? env.host_emulation() : std::nullopt;
        const std::optional<std::string> ffmpeg = env.ffmpeg_emulation ? env.ffmpeg_emulation() : std::nullopt;
        const std::optional<std::uint64_t> skipped = w.player ? std::optional(w.player->skipped) : std::nullopt;
        const std::string badge = decoding_badge_text(in.attempt, snap, w.decode_cap, skipped, host || ffmpeg);
        if (trace) trace->badge = badge;
        ImGui::PushID("decoding_badge");
        const bool open = ImGui::Button(badge.c_str());
        ImGui::PopID();
        const std::string tip = tr("Accélération retenue et finesse de décodage — cliquer pour la régler",
                                   "Acceleration in use and decoding detail — click to adjust");
        tooltip_if_hovered(tip);
        note(trace, "badge", true, false, tip);
        if (open) ImGui::OpenPopup("decoding_menu");
        below_last_item();
        if (ui::begin_menu_popup("decoding_menu")) {
            const VideoEngine engine_before = env.engine ? env.engine() : video::current_video_engine();
            DecodingMenuContext ctx;
            ctx.engine = engine_before;
            if (in.attempt) ctx.adapter = video::adapter_for_attempt(snap, *in.attempt);
            ctx.quality = w.quality;
            ctx.lane_detail = w.lane_detail;
            ctx.window = &w;
            ctx.emulation = emulation_notice(host, ffmpeg);
            ctx.report = [&] { return env.report ? env.report(w) : std::string(); };
            ctx.set_clipboard = env.set_clipboard;
            ctx.rows = trace ? &trace->menu_rows : nullptr;
            ctx.copy_at = trace ? &trace->copy_button : nullptr;
            video_decoding_menu_ui(ctx);
            ui::end_menu_popup();
            apply_decoding_choices(w, ctx.quality, ctx.lane_detail, engine_before, ctx.engine, env.set_engine);
        }
    }

    // 13. Detail eased to keep playback fluid.
    if (w.eased && w.quality == VideoQuality::Auto) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(pal.slot(42)));
        ImGui::TextUnformatted(tr("↓ allégé", "↓ eased"));
        ImGui::PopStyleColor();
        const std::string tip =
            tr("La lecture ne suivait pas : le décodage a été allégé d'un palier pour rester fluide. Choisir « "
               "Maximale » force la pleine résolution.",
               "Playback could not keep up: decoding was eased by one step to stay fluid. Choosing “Maximum” forces "
               "full resolution.");
        tooltip_if_hovered(tip);
        note(trace, "eased", true, false, tip);
    }

    // 14. Closing this view, and adding one to a 360 video.
    ImGui::SameLine();
    video_view_buttons(action, in.spherical, trace);

    ImGui::PopID();
    ImGui::PopID();
}

} // namespace vorn
