#include "core/gnss/archive.h"

#include <algorithm>

#include <fmt/format.h>
#include <zlib.h>

namespace vorn::gnss {
namespace {

Msg gzip_failure(const std::string& fr, const std::string& en) {
    return fail(fmt::format("gzip : {}", fr), fmt::format("gzip: {}", en));
}

struct Inflater {
    z_stream zs{};
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&zs);
    }
};

} // namespace

Result<std::string> gunzip_bytes(std::string_view bytes, std::uint64_t limit) {
    Inflater inf;
    if (inflateInit2(&inf.zs, 16 + MAX_WBITS) != Z_OK) return gzip_failure("initialisation", "initialisation");
    inf.ready = true;
    std::string out;
    // The trailer's size (modulo 4 GiB) is a good first guess, when deflate
    // could reach it at all (about 1,032 to 1) and the trailer is not garbage.
    std::uint64_t guess = std::uint64_t(bytes.size()) * 4;
    if (bytes.size() >= 18) {
        const auto* t = reinterpret_cast<const std::uint8_t*>(bytes.data() + bytes.size() - 4);
        const std::uint64_t isize = t[0] | t[1] << 8 | t[2] << 16 | std::uint64_t(t[3]) << 24;
        if (isize > 0 && isize <= std::uint64_t(bytes.size()) * 1032) guess = isize + 1;
    }
    out.resize(std::size_t(std::clamp<std::uint64_t>(guess, 4096, limit + 1)));
    inf.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size()) {
            if (out.size() > limit)
                return gzip_failure(fmt::format("données décompressées au-delà de {} Mio", limit >> 20),
                                    fmt::format("inflated data beyond {} MiB", limit >> 20));
            out.resize(std::size_t(std::min<std::uint64_t>(std::uint64_t(out.size()) * 2, limit + 1)));
        }
        const uInt in_chunk = uInt(std::min<std::size_t>(in_left, 1u << 30));
        const uInt out_chunk = uInt(std::min<std::size_t>(out.size() - produced, 1u << 30));
        inf.zs.avail_in = in_chunk;
        inf.zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        inf.zs.avail_out = out_chunk;
        const int rc = inflate(&inf.zs, Z_NO_FLUSH);
        in_left -= in_chunk - inf.zs.avail_in;
        produced += out_chunk - inf.zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && in_left == 0 && inf.zs.avail_out > 0)
            return gzip_failure("fin de flux inattendue", "unexpected end of stream");
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const std::string detail = inf.zs.msg ? inf.zs.msg : fmt::format("zlib {}", rc);
            return gzip_failure(detail, detail);
        }
    }
    if (produced > limit)
        return gzip_failure(fmt::format("données décompressées au-delà de {} Mio", limit >> 20),
                            fmt::format("inflated data beyond {} MiB", limit >> 20));
    out.resize(produced);
    return out;
}

} // namespace vorn::gnss
