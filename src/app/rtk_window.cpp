/*
 * Lets the user correct a recording's GPS track with data from a nearby base station. A frame of
 * show calls prepare, which resets the state when the recording's source changes, then poll_jobs,
 * which moves worker answers into bases, log, result or error, and then draws the controls. The
 * search button fills bases through a worker; the download button needs one of them selected and a
 * valid typed start. A finished solution waits in result with applied false until apply_result
 * turns it into channels, which show returns to its caller. Resetting a job's receiver is how the
 * window stops listening to that job.
 */
#include "app/rtk_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/dialog_text.h"
#include "base/i18n.h"
#include "base/numbers.h"
#include "core/gnss/rinex_text.h"
#include "core/gnss/rtk_apply.h"
#include "core/text_case.h"
#include "core/text_format.h"
#include "framework/chips.h"
#include "framework/fonts.h"
#include "framework/dialog_size.h"
#include "framework/icons.h"
#include "framework/inputs.h"
#include "framework/labels.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "framework/window.h"

namespace vorn {
namespace {

constexpr double kYear2000 = 946684800.0;  // 2000-01-01 00:00:00 UTC: earlier clocks never set
// Seconds until the next requested repaint while a job has no message waiting, so that poll_jobs
// runs again even without user input.
constexpr double kJobPollS = 0.15;
// push_log drops lines in blocks: at 200 lines the oldest 100 go, so the log then holds 100 plus
// the new one and the erase is not repeated on every push.
constexpr std::size_t kLogMax = 200, kLogDrop = 100;
constexpr double kSmoothMin = 30.0, kSmoothMax = 600.0;

// The first candidate present in the recording, by exact name; empty when none.
std::string first_present(const Dataset& ds, std::initializer_list<const char*> names) {
    // The order of the list is the priority: a recording with both GPS_Lat and fused_lat yields
    // GPS_Lat when the names are listed in that order.
    for (const char* n : names)
        if (ds.find_channel(n)) return n;
    return {};
}

// "12" → 12 for a field of 1 to `max_digits` digits; none otherwise.
std::optional<std::int64_t> rtk_field(std::string_view s, std::size_t max_digits) {
    // The length limit bounds the number before it is parsed, so "02024" is refused as a
    // four-digit year. An empty part, as in "12::30", is refused here too.
    if (s.empty() || s.size() > max_digits) return std::nullopt;
    return gnss::read_i64(s);
}

// The trim comes before the append, so the newest line is kept and the log never grows past
// kLogMax through this function.
void push_log(std::vector<Msg>& log, Msg line) {
    if (log.size() >= kLogMax) log.erase(log.begin(), log.begin() + kLogDrop);
    log.push_back(std::move(line));
}

void coloured_text(std::string_view text, ui::Rgba colour) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(colour));
    // A wrap position of 0 wraps at the right edge of the window or table cell. Both pushes need
    // their pops below, or the colour and wrapping would leak into later widgets.
    ImGui::PushTextWrapPos(0.0f);
    // The end pointer is passed because a string_view need not be null-terminated. Unformatted
    // output also leaves any percent sign in the text as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void weak_text(std::string_view text) { coloured_text(text, ui::palette().text_weak); }

// The warning icon and its text, wrapped within the cell.
void warning_line(std::string_view text, ui::Rgba colour) {
    ui::add_icon(ui::icon("triangle-alert", colour, 14.0f));
    ImGui::SameLine();
    coloured_text(text, colour);
}

// A field's width: `points` at the interface zoom, and never less than
// `sample` (the widest text it shows) needs.
float field_width(float points, const char* sample) {
    // The frame padding counts twice, once for each side of the text. The sample matters when the
    // font is wide for the zoom: without it the last digits could be cut off.
    return std::max(ui::pt(points), ImGui::CalcTextSize(sample).x + 2 * ImGui::GetStyle().FramePadding.x);
}

// A channel combo showing the chosen name or "—"; `with_none` offers "—" first.
void channel_combo(const char* id, const Dataset& ds, std::string& name, bool with_none, float width) {
    ImGui::SetNextItemWidth(width);
    // The dash is only what the box displays; an unset channel stays an empty string in name,
    // which is what the other methods test for.
    const std::string shown = name.empty() ? "\u2014" : name;
    // ui::end_combo is called only when the list opened, so a closed box returns here.
    if (!ui::begin_combo(id, shown.c_str())) return;
    if (with_none && ImGui::Selectable("\u2014", name.empty())) name.clear();
    for (std::size_t i = 0; i < ds.channels.size(); ++i) {
        // The index serves as the ID, so that two channels with the same name remain separate
        // entries for ImGui.
        ImGui::PushID(int(i));
        const std::string& n = ds.channels[i].name;
        if (ImGui::Selectable(n.c_str(), n == name)) name = n;
        ImGui::PopID();
    }
    ui::end_combo();
}

// The smallest and largest finite times of the channel's time base (the
// recording's axis without one, or when the channel is not found); 0, 0 when none.
std::pair<double, double> rtk_time_span(const Dataset& ds, std::string_view name) {
    const auto idx = ds.find_channel(name);
    const std::vector<double>& ts = idx ? ds.channels[*idx].time_base(ds.time) : ds.time;
    // Starting from crossed infinities makes "no finite time" detectable: lo stays above hi. A
    // single finite time gives lo equal to hi, which passes the test below and is returned as a
    // span of zero length.
    double lo = kInf, hi = -kInf;
    for (double t : ts)
        if (std::isfinite(t)) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
    if (lo > hi) return {0.0, 0.0};
    return {lo, hi};
}

} // namespace

