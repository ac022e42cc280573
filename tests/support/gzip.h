/*
 * Compresses a byte string in memory into one gzip member, throwing when zlib cannot start or
 * finish.
 */
#pragma once
// A gzip member of some bytes, as the GNSS archives serve their files.
#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vorn::test {

inline std::string gzip(std::string_view data) {
    z_stream zs{};
    // Adding 16 to the window bits asks zlib for a gzip wrapper instead of its own.
    if (deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // Sized for the worst case, so a single Z_FINISH call can end the stream.
    std::string out(deflateBound(&zs, uLong(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int done = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    if (done != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    out.resize(zs.total_out);
    return out;
}

} // namespace vorn::test
