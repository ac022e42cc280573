/*
 * Exercises the loader that turns an OBJ file, its MTL library and the images they name into one
 * mesh of vertices, indices, draws and decoded textures. Each test writes its inputs into the
 * fixture's scratch directory, loads the OBJ by path, then compares the result with values worked
 * out by hand. Libraries and images must be on disk before the load, because the OBJ and MTL refer
 * to them by file name. The last test drops exact values: it cuts and corrupts the inputs, and
 * asks only for an error with a text or a mesh whose indices and sizes agree.
 */
#include "core/view3d/obj_mesh.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>

#include <cmath>
#include <thread>

#include "base/i18n.h"
#include "scratch_files.h"

namespace vorn {
namespace {

using test::AssetScratchDir;

// Encodes in memory. The lambda captures nothing, so that it converts to the C callback stb
// expects, and the output string travels through `ctx` instead. Rows are packed with no padding
// (stride w * comp), so `px` must hold w * h * comp bytes.
std::string png(int w, int h, int comp, const std::vector<std::uint8_t>& px) {
    std::string out;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); },
        &out, w, h, comp, px.data(), w * comp);
    return out;
}

// The image must hold at least one RGBA pixel, since four bytes are read without a check.
std::vector<std::uint8_t> first_pixel(const RgbaImage& img) {
    return {img.pixels.begin(), img.pixels.begin() + 4};
}