RtkStartGuess rtk_start_guess(const Dataset& ds) {
    RtkStartGuess g;
    std::optional<double> start;
    // The recording's own clock wins over the hint. A clock at or before 2000 counts as unset, so
    // the hint still gets its chance; when both fail, the source stays Unknown and the texts stay
    // empty.
    if (ds.start_utc && *ds.start_utc > kYear2000) {
        start = ds.start_utc;
        g.source = StartTimeSource::FileClock;
    } else if (ds.utc_hint && *ds.utc_hint > kYear2000) {
        start = ds.utc_hint;
        g.source = StartTimeSource::PdsOffload;
    }
    if (start) {
        // The text fields hold whole seconds, so the fraction is cut rather than rounded: a start
        // at 10:15:07.9 is shown as 10:15:07.
        const double whole = std::trunc(*start);
        g.date_text = format_chrono_datetime(whole, "%Y-%m-%d");
        g.time_text = format_chrono_datetime(whole, "%H:%M:%S");
    }
    return g;
}

RtkChannelChoice rtk_channel_choice(const Dataset& ds) {
    // Each role is looked up on its own and may come back empty. Empty latitude or longitude keeps
    // the download disabled, while an empty altitude only means that no altitude channel is passed
    // on.
    return {first_present(ds, {"gps_lat", "GPS_Lat", "fused_lat"}),
            first_present(ds, {"gps_lng", "GPS_Long", "gps_lon", "GPS_Lon", "fused_lon"}),
            first_present(ds, {"gps_alt", "GPS_Alt", "altitude"})};
}

std::optional<double> rtk_typed_start(const std::string& date_text, const std::string& time_text, double utc_offset_h) {
    const auto d = split_at(trim_unicode(date_text), '-');
    const auto t = split_at(trim_unicode(time_text), ':');
    // The date needs exactly three parts and the time two or three. This check must precede the
    // indexing below, which reads d[2] and t[1] without further tests.
    if (d.size() != 3 || (t.size() != 2 && t.size() != 3)) return std::nullopt;
    const auto y = rtk_field(d[0], 4), mo = rtk_field(d[1], 2), day = rtk_field(d[2], 2);
    const auto h = rtk_field(t[0], 2), mi = rtk_field(t[1], 2);
    // A missing seconds part counts as 0, so "14:30" means 14:30:00. A seconds part that is
    // present but unreadable still fails the whole input.
    const auto s = t.size() == 3 ? rtk_field(t[2], 2) : std::optional<std::int64_t>(0);
    // Seconds stop at 59, so a leap second written as 60 is refused. The other fields are limited
    // here by digit count alone; calendar_seconds then decides whether it can give a result.
    if (!y || !mo || !day || !h || !mi || !s || *s > 59) return std::nullopt;
    const auto secs = gnss::calendar_seconds(*y, *mo, *day, *h, *mi, double(*s));
    if (!secs || !std::isfinite(utc_offset_h)) return std::nullopt;
    // The offset is how far the typed clock is ahead of UTC, hence the subtraction: 14:30 with an
    // offset of 2 loses 7200 s and gives 12:30 UTC. A negative offset moves the start later.
    return *secs - utc_offset_h * 3600.0;
}

