// The frame's windows on files, drawn in this order: the folder browser, the
// QVR metadata viewer, the folder analysis and the linked-video choice. Each
// window's requests are carried out right after it.
#include "app/app.h"
#include "app/file_windows.h"

namespace vorn {

void App::draw_file_windows() {
    if (menus_.browse_pane_open) {
        const BrowseRequests req = show_browse_window(menus_.browse_pane_open, menus_.browse_folder, browse_rows_);
        if (req.choose_folder) choose_browse_folder();
        if (req.to_open) {
            menus_.browse_pane_open = false;
            request_open(*req.to_open);
        }
    }
    if (show_qvr_meta_window(meta_viewer_).choose_file) pick_qvr_for_metadata();
    draw_folder_analysis();
    draw_linked_video_choice();
}

} // namespace vorn
