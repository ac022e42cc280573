// vorn_dev folder: the folder analysis without its window.
//   folder scan DIR [--save]
//     One line per table row, in table order: "ROW <start> <recording>
//     <video>" ("—" for what the row lacks), then "OK rows=<n> links=<n>".
//     --save writes the folder's links file as the window does (not for a
//     folder without recordings or videos).
//   folder rename DIR VIDEO STEM
//     Renames VIDEO (with its companions) to STEM: "OK <final name>", or
//     "ERR <message>" and exit 1.
//   folder browse DIR
//     The folder browser's rows, in its order: "<name> | <format> | <driver>
//     | <run> | <track> | <car> | <date>" (empty fields stay empty).
//   folder meta FILE
//     A QVR file's metadata as the viewer's text shows it (pretty, in file
//     order), or "ERR <message>" and exit 1.
#include <cstdio>
#include <string>
#include <variant>

#include "common.h"
#include "base/i18n.h"
#include "core/import/analyse_dossier.h"
#include "core/import/folder_links.h"
#include "core/import/folder_browse.h"
#include "core/import/folder_table.h"
#include "core/qvr/qvr_meta_view.h"

namespace vorn::dev {
namespace {

constexpr const char* kDash = "\u2014";

int scan(const std::string& dir, bool save) {
    auto [tx, rx] = make_channel<dossier::FolderScanMessage>();
    const dossier::Correspondances doc = dossier::analyse_dossier_scan(dir, tx);
    const std::vector<dossier::FolderRow> rows = dossier::folder_links_rows(doc);
    for (const dossier::FolderRow& r : rows)
        std::printf("ROW %s %s %s\n", dossier::folder_row_start_text(r, doc).c_str(),
                    r.qvr ? doc.qvr[*r.qvr].fichier.c_str() : kDash,
                    r.video ? doc.videos[*r.video].fichier.c_str() : kDash);
    if (save && !(doc.qvr.empty() && doc.videos.empty()))
        if (Result<void> saved = dossier::save_folder_links(doc, dir); !saved) {
            std::printf("ERR %s\n", saved.error().en.c_str());
            return 1;
        }
    std::printf("OK rows=%zu links=%zu\n", rows.size(), doc.liens.size());
    return 0;
}

int browse(const std::string& dir) {
    for (const BrowseRow& r : list_browse_rows(dir)) {
        const FileMeta& m = r.meta;
        std::printf("%s | %s | %s | %s | %s | %s | %s\n", r.name.c_str(), m.format.c_str(), m.driver.c_str(),
                    m.run.c_str(), m.track.c_str(), m.car.c_str(), m.date.c_str());
    }
    return 0;
}

int meta(const std::string& file) {
    MetaViewer viewer;
    open_qvr_metadata_viewer(viewer, file);
    if (const MetaError* e = std::get_if<MetaError>(&viewer.content)) {
        std::printf("ERR %s\n", e->text.c_str());
        return 1;
    }
    std::printf("%s\n", std::get<MetaLoaded>(viewer.content).pretty.c_str());
    return 0;
}

} // namespace

int folder_main(Args args) {
    set_language(1);
    if (args.done()) return usage("folder: scan, rename, browse or meta is needed");
    const std::string_view verb = args.next();
    if (verb == "scan") {
        if (args.done()) return usage("folder scan: DIR is needed");
        const std::string dir(args.next());
        bool save = false;
        while (!args.done()) {
            if (args.next() != "--save") return usage("folder scan: only --save may follow DIR");
            save = true;
        }
        return scan(dir, save);
    }
    if (verb == "rename") {
        std::string parts[3];
        for (std::string& p : parts) {
            if (args.done()) return usage("folder rename: DIR, VIDEO and STEM are needed");
            p = std::string(args.next());
        }
        if (!args.done()) return usage("folder rename: DIR, VIDEO and STEM only");
        const Result<std::string> got = dossier::rename_paired_videos(parts[0], parts[1], parts[2], true);
        if (!got) {
            std::printf("ERR %s\n", got.error().en.c_str());
            return 1;
        }
        std::printf("OK %s\n", got->c_str());
        return 0;
    }
    if (verb == "browse" || verb == "meta") {
        if (args.done()) return usage("folder " + std::string(verb) + ": one path is needed");
        const std::string path(args.next());
        if (!args.done()) return usage("folder " + std::string(verb) + ": one path only");
        return verb == "browse" ? browse(path) : meta(path);
    }
    return usage("folder: unknown verb " + std::string(verb));
}

} // namespace vorn::dev
