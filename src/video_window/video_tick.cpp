#include "video_window/video_tick.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "base/i18n.h"
#include "core/text_format.h"
#include "core/video/video_monitor.h"
#include "core/video/video_views.h"
#include "core/video360/projection.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/window.h"
#include "video_window/lrv_proxy.h"
#include "video_window/video_sidecar.h"

namespace vorn {

namespace {

double seconds_between(Instant from, Instant to) { return std::chrono::duration<double>(to - from).count(); }

constexpr double kLaneEndSlack = 0.05;
constexpr double kEaseWindowS = 3.0;
constexpr double kSidecarSettleS = 1.5;
constexpr double kLaneWatchS = 3.0;

bool uses_proxy(const VideoWindow& w) {
    if (w.lane_detail == LaneDetail::Light) return true;
    if (w.lane_detail != LaneDetail::Auto) return false;
    return std::count_if(w.lanes.begin(), w.lanes.end(), [](const VideoLane& l) { return l.spherical; }) > 1;
}

std::filesystem::path chosen_file(bool proxy, bool spherical, const std::filesystem::path& path, LrvCache& cache) {
    if (!proxy || !spherical) return path;
    if (!cache.searched) {
        cache.path = find_lrv_proxy(path);
        cache.searched = true;
    }
    return cache.path ? *cache.path : path;
}

// Polls an opening without waiting; a player arriving is handed to `install`.
template <class Install>
void poll_opening(std::optional<VideoOpening>& opening, std::optional<Msg>& error, Install install) {
    if (!opening || opening->done) return;
    video::OpenedPlayer msg{Msg{}};
    switch (opening->rx.try_recv(msg)) {
    case RecvStatus::Empty: return;
    case RecvStatus::Disconnected:
        opening->done = true;
        error = opening_interrupted_msg();
        return;
    case RecvStatus::Value: break;
    }
    opening->done = true;
    if (!msg) {
        error = msg.error();
        return;
    }
    std::unique_ptr<video::VideoPlayer> player = std::move(msg.value());
    opening.reset();
    install(std::move(player));
}

void update_sound(VideoWindow& w, const TickEnv& env) {
    const bool should_play = w.sound_on && w.lanes.empty() && !w.views.empty();
    if (!should_play) {
        w.sound.reset();
        return;
    }
    if (!w.sound) {
        if (w.sound_error) return;
        auto started = video::VideoSound::start(w.path, env.sound_sink);
        if (!started) {
            w.sound_error = started.error();
            return;
        }
        w.sound.emplace(std::move(started.value()));
    }
    w.sound->sync(w.playing && std::fabs(w.speed - 1.0) < 1e-6, w.clock);
    if (w.sound->error) {
        w.sound_error = w.sound->error;
        w.sound.reset();
    }
}

std::optional<double> player_duration(const VideoWindow& w) {
    if (w.player && w.player->duration > 0) return w.player->duration;
    return w.duration_s;
}

} // namespace

// ---- time mapping -------------------------------------------------------------------

double data_end_of(const std::vector<double>& time) {
    if (!time.empty() && time.back() > time.front()) return time.back();
    return 1.0;
}

TickRecording tick_recording(const Dataset& dataset) {
    TickRecording rec{dataset.start_utc, data_end_of(dataset.time)};
    if (!dataset.time.empty() && dataset.time.front() < dataset.time.back()) {
        rec.span_start = dataset.time.front();
        rec.span_end = dataset.time.back() - 1e-9;
    }
    return rec;
}

double video_time_of(const VideoWindow& w, const TickRecording& rec, double t) {
    double v = t + w.offset_s;
    if (rec.start_utc && w.epoch_utc) v += *rec.start_utc - *w.epoch_utc;
    return v;
}

double data_time_of(const VideoWindow& w, const TickRecording& rec, double v) {
    double t = v - w.offset_s;
    if (rec.start_utc && w.epoch_utc) t += *w.epoch_utc - *rec.start_utc;
    return t;
}

// ---- playback -----------------------------------------------------------------------

bool lane_finished(const VideoLane& lane) {
    if (lane.error) return true;
    if (lane.lap_window && lane.lap_window->first < lane.lap_window->second)
        return lane.position >= lane.lap_window->second - kLaneEndSlack;
    if (lane.player && lane.player->duration > 0) return lane.position >= lane.player->duration - kLaneEndSlack;
    return false;
}

void advance_playback(VideoWindow& w, const TickRecording& rec, double& cursor, Instant now) {
    if (!w.playing) {
        w.last_play_tick.reset();
        return;
    }
    const double dt = (w.last_play_tick ? seconds_between(*w.last_play_tick, now) : 0.0) * w.speed;
    if (!w.linked) {
        w.clock += dt;
        if (w.player && w.player->duration > 0 && w.clock >= w.player->duration) {
            w.clock = w.player->duration;
            w.playing = false;
        }
        cursor = data_time_of(w, rec, w.clock);
    } else {
        if (std::fabs(cursor - w.last_cursor) <= 1e-9)
            w.clock += dt;
        else
            w.clock = video_time_of(w, rec, cursor) + dt;  // moved elsewhere: go on from there
        cursor = data_time_of(w, rec, w.clock);
        if (cursor >= rec.data_end) {
            cursor = rec.data_end;
            w.clock = video_time_of(w, rec, cursor);
            w.playing = false;
        }
    }
    w.last_cursor = cursor;
    w.last_play_tick = now;

    if (!w.lanes.empty()) {
        const bool all_done = std::all_of(w.lanes.begin(), w.lanes.end(), lane_finished);
        if (!w.playing || all_done) {
            cursor = 0.0;
            w.last_cursor = 0.0;
            w.clock = video_time_of(w, rec, 0.0);
            w.playing = true;
            w.lane_watch.reset();
            for (VideoLane& lane : w.lanes) lane.position = lane.lap_window ? lane.lap_window->first : 0.0;
        }
    }
}

std::optional<double> outside_video_by(double clock, double duration) {
    if (!(duration > 0)) return std::nullopt;
    if (clock < -0.5) return -clock;
    if (clock - duration > 0.5) return clock - duration;
    return std::nullopt;
}

std::array<bool, 2> streams_needed(const VideoWindow& w, const tesk::proj::EacLayout& layout) {
    const std::optional<tesk::proj::Quat> correction = w.view_correction();
    std::array<bool, 2> need{false, false};
    const auto add = [&](std::uint32_t width, std::uint32_t height, const ViewAngles& a) {
        const std::array<bool, 2> n =
            video360::video360_tracks_needed(layout, width, height, correction, a.yaw, a.pitch, a.fov);
        need[0] = need[0] || n[0];
        need[1] = need[1] || n[1];
    };
    for (const VideoView& v : w.views) add(v.render_width, v.render_height, v.angles());
    if (w.extra_views)
        for (const ViewAngles& a : *w.extra_views) add(std::uint32_t(video::kVideoViewWidth), std::uint32_t(video::kVideoViewHeight), a);
    return need;
}

void select_360_streams(VideoWindow& w, Instant now) {
    if (!w.player || !w.player->layout) return;
    const std::array<bool, 2> need = streams_needed(w, *w.player->layout);
    bool stable = false;
    if (!w.pending_track_flags || *w.pending_track_flags != need || !w.track_flags_since) {
        w.pending_track_flags = need;
        w.track_flags_since = now;
    } else {
        // Whole seconds past 1: the need has held for 2 s or more.
        stable = std::floor(seconds_between(*w.track_flags_since, now)) > 1.0;
    }
    if (need == w.track_flags) return;
    const bool added = (need[0] && !w.track_flags[0]) || (need[1] && !w.track_flags[1]);
    if (!added && !stable) return;
    w.track_flags = need;
    w.player->set_stream_selection(need[0], need[1], now);
    for (VideoLane& lane : w.lanes)
        if (lane.player) lane.player->set_stream_selection(need[0], need[1], now);
}

double player_target_time(double clock, double frame_rate, bool half_rate) {
    if (frame_rate > 0 && half_rate && std::isfinite(clock)) {
        const double pair = 2.0 / frame_rate;
        return pair * std::trunc(clock / pair);
    }
    return clock;
}

void update_measures(VideoWindow& w, Instant now) {
    if (w.last_tick) {
        const double ms = seconds_between(*w.last_tick, now) * 1000.0;
        if (ms < 500.0)
            w.ui_frame_ms = w.ui_frame_ms <= 0 ? float(ms) : float(0.1 * ms + 0.9 * w.ui_frame_ms);
    }
    w.last_tick = now;
    if (w.player) {
        const auto waiting = float(w.player->queue.size());
        w.queue_avg = w.queue_avg <= 0 ? waiting : 0.9f * w.queue_avg + 0.1f * waiting;
        if (w.player->current) {
            const double t = w.player->current->time;
            if (std::isnan(w.last_frame_time) || std::fabs(t - w.last_frame_time) > 1e-9) {
                w.last_frame_time = t;
                ++w.frames_counted;
            }
        }
    }
    const double since = seconds_between(w.fps_since, now);
    if (since >= 1.0) {
        w.shown_fps = float(w.frames_counted / since);
        w.fps_since = now;
        w.frames_counted = 0;
    }
}

// ---- easing -------------------------------------------------------------------------

void ease_detail(VideoWindow& w, Instant now) {
    const std::optional<double> duration = player_duration(w);
    const bool measuring = w.playing && w.player && w.player->current &&
                           !(duration && *duration > 0 && w.clock > *duration - 1.0);
    if (!measuring) {
        w.ease_since.reset();
        return;
    }
    if (!w.ease_since || w.clock < w.clock_at_ease) {
        w.ease_since = now;
        w.clock_at_ease = w.clock;
        return;
    }
    const double e = seconds_between(*w.ease_since, now);
    if (e < kEaseWindowS) return;

    double ratio = 1.0;
    if (w.speed <= 1.01) {
        const double r = w.player->frame_rate * (w.half_rate ? 0.5 : 1.0);
        const double target = w.speed * r;
        if (target > 0) ratio = std::min(double(w.shown_fps) / target, 1.0);
    }
    const bool lags = ratio < 0.85 || w.clock - w.clock_at_ease < 0.8 * e * w.speed;
    if (lags && w.spherical) w.lighten_360();

    if (w.quality == VideoQuality::Auto) {
        const std::optional<EaseStep> pending = std::exchange(w.pending_step, std::nullopt);
        if (pending) {
            if (ratio < w.ratio_at_step + 0.05) {
                w.undo_easing(*pending);  // no gain: put it back and stop trying
                w.easing_locked = true;
            }
        } else if (!lags) {
            if (ratio >= 0.97 && w.eased && !w.easing_locked && w.ease_count <= 1 && w.speed <= 1.01)
                w.raise_detail();
        } else if (!w.easing_locked) {
            std::optional<EaseStep> step;
            if (!w.half_rate) {
                w.half_rate = true;
                step = EaseStep{EaseStep::HalfRate, 0};
            } else if (w.decode_cap > 2048) {
                step = EaseStep{EaseStep::Limit, 2048};
            } else if (w.decode_cap > 1024) {
                step = EaseStep{EaseStep::Limit, 1024};
            }
            if (step) {
                w.eased = true;
                w.ratio_at_step = float(ratio);
                ++w.ease_count;
                w.pending_step = step;
                if (step->kind == EaseStep::Limit) w.set_decode_cap(step->limit);
            }
        }
    }
    w.ease_since = now;
    w.clock_at_ease = w.clock;
}

// ---- lanes --------------------------------------------------------------------------

std::vector<LaneProgress> open_video_entries(const VideoWindow& w) {
    std::vector<LaneProgress> out;
    for (const VideoLane& lane : w.lanes)
        if (lane.player && lane.player->current)
            out.push_back(LaneProgress{lane.key, lane.position, lane.player->current->time});
    return out;
}

void watch_lanes(VideoWindow& w, Instant now) {
    std::vector<LaneProgress> entries = open_video_entries(w);
    if (!w.playing || entries.empty()) {
        w.lane_watch.reset();
        return;
    }
    if (!w.lane_watch) {
        w.lane_watch.emplace(now, std::move(entries));
        return;
    }
    const double e = seconds_between(w.lane_watch->first, now);
    if (e < kLaneWatchS) return;
    for (const LaneProgress& cur : entries) {
        const auto& before = w.lane_watch->second;
        const auto old = std::find_if(before.begin(), before.end(),
                                      [&](const LaneProgress& p) { return p.key == cur.key; });
        if (old == before.end()) continue;
        const double dp = cur.position - old->position;
        const double df = cur.frame_time - old->frame_time;
        const bool moved_enough = !(dp < 0.5 * e * w.speed);  // NaN counts as moved
        if (df < 0.8 * dp && moved_enough && df >= 0) {
            w.lighten_360();
            break;
        }
    }
    w.lane_watch.emplace(now, std::move(entries));
}

// ---- sidecar ------------------------------------------------------------------------

bool settle_sidecar(VideoWindow& w, Instant now,
                    const std::function<Result<void>(const std::filesystem::path&, const Angles&)>& write) {
    if (!w.sidecar_saved || w.views.empty()) return w.sidecar_pending.has_value();
    SidecarState cur = w.sidecar_state();
    if (cur == *w.sidecar_saved) {
        w.sidecar_pending.reset();
    } else if (!w.sidecar_pending || !(w.sidecar_pending->state == cur)) {
        w.sidecar_pending = SidecarPending{now, std::move(cur)};
    } else if (seconds_between(w.sidecar_pending->since, now) >= kSidecarSettleS) {
        Angles a;
        for (const ViewAngles& v : cur.views) a.vues.push_back(Regard{v.yaw, v.pitch, v.fov});
        a.montage_deg = cur.mount_deg;
        if (write) (void)write(w.path, a);  // a failed write is not retried: the views stay as saved
        w.sidecar_saved = std::move(cur);
        w.sidecar_pending.reset();
    }
    return w.sidecar_pending.has_value();
}

// ---- warning ------------------------------------------------------------------------

std::vector<std::string> cursor_outside_warning_lines(double seconds) {
    std::vector<std::string> lines;
    const std::string d = format_duration_short(seconds);
    const bool en = is_english();
    lines.push_back(en ? fmt::format("The cursor falls outside the video, by {} — the picture cannot follow.", d)
                       : fmt::format("Le curseur tombe hors de la vidéo, de {} — l'image ne peut pas suivre.", d));
    const double h = seconds / 3600.0;
    if (std::fabs(h) >= 0.25) {
        const std::string hs = localize_number_text(fmt::format("{:.2f}", h));
        lines.push_back(en ? fmt::format("About {} h apart: a clock is set to local time. "
                                         "File → Import video… offers to correct it.",
                                         hs)
                           : fmt::format("Écart d'environ {} h : une horloge est réglée sur l'heure locale. "
                                         "Fichier → Importer vidéo… propose de la corriger.",
                                         hs));
    }
    return lines;
}

void cursor_outside_warning_ui(double seconds) {
    const std::vector<std::string> lines = cursor_outside_warning_lines(seconds);
    const ui::Rgba alert = ui::palette().alert;
    ui::icon_notice_line("triangle-alert", alert, lines[0]);
    if (lines.size() > 1) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(alert));
        ImGui::TextUnformatted(lines[1].c_str());
        ImGui::PopStyleColor();
    }
}

