/*
 * Leads from a year to a Grand Prix, a session and its cars, then downloads the ticked ones. Each
 * list is fetched on a detached thread that answers through a channel, and f1_poll_lists moves the
 * answers into the dialog. Drawing only edits fields and raises download_requested. The caller
 * therefore saves the picker values before show_f1_dialog_body and passes them afterwards to
 * f1_follow_pickers, which clears whatever depended on a changed picker and starts the next fetch.
 * Dropping or replacing a receiver is how an outdated request is abandoned.
 */
#include "app/f1_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/i18n.h"
#include "app/dialog_text.h"
#include "core/text_format.h"
#include "framework/icons.h"
#include "framework/palette.h"
#include "framework/widget_states.h"
#include "framework/widgets.h"

namespace vorn {
namespace {

constexpr int kFirstYear = 2023, kLastYear = 2026;
constexpr float kF1IconSize = 14.0f;

// Each job owns copies of its inputs and runs detached: an abandoned one
// ends with its request, its answer going nowhere.
template <class T, class Job>
Receiver<Result<std::vector<T>>> start_list_job(Job job, const net::OpenF1Client& client, std::string url) {
    auto [tx, rx] = make_channel<Result<std::vector<T>>>();
    std::thread(job, client, std::move(url), std::move(tx)).detach();
    // `rx` is a structured binding, which a return statement does not move from by itself, hence
    // the explicit move.
    return std::move(rx);
}

// One list answer, if it came: the list or the error text replaces the status.
template <class T, class Store>
bool take_list(F1ListJob<T>& job, std::string& status, Store store) {
    // True means that an answer is still awaited; no job, a finished job and a lost one all give
    // false.
    if (!job) return false;
    // A placeholder for try_recv to overwrite; it is read only after RecvStatus::Value.
    Result<std::vector<T>> answer = Result<std::vector<T>>(std::vector<T>{});
    // Disconnected means the sender is gone without an answer left to read, so the job is dropped
    // instead of being polled for ever.
    switch (job->try_recv(answer)) {
    case RecvStatus::Empty: return true;
    case RecvStatus::Disconnected: job.reset(); return false;
    case RecvStatus::Value: break;
    }
    job.reset();
    // On an error the list is left alone: it was already emptied when the request started.
    if (answer) {
        store(std::move(answer.value()));
        status.clear();
    } else {
        status = answer.error().text();
    }
    return false;
}

// Grand Prix and session drop-downs: "—" when nothing (valid) is chosen.
template <class T>
void picker_combo(const char* id, const std::vector<T>& items, std::optional<std::size_t>& selected,
                  std::string (*label)(const T&)) {
    // The index may outlive the list it was chosen in: 5 in a list of 3 shows the dash instead of
    // reading past the end.
    const bool valid = selected && *selected < items.size();
    const std::string preview = valid ? label(items[*selected]) : "\u2014";
    ImGui::SetNextItemWidth(-1.0f);
    if (!ui::begin_combo(id, preview.c_str())) return;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Two items may carry the same label, so the position tells their IDs apart.
        ImGui::PushID(int(i));
        const std::string text = label(items[i]);
        if (ImGui::Selectable(text.c_str(), valid && *selected == i)) selected = i;
        ImGui::PopID();
    }
    ui::end_combo();
}

void f1_pickers_grid(F1Dialog& d) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(tr("Année", "Year"));
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1.0f);
    ImGui::DragInt("##f1_year", &d.year, 0.1f, kFirstYear, kLastYear, "%d", ImGuiSliderFlags_AlwaysClamp);
    // AlwaysClamp limits what the user enters, whereas this also corrects a year that was out of
    // range beforehand: 2019 becomes 2023.
    d.year = std::clamp(d.year, kFirstYear, kLastYear);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Grand Prix");
    ImGui::TableNextColumn();
    picker_combo("##f1_gp", d.meetings, d.gp_selected, f1_meeting_label);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("Session");
    ImGui::TableNextColumn();
    picker_combo("##f1_session", d.sessions, d.session_selected, f1_session_label);
}

} // namespace

