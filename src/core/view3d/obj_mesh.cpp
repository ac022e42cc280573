/*
 * Turns an OBJ and its MTL files into one mesh whose draws each pair a run of triangles with a
 * texture. Loading reads the bytes, lets tinyobjloader parse them while the material reader
 * records which materials state a Kd, and builds the textures before any geometry, because
 * material ids are clamped to the texture list. Each shape is then checked and split into runs of
 * one material, and each run is appended to the shared vertex and index lists while a bounding box
 * grows around the new vertices. The index check has to come before the appending step, which
 * reads the arrays without bounds tests.
 */
#include "core/view3d/obj_mesh.h"

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "core/import/file_read.h"
#include "core/view3d/load_guard.h"

namespace vorn {
namespace {

// Reads the MTL files an OBJ names, as the library's own file reader does,
// and notes for each material whether it states a Kd: the library leaves an
// absent Kd at 0 (or 0.6 beside a map_Kd), where an absent Kd must count as
// the default diffuse.
class MaterialFiles : public tinyobj::MaterialReader {
public:
    explicit MaterialFiles(std::filesystem::path base) : base_(std::move(base)) {}

    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* names, std::string* warn, std::string* err) override {
        // A file that can't be read returns before materials or has_kd grow, so the two lists stay
        // aligned.
        Result<std::vector<std::uint8_t>> bytes = read_file_bytes((base_ / name).string());
        if (!bytes) {
            if (err) *err += bytes.error().en + "\n";
            return false;
        }
        const std::string text(bytes->begin(), bytes->end());
        std::istringstream in(text);
        // An OBJ may name several MTL files, so the count before parsing tells which materials
        // came from this one.
        const std::size_t before = materials->size();
        tinyobj::LoadMtl(names, materials, &in, warn, err);
        std::vector<bool> kd = kd_flags(text);
        // If the scan and the library disagree on the count, flags can't be matched to materials;
        // all are then marked as stating a Kd, which keeps the library's colours.
        if (kd.size() != materials->size() - before) kd.assign(materials->size() - before, true);
        has_kd.insert(has_kd.end(), kd.begin(), kd.end());
        return true;
    }

    std::vector<bool> has_kd; // one per material, in the library's order

private:
    // One flag per material the library makes from this text: one per
    // "newmtl" line, or a single unnamed one when there is none.
    static std::vector<bool> kd_flags(const std::string& text) {
        std::vector<bool> flags;
        bool any_newmtl = false, kd = false;
        std::size_t i = 0;
        while (i < text.size()) {
            // Splitting at either character turns "\r\n" into a line plus an empty one, which
            // matches no keyword and so does no harm.
            std::size_t end = text.find_first_of("\r\n", i);
            if (end == std::string::npos) end = text.size();
            std::string_view line(text.data() + i, end - i);
            i = end + 1;
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            // Requires a blank after the word, so "Kd 1 0 0" matches while "Kdx 1" and a bare "Kd"
            // do not.
            const auto keyword = [&](std::string_view k) {
                return line.size() > k.size() && line.starts_with(k) && (line[k.size()] == ' ' || line[k.size()] == '\t');
            };
            if (keyword("newmtl")) {
                // A flag is stored when the next material begins. "newmtl a", "Kd 1 0 0", "newmtl
                // b" stores true for a here, and false for b after the loop.
                if (any_newmtl) flags.push_back(kd);
                any_newmtl = true;
                kd = false;
            } else if (keyword("Kd")) {
                kd = true;
            }
        }
        // The last material has no following "newmtl" to store it; a text with none at all, even
        // an empty one, also gets its single flag here.
        flags.push_back(kd);
        return flags;
    }

    std::filesystem::path base_;
};

// Truncates rather than rounds: 0.5 gives 127.5, stored as 127. The negated test sends NaN to 0,
// and the upper test keeps the cast within a byte.
std::uint8_t unit_to_byte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 1.0) return 255;
    return std::uint8_t(v * 255.0);
}

RgbaImage pixel(std::array<std::uint8_t, 4> rgba) { return RgbaImage{1, 1, {rgba.begin(), rgba.end()}}; }

