/*
 * Turns RGB pictures into an H.264 byte stream and cuts that stream into NAL units. rgb_to_i420
 * writes the three planes into one buffer without row padding, and encode relies on exactly that
 * layout when it points the library at them. create_openh264_encoder runs init before handing the
 * object out, so encode can count on a fixed size and a configured library. Time stamps come from
 * the number of pictures passed in, not from a clock.
 */
#include "core/video/h264_encoder.h"

#include <wels/codec_api.h>

#include <fmt/format.h>

#include <cstring>
#include <optional>

namespace vorn::video {

namespace {

const char* openh264_text(int code) {
    switch (code) {
    case cmInitParaError: return "invalid parameters";
    case cmUnknownReason: return "unknown failure";
    case cmMallocMemeError: return "out of memory";
    case cmInitExpected: return "encoder not initialised";
    case cmUnsupportedData: return "unsupported data";
    default: return "failure";
    }
}

Msg openh264_error(const char* step, int code) {
    return same_text(fmt::format("{}: {} (code {})", step, openh264_text(code), code));
}

class OpenH264Encoder final : public H264Encoder {
public:
    ~OpenH264Encoder() override {
        if (!enc_) return;
        // init can fail after the library object exists but before it is initialised, so the two
        // steps are undone separately.
        if (initialised_) enc_->Uninitialize();
        WelsDestroySVCEncoder(enc_);
    }

    Result<void> init(const H264Settings& s) {
        if (WelsCreateSVCEncoder(&enc_) != 0 || !enc_) {
            enc_ = nullptr;
            return same_text("the encoder could not be created");
        }
        int quiet = WELS_LOG_ERROR;
        enc_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

        SEncParamExt p;
        // Zeroed, then filled with the library's defaults, so each field not set below keeps its
        // default.
        std::memset(&p, 0, sizeof p);
        if (int rc = enc_->GetDefaultParams(&p); rc != 0) return openh264_error("default parameters", rc);
        // A rate of 0 counts as 1, which also keeps the division for frame_ms_ finite.
        const float fps = float(s.frame_rate == 0 ? 1 : s.frame_rate);
        p.iUsageType = CAMERA_VIDEO_REAL_TIME;
        p.iPicWidth = int(s.width);
        p.iPicHeight = int(s.height);
        p.iTargetBitrate = int(s.bit_rate);
        p.fMaxFrameRate = fps;
        // The recorder gives every picture its own time slot: a skipped
        // picture would shorten the file and make it play fast.
        p.bEnableFrameSkip = false;
        // With a single spatial layer, that layer's size, rate and bit rate repeat those of the
        // whole picture.
        p.iSpatialLayerNum = 1;
        p.sSpatialLayers[0].iVideoWidth = int(s.width);
        p.sSpatialLayers[0].iVideoHeight = int(s.height);
        p.sSpatialLayers[0].fFrameRate = fps;
        p.sSpatialLayers[0].iSpatialBitrate = int(s.bit_rate);
        if (int rc = enc_->InitializeExt(&p); rc != 0) return openh264_error("initialisation", rc);
        initialised_ = true;
        int format = videoFormatI420;
        if (int rc = enc_->SetOption(ENCODER_OPTION_DATAFORMAT, &format); rc != 0)
            return openh264_error("picture format", rc);
        width_ = s.width;
        height_ = s.height;
        frame_ms_ = 1000.0 / double(fps);
        return {};
    }

    Result<void> encode(const I420Picture& pic, std::vector<std::uint8_t>& out) override {
        out.clear();
        // The plane pointers below are computed from the encoder's size alone, so a shorter buffer
        // would be read past its end. 640 × 480 needs 460800 bytes.
        if (pic.width != width_ || pic.height != height_ || pic.data.size() != std::size_t(width_) * height_ * 3 / 2)
            return same_text(fmt::format("picture of {}x{} for an encoder of {}x{}", pic.width, pic.height, width_, height_));
        SSourcePicture src;
        std::memset(&src, 0, sizeof src);
        src.iColorFormat = videoFormatI420;
        src.iPicWidth = int(width_);
        src.iPicHeight = int(height_);
        src.iStride[0] = int(width_);
        src.iStride[1] = src.iStride[2] = int(width_ / 2);
        // The library reads the planes only.
        auto* y = const_cast<unsigned char*>(pic.data.data());
        // At 640 × 480, Y takes bytes 0 to 307199, U starts at 307200 and V at 384000.
        src.pData[0] = y;
        src.pData[1] = y + std::size_t(width_) * height_;
        src.pData[2] = src.pData[1] + std::size_t(width_ / 2) * (height_ / 2);
        // Milliseconds rounded from the picture count, so rounding errors do not add up: at 30
        // pictures per second the stamps run 0, 33, 67, 100.
        src.uiTimeStamp = (long long)(double(frames_) * frame_ms_ + 0.5);
        // Counted before encoding, so a picture that is skipped or fails still uses up its time.
        ++frames_;

        SFrameBSInfo info;
        std::memset(&info, 0, sizeof info);
        if (int rc = enc_->EncodeFrame(&src, &info); rc != 0) return openh264_error("EncodeFrame", rc);
        // Success with `out` left empty, which tells the caller there is nothing to store for this
        // picture.
        if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return {};
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            // A layer's NAL units lie one after another in its buffer, start codes included, so
            // the sum of their lengths is the number of bytes to copy. Layers are appended in
            // order.
            std::size_t bytes = 0;
            for (int n = 0; n < layer.iNalCount; ++n) bytes += std::size_t(layer.pNalLengthInByte[n]);
            out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + bytes);
        }
        return {};
    }

private:
    ISVCEncoder* enc_ = nullptr;
    bool initialised_ = false;
    std::uint32_t width_ = 0, height_ = 0;
    double frame_ms_ = 0;
    std::uint64_t frames_ = 0;
};

} // namespace