// A PNG whose header announces `w` × `h`, with no image data after it.
std::string png_header_only(std::uint32_t w, std::uint32_t h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    // The explicit length keeps the leading NUL bytes, where a plain literal would end at once.
    // The eight bytes are the chunk length, 13, and its type.
    s += std::string("\0\0\0\x0dIHDR", 8);
    // PNG stores integers with the high byte first: 70,000 is 0x00011170 and goes out as 00 01 11
    // 70.
    for (const std::uint32_t v : {w, h}) s += {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    // Eight bits per channel, colour type 6 (RGBA), then the compression, filter and interlace
    // bytes at zero.
    s += std::string("\x08\x06\0\0\0", 5);
    s += std::string(4, '\0'); // CRC, not checked by the header probe
    return s;
}

// A rectangle 2 wide and 4 high in the z = 0 plane, counter-clockwise, numbered 1 to 4 in OBJ
// terms. It ends with a newline so that tests can append faces directly.
const char* kSquare = "v 0 0 0\nv 2 0 0\nv 2 4 0\nv 0 4 0\n";

class ObjMeshTest : public ::testing::Test {
protected:
    // Set on both sides of a test, so that no test depends on the language another one left
    // behind.
    void SetUp() override { set_language(0); }
    void TearDown() override { set_language(0); }
    AssetScratchDir dir{"obj"};
};

TEST_F(ObjMeshTest, WithoutMaterialsTheMeshIsGrey) {
    // A quad cut into a fan, no normals, no MTL.
    Result<TexturedMesh> r = load_obj_mesh(dir.write("quad.obj", std::string(kSquare) + "f 1 2 3 4\n"));
    ASSERT_TRUE(r.ok()) << r.error().en;
    ASSERT_EQ(r->textures.size(), 1u);
    EXPECT_EQ(r->textures[0].width, 1u);
    EXPECT_EQ(first_pixel(r->textures[0]), (std::vector<std::uint8_t>{170, 170, 170, 255}));
    EXPECT_EQ(r->vertices.size(), 4u);
    // The fan turns around the first corner: 1 2 3 4 gives 0 1 2 and 0 2 3, and the shared corners
    // are reused, hence four vertices for six indices.
    EXPECT_EQ(r->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    ASSERT_EQ(r->draws.size(), 1u);
    EXPECT_EQ(r->draws[0].index_count, 6u);
    EXPECT_EQ(r->draws[0].material, 0u);
    EXPECT_EQ(r->centre, (std::array<float, 3>{1, 2, 0}));
    // Smooth normals of a flat quad: straight up, unit length.
    for (const MeshVertex& v : r->vertices) EXPECT_EQ(v.normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(r->path, dir.path("quad.obj"));
}

TEST_F(ObjMeshTest, MaterialColoursAndTextures) {
    dir.write("wall.png", png(2, 1, 3, {10, 20, 30, 40, 50, 60}));
    dir.write("scene.mtl",
              "newmtl clamped\nKd 1.5 0.5 -1\n"
              "newmtl no_kd\nNs 10\n"
              "newmtl textured\nKd 0 0 0\nmap_Kd wall.png\n"
              "newmtl lost_texture\nmap_Kd missing.png\n"
              "newmtl lost_with_kd\nKd 0.2 0.2 0.2\nmap_Kd missing.png\n");
    Result<TexturedMesh> r = load_obj_mesh(dir.write("scene.obj", "mtllib scene.mtl\n" + std::string(kSquare) +
                                                                      "usemtl textured\nf 1 2 3\n"));
    ASSERT_TRUE(r.ok()) << r.error().en;
    // One texture per material in MTL order, even for the four that no face uses, so a draw's
    // material number is also its texture index.
    ASSERT_EQ(r->textures.size(), 5u);
    // Kd is clamped to 0..1 and then truncated, not rounded: 0.5 * 255 = 127.5 gives 127.
    EXPECT_EQ(first_pixel(r->textures[0]), (std::vector<std::uint8_t>{255, 127, 0, 255}));
    // No Kd: the default diffuse 0.7 → 178, with or without a texture name.
    EXPECT_EQ(first_pixel(r->textures[1]), (std::vector<std::uint8_t>{178, 178, 178, 255}));
    EXPECT_EQ(r->textures[2].width, 2u);
    // The picture replaces Kd instead of being multiplied by it, otherwise Kd 0 0 0 would turn it
    // black. Three-channel pixels gain an alpha of 255.
    EXPECT_EQ(r->textures[2].pixels, (std::vector<std::uint8_t>{10, 20, 30, 255, 40, 50, 60, 255}));
    EXPECT_EQ(first_pixel(r->textures[3]), (std::vector<std::uint8_t>{178, 178, 178, 255}));
    // A missing picture falls back to the material's own Kd: 0.2 * 255 = 51.
    EXPECT_EQ(first_pixel(r->textures[4]), (std::vector<std::uint8_t>{51, 51, 51, 255}));
    ASSERT_EQ(r->draws.size(), 1u);
    EXPECT_EQ(r->draws[0].material, 2u);
}

TEST_F(ObjMeshTest, TexturesAreDecodedWithinTheirLimits) {
    // 16384 × 4096 comes down to 8192 × 2048.
    dir.write("big.png", png(16384, 4096, 1, std::vector<std::uint8_t>(std::size_t(16384) * 4096, 90)));
    // Announced too large to decode: a side above 65,535, or above 2^28 pixels.
    dir.write("wide.png", png_header_only(70'000, 10));
    // 400 million pixels with both sides under 65,535, so only the pixel limit can refuse it; the
    // 70,000 × 10 header breaks only the side limit.
    dir.write("huge.png", png_header_only(20'000, 20'000));
    // A WebP texture, and a file of another image kind stb_image would read.
    std::uint8_t* webp = nullptr;
    // Lossless encoding lets the test compare bytes exactly. Both alphas are non-zero because the
    // encoder may change the colour of fully transparent pixels.
    const std::uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::size_t webp_size = WebPEncodeLosslessRGBA(rgba, 2, 1, 8, &webp);
    ASSERT_GT(webp_size, 0u);
    dir.write("small.webp", std::string(reinterpret_cast<char*>(webp), webp_size));
    // The encoder allocated this buffer, so the library's own function has to release it.
    WebPFree(webp);
    dir.write("pic.tga", std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x01\0\x01\0\x18\0\x10\x20\x30", 21));
    // A thin strip keeps at least one row; a BMP is read too.
    dir.write("strip.png", png(20'000, 1, 1, std::vector<std::uint8_t>(20'000, 60)));
    // Given as RGB although BMP stores blue first; the decoded pixel must come back in RGB order.
    const std::uint8_t rgb[3] = {9, 8, 7};
    stbi_write_bmp(dir.path("pic.bmp").c_str(), 1, 1, 3, rgb);

    // The three pictures expected to be refused have a Kd of their own, red, green and blue, so a
    // fallback is recognised by its colour. The others have none and would show the default grey
    // if decoding failed.
    dir.write("t.mtl",
              "newmtl big\nmap_Kd big.png\nnewmtl wide\nKd 1 0 0\nmap_Kd wide.png\n"
              "newmtl huge\nKd 0 1 0\nmap_Kd huge.png\nnewmtl webp\nmap_Kd small.webp\n"
              "newmtl tga\nKd 0 0 1\nmap_Kd pic.tga\nnewmtl strip\nmap_Kd strip.png\nnewmtl bmp\nmap_Kd pic.bmp\n");
    Result<TexturedMesh> r = load_obj_mesh(dir.write("t.obj", "mtllib t.mtl\n" + std::string(kSquare) + "f 1 2 3\n"));
    ASSERT_TRUE(r.ok()) << r.error().en;
    ASSERT_EQ(r->textures.size(), 7u);
    EXPECT_EQ(r->textures[0].width, 8192u);
    EXPECT_EQ(r->textures[0].height, 2048u);
    EXPECT_EQ(first_pixel(r->textures[0]), (std::vector<std::uint8_t>{90, 90, 90, 255}));
    EXPECT_EQ(first_pixel(r->textures[1]), (std::vector<std::uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(first_pixel(r->textures[2]), (std::vector<std::uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(r->textures[3].pixels, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(first_pixel(r->textures[4]), (std::vector<std::uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(r->textures[5].width, 8192u);
    // Scaling by 8192 / 20,000 leaves 0.41 of a row, which has to be raised to one or the picture
    // would be empty.
    EXPECT_EQ(r->textures[5].height, 1u);
    EXPECT_EQ(r->textures[6].pixels, (std::vector<std::uint8_t>{9, 8, 7, 255}));
}

TEST_F(ObjMeshTest, ModelsTakeTheirOwnVerticesNormalsAndUvs) {
    // Shape "a": uvs on every corner and normals from the file. Shape "b":
    // the same positions, uvs on one corner only, no normals: its normals come
    // from its own triangles (a fold of 90° about the x axis).
    const std::string obj = std::string(kSquare) +
                            "v 0 0 5\nvt 0.25 0.25\nvt 1 0\nvt 1 1\nvn 0 0 -1\n"
                            "o a\nf 1/1/1 2/2/1 3/3/1\n"
                            "o b\nf 1/1 2 3\nf 1 5 2\n";
    Result<TexturedMesh> r = load_obj_mesh(dir.write("models.obj", obj));
    ASSERT_TRUE(r.ok()) << r.error().en;
    ASSERT_EQ(r->draws.size(), 2u);
    EXPECT_EQ(r->draws[0].first_index, 0u);
    EXPECT_EQ(r->draws[1].first_index, 3u);
    EXPECT_EQ(r->draws[1].index_count, 6u);
    // b: the first corner with its uv and again without it are two vertices.
    ASSERT_EQ(r->vertices.size(), 3u + 5u);
    // The v coordinate is flipped, from OBJ's bottom origin to a top one: 0.25 becomes 1 - 0.25 =
    // 0.75.
    EXPECT_EQ(r->vertices[0].uv, (std::array<float, 2>{0.25f, 0.75f}));
    // The file's normal wins over the winding, which would give +z here.
    EXPECT_EQ(r->vertices[0].normal, (std::array<float, 3>{0, 0, -1}));
    // One corner without a uv is enough to drop them for the whole shape: b's first corner names
    // uv 1 yet reads (0, 0).
    for (std::size_t i = 3; i < 8; ++i) EXPECT_EQ(r->vertices[i].uv, (std::array<float, 2>{0, 0})) << i;
    // b's vertex at (2,0,0) belongs to both of its triangles: (0,0,1)·8 + (0,1,0)·10, normalised.
    const MeshVertex& shared = r->vertices[4];
    ASSERT_EQ(shared.position, (std::array<float, 3>{2, 0, 0}));
    // Face normals are summed as raw cross products, so larger triangles weigh more. (2,0,0) ×
    // (2,4,0) = (0,0,8) and (0,0,5) × (2,0,0) = (0,10,0); the sum has length √164, about 12.81.
    const float len = std::sqrt(64.0f + 100.0f);
    EXPECT_NEAR(shared.normal[0], 0.0f, 1e-6);
    EXPECT_NEAR(shared.normal[1], 10.0f / len, 1e-6);
    EXPECT_NEAR(shared.normal[2], 8.0f / len, 1e-6);
    EXPECT_EQ(r->indices[3], 3u); // b's indices start after a's vertices
}

TEST_F(ObjMeshTest, MaterialRunsSplitAShapeIntoModels) {
    dir.write("m.mtl", "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n");
    const std::string obj = "mtllib m.mtl\n" + std::string(kSquare) +
                            "f 1 2 3\nusemtl red\nf 1 2 3\nf 1 3 4\nusemtl blue\nf 1 2 3\nusemtl red\nf 2 3 4\n"
                            "usemtl nowhere\nf 1 2 4\n";
    Result<TexturedMesh> r = load_obj_mesh(dir.write("m.obj", obj));
    ASSERT_TRUE(r.ok()) << r.error().en;
    std::vector<std::uint32_t> materials, counts;
    for (const MeshDraw& d : r->draws) materials.push_back(d.material), counts.push_back(d.index_count);
    // Faces without a material, or with an unknown one, draw with the last texture.
    EXPECT_EQ(materials, (std::vector<std::uint32_t>{1, 0, 1, 0, 1}));
    // Neighbouring faces of one material share a draw, so the two red ones make 6 indices. The
    // later red face follows blue and opens a new draw: runs keep file order and are not merged by
    // material.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{3, 6, 3, 3, 3}));
}

TEST_F(ObjMeshTest, FailuresGiveTheirMessage) {
    // Points and lines parse correctly but give nothing to draw, which counts as a failure and not
    // as an empty mesh.
    Result<TexturedMesh> none = load_obj_mesh(dir.write("points.obj", std::string(kSquare) + "p 1\nl 1 2\n"));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().fr, "OBJ : aucun triangle.");
    EXPECT_EQ(none.error().en, "OBJ: no triangle.");

    // OBJ indices start at 1, so 0 is refused. The message is the same text in both languages, and
    // the size check shows that something follows the six-character prefix.
    Result<TexturedMesh> zero = load_obj_mesh(dir.write("zero.obj", std::string(kSquare) + "f 0 1 2\n"));
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().fr.rfind("OBJ : ", 0), 0u);
    EXPECT_GT(zero.error().fr.size(), 6u);
    EXPECT_EQ(zero.error().fr, zero.error().en);

    EXPECT_EQ(load_obj_mesh(dir.path("missing.obj")).error().en.rfind("OBJ : Cannot open file: ", 0), 0u);

    // Indices past the reader's arrays (it only warns): triangles and polygons alike.
    for (const std::string faces : {"f 1 2 9\n", "f 1 2 3 9\n", "f 1//4 2//1 3//1\nvn 0 0 1\n", "f 1/7 2/1 3/1\nvt 0 0\n"}) {
        // The square has four vertices, and the last two cases define a single normal or uv, so
        // each case points past a different array or through a different face size.
        Result<TexturedMesh> r = load_obj_mesh(dir.write("bad.obj", std::string(kSquare) + faces));
        ASSERT_FALSE(r.ok()) << faces;
        EXPECT_EQ(r.error().fr, "Échec du chargement (fichier corrompu ou format inattendu).") << faces;
    }
}

TEST_F(ObjMeshTest, ThreadSendsOneMessage) {
    // The only sender moves into the thread and is destroyed with it, which is what lets the
    // receiver report a disconnection. Joining first means the non-blocking receive cannot run too
    // early.
    auto [tx, rx] = vorn::make_channel<Result<TexturedMesh>>();
    std::thread t(load_obj_mesh_thread, std::move(tx), dir.write("tri.obj", std::string(kSquare) + "f 1 2 3\n"));
    t.join();
    std::optional<Result<TexturedMesh>> got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->ok());
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_TRUE(rx.disconnected());
}

TEST_F(ObjMeshTest, DamagedFilesGiveAMessageOrAMesh) {
    const std::string tex = png(2, 2, 4, std::vector<std::uint8_t>(16, 200));
    const std::string mtl = "newmtl a\nKd 0.5 0.5 0.5\nmap_Kd t.png\nnewmtl b\nKd 1 1 1\n";
    const std::string obj = "mtllib d.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                            "usemtl a\nf 1/1/1 2/2/1 3/1/1 4/2/1\nusemtl b\nf 1 3 4\n";
    // Only the file that changed is written again.
    std::string on_disk[3];
    // The empty() test matters for the zero-length prefix: `on_disk` starts empty and would
    // compare equal, so the empty file would never be created.
    const auto put = [&](int k, const char* name, const std::string& bytes) {
        if (on_disk[k] != bytes || on_disk[k].empty()) dir.write(name, bytes), on_disk[k] = bytes;
    };
    // Accepts either outcome, but a mesh must be usable without further checks: indices inside the
    // vertices, materials inside the textures, four bytes per pixel. A failed ASSERT leaves only
    // this lambda, so the later cases still run.
    const auto check = [&](const std::string& o, const std::string& m, const std::string& t) {
        put(0, "d.obj", o);
        put(1, "d.mtl", m);
        put(2, "t.png", t);
        Result<TexturedMesh> r = load_obj_mesh(dir.path("d.obj"));
        if (!r.ok()) {
            EXPECT_FALSE(r.error().fr.empty());
            return;
        }
        EXPECT_FALSE(r->textures.empty());
        for (const std::uint32_t i : r->indices) ASSERT_LT(i, r->vertices.size());
        for (const MeshDraw& d : r->draws) ASSERT_LT(d.material, r->textures.size());
        for (const RgbaImage& img : r->textures) ASSERT_EQ(img.pixels.size(), std::size_t(img.width) * img.height * 4);
    };
    // Cuts one file at each length from empty to one byte short, while the other two stay whole.
    for (std::size_t n = 0; n < obj.size(); ++n) check(obj.substr(0, n), mtl, tex);
    for (std::size_t n = 0; n < mtl.size(); ++n) check(obj, mtl.substr(0, n), tex);
    for (std::size_t n = 0; n < tex.size(); ++n) check(obj, mtl, tex.substr(0, n));
    // A fixed seed gives the same damage on each run, so a failing case can be replayed.
    test::Lcg rng{7};
    for (int i = 0; i < 1500; ++i) {
        std::string o = obj, m = mtl, t = tex;
        std::string& victim = i % 3 == 0 ? o : i % 3 == 1 ? m : t;
        // The bound is drawn again on each pass, so one to three bytes are overwritten. The length
        // never changes, and a byte may land on its old value.
        for (int k = 0; k < 1 + int(rng.next() % 3); ++k) victim[rng.next() % victim.size()] = char(rng.next());
        check(o, m, t);
    }
}

} // namespace
} // namespace vorn