// The order of the lines is relied on by show: two fixed lines first, then the solution's notes,
// then one closing line. Changing the number of fixed lines means changing the test there that
// picks out the notes.
std::vector<std::string> rtk_summary_lines(const gnss::RtkSolution& s) {
    std::vector<std::string> out;
    out.push_back(localize_number_text(fmt::format(
        "{} {} ({}, {:.1f} km) \u2014 {} {} \u2014 {}", tr("Recalé sur", "Aligned on"), s.base_id, s.network,
        s.distance_km, s.epochs_kept, tr("époques", "epochs"),
        s.absolute ? tr("correction absolue", "absolute correction")
                   : tr("correction relative (dérive)", "relative correction (drift)"))));
    // The plus sign in the format makes the direction of each shift explicit: 0.5 is written as
    // +0.50. The spreads after the sigma carry no sign.
    out.push_back(localize_number_text(
        fmt::format("{} E/N/U : {:+.2f} / {:+.2f} / {:+.2f} m \u2014 \u03c3 {:.2f} / {:.2f} / {:.2f} m",
                    tr("Décalage moyen", "Mean shift"), s.mean_e, s.mean_n, s.mean_u, s.std_e, s.std_n, s.std_u)));
    for (const Msg& n : s.notes) out.push_back(localize_number_text(n.text()));
    out.push_back(localize_number_text(
        tr("Canaux créés : gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Sélectionnables dans la carte via ⚙.",
           "Channels created: gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Selectable in the map via ⚙.")));
    return out;
}

void RtkWindow::forget_session() {
    // Clearing source_key makes the next prepare do its full reset even if the same file is opened
    // again, since an unset key matches no source.
    catalogue_job.reset();
    rtk_job.reset();
    source_key.reset();
}

void RtkWindow::prepare(const Dataset& ds) {
    // This runs in every drawn frame, so an unchanged source must return early: otherwise the
    // user's typed date, chosen channels and selected base would be overwritten each time.
    if (source_key && *source_key == ds.source) return;
    source_key = ds.source;
    bases.clear();
    selected.reset();
    result.reset();
    log.clear();
    error.reset();
    // Answers still on their way belong to the previous recording.
    catalogue_job.reset();
    rtk_job.reset();
    RtkChannelChoice c = rtk_channel_choice(ds);
    lat_channel = std::move(c.lat);
    lon_channel = std::move(c.lon);
    alt_channel = std::move(c.alt);
    RtkStartGuess g = rtk_start_guess(ds);
    // start_source describes where the initial texts came from. It does not follow later typing,
    // so the note under the fields keeps naming the original source.
    start_source = g.source;
    date_text = std::move(g.date_text);
    time_text = std::move(g.time_text);
}

void RtkWindow::poll_jobs() {
    if (catalogue_job) {
        gnss::CatalogueMessage m;
        // At most one message is taken from this job: a value, whether a catalogue or an error,
        // ends it and enables the search button again.
        switch (catalogue_job->try_recv(m)) {
        case RecvStatus::Value:
            if (auto* cat = std::get_if<gnss::BaseCatalogue>(&m)) {
                selected.reset();
                // The first station with an archive is preselected. The index is found before the
                // list is moved into bases, and stays valid because the move keeps the order. With
                // no such station, selected stays empty and the download is disabled.
                for (std::size_t i = 0; i < cat->stations.size(); ++i)
                    if (cat->stations[i].has_archive) {
                        selected = i;
                        break;
                    }
                bases = std::move(cat->stations);
                catalogue_notes = std::move(cat->notes);
            } else {
                error = std::get<Msg>(std::move(m));
            }
            catalogue_job.reset();
            break;
        case RecvStatus::Empty: ui::request_repaint_after(kJobPollS); break;
        case RecvStatus::Disconnected: catalogue_job.reset(); break;
        }
    }
    // The loop drains every waiting message in one frame, so a burst of progress lines does not
    // trail behind by one line per frame. It ends when the queue is empty or when the job is
    // reset.
    while (rtk_job) {
        gnss::RtkJobMessage m;
        const RecvStatus st = rtk_job->try_recv(m);
        if (st == RecvStatus::Empty) {
            ui::request_repaint_after(kJobPollS);
            break;
        }
        if (st == RecvStatus::Disconnected) {
            rtk_job.reset();
            break;
        }
        if (m.kind == gnss::RtkJobMessage::Kind::Progress) {
            push_log(log, std::move(m.text));
            continue;
        }
        // Done counts as success only if it carries a solution. Anything else that is not progress
        // ends up as an error showing the message's text.
        if (m.kind == gnss::RtkJobMessage::Kind::Done && m.solution) {
            push_log(log, Msg{"Recalage terminé.", "Alignment done."});
            result = std::move(*m.solution);
            // This arms apply_result for the new solution; without it, a second alignment of the
            // same recording would be treated as already applied.
            applied = false;
        } else {
            error = std::move(m.text);
        }
        rtk_job.reset();
    }
}