// Makes exactly one texture per material, in the same order, so a material id serves directly as a
// texture index. A skipped entry would shift all the later ones.
std::vector<RgbaImage> material_textures(const std::vector<tinyobj::material_t>& materials,
                                         const std::vector<bool>& has_kd, const std::filesystem::path& base) {
    std::vector<RgbaImage> textures;
    textures.reserve(std::max<std::size_t>(1, materials.size()));
    for (std::size_t m = 0; m < materials.size(); ++m) {
        const tinyobj::material_t& mat = materials[m];
        if (!mat.diffuse_texname.empty()) {
            // A texture that can't be loaded is no error: the material falls through to a single
            // pixel of its diffuse colour.
            if (std::optional<RgbaImage> img = load_texture_image((base / mat.diffuse_texname).string())) {
                textures.push_back(std::move(*img));
                continue;
            }
        }
        const bool kd = m < has_kd.size() && has_kd[m];
        std::array<std::uint8_t, 4> rgba{0, 0, 0, 255};
        // Without a stated Kd the default 0.7 becomes 178 in all three channels; alpha stays 255.
        for (int k = 0; k < 3; ++k) rgba[k] = unit_to_byte(kd ? double(mat.diffuse[k]) : double(DEFAULT_DIFFUSE));
        textures.push_back(pixel(rgba));
    }
    // A file without materials still gets one texture, which the caller relies on when it computes
    // size() - 1.
    if (textures.empty()) textures.push_back(pixel(FALLBACK_TEXTURE_RGBA));
    return textures;
}

// Index triple that identifies a vertex; n and t are -1 when the corner has no normal or uv.
struct Corner {
    int v, n, t;
    bool operator==(const Corner&) const = default;
};
struct CornerHash {
    std::size_t operator()(const Corner& c) const {
        // Going through uint32 first turns -1 into 0xFFFFFFFF instead of a sign-extended 64-bit
        // value. The hash only affects speed, since equality compares the three indices
        // themselves.
        std::uint64_t h = std::uint64_t(std::uint32_t(c.v)) * 0x9E3779B97F4A7C15ull;
        h ^= (std::uint64_t(std::uint32_t(c.n)) + 0x7F4A7C15ull + (h << 6) + (h >> 2)) * 0xBF58476D1CE4E5B9ull;
        h ^= (std::uint64_t(std::uint32_t(c.t)) + 0x94D049BBull + (h << 6) + (h >> 2)) * 0x94D049BB133111EBull;
        return std::size_t(h ^ (h >> 31));
    }
};

// Starts inside out, with lo at +infinity and hi at -infinity, so the first point sets both. hi is
// initialised from lo and must stay declared after it. A NaN coordinate fails both comparisons and
// leaves the bounds alone.
struct Box {
    std::array<float, 3> lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::infinity()};
    std::array<float, 3> hi{-lo[0], -lo[1], -lo[2]};
    void add(const std::array<float, 3>& p) {
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
};

