// Comparison mode on the application state: the right-hand pane, files read
// for comparison, the deltas window and the delta channels kept in step with
// the ticked entries.
#include <imgui.h>

#include <string_view>

#include "app/app.h"
#include "app/app_open.h"
#include "app/compare_panel.h"
#include "base/i18n.h"
#include "core/gps_pairs.h"
#include "plot_window/new_windows.h"
#include "plot_window/window_titles.h"

namespace vorn {

// Carries lap comparison from the panel to the plotted delta channels. The panel is drawn from the
// current state and returns requests, which are applied straight away and may also open the file
// chooser or the deltas window. The delta channels follow separately: update_compare_deltas
// compares the present inputs with those of its last run and stores or clears the channels when
// they differ. As either step can move channels in recording_, curve names are taken beforehand
// and the curves of ws_ are bound again by name afterwards.
void App::draw_compare_tree() {
    if (!recording_) return;
    const ComparePanelInputs in{compare_, compare_settings_, recording_base_name(*recording_), laps_.laps, open_meta_,
                                recording_->find_channel("delta_t").has_value()};
    const CompareRequests requests = show_compare_panel(in, compare_settings_.reference_rule);
    apply_compare_requests(requests);
}

void App::apply_compare_requests(const CompareRequests& r) {
    std::vector<std::string> names;
    // Names are gathered only for an alignment request on an open recording; otherwise the call
    // below gets an empty list.
    if (!r.alignments.empty() && recording_) names = time_window_channel_names(ws_.windows, *recording_);
    // The qualifier is needed: inside this member the bare name would find the member itself and
    // hide the free function.
    vorn::apply_compare_requests(compare_, compare_settings_, r, recording_ ? &*recording_ : nullptr, laps_.laps,
                                 names, status_);
    if (r.show_deltas) show_compare_deltas_window();
    if (r.add_file) add_compare_file_dialog();
}

void App::add_compare_file_dialog() {
    if (chooser_) return;  // one chooser at a time
    start_chooser(platform::FileDialog::open(tr("Ajouter un fichier", "Add a file"), recording_file_filters()),
                  ChooserFor::CompareFile);
}

void App::add_compare_file(const std::filesystem::path& path) {
    Result<CompareFile> file = read_compare_file(path, recording_ ? &*recording_ : nullptr);
    // A failed read leaves the list of compared files as it was and reports why.
    if (!file) {
        status_.error = file.error().text();
        return;
    }
    compare_.files.push_back(std::move(file.value()));
    status_.error.reset();
    recompute_laps();  // splits the new file's laps too, so they are listed at once
}

void App::show_compare_deltas_window() {
    if (!recording_) {
        status_.error = tr("Aucun enregistrement ouvert : rien \u00e0 comparer.", "No recording open: nothing to compare.");
        return;
    }
    // The deltas are measured along the distance driven, which takes a GPS track.
    if (!gps_channel_indices(*recording_)) {
        status_.error = tr("Pas de canaux GPS (latitude et longitude) dans cet enregistrement : les \u00e9carts se "
                           "mesurent le long de la trace GPS.",
                           "No GPS channels (latitude and longitude) in this recording: the deltas are measured along "
                           "the GPS track.");
        return;
    }
    const std::string_view wanted[] = {"delta_t", "delta_gps"};
    const std::vector<std::size_t> found = channel_positions_by_name(*recording_, wanted);
    // One of the two channels is enough to open the window; it is refused when neither exists.
    if (found.empty()) {
        status_.error = tr("Pas encore d'écart calculé : cochez au moins un tour.",
                           "No delta computed yet: tick at least one lap.");
        return;
    }
    // Found in either language: a window made before a language switch keeps its title.
    const std::string title = tr("Écart au tour de référence", "Delta to reference lap");
    std::vector<PlotCurve> curves = build_comparison_curves(*recording_, found);
    // The first time window with this title is refilled and reopened, even if it was closed, so
    // repeated requests do not pile up windows. The return after the move matters: the creation
    // below needs curves that no window has taken.
    for (PlotWindow& w : ws_.windows) {
        if (w.kind != WindowKind::Time || shown_window_title(w) != title) continue;
        w.curves = std::move(curves);
        w.open = true;
        return;
    }
    create_plot_window(ws_.windows, ws_.window_counter, &*recording_, WindowKind::Time, title, std::move(curves),
                       y_layout::Overlay{});
}

void App::update_compare_deltas() {
    CompareDeltaInputs now = compare_delta_inputs(compare_, compare_settings_, laps_.laps);
    if (now == compare_delta_inputs_) return;
    // Stored before the early returns, so unchanged inputs are not worked through again on the
    // next call, whatever this run ends in.
    compare_delta_inputs_ = std::move(now);
    ++compare_delta_runs_;
    if (!recording_) return;
    // With comparison mode off there is no reference, so leaving the mode takes the same clearing
    // path as having no reference lap.
    const std::optional<LapCandidate> ref =
        compare_.mode ? comparison_reference(compare_, compare_settings_, laps_.laps) : std::nullopt;
    if (!ref) {
        clear_compare_deltas();
        return;
    }
    // Taken before the store, while the curves' channel indices still match the recording.
    const WorkspaceCurveNames names = workspace_curve_names(ws_, *recording_);
    if (store_compare_deltas(*recording_, laps_.laps, compare_, *ref))
        rebind_workspace_curves(ws_, *recording_, names, layout_memory_);
    refresh_curves();
}

void App::clear_compare_deltas() {
    if (!recording_) return;
    const WorkspaceCurveNames names = workspace_curve_names(ws_, *recording_);
    if (clear_delta_channels(*recording_, compare_)) {
        rebind_workspace_curves(ws_, *recording_, names, layout_memory_);
        if (laps_.view) rebuild_lap_view();
    }
    refresh_curves();  // "distance" changed under its curves
}

} // namespace vorn