std::optional<std::vector<RtkChannel>> RtkWindow::apply_result(const Dataset& ds) {
    if (!result || applied) return std::nullopt;
    // Set before the attempt, so neither success nor failure is tried again in the next frame. On
    // success result is kept, because the summary is drawn from it.
    applied = true;
    const std::optional<std::string_view> alt =
        alt_channel.empty() ? std::nullopt : std::optional<std::string_view>(alt_channel);
    // The start passed is the one stored by start_download, not the current text fields, so
    // editing the date after the download does not shift the solution in time.
    auto r = gnss::apply_rtk_correction(ds, *result, lat_channel, lon_channel, alt, session_start_utc);
    if (!r) {
        error = r.error();
        result.reset();
        return std::nullopt;
    }
    return std::move(r).value();
}

bool RtkWindow::can_search(const Dataset& ds) const {
    return !catalogue_job && gnss::channel_median(ds, lat_channel) && gnss::channel_median(ds, lon_channel);
}

void RtkWindow::start_search(const Dataset& ds) {
    const auto lat = gnss::channel_median(ds, lat_channel), lon = gnss::channel_median(ds, lon_channel);
    // The conditions of can_search are tested again because the method can be called without the
    // button. The medians give one representative position for the whole recording to search
    // around.
    if (!lat || !lon || catalogue_job) return;
    error.reset();
    catalogue_job = gnss::start_catalogue_job(client, *lat, *lon);
}

bool RtkWindow::can_download(const Dataset& ds) const {
    // The order of the tests matters: the selection must exist and lie within bases before bases
    // is indexed.
    return selected && *selected < bases.size() && bases[*selected].has_archive &&
           rtk_typed_start(date_text, time_text, utc_offset_h) && ds.find_channel(lat_channel) &&
           ds.find_channel(lon_channel) && !rtk_job;
}

void RtkWindow::start_download(const Dataset& ds) {
    if (!can_download(ds)) return;
    // Dereferencing is allowed here because can_download has just parsed the same three values
    // successfully.
    const double start = *rtk_typed_start(date_text, time_text, utc_offset_h);
    const gnss::BaseStation& base = bases[*selected];
    std::vector<gnss::BaseStation> neighbours = gnss::flagged_base_entries(bases, base.id);
    // The span is in the recording's own time, taken from the latitude channel's time base,
    // whereas start is in UTC seconds. The job receives both.
    const auto [first_s, last_s] = rtk_time_span(ds, lat_channel);
    session_start_utc = start;
    error.reset();
    // The previous solution is dropped at once, so its summary disappears and it cannot be applied
    // with the new session start.
    result.reset();
    log.clear();
    // Numbers in the log are localised when it is drawn.
    log.push_back(same_text(fmt::format("Base {} ({:.1f} km)\u2026", base.id, base.distance_km)));
    rtk_job = gnss::start_rtk_job(client, base, std::move(neighbours),
                                  gnss::RtkSession{start, first_s, last_s, smoothing_s, use_official});
}