// One model: the faces [face_from, face_to) of a shape, all of one material.
// Each distinct (position, normal, uv) triple is one vertex; faces are cut
// into fans. Every index was checked against the arrays before this runs.
void append_model(const tinyobj::attrib_t& attrib, const tinyobj::mesh_t& mesh, std::size_t face_from,
                  std::size_t face_to, const std::vector<std::size_t>& face_start, TexturedMesh& out, Box& box,
                  std::uint32_t material) {
    // Settled for the whole model before any vertex is made: one corner without a normal means
    // that normals are computed for all its vertices, and one without a uv leaves all uvs at zero.
    bool has_normals = true, has_uvs = true;
    for (std::size_t f = face_from; f < face_to; ++f)
        for (std::size_t c = 0; c < mesh.num_face_vertices[f]; ++c) {
            const tinyobj::index_t& ix = mesh.indices[face_start[f] + c];
            has_normals = has_normals && ix.normal_index >= 0;
            has_uvs = has_uvs && ix.texcoord_index >= 0;
        }

    const std::size_t base = out.vertices.size();
    const std::size_t first = out.indices.size();
    // Lives for one model only, so vertices are not shared across models, even at the same
    // position.
    std::unordered_map<Corner, std::uint32_t, CornerHash> seen;
    const auto vertex_of = [&](const tinyobj::index_t& ix) {
        const Corner key{ix.vertex_index, ix.normal_index, ix.texcoord_index};
        // The candidate index is the current vertex count, which becomes right once the new vertex
        // is pushed below; for a known corner the stored index is kept.
        const auto [it, fresh] = seen.try_emplace(key, std::uint32_t(out.vertices.size()));
        if (fresh) {
            MeshVertex v{};
            // Positions are packed three floats each: vertex index 4 reads elements 12, 13 and 14.
            const std::size_t p = 3 * std::size_t(ix.vertex_index);
            v.position = {float(attrib.vertices[p]), float(attrib.vertices[p + 1]), float(attrib.vertices[p + 2])};
            if (has_normals) {
                const std::size_t n = 3 * std::size_t(ix.normal_index);
                v.normal = {float(attrib.normals[n]), float(attrib.normals[n + 1]), float(attrib.normals[n + 2])};
            }
            if (has_uvs) {
                const std::size_t t = 2 * std::size_t(ix.texcoord_index);
                v.uv = {float(attrib.texcoords[t]), 1.0f - float(attrib.texcoords[t + 1])};
            }
            box.add(v.position);
            out.vertices.push_back(v);
        }
        return it->second;
    };
    for (std::size_t f = face_from; f < face_to; ++f) {
        const std::size_t n = mesh.num_face_vertices[f];
        // Points and lines have no area; skipping them before vertex_of also keeps unused vertices
        // out of the list and the box.
        if (n < 3) continue;
        const tinyobj::index_t* c = mesh.indices.data() + face_start[f];
        const std::uint32_t a = vertex_of(c[0]);
        std::uint32_t prev = vertex_of(c[1]);
        // The first corner stays fixed while the other two advance: a face with corners 0 to 4
        // gives (0,1,2), (0,2,3) and (0,3,4).
        for (std::size_t k = 2; k < n; ++k) {
            const std::uint32_t next = vertex_of(c[k]);
            out.indices.insert(out.indices.end(), {a, prev, next});
            prev = next;
        }
    }

    if (!has_normals) {
        // Starts at this model's first index, so normals of earlier models are not touched. No
        // vertex is added in this loop, which keeps the pointers valid.
        for (std::size_t i = first; i + 2 < out.indices.size(); i += 3) {
            MeshVertex* v[3] = {&out.vertices[out.indices[i]], &out.vertices[out.indices[i + 1]],
                                &out.vertices[out.indices[i + 2]]};
            float e1[3], e2[3];
            for (int k = 0; k < 3; ++k)
                e1[k] = v[1]->position[k] - v[0]->position[k], e2[k] = v[2]->position[k] - v[0]->position[k];
            // Left unnormalised on purpose of weighting: its length is twice the triangle's area,
            // so larger triangles pull a shared vertex's normal harder.
            const float cross[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                    e1[0] * e2[1] - e1[1] * e2[0]};
            for (MeshVertex* p : v)
                for (int k = 0; k < 3; ++k) p->normal[k] += cross[k];
        }
        for (std::size_t i = base; i < out.vertices.size(); ++i) {
            std::array<float, 3>& n = out.vertices[i].normal;
            // The floor avoids dividing by zero when the triangles around a vertex have no area or
            // cancel out; such a normal stays zero.
            const float len = std::max(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-9f);
            for (float& c : n) c /= len;
        }
    }

    // A run made only of points or lines adds no draw, so no draw is empty.
    if (out.indices.size() > first)
        out.draws.push_back({std::uint32_t(first), std::uint32_t(out.indices.size() - first), material});
}

