/*
 * Converts the studio library to and from JSON. Records described by a schema go through the
 * generic reader and writer, while the meter style and the element content have hand-written
 * codecs here. Reading a content value sets its tag aside and buffers the other fields, then
 * replays them through a second reader against the schema the tag selects. Writing needs no
 * buffer: the tag goes first, then the fields in schema order. Name tables shared by both
 * directions tie each saved name to its index.
 */
#include "core/docs/studio_doc.h"

#include <string>
#include <type_traits>

#include "core/json/buffered_value.h"

namespace vorn::studio {

namespace {

// The fields of each content variant, in saved order. Plain numbers take the
// writer's null back as NaN, so one non-finite angle cannot make the whole
// library unreadable (and the studio then overwrite it with its default).
const auto& video_schema() {
    // Built on the first call and shared by later ones; a function-local static is initialised
    // once, even with several threads.
    static const auto s = json::record<Video>("Video",  //
        json::required("lacet", &Video::lacet),
        json::required("tangage", &Video::tangage),
        json::required("champ", &Video::champ));
    return s;
}
const auto& compteur_schema() {
    // Only "canal" must be present. {"type":"compteur","canal":"rpm"} gives Analogique, an empty
    // libelle, no min or max and 0 decimales, the struct's own defaults.
    static const auto s = json::record<Compteur>("Compteur",  //
        json::required("canal", &Compteur::canal),
        json::field("style", &Compteur::style),
        json::field("libelle", &Compteur::libelle),
        json::field("min", &Compteur::min),
        json::field("max", &Compteur::max),
        json::field("decimales", &Compteur::decimales));
    return s;
}
const auto& gg_schema() {
    static const auto s = json::record<Gg>("Gg",  //
        json::required("lateral", &Gg::lateral),
        json::required("longitudinal", &Gg::longitudinal),
        json::field("g_max", &Gg::g_max));
    return s;
}

// The position is the alternative's index in Contenu: the reader switches on it and the writer
// looks up v.index(). A new or moved alternative must change here, in the variant and in the
// switch together.
constexpr std::string_view kContenuNames[] = {"video", "compteur", "gg", "plan"};
// Same order as the enumerators of StyleCompteur, since the index found here is cast straight to
// the enum.
constexpr std::string_view kStyleNames[] = {"analogique", "numerique"};

template <class T, class S>
void write_fields(json::Writer& w, const T& v, const S& s) {
    // The comma fold runs left to right, so keys come out in schema order. The caller opens and
    // closes the object, which lets it put "type" first. Codec needs its json:: prefix because
    // studio has an enum of that name.
    std::apply(
        [&](const auto&... f) {
            ((w.key(f.key), json::Codec<std::remove_cvref_t<decltype(v.*(f.member))>>::write(w, v.*(f.member))), ...);
        },
        s.fields);
}

bool match_name(json::Reader& r, std::string_view name, const std::string_view* names, std::size_t count,
                std::size_t& idx) {
    // The comparison is exact, case included. Without a match idx keeps its value and the reader's
    // error is given the accepted names.
    for (std::size_t k = 0; k < count; ++k) {
        if (names[k] == name) {
            idx = k;
            return true;
        }
    }
    return r.unknown_variant(name, names, count);
}

// The tag's value: a variant name.
bool read_tag(json::Reader& r, std::size_t& idx) {
    if (r.peek_ws() != '"') return r.invalid_type("variant identifier");
    std::string_view name;
    return r.read_string(name) && match_name(r, name, kContenuNames, std::size(kContenuNames), idx);
}

// Builds one variant from the buffered fields (the tag left out) by reading
// them again as a record; an error is raised where the content ended.
template <class T, class S>
bool build_variant(json::Reader& r, const json::BufferedValue& fields, const S& s, std::string_view name,
                   Contenu& out) {
    // The tag is not counted in the length. ["video",1,2,3,4] leaves 4 items for a schema of 3
    // fields, so it fails here with the full count, before anything is replayed.
    if (const auto* arr = fields.array(); arr && arr->size() > S::size)
        return r.invalid_length(arr->size(), std::to_string(S::size) + " elements in sequence");
    // Writing the fields back to text lets read_record handle both the object and the array form,
    // with the same rules for required fields and defaults as other records.
    json::Writer w(json::Style::Compact);
    json::write_buffered(w, fields);
    const std::string text = w.take();
    json::Reader sub(text, json::Input::Text);
    T v{};
    if (!json::read_record(sub, v, s, json::Label{"struct variant ", "Contenu", name})) {
        // Only the kind and message move to the outer reader: a position in the sub-reader would
        // refer to the rewritten text, not to the file.
        const json::Error e = sub.take_error();
        return r.fail(e.kind, e.message);
    }
    // Assigned only after a full read, so a failure leaves out as it was.
    out = std::move(v);
    return true;
}

} // namespace

json::Parsed<Bibliotheque> deserialize_Bibliotheque_slice(std::string_view bytes) {
    return json::from_bytes<Bibliotheque>(bytes);
}
std::string serialize_Bibliotheque_pretty(const Bibliotheque& b) { return json::to_pretty(b); }
std::string serialize_MiseEnPage_pretty(const MiseEnPage& m) { return json::to_pretty(m); }
std::string serialize_studio_Element_pretty(const Element& e) { return json::to_pretty(e); }
std::string serialize_Contenu_pretty(const Contenu& c) { return json::to_pretty(c); }
std::string serialize_ReglagesExport_pretty(const ReglagesExport& r) { return json::to_pretty(r); }

} // namespace vorn::studio

