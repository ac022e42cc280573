// The question asked before unsaved lap work would go with the recording:
// on Quit, and on opening another file from the chooser or the folder browser.
#include "app/leave_guard.h"

#include <imgui.h>

#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "base/i18n.h"
#include "framework/chips.h"
#include "framework/dialog_size.h"
#include "framework/palette.h"
#include "framework/window.h"

namespace vorn {

namespace {

// Takes its argument by value, so the rule is cleared in a copy and the live settings keep theirs.
LapConfig without_lap0(LapConfig c) {
    c.lap0.reset();
    return c;
}

} // namespace

LapWorkMark lap_work_mark(const LapState& laps) { return {without_lap0(laps.settings), laps.laps_edited}; }

// Compares states, not actions: a setting changed and then put back no longer counts as unsaved.
// The mark was stripped of its lap-0 rule when taken, so only the live side needs it here.
bool lap_work_differs(const LapWorkMark& mark, const LapState& laps) {
    return mark.edited != laps.laps_edited || mark.settings != without_lap0(laps.settings);
}

const char* unsaved_laps_title() { return tr("Découpe de tours non enregistrée", "Unsaved lap splitting"); }

// Writes the answer only when a button is clicked and leaves it alone otherwise, so the caller
// must start it at None.
void unsaved_laps_body(const std::string& file_name, bool quitting, UnsavedLapsAnswer& answer) {
    // The pattern is chosen by language at run time, hence fmt::runtime. The result goes through
    // "%s" so that a percent sign in a file name is not read as a format.
    ImGui::TextWrapped("%s", fmt::format(fmt::runtime(tr("La découpe de tours de « {} » a changé depuis son ouverture ou "
                                                         "son dernier enregistrement.",
                                                         "The lap splitting of “{}” changed since it was opened or "
                                                         "last saved.")),
                                         file_name)
                                 .c_str());
    ImGui::TextWrapped("%s", quitting ? tr("Elle sera perdue en quittant.", "It will be lost on quitting.")
                                      : tr("Elle sera perdue à l'ouverture de l'autre fichier.",
                                           "It will be lost when the other file opens."));
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(ui::palette().text_weak));
    ImGui::TextWrapped("%s", tr("Un fichier QVR garde les coupes, le trigger, la porte et les tours.",
                                "A QVR file keeps the cuts, the trigger, the gate and the laps."));
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 10));
    if (ui::icon_button("save", tr("Enregistrer en QVR…", "Save as QVR…")).clicked) answer = UnsavedLapsAnswer::Save;
    ImGui::SameLine();
    if (ImGui::Button(tr("Abandonner", "Discard"))) answer = UnsavedLapsAnswer::Discard;
    ImGui::SameLine();
    if (ImGui::Button(tr("Annuler", "Cancel"))) answer = UnsavedLapsAnswer::Cancel;
}

// Without a recording there is nothing to lose, whatever the lap state holds.
bool App::lap_work_unsaved() const { return recording_ && lap_work_differs(lap_work_mark_, laps_); }

void App::quit() {
    // An empty PendingLeave stands for the quit: carry_out_leave closes the program when neither a
    // video nor a path is set.
    if (lap_work_unsaved()) pending_leave_ = PendingLeave{};
    else ui::request_close();
}

void App::request_open(const std::filesystem::path& path) {
    // A request already waiting is replaced by this one, so only the latest is carried out.
    if (lap_work_unsaved()) pending_leave_ = PendingLeave{path};
    else open_file(path);
}

// False while the save is under way, although the leave is still pending; this is what hides the
// question in the meantime.
bool App::unsaved_laps_dialog_open() const { return pending_leave_ && !pending_leave_->save_first; }

void App::answer_unsaved_laps(UnsavedLapsAnswer answer) {
    if (!pending_leave_) return;
    switch (answer) {
    case UnsavedLapsAnswer::None: break;
    case UnsavedLapsAnswer::Cancel: pending_leave_.reset(); break;
    case UnsavedLapsAnswer::Discard: carry_out_leave(); break;
    case UnsavedLapsAnswer::Save:
        // The leave stays pending from here. It goes on only when continue_pending_leave finds the
        // saved flag set.
        pending_leave_->save_first = true;
        save_qvr();
        // No chooser could start (its error is on the status line): nothing happens.
        if (!chooser_ && !qvr_save_) pending_leave_.reset();
        break;
    }
}

void App::carry_out_leave() {
    // Needs a pending leave, which both callers check. It is taken out before acting, so the same
    // leave cannot be carried out twice.
    PendingLeave leave = *std::exchange(pending_leave_, std::nullopt);
    if (leave.video) load_parked_video(std::move(*leave.video));
    else if (leave.open) open_file(*leave.open);
    else ui::request_close();
}

void App::continue_pending_leave() {
    if (pending_leave_ && pending_leave_->saved) carry_out_leave();
}

void App::draw_unsaved_laps_dialog() {
    if (!unsaved_laps_dialog_open()) return;
    // Falls back on the recording's source when no path is open; either way only the last path
    // component is shown.
    const std::string file_name = open_path_ ? open_path_->filename().string()
                                             : std::filesystem::path(recording_ ? recording_->source : "").filename().string();
    UnsavedLapsAnswer answer = UnsavedLapsAnswer::None;
    bool open = true;
    // ImGui takes the window's identity from the part after ###, so a change of language keeps the
    // same window.
    const std::string title = std::string(unsaved_laps_title()) + "###unsaved_laps";
    ui::next_dialog_size(title.c_str(), ImVec2(460, 220));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse))
        unsaved_laps_body(file_name, !pending_leave_->open && !pending_leave_->video, answer);
    ui::end_dialog(open);
    if (!open) answer = UnsavedLapsAnswer::Cancel;  // closing the window counts as cancelling
    // Handled once the window is finished, because the answer may reset pending_leave_, which the
    // body's arguments read. None changes nothing, so most frames simply pass through.
    answer_unsaved_laps(answer);
}

} // namespace vorn