// Every index of every face lies inside the reader's arrays (the reader only
// warns about those that do not), and the face sizes add up to the indices.
bool indices_valid(const tinyobj::attrib_t& attrib, const tinyobj::mesh_t& mesh) {
    // The caller reads one material id per face, so the two lists must be equally long.
    if (mesh.material_ids.size() != mesh.num_face_vertices.size()) return false;
    std::size_t total = 0;
    for (const unsigned char n : mesh.num_face_vertices) total += n;
    if (total != mesh.indices.size()) return false;
    // Only -1 means absent, and only for normals and uvs; -2 is refused everywhere. The sign is
    // tested before the cast, which would turn a negative index into a huge one.
    const auto inside = [](int i, std::size_t count, bool optional) {
        return (optional && i == -1) || (i >= 0 && std::size_t(i) < count);
    };
    const std::size_t nv = attrib.vertices.size() / 3, nn = attrib.normals.size() / 3, nt = attrib.texcoords.size() / 2;
    return std::all_of(mesh.indices.begin(), mesh.indices.end(), [&](const tinyobj::index_t& ix) {
        return inside(ix.vertex_index, nv, false) && inside(ix.normal_index, nn, true) &&
               inside(ix.texcoord_index, nt, true);
    });
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

} // namespace

Result<TexturedMesh> load_obj_mesh(const std::string& path) {
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) return fail("OBJ : " + bytes.error().fr, "OBJ : " + bytes.error().en);
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent; its materials and textures are then sought in the
    // current directory.
    const std::filesystem::path base = parent.empty() ? std::filesystem::path(".") : parent;

    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    // Declared outside the parsing block because has_kd is read after it.
    MaterialFiles mtl(base);
    {
        std::istringstream in(std::string(bytes->begin(), bytes->end()));
        // The stream has its own copy of the text, so this one is released before parsing to lower
        // the memory peak.
        bytes->clear();
        bytes->shrink_to_fit();
        // Not triangulated by the reader: it would drop a polygon with a bad
        // index silently and pass a bad triangle on. Fans are cut below.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &mtl, false, false)) {
            const std::string why = trimmed(err);
            return fail("OBJ : " + why, "OBJ : " + why);
        }
    }

    TexturedMesh mesh;
    mesh.path = path;
    mesh.textures = material_textures(materials, mtl.has_kd, base);
    const auto last_texture = std::uint32_t(mesh.textures.size() - 1);

    Box box;
    std::vector<std::size_t> face_start;
    for (const tinyobj::shape_t& shape : shapes) {
        const tinyobj::mesh_t& m = shape.mesh;
        if (!indices_valid(attrib, m)) return load_failed_message();
        face_start.assign(m.num_face_vertices.size(), 0);
        // Running sum of face sizes: faces of 3, 4 and 3 corners start at 0, 3 and 7.
        for (std::size_t f = 1; f < face_start.size(); ++f) face_start[f] = face_start[f - 1] + m.num_face_vertices[f - 1];
        // A shape is cut into one model per run of faces of one material.
        std::size_t from = 0;
        while (from < m.num_face_vertices.size()) {
            // Only neighbouring faces are grouped: material ids 0, 0, 1, 0 make three models,
            // which keeps the file's order.
            std::size_t to = from + 1;
            while (to < m.num_face_vertices.size() && m.material_ids[to] == m.material_ids[from]) ++to;
            const int id = m.material_ids[from];
            // Faces without a material, and ids past the end, take the last texture, so the draw's
            // index is valid. The negative case is handled before the cast to unsigned.
            const std::uint32_t material = id < 0 ? last_texture : std::min(std::uint32_t(id), last_texture);
            append_model(attrib, m, from, to, face_start, mesh, box, material);
            // Indices are 32 bits wide, so a mesh with more vertices than they can number is
            // refused.
            if (mesh.vertices.size() > std::numeric_limits<std::uint32_t>::max()) return load_failed_message();
            from = to;
        }
    }
    // Must precede the centre: without triangles the box is still infinite and its middle would be
    // NaN.
    if (mesh.indices.empty()) return fail("OBJ : aucun triangle.", "OBJ: no triangle.");
    for (int k = 0; k < 3; ++k) mesh.centre[k] = (box.lo[k] + box.hi[k]) * 0.5f;
    return mesh;
}

void load_obj_mesh_thread(Sender<Result<TexturedMesh>> tx, std::string path) {
    send_guarded_load(tx, [&] { return load_obj_mesh(path); });
}

} // namespace vorn
