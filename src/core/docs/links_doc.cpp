/*
 * Turns the folder correspondences into JSON text and back, and follows their links from a
 * recording to its videos. Parsing does not judge the file names, so choose_links tests both names
 * of a matching link before it hands out a video.
 */
#include "core/docs/links_doc.h"

#include "core/text_case.h"

namespace vorn::json {

// Both forms are read but only the object form is written, so an array entry becomes an object
// after a save.
bool Codec<dossier::Element>::read(Reader& r, dossier::Element& out) {
    return read_record_by_form(r, out, dossier::element_object_schema(), dossier::element_array_schema(),
                               Label{"struct ", {}, "Element"});
}

} // namespace vorn::json

namespace vorn::dossier {

json::Parsed<Correspondances> deserialize_Correspondances_str(std::string_view text) {
    return json::from_text<Correspondances>(text);
}

std::string serialize_Correspondances_pretty(const Correspondances& c) { return json::to_pretty(c); }
std::string serialize_dossier_Element_pretty(const Element& e) { return json::to_pretty(e); }
std::string serialize_Lien_pretty(const Lien& l) { return json::to_pretty(l); }

// Names are compared with exact case. Both views must point outside these records, since the loops
// overwrite the strings they compare.
void Correspondances::rename_file(std::string_view old_name, std::string_view new_name) {
    for (auto* list : {&qvr, &videos})
        for (Element& e : *list)
            if (e.fichier == old_name) e.fichier = new_name;
    for (Lien& l : liens) {
        if (l.qvr == old_name) l.qvr = new_name;
        if (l.video == old_name) l.video = new_name;
    }
}

// The explicit length 3 makes the NUL one of the characters searched for; without it the literal
// would end there.
bool is_bare_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // No separator of either system also rules out absolute paths and
    // drive-relative ones ("C:x" aside, which is a plain name on ours).
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

LinkChoice choose_links(const Correspondances& c, std::string_view recording) {
    LinkChoice out;
    for (const Lien& l : c.liens) {
        if (!ascii_iequal(l.qvr, recording)) continue;
        if (!is_bare_file_name(l.qvr) || !is_bare_file_name(l.video)) {
            out.dropped.push_back(l);
            continue;
        }
        // The first video with that name wins. A link that finds none adds nothing, not even to
        // dropped, and two links to one video return it twice.
        for (const Element& v : c.videos) {
            if (v.fichier == l.video) {
                out.videos.push_back(v);
                break;
            }
        }
    }
    return out;
}

} // namespace vorn::dossier
