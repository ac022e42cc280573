// vorn_dev folder: the folder analysis without its window.
//   folder scan DIR [--save]
//     One line per table row, in table order: "ROW <start> <recording>
//     <video>" ("—" for what the row lacks), then "OK rows=<n> links=<n>".
//     --save writes the folder's links file as the window does (not for a
//     folder without recordings or videos).
//   folder rename DIR VIDEO STEM
//     Renames VIDEO (with its companions) to STEM: "OK <final name>", or
//     "ERR <message>" and exit 1.
#include <cstdio>
#include <string>

#include "common.h"
#include "base/i18n.h"
#include "core/import/analyse_dossier.h"
#include "core/import/folder_links.h"
#include "core/import/folder_table.h"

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

} // namespace

int folder_main(Args args) {
    set_language(1);
    if (args.done()) return usage("folder: scan or rename is needed");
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
    return usage("folder: unknown verb " + std::string(verb));
}

} // namespace vorn::dev
