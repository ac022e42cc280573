// vorn_dev: the developer tool over the whole application. Its first
// argument names a subcommand, each in its own source file; every
// subcommand runs with the default preferences in a fresh scratch home
// folder (shot --home DIR reads a given one instead).
// Texts are English and each subcommand's output lines are kept stable
// (scripts read them). Bad arguments print the usage and exit with 2.
//
//   vorn_dev shot OUT.png …   a screenshot of the whole program (shot.cpp)
//   vorn_dev view FILE …      one plot window on a recording (view.cpp)
//   vorn_dev video VERB …     the headless video core (video.cpp)
//   vorn_dev geo VERB …       map tiles and geodata (geo.cpp)
//   vorn_dev doc KIND FILE    one saved document or web answer read (doc.cpp)
//   vorn_dev align REF OTHER … the comparison's automatic alignment (align.cpp)
//   vorn_dev rpm RAW …        the engine-speed estimate over raw sound (rpm.cpp)
//   vorn_dev f1 --base URL …  one OpenF1 car downloaded and converted (f1.cpp)
//   vorn_dev folder VERB …    the folder analysis: scan and rename; browse, meta (folder.cpp)
//   vorn_dev model FILE…      3D assets loaded as the import button does (model.cpp)
//   vorn_dev 360 VERB …       360-degree views: bench, view, seam (video360.cpp)
//   vorn_dev studio layout …  the video studio's working layout (studio.cpp)
//   vorn_dev studio export …  the studio export run as the program runs it (studio_export.cpp)
//   vorn_dev view3d --scene RECORDING OUT.png … the "Vue 3D" window (view3d_scene.cpp)
//   vorn_dev record OUT.mp4 N … test frames through the 3D view's MP4 recorder (record.cpp)
//   vorn_dev fusion FILE …    the GNSS/INS fusion run of a recording (fusion.cpp)
//   vorn_dev gnss VERB FILE … RINEX and Compact RINEX readers, base solve (gnss.cpp);
//                               base catalogue and base-error job (gnss_rtk.cpp)
#include <string>
#include <string_view>

#include "common.h"

int main(int argc, char** argv) {
    using namespace vorn::dev;
    if (argc < 2) return usage("a subcommand is needed");
    const std::string_view sub = argv[1];
    Args rest(argc - 2, argv + 2);
    if (sub == "shot") return shot_main(rest);
    if (sub == "view") return view_main(rest);
    if (sub == "video") return video_main(rest);
    if (sub == "geo") return geo_main(rest);
    if (sub == "doc") return doc_main(rest);
    if (sub == "align") return align_main(rest);
    if (sub == "rpm") return rpm_main(rest);
    if (sub == "f1") return f1_main(rest);
    if (sub == "folder") return folder_main(rest);
    if (sub == "model") return model_main(rest);
    if (sub == "view3d") return view3d_scene_asked(rest) ? view3d_scene_main(rest) : view3d_main(rest);
    if (sub == "360") return video360_main(rest);
    if (sub == "studio") return studio_main(rest);
    if (sub == "record") return record_main(rest);
    if (sub == "fusion") return fusion_main(rest);
    if (sub == "gnss") return gnss_main(rest);
    return usage("unknown subcommand " + std::string(sub));
}