std::optional<std::vector<RtkChannel>> RtkWindow::show(bool& open, const Dataset& ds) {
    if (!open) return std::nullopt;
    // prepare must come before poll_jobs: after a change of recording it discards the old
    // receivers before any of their answers can be read.
    prepare(ds);
    poll_jobs();

    const ui::Palette& pal = ui::palette();
    const ui::Rgba icon_tint = pal.text_secondary, warning = pal.warning, error_colour = pal.alert;
    std::optional<std::vector<RtkChannel>> out;
    // ImGui takes the window's identity from the part after ###, so switching language changes the
    // title but keeps the window's position and state.
    const std::string title = std::string(tr("Recalage GPS (DGNSS)", "GPS alignment (DGNSS)")) + "###rtk_window";
    ui::next_dialog_size(title.c_str(), ImVec2(560, 420));
    // A collapsed window leaves here, still calling End as ImGui requires. Jobs have been polled
    // by then, but a new solution waits unapplied until the window is drawn again.
    if (!ImGui::Begin(title.c_str(), &open)) {
        ImGui::End();
        return std::nullopt;
    }

    weak_text(tr("Corrige la trace GPS avec l'erreur mesurée au même moment par une station de base fixe proche "
                 "(réseaux publics gratuits). Supprime la dérive lente et le biais commun — gain sub-métrique, pas du "
                 "RTK centimétrique (le fichier ne contient pas d'observations brutes).",
                 "Corrects the GPS track with the error measured at the same time by a nearby fixed base station (free "
                 "public networks). Removes slow drift and common bias — sub-metre gain, not cm-level RTK (the file "
                 "has no raw observations)."));
    ImGui::Separator();
    ui::strong_label("Session");
    // Read before the channel boxes are drawn, so a newly picked channel changes the displayed
    // position in the next frame.
    const auto lat0 = gnss::channel_median(ds, lat_channel), lon0 = gnss::channel_median(ds, lon_channel);
    if (ImGui::BeginTable("rtk_sess", 2)) {
        // The labels take what they need; the fields and notes the rest.
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(tr("Début (UTC)", "Start (UTC)"));
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(field_width(90, "0000-00-00"));
        ui::input_text("##rtk_date", "AAAA-MM-JJ", date_text);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(field_width(70, "00:00:00"));
        ui::input_text("##rtk_time", "HH:MM:SS", time_text);
        ImGui::SameLine();
        ImGui::TextUnformatted(tr("décalage h :", "offset h:"));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Si l'horodatage du fichier est en heure locale, indiquer le décalage par rapport "
                                       "à l'UTC (ex. 2 pour la France en été).",
                                       "If the file timestamps are local time, set the offset from UTC (e.g. 2 for "
                                       "France in summer)."));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(ui::pt(60));
        ui::drag_value("##rtk_offset", utc_offset_h, ui::DragSpec{.speed = 0.25, .min = -14.0, .max = 14.0, .suffix = {}, .decimals = -1});

        // The empty first cell puts the note about the start time in the second column, under the
        // fields it describes.
        ImGui::TableNextColumn();
        ImGui::TableNextColumn();
        switch (start_source) {
        case StartTimeSource::FileClock:
            weak_text(tr("Heure lue dans le fichier (horloge calée GPS).", "Time read from the file (GPS-set clock)."));
            break;
        case StartTimeSource::PdsOffload:
            warning_line(tr("Heure de déchargement PDS (postérieure à la session) — à corriger.",
                            "PDS offload time (after the session) — please adjust."),
                         warning);
            break;
        case StartTimeSource::Unknown:
            warning_line(tr("Heure inconnue : saisir le début d'enregistrement (UTC).",
                            "Unknown time: enter the recording start (UTC)."),
                         warning);
            break;
        }

        ImGui::TableNextColumn();
        ImGui::TextUnformatted("Position");
        ImGui::TableNextColumn();
        // The French form separates the two values with a semicolon, the English one with a comma.
        // Number localisation is applied to the finished text.
        if (lat0 && lon0)
            ImGui::TextUnformatted(localize_number_text(is_english() ? fmt::format("{:.5f}°, {:.5f}°", *lat0, *lon0)
                                                                    : fmt::format("{:.5f}° ; {:.5f}°", *lat0, *lon0))
                                       .c_str());
        else
            coloured_text(tr("canaux GPS introuvables", "GPS channels not found"), error_colour);

        ImGui::TableNextColumn();
        ImGui::TextUnformatted(tr("Canaux lat / long / alt", "Lat / long / alt channels"));
        ImGui::TableNextColumn();
        // Three boxes side by side within the window: narrower than their
        // 140 points when the cell has less room.
        const float combo_w = std::max(
            ui::pt(40), std::min(ui::pt(140), (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3));
        channel_combo("##rtk_lat", ds, lat_channel, false, combo_w);
        ImGui::SameLine();
        channel_combo("##rtk_lon", ds, lon_channel, false, combo_w);
        ImGui::SameLine();
        channel_combo("##rtk_alt", ds, alt_channel, true, combo_w);
        ImGui::EndTable();
    }

    ImGui::Separator();
    // Captured before the button, so the spinner starts in the frame after the click.
    const bool searching = catalogue_job.has_value();
    ImGui::BeginDisabled(!can_search(ds));
    if (ui::icon_button("search", tr("Rechercher les bases proches", "Find nearby bases"), icon_tint).clicked)
        start_search(ds);
    ImGui::EndDisabled();
    if (searching) {
        ImGui::SameLine();
        ui::busy_spinner();
        ImGui::SameLine();
        ImGui::TextUnformatted(tr("Interrogation des réseaux…", "Querying networks…"));
    }

    if (!bases.empty() && ImGui::BeginTable("rtk_bases", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ui::strong_header_row({"", tr("Réseau", "Network"), "ID", "Distance", tr("Infos", "Info")});
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const gnss::BaseStation& b = bases[i];
            // The radio buttons share the label "##pick"; the row's ID keeps them apart.
            ImGui::PushID(int(i));
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            if (b.has_archive) {
                // An empty selection compares unequal to every index, so no button is lit until a
                // base is chosen.
                if (ImGui::RadioButton("##pick", selected == i)) selected = i;
            } else {
                ImGui::TextUnformatted("\u2014");
            }
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(gnss::network_name(b.network));
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(b.id.c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(localize_number_text(fmt::format("{:.1f} km", b.distance_km)).c_str());
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(b.info.text().c_str());
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    for (const Msg& n : catalogue_notes) weak_text(n.text());

    ImGui::Separator();
    ImGui::TextUnformatted(tr("Lissage de l'erreur (s)", "Error smoothing (s)"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(ui::pt(160));
    // The slider works through untyped pointers: smoothing_s and both limits must remain double to
    // match ImGuiDataType_Double.
    ImGui::SliderScalar("##rtk_smooth", ImGuiDataType_Double, &smoothing_s, &kSmoothMin, &kSmoothMax, "%.0f");
    ImGui::SameLine();
    ImGui::Checkbox(tr("correction absolue", "absolute correction"), &use_official);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Utiliser les coordonnées officielles de la base (corrige aussi le biais absolu). "
                                   "Décoché : seule la dérive est corrigée.",
                                   "Use the base's official coordinates (also fixes the absolute bias). Unchecked: "
                                   "only the drift is corrected."));

    ImGui::BeginDisabled(!can_download(ds));
    if (ui::icon_button("download", tr("Télécharger et recaler", "Download and align"), icon_tint).clicked)
        start_download(ds);
    ImGui::EndDisabled();
    if (rtk_job) {
        ImGui::SameLine();
        ui::busy_spinner();
    }
    // This is the one reason for a disabled download that is spelled out beside the button; the
    // test is the same as in can_download.
    if (!rtk_typed_start(date_text, time_text, utc_offset_h)) {
        ImGui::SameLine();
        coloured_text(tr("Date/heure de session invalide.", "Invalid session date/time."), error_colour);
    }

    // Shows the last four lines: with 7 in the log it starts at index 3. The size test avoids
    // wrapping below zero, since the index is unsigned.
    for (std::size_t i = log.size() > 4 ? log.size() - 4 : 0; i < log.size(); ++i)
        weak_text(localize_number_text(log[i].text()));
    if (error) coloured_text(localize_number_text(error->text()), error_colour);

    // Applied before the summary is drawn: if it fails, result is already cleared and no summary
    // appears. The error it sets shows up in the next frame, as the error line has been drawn
    // above.
    out = apply_result(ds);
    if (result) {
        ImGui::Separator();
        const std::vector<std::string> lines = rtk_summary_lines(*result);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // With two notes there are five lines, and indices 2 and 3 are drawn weak. Without
            // notes there are three, and none is.
            const bool note = i >= 2 && i + 1 < lines.size();
            if (note) weak_text(lines[i]);
            else ImGui::TextUnformatted(lines[i].c_str());
        }
    }
    ui::end_dialog(open);
    return out;
}

} // namespace vorn