// ---- the frame ----------------------------------------------------------------------

video::RepaintFn request_repaint_callback(std::shared_ptr<const RepaintTarget> gui) {
    return [gui = std::move(gui)] {
        if (gui && gui->wake) gui->wake();
    };
}

TickEnv default_tick_env() {
    TickEnv env;
    env.now = std::chrono::steady_clock::now();
    env.engine = video::current_video_engine();
    env.accel = std::uint8_t(video::accel_pref());
    env.repaint = [] { ui::wake_ui(); };
    env.repaint_after = [](double s) { ui::request_repaint_after(s); };
    static const auto gui = std::make_shared<const RepaintTarget>(RepaintTarget{[] { ui::wake_ui(); }});
    env.thread_repaint = request_repaint_callback(gui);
    env.start_opening = [](const std::filesystem::path& p, std::uint32_t cap, video::RepaintFn repaint, double start) {
        return video::start_video_opening(p, cap, std::move(repaint), start);
    };
    env.spawn_monitor = [] { video::spawn_video_monitor(); };
    env.write_sidecar = [](const std::filesystem::path& p, const Angles& a) { return write_video_sidecar(p, a); };
    return env;
}

void tick_video_window(VideoWindow& w, const TickRecording& rec, double& cursor, TickEnv& env) {
    const Instant now = env.now;
    if (env.spawn_monitor) env.spawn_monitor();

    advance_playback(w, rec, cursor, now);
    if (w.playing && env.repaint) env.repaint();

    update_sound(w, env);

    if (w.views.empty() && !w.extra_views) {
        w.player.reset();
        w.opening.reset();
        return;
    }

    if (w.engine_at_open && (*w.engine_at_open != env.engine || w.accel_at_open != env.accel)) {
        w.engine_at_open.reset();
        w.error.reset();
        w.opened_source.reset();
        w.set_decode_cap(w.decode_cap);
    }

    const bool proxy = uses_proxy(w);
    const std::filesystem::path file = chosen_file(proxy, w.spherical, w.path, w.lrv_proxy);
    if (w.opened_source && *w.opened_source != file) {
        w.player.reset();
        w.opening.reset();
        w.error.reset();
        w.opened_source.reset();
    }

    if (!w.player && !w.error && !w.opening && env.start_opening) {
        const double start = w.playing ? w.clock : video_time_of(w, rec, cursor);
        auto rx = env.start_opening(file, w.decode_cap, env.thread_repaint, start);
        if (!rx) {
            w.error = rx.error();
        } else {
            w.opening = VideoOpening{std::move(rx.value()), false};
            w.opened_source = file;
            w.engine_at_open = env.engine;
            w.accel_at_open = env.accel;
        }
    }
    poll_opening(w.opening, w.error, [&](std::unique_ptr<video::VideoPlayer> p) {
        w.duration_s = p->duration;
        w.player = std::move(p);
        ++w.player_generation;
    });

    if (!w.playing) {
        w.clock = video_time_of(w, rec, cursor);
        w.last_cursor = cursor;
    }

    w.outside_by = w.player ? outside_video_by(w.clock, w.player->duration) : std::nullopt;

    select_360_streams(w, now);

    if (w.player && w.lanes.empty())
        w.player->update(player_target_time(w.clock, w.player->frame_rate, w.half_rate), now);

    update_measures(w, now);
    ease_detail(w, now);

    for (VideoLane& lane : w.lanes) {
        const std::filesystem::path lane_file = chosen_file(proxy, lane.spherical, lane.path, lane.lrv_proxy);
        if (lane.opened_source && *lane.opened_source != lane_file) {
            lane.player.reset();
            lane.opening.reset();
            lane.error.reset();
            lane.opened_source.reset();
            lane.gpu_state.reset();
        }
        if (!lane.player && !lane.error && !lane.opening && env.start_opening) {
            auto rx = env.start_opening(lane_file, w.decode_cap, env.thread_repaint, lane.position);
            if (!rx) {
                lane.error = rx.error();
            } else {
                lane.opening = VideoOpening{std::move(rx.value()), false};
                lane.opened_source = lane_file;
            }
        }
        poll_opening(lane.opening, lane.error, [&](std::unique_ptr<video::VideoPlayer> p) { lane.player = std::move(p); });
        if (lane.player) {
            lane.player->set_stream_selection(w.track_flags[0], w.track_flags[1], now);
            lane.player->update(lane.position, now);
        }
    }

    if (w.playing) watch_lanes(w, now);
    else w.lane_watch.reset();

    if (settle_sidecar(w, now, env.write_sidecar) && env.repaint_after) env.repaint_after(0.5);
}

} // namespace vorn