namespace vorn::json {

using namespace vorn::studio;

// Accepts a bare name, "numerique", or a map with that name as its single key, {"numerique":null}
// or {"numerique":{}}. Inside this namespace Codec means the json template, which hides the studio
// enum despite the using directive.
bool Codec<StyleCompteur>::read(Reader& r, StyleCompteur& out) {
    const int c = r.peek_ws();
    std::size_t idx = 0;
    if (c == '"') {
        std::string_view name;
        if (!r.read_string(name) || !match_name(r, name, kStyleNames, std::size(kStyleNames), idx)) return false;
        out = static_cast<StyleCompteur>(idx);
        return true;
    }
    if (c != '{') return r.invalid_type("string or map");
    constexpr std::string_view kSingle = "invalid value: map, expected map with a single key";
    // Counts one nesting level for this map; it is given back once the closing brace has been
    // consumed.
    if (!r.take_level()) return false;
    r.bump();
    bool first = true, more = false;
    std::string_view key;
    if (!r.next_key(first, more, key)) return false;
    if (!more) return r.fail(ErrorKind::InvalidValue, std::string(kSingle));
    // The key is resolved to an index at once, because the same view is reused for the next key
    // below.
    if (!match_name(r, key, kStyleNames, std::size(kStyleNames), idx) || !r.expect_colon()) return false;
    // The variant's value: null, or an empty object.
    const std::size_t at = r.pos();
    const int p = r.peek_ws();
    if (p == '{') {
        BufferedValue v;
        if (!read_buffered(r, v)) return false;
        // The object has been consumed by now, so the error uses the saved position of its start.
        if (!v.object()->empty()) return r.invalid_type_found(at, "map", "unit");
    } else if (p == 'n') {
        if (!r.read_null()) return false;
    } else {
        return r.invalid_type("unit");
    }
    // This call must find the end of the map. A second key, as in
    // {"analogique":null,"numerique":null}, is an error even when its name is valid.
    if (!r.next_key(first, more, key)) return false;
    if (more) return r.fail(ErrorKind::InvalidValue, std::string(kSingle));
    r.bump();
    r.give_level();
    out = static_cast<StyleCompteur>(idx);
    return true;
}

// The mask keeps the index inside the two-name table: an out-of-range value of 2 is written as
// "analogique".
void Codec<StyleCompteur>::write(Writer& w, StyleCompteur v) { w.string(kStyleNames[static_cast<std::size_t>(v) & 1]); }

// Takes an object with "type" at any place among its members, or an array whose first item is the
// tag. The variant is built only after the closing bracket, once the whole value has been read.
bool Codec<Contenu>::read(Reader& r, Contenu& out) {
    const int c = r.peek_ws();
    // Another value is the wrong type; a byte that starts none, no value.
    if (c != '{' && c != '[') return r.invalid_type("internally tagged enum Contenu");
    if (!r.take_level()) return false;
    r.bump();
    bool have_tag = false, first = true, more = false;
    std::size_t tag = 0;
    // The fields wait here because the tag may come last, and until it is known there is no schema
    // to read them with.
    BufferedValue fields;
    if (c == '{') {
        auto& members = fields.node.emplace<BufferedValue::Object>();
        std::string_view key;
        for (;;) {
            if (!r.next_key(first, more, key)) return false;
            if (!more) break;
            if (key == "type") {
                // The tag never enters the buffer, so a repeated one has to be caught here; the
                // replay could not see it.
                if (have_tag) return r.duplicate_field("type");
                if (!r.expect_colon() || !read_tag(r, tag)) return false;
                have_tag = true;
                continue;
            }
            BufferedMember m{std::string(key), {}};
            // Members are kept in file order without checking their names; that is left to the
            // variant's record.
            if (!r.expect_colon() || !read_buffered(r, m.value)) return false;
            members.push_back(std::move(m));
        }
        if (!have_tag) return r.missing_field("type");
        r.bump();
    } else {
        auto& items = fields.node.emplace<BufferedValue::Array>();
        if (!r.next_element(first, more)) return false;
        // An empty array has no tag, so it is reported as a missing "type" and not as a length
        // error.
        if (!more) return r.missing_field("type");
        if (!read_tag(r, tag)) return false;
        for (;;) {
            if (!r.next_element(first, more)) return false;
            if (!more) break;
            if (!read_buffered(r, items.emplace_back())) return false;
        }
        if (!r.end_array()) return false;
    }
    r.give_level();
    switch (tag) {
    case 0: return build_variant<Video>(r, fields, video_schema(), "Video", out);
    case 1: return build_variant<Compteur>(r, fields, compteur_schema(), "Compteur", out);
    case 2: return build_variant<Gg>(r, fields, gg_schema(), "Gg", out);
    default:
        // A plan has no fields. Extra members of an object are ignored, but extra array items are
        // refused: ["plan",1] fails with a length of 1.
        if (const auto* arr = fields.array(); arr && !arr->empty())
            return r.invalid_length(arr->size(), "0 elements in sequence");
        out = Plan{};
        return true;
    }
}

void Codec<Contenu>::write(Writer& w, const Contenu& v) {
    w.begin_object();
    w.key("type");
    // A variant left valueless by an exception has an index far above 3. It is written as "plan",
    // and since no get_if below matches, without fields.
    w.string(kContenuNames[v.index() < 4 ? v.index() : 3]);
    if (const auto* x = std::get_if<Video>(&v)) write_fields(w, *x, video_schema());
    else if (const auto* x = std::get_if<Compteur>(&v)) write_fields(w, *x, compteur_schema());
    else if (const auto* x = std::get_if<Gg>(&v)) write_fields(w, *x, gg_schema());
    w.end_object();
}

} // namespace vorn::json