void rgb_to_i420(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, I420Picture& out) {
    const std::size_t w = width, h = height;
    out.width = width;
    out.height = height;
    out.data.resize(w * h + 2 * (w / 2) * (h / 2));
    std::uint8_t* yp = out.data.data();
    std::uint8_t* up = yp + w * h;
    std::uint8_t* vp = up + (w / 2) * (h / 2);
    // Integer BT.601 studio-swing coefficients (× 256). Luma first, row by
    // row (a plain loop the compiler vectorises), then chroma per 2 × 2 block.
    for (std::size_t r = 0; r < h; ++r) {
        const std::uint8_t* src = rgb + r * w * 3;
        std::uint8_t* y = yp + r * w;
        for (std::size_t c = 0; c < w; ++c) {
            const int R = src[3 * c], G = src[3 * c + 1], B = src[3 * c + 2];
            // Adding 128 rounds the division by 256. White gives (220 × 255 + 128) >> 8 = 219,
            // plus 16 is 235; black gives 16.
            y[c] = std::uint8_t(((66 * R + 129 * G + 25 * B + 128) >> 8) + 16);
        }
    }
    const std::size_t cw = w / 2;
    // Stops before a last row without a partner, so row1 stays inside the picture.
    for (std::size_t r = 0; r + 1 < h; r += 2) {
        const std::uint8_t* row0 = rgb + r * w * 3;
        const std::uint8_t* row1 = row0 + w * 3;
        std::uint8_t* u = up + (r / 2) * cw;
        std::uint8_t* v = vp + (r / 2) * cw;
        for (std::size_t c = 0; c < cw; ++c) {
            // A block is two pixels wide at three bytes each, so k and k + 3 are its left and
            // right pixels.
            const std::size_t k = 6 * c;
            const int rs = row0[k] + row0[k + 3] + row1[k] + row1[k + 3];
            const int gs = row0[k + 1] + row0[k + 4] + row1[k + 1] + row1[k + 4];
            const int bs = row0[k + 2] + row0[k + 5] + row1[k + 2] + row1[k + 5];
            // The block's mean colour: the sums are 4×, hence the shift by 10.
            u[c] = std::uint8_t(((-38 * rs - 74 * gs + 112 * bs + 512) >> 10) + 128);
            // For a pure red block rs is 1020: V is (114240 + 512) >> 10 = 112, plus 128 is 240.
            // U's sum is negative and the shift rounds it down to −38, giving 90.
            v[c] = std::uint8_t(((112 * rs - 94 * gs - 18 * bs + 512) >> 10) + 128);
        }
    }
}

Result<std::unique_ptr<H264Encoder>> create_openh264_encoder(const H264Settings& settings) {
    auto enc = std::make_unique<OpenH264Encoder>();
    // On failure the unique_ptr destroys the half-prepared encoder, and its destructor undoes the
    // steps that were reached.
    if (auto r = enc->init(settings); !r) return r.error();
    return std::unique_ptr<H264Encoder>(std::move(enc));
}

// A unit is closed when the next start code is found, and the last one runs to the end of the
// stream. 00 00 00 01 67 AA 00 00 01 68 gives the units 67 AA and 68.
std::vector<tesk::Bytes> split_annexb(tesk::Bytes s) {
    std::vector<tesk::Bytes> units;
    const std::size_t n = s.size();
    std::optional<std::size_t> unit_start;
    std::size_t i = 0;
    while (i + 3 <= n) {
        std::size_t code = 0;
        if (s[i] == 0 && s[i + 1] == 0) {
            // The longer code is tried first; otherwise its leading zero would end up as the last
            // byte of the unit before it.
            if (i + 4 <= n && s[i + 2] == 0 && s[i + 3] == 1) code = 4;
            else if (s[i + 2] == 1) code = 3;
        }
        if (code == 0) {
            ++i;
            continue;
        }
        if (unit_start) units.push_back(s.subspan(*unit_start, i - *unit_start));
        i += code;
        unit_start = i;
    }
    // A start code at the very end of the stream adds no unit.
    if (unit_start && *unit_start < n) units.push_back(s.subspan(*unit_start));
    return units;
}

} // namespace vorn::video
