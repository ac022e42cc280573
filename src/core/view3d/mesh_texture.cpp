// Diffuse textures of OBJ materials: decoded to RGBA8 and brought within the
// side the renderer takes.
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <webp/decode.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/import/file_read.h"
#include "core/view3d/obj_mesh.h"

namespace vorn {
namespace {

// Dimensions are read from the header before decoding, so a file that
// announces a huge image is refused before anything is allocated for it.
constexpr std::uint64_t kMaxDecodeSide = 65'535;
constexpr std::uint64_t kMaxDecodePixels = std::uint64_t(1) << 28;

bool decodable_size(int w, int h) {
    return w > 0 && h > 0 && std::uint64_t(w) <= kMaxDecodeSide && std::uint64_t(h) <= kMaxDecodeSide &&
           std::uint64_t(w) * std::uint64_t(h) <= kMaxDecodePixels;
}

bool starts_with(const std::vector<std::uint8_t>& b, std::size_t at, const char* sig) {
    const std::size_t n = std::strlen(sig);
    return b.size() >= at + n && std::memcmp(b.data() + at, sig, n) == 0;
}

// Decoded pixels still in the decoder's own buffer: copied or resized once
// into the texture, never both.
struct Decoded {
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> rgba{nullptr, std::free};
};

void free_webp(void* p) { WebPFree(p); }

std::optional<Decoded> decode_webp(const std::vector<std::uint8_t>& bytes) {
    Decoded d;
    if (!WebPGetInfo(bytes.data(), bytes.size(), &d.width, &d.height) || !decodable_size(d.width, d.height))
        return std::nullopt;
    d.rgba = {WebPDecodeRGBA(bytes.data(), bytes.size(), &d.width, &d.height), free_webp};
    if (!d.rgba || !decodable_size(d.width, d.height)) return std::nullopt;
    return d;
}

// PNG, JPEG and BMP through stb_image; its other formats are not textures here.
std::optional<Decoded> decode_stb(const std::vector<std::uint8_t>& bytes) {
    const bool known = starts_with(bytes, 0, "\x89PNG") || starts_with(bytes, 0, "\xFF\xD8\xFF") ||
                       starts_with(bytes, 0, "BM");
    if (!known || bytes.size() > std::size_t(INT_MAX)) return std::nullopt;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    Decoded d;
    int comp = 0;
    if (!stbi_info_from_memory(data, int(bytes.size()), &d.width, &d.height, &comp) ||
        !decodable_size(d.width, d.height))
        return std::nullopt;
    d.rgba = {stbi_load_from_memory(data, int(bytes.size()), &d.width, &d.height, &comp, 4), stbi_image_free};
    if (!d.rgba || !decodable_size(d.width, d.height)) return std::nullopt;
    return d;
}

// Within MAX_TEXTURE_SIDE: both sides scaled by 8192 / longest side,
// truncated (at least 1), with a triangle filter.
std::optional<RgbaImage> fit_side(const Decoded& d) {
    const auto w = std::uint32_t(d.width), h = std::uint32_t(d.height);
    const std::uint32_t longest = std::max(w, h);
    if (longest <= MAX_TEXTURE_SIDE) {
        RgbaImage img{w, h, {}};
        img.pixels.assign(d.rgba.get(), d.rgba.get() + std::size_t(w) * h * 4);
        return img;
    }
    const double k = double(MAX_TEXTURE_SIDE) / double(longest);
    const auto side = [k](std::uint32_t v) { return std::max<std::uint32_t>(1, std::uint32_t(double(v) * k)); };
    RgbaImage out{side(w), side(h), {}};
    out.pixels.resize(std::size_t(out.width) * out.height * 4);
    if (!stbir_resize_uint8_generic(d.rgba.get(), d.width, d.height, d.width * 4, out.pixels.data(), int(out.width),
                                    int(out.height), int(out.width * 4), 4, 3, 0, STBIR_EDGE_CLAMP,
                                    STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr))
        return std::nullopt;
    return out;
}

} // namespace

std::optional<RgbaImage> load_texture_image(const std::string& path) {
    Result<std::vector<std::uint8_t>> bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    const bool webp = starts_with(*bytes, 0, "RIFF") && starts_with(*bytes, 8, "WEBP");
    const std::optional<Decoded> decoded = webp ? decode_webp(*bytes) : decode_stb(*bytes);
    if (!decoded) return std::nullopt;
    return fit_side(*decoded);
}

} // namespace vorn