// Everything below the year depends on it and is cleared. Resetting the two lower jobs keeps a
// late answer for the former year from filling the emptied lists; the assignment to meetings_job
// does the same for the meetings.
void F1Dialog::start_loading_meetings(const net::OpenF1Client& client) {
    meetings.clear();
    sessions.clear();
    drivers.clear();
    gp_selected.reset();
    session_selected.reset();
    chosen.clear();
    sessions_job.reset();
    drivers_job.reset();
    status = tr("Chargement des Grands Prix\u2026", "Loading Grands Prix\u2026");
    meetings_job = start_list_job<openf1::Meeting>(net::openf1_meetings_job, client, client.meetings_url(year));
}

void f1_follow_pickers(F1Dialog& d, const F1Pickers& before, const net::OpenF1Client& client) {
    // The reset has just cleared both selections, so there is nothing left to follow and the
    // function stops here.
    if (d.year != before.year) {
        d.start_loading_meetings(client);
        return;
    }
    // Picking the same Grand Prix again differs in nothing from `before` and so fetches nothing.
    if (d.gp_selected != before.gp && d.gp_selected && *d.gp_selected < d.meetings.size()) {
        d.sessions.clear();
        d.drivers.clear();
        d.session_selected.reset();
        d.chosen.clear();
        // No new driver request starts in this branch, so the old receiver has to be dropped
        // explicitly; sessions_job is simply replaced below.
        d.drivers_job.reset();
        d.status = tr("Chargement des sessions\u2026", "Loading sessions\u2026");
        d.sessions_job = start_list_job<openf1::Session>(net::openf1_sessions_job, client,
                                                         client.sessions_url(d.meetings[*d.gp_selected].meeting_key));
    }
    // After a change of Grand Prix the session is empty by now, so this block is skipped although
    // it differs from `before`.
    if (d.session_selected != before.session && d.session_selected && *d.session_selected < d.sessions.size()) {
        d.drivers.clear();
        d.chosen.clear();
        d.status = tr("Chargement des pilotes\u2026", "Loading drivers\u2026");
        d.drivers_job = start_list_job<openf1::Driver>(
            net::openf1_drivers_job, client, client.drivers_url(d.sessions[*d.session_selected].session_key));
    }
}

// The result follows the order of `drivers`, not the numeric order of the set, and a chosen number
// without a driver is ignored.
std::vector<openf1::Driver> ticked_car_entries(const std::vector<openf1::Driver>& drivers,
                                               const std::set<std::int64_t>& chosen) {
    std::vector<openf1::Driver> out;
    for (const openf1::Driver& d : drivers)
        if (chosen.contains(d.driver_number)) out.push_back(d);
    return out;
}

// Does nothing without a valid session or without a ticked car, leaving the status and any current
// download as they were.
void f1_start_download(F1Dialog& d, const net::OpenF1Client& client) {
    if (!d.session_selected || *d.session_selected >= d.sessions.size()) return;
    std::vector<openf1::Driver> cars = ticked_car_entries(d.drivers, d.chosen);
    if (cars.empty()) return;
    d.loaded_count = 0;
    // The count is read before `cars` is moved into the thread below. fmt::runtime is needed
    // because the format text is picked by language at run time and cannot be checked at compile
    // time.
    d.status = fmt::format(fmt::runtime(tr("Téléchargement de {} voiture(s)\u2026", "Downloading {} car(s)\u2026")),
                           cars.size());
    auto [tx, rx] = make_channel<F1DownloadMessage>();
    // std::thread copies the client and the session, so choosing another session meanwhile does
    // not affect this download.
    std::thread(openf1_download_job, client, d.sessions[*d.session_selected], std::move(cars), d.with_positions,
                d.with_laps, std::move(tx))
        .detach();
    d.download_job = std::move(rx);
}

bool f1_poll_lists(F1Dialog& d) {
    // The stable sort leaves meetings with equal start dates in the order they were received.
    bool waiting = take_list(d.meetings_job, d.status, [&](std::vector<openf1::Meeting> list) {
        // RFC 3339 texts sort chronologically byte by byte.
        std::stable_sort(list.begin(), list.end(),
                         [](const openf1::Meeting& a, const openf1::Meeting& b) { return a.date_start < b.date_start; });
        d.meetings = std::move(list);
    });
    // `|=` evaluates its right side every time, so all three jobs are polled on each call; a `||`
    // would skip the later ones while an earlier one is pending.
    waiting |= take_list(d.sessions_job, d.status, [&](std::vector<openf1::Session> list) { d.sessions = std::move(list); });
    waiting |= take_list(d.drivers_job, d.status, [&](std::vector<openf1::Driver> list) { d.drivers = std::move(list); });
    return waiting;
}

