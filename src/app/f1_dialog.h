#pragma once
// The F1 download dialog: season, Grand Prix, session and cars picked from
// the OpenF1 lists, which background jobs download one after another as the
// pickers change; the cars themselves come from one car-download job. The
// state lives in the application for the program's life, so a download goes
// on when the window is closed.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/channel.h"
#include "core/docs/openf1_doc.h"
#include "core/import/openf1_car.h"
#include "core/net/openf1.h"

namespace vorn {

template <class T>
using F1ListJob = std::optional<Receiver<Result<std::vector<T>>>>;

struct F1Dialog {
    std::optional<std::size_t> gp_selected;       // into `meetings`
    std::optional<std::size_t> session_selected;  // into `sessions`
    F1ListJob<openf1::Meeting> meetings_job;
    F1ListJob<openf1::Session> sessions_job;
    F1ListJob<openf1::Driver> drivers_job;
    std::optional<Receiver<F1DownloadMessage>> download_job;
    std::vector<openf1::Meeting> meetings;  // sorted by "date_start"
    std::vector<openf1::Session> sessions;  // as received
    std::vector<openf1::Driver> drivers;    // as received
    std::string status;                     // empty when idle
    std::set<std::int64_t> chosen;          // ticked driver numbers
    unsigned loaded_count = 0;              // cars received by the current download
    int year = 2024;
    bool with_positions = true;  // positions let the track be placed on the map
    bool with_laps = true;
    bool download_requested = false;  // set by the body, taken by the application

    // Restarts the chain for `year`: lists and choices cleared, the
    // sessions and drivers answers abandoned, the Grand Prix list asked for.
    void start_loading_meetings(const net::OpenF1Client& client);
    // A list job is running / a car download is running.
    bool loading() const { return meetings_job || sessions_job || drivers_job; }
    bool busy() const { return download_job.has_value(); }
};

// The pickers as they were before this frame's window.
struct F1Pickers {
    int year = 0;
    std::optional<std::size_t> gp, session;
};
inline F1Pickers f1_pickers(const F1Dialog& d) { return {d.year, d.gp_selected, d.session_selected}; }

// What follows a change of the pickers: a new year restarts everything, a new
// Grand Prix asks for its sessions, a new session for its drivers.
void f1_follow_pickers(F1Dialog& dialog, const F1Pickers& before, const net::OpenF1Client& client);

// The download asked for by the body: the ticked cars in list order; nothing
// when none is ticked or no session is chosen.
void f1_start_download(F1Dialog& dialog, const net::OpenF1Client& client);

// Copies of the cars whose number is ticked, in list order.
std::vector<openf1::Driver> ticked_car_entries(const std::vector<openf1::Driver>& drivers,
                                               const std::set<std::int64_t>& chosen);

// Reads the three list answers that wait; true while one is still awaited.
bool f1_poll_lists(F1Dialog& dialog);

// The labels the pickers and the driver rows show.
std::string f1_meeting_label(const openf1::Meeting& m);
std::string f1_session_label(const openf1::Session& s);
std::string f1_driver_label(const openf1::Driver& d);

// The window's body: the picker grid, the driver list with its tick boxes,
// the two options, the download button and the status line.
void show_f1_dialog_body(F1Dialog& dialog);

} // namespace vorn
