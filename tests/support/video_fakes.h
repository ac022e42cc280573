#pragma once
// Stand-ins for the video panes' tests: a player whose frames the test sets
// by hand (its decoder thread never runs) and a transport row that reads no
// machine state.
#include <chrono>
#include <memory>

#include "core/video/video_player.h"
#include "video_window/video_transport.h"

namespace vorn::test {

inline std::unique_ptr<video::VideoPlayer> hand_fed_player(double duration) {
    auto [ftx, frx] = vorn::make_bounded_channel<video::FrameBatch>(8);
    auto [ctx, crx] = vorn::make_channel<video::DecodeCommand>();
    return std::make_unique<video::VideoPlayer>(std::move(frx), std::move(ctx),
                                                std::make_shared<video::SharedDecodeStatus>(), duration, 30.0, 1, 0.0,
                                                std::chrono::steady_clock::now());
}

inline TransportEnv quiet_transport_env() {
    TransportEnv env;
    env.snapshot = [] { return video::MonitorSnapshot{}; };
    env.engine = [] { return VideoEngine::Ffmpeg; };
    return env;
}

} // namespace vorn::test
