#pragma once
// Inflating QVR blocks piece by piece: the compressed bytes are read from
// memory or from the file a piece at a time, and the inflated bytes go
// straight to where they are kept (a channel's values, its times) or through
// a small window that is decoded as it fills. Nothing as large as the block
// is held twice.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/qvr/qvr_format.h"
#include "base/result.h"
#include "platform/read_only_file.h"

struct libdeflate_decompressor;

namespace vorn::qvr {

using ByteSpan = std::span<const std::uint8_t>;

// "Lecture impossible : fin de fichier inattendue" / "Cannot read file:
// unexpected end of file".
Msg short_read();

// Bytes per stored value: 1, 2, 4, 4, 8 for U8, U16, U32, F32, F64.
std::size_t element_size(const ValEnc& enc);

// The most a deflate stream of `compressed` bytes can inflate to (it tops
// out near 1032:1). A declared size above it cannot be honest, so nothing is
// allocated for it.
inline std::uint64_t inflate_bound(std::uint64_t compressed) { return compressed * 1040 + 1024; }

// A QVR file's bytes: in memory, or the open file read at offsets (several
// workers at once).
struct Source {
    ByteSpan memory;
    const platform::ReadOnlyFile* file = nullptr;

    std::uint64_t size() const { return file ? file->size() : memory.size(); }
    // Exactly `n` bytes at `at`, or the read failure ("Lecture impossible : {}"
    // / "Cannot read file: {}").
    Result<void> read(std::uint64_t at, std::uint8_t* dst, std::size_t n) const;
};

// Where one block lies: its zlib bytes at `at`, c of them, inflating to d.
struct BlobRef {
    std::uint64_t at = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
};

// One worker's buffers, reused from block to block.
struct Scratch {
    std::vector<std::uint8_t> input;   // compressed bytes of a file, a piece at a time (or a block)
    std::vector<std::uint8_t> window;  // inflated bytes decoded (or dropped) a piece at a time
    struct FreeDecompressor {
        void operator()(libdeflate_decompressor* d) const;
    };
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> whole;  // made on first use
    // The most compressed bytes of a file this worker reads whole for the
    // fast inflater; larger blocks are inflated piece by piece.
    std::size_t whole_max = 0;
};

// Where the inflated bytes of one block go, by position in the block:
// [0, value_bytes) are the values, decoded with `enc` into `values`;
// [value_bytes, value_bytes + time_bytes) are f64 times copied into `times`;
// the rest is checked but dropped. A null `values` or `times` drops its part.
struct BlobSink {
    ValEnc enc = F64{};
    std::uint64_t value_bytes = 0;
    double* values = nullptr;
    std::uint64_t time_bytes = 0;
    double* times = nullptr;
};

// How inflating one block ended.
struct Inflated {
    enum Kind { Done, Failed, ReadFailed } kind = Done;
    std::uint64_t produced = 0;  // bytes inflated, `cap` + 1 when the stream held more
    std::string error;           // the inflater's text (Failed)
    std::optional<Msg> read_error;
};

// Inflates the zlib stream of `ref` into `sink`, never past min(d, bound).
Inflated inflate_blob(const Source& src, const BlobRef& ref, const BlobSink& sink, Scratch& scratch);

// The same for a buffer of raw bytes (the metadata, a block read whole):
// `out` gets what was inflated, one byte more than `declared` when the
// stream held more. False with `err` on a stream error.
bool inflate_capped(ByteSpan in, std::uint32_t declared, std::vector<std::uint8_t>& out, std::string& err);

} // namespace vorn::qvr
