/*
 * Opens an MP4 file, picks the video track or tracks to decode and works out their size, rate and,
 * for a 360-degree recording, where the cube faces sit. All of it happens in the path version of
 * the probe; the string version only converts its argument. The face table comes with its geometry
 * at zero, and the probe fills that in either at the recorded size or divided by a whole factor.
 * Failures return as a VideoError, which text() turns into a message from the fields of its kind.
 */
#include "tesk-video/probe.h"

#include <fmt/format.h>

#include "tesk-gpmf/camera.h"
#include "tesk-mp4/file.h"

namespace tesk::video {

std::string VideoError::text() const {
    switch (kind) {
    case Kind::Ffmpeg: return fmt::format("ffmpeg failed: {}", message);
    case Kind::NoVideoTrack: return fmt::format("no video track at index {}", index);
    case Kind::Mp4: return mp4.text();
    }
    return {};
}

proj::EacLayout gopro_eac_faces() {
    proj::EacLayout l;
    // In each entry the second axis crossed with the third gives the first one negated, so
    // flipping a single sign would mirror that face.
    l.faces = {{
        {0, 0, {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}, 0},
        {0, 1, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}, 1},
        {0, 2, {1, 0, 0}, {0, 0, -1}, {0, -1, 0}, 2},
        {1, 0, {0, -1, 0}, {0, 0, -1}, {-1, 0, 0}, 3},
        {1, 1, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, 4},
        {1, 2, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, 5},
    }};
    return l;
}

VideoResult<VideoProbe> probe_video_file_path(const std::filesystem::path& path, TargetSize target_size) {
    auto opened = mp4::open_mp4_file(path);
    if (!opened) return VideoError::from_mp4(opened.error());
    const mp4::Mp4Info& info = *opened;

    std::vector<std::size_t> video;
    // Tracks are kept by their index in the file, and one with no width is passed over even if it
    // is marked as video.
    for (std::size_t i = 0; i < info.tracks.size(); ++i)
        if (info.tracks[i].kind.tag == mp4::TrackKind::Video && info.tracks[i].width != 0) video.push_back(i);
    if (video.empty()) return VideoError::no_video_track(0);

    const mp4::Track& first = info.tracks[video[0]];
    VideoProbe p;
    p.source = path;
    p.tracks = {video[0]};
    p.codec = first.codec.to_string();
    p.width = first.width;
    p.height = first.height;
    p.bit_depth = first.bit_depth().value_or(8);
    p.fps = 30;
    p.duration_s = 0;
    if (first.timescale != 0) {
        // An average rate: 300 samples over 10 s give 30. With no timescale or no duration the 30
        // set above stands, and nothing is divided by zero.
        p.duration_s = double(first.duration) / first.timescale;
        if (p.duration_s > 0) p.fps = double(first.samples.size()) / p.duration_s;
    }

    // EAC: two tracks of one size and the camera's projection modes giving a face
    // size that fits three faces across the strip, centred.
    std::uint64_t face = 0, x0 = 0;
    if (video.size() >= 2 && info.tracks[video[1]].width == p.width && info.tracks[video[1]].height == p.height &&
        info.udta.gpmf) {
        const auto meta = gpmf::read_camera_meta(Bytes(info.udta.gpmf->data(), info.udta.gpmf->size()));
        if (meta.projection) {
            const std::uint64_t m = meta.projection->pmod[0], s = meta.projection->pmod[1];
            // Tested before the subtraction because the values are unsigned and would wrap. With m
            // = 64 and s = 1472 the face is 1344; in a strip 4096 wide, three faces take 4032 and
            // leave x0 = 32 on each side.
            if (2 * m <= s) {
                const std::uint64_t f = s - 2 * m;
                if (f > 0 && f <= p.height && 3 * f <= p.width && (p.width - 3 * f) % 2 == 0) {
                    face = f;
                    x0 = (p.width - 3 * f) / 2;
                    p.tracks.push_back(video[1]);
                }
            }
        }
    }

    p.out_width = target_size ? target_size->first : p.width;
    p.out_height = target_size ? target_size->second : p.height;
    // Without faces the target size passes through unchecked; the whole-factor rule below is for
    // the cubemap alone.
    if (face == 0) return p;

    proj::EacLayout layout = gopro_eac_faces();
    if (p.out_width == p.width && p.out_height == p.height) {
        layout.strip_width = p.width;
        layout.strip_height = p.height;
        layout.face_size = layout.face_pitch = std::uint32_t(face);
        layout.face_x0 = std::uint32_t(x0);
    } else {
        // Scale by a whole factor only, so no face edge falls inside a pixel.
        const std::uint64_t w = p.out_width, h = p.out_height;
        bool ok = w != 0 && h != 0 && p.width % w == 0 && p.height % h == 0;
        const std::uint64_t k = ok ? p.width / w : 0;
        // Halving 4096x1344 to 2048x672 gives k = 2, a face of 672 and a margin of 16, and 3 * 672
        // + 2 * 16 = 2048 fits. If the sizes did not divide, k is 0 and ok stops the expression
        // before any division by it.
        ok = ok && k >= 1 && p.height / h == k && face % k == 0 && x0 % k == 0 && face / k <= h &&
             3 * (face / k) + 2 * (x0 / k) == w;
        if (!ok)
            return VideoError::ffmpeg(fmt::format("cannot scale the {}x{} projection to {}x{} without splitting a pixel",
                                                  p.width, p.height, w, h));
        layout.strip_width = std::uint32_t(w);
        layout.strip_height = std::uint32_t(h);
        layout.face_size = layout.face_pitch = std::uint32_t(face / k);
        layout.face_x0 = std::uint32_t(x0 / k);
    }
    p.eac = layout;
    return p;
}

VideoResult<VideoProbe> probe_video_file_str(const std::string& path, TargetSize target_size) {
    return probe_video_file_path(std::filesystem::path(path), target_size);
}

} // namespace tesk::video