std::string f1_meeting_label(const openf1::Meeting& m) {
    return m.country_name.empty() ? m.meeting_name : fmt::format("{} ({})", m.meeting_name, m.country_name);
}

// The first ten characters of the timestamp are its date: "2024-05-26T13:00:00" gives
// "2024-05-26". A shorter text leaves the session name alone.
std::string f1_session_label(const openf1::Session& s) {
    return s.date_start.size() >= 10 ? fmt::format("{} \u2014 {}", s.session_name, s.date_start.substr(0, 10))
                                     : s.session_name;
}

std::string f1_driver_label(const openf1::Driver& d) {
    // Both choices are members of `d`, so the reference binds to one of them without a copy.
    const std::string& name = d.full_name.empty() ? d.name_acronym : d.full_name;
    return fmt::format("{}  {} \u2014 {}", d.driver_number, name, d.team_name);
}

void show_f1_dialog_body(F1Dialog& d) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5, 4));  // 10 × 8 px between cells
    if (ImGui::BeginTable("f1_grid", 2)) {
        ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
        ImGui::TableSetupColumn("control", ImGuiTableColumnFlags_WidthStretch);
        f1_pickers_grid(d);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::Separator();
    ImGui::TextUnformatted(tr("Voitures (pilotes)", "Cars (drivers)"));
    const float row_h = ImGui::GetFrameHeightWithSpacing();
    // Grows with the list up to 220 px, then scrolls. With 24 px rows, 3 drivers need 80 px and 20
    // would need 488, cut to 220. Counting at least one row leaves room for the hint when the list
    // is empty.
    const float list_h = std::min(220.0f, std::max(1.0f, float(d.drivers.size())) * row_h + 8.0f);
    if (ImGui::BeginChild("f1_drivers", ImVec2(0, list_h), false)) {
        if (d.drivers.empty()) {
            ImGui::TextDisabled("%s", tr("(choisir Grand Prix et session)", "(choose Grand Prix and session)"));
        }
        for (const openf1::Driver& driver : d.drivers) {
            ImGui::PushID(static_cast<int>(driver.driver_number));
            const ImVec2 p = ImGui::GetCursorScreenPos();
            // Centres the 10 px team colour square in the row: a frame height of 20 puts it 5 px
            // down.
            const float y = p.y + (ImGui::GetFrameHeight() - 10.0f) * 0.5f;
            const Rgba c = parse_hex_colour(driver.team_colour);
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(p.x, y), ImVec2(p.x + 10, y + 10),
                                                      IM_COL32(c[0], c[1], c[2], c[3]), 2.0f);
            ImGui::Dummy(ImVec2(10, ImGui::GetFrameHeight()));
            ImGui::SameLine();
            // Ticks are kept by driver number rather than by row, so they do not depend on the
            // order of the list.
            bool ticked = d.chosen.contains(driver.driver_number);
            // The label is the service's text: a widget label, never a format string.
            const std::string label = f1_driver_label(driver);
            if (ImGui::Checkbox(label.c_str(), &ticked)) {
                if (ticked) d.chosen.insert(driver.driver_number);
                else d.chosen.erase(driver.driver_number);
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::Separator();
    ImGui::Checkbox("Position (x/y/z)", &d.with_positions);
    ImGui::SameLine();
    ImGui::Checkbox(tr("Tours", "Laps"), &d.with_laps);
    {
        // The button needs at least one ticked car and a dialog that is not busy. The click only
        // raises a flag, since no client is available here to start the job.
        ui::EnableScope enabled(!d.chosen.empty() && !d.busy());
        const ImVec2 pos = ImGui::GetCursorScreenPos();
        const std::string label = fmt::format("     {}##f1_download", tr("Télécharger", "Download"));
        if (ImGui::Button(label.c_str())) d.download_requested = true;
        const float inset = (ImGui::GetFrameHeight() - kF1IconSize) * 0.5f;
        ui::draw_icon(ImGui::GetWindowDrawList(), ImVec2(pos.x + ImGui::GetStyle().FramePadding.x, pos.y + inset),
                      ui::icon("download", ui::palette().text, kF1IconSize));
    }
    if (d.loading() || d.busy()) {
        ImGui::SameLine();
        ui::busy_spinner();
    }
    if (!d.status.empty()) ImGui::TextUnformatted(d.status.c_str());
}

} // namespace vorn
