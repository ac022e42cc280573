#pragma once
// A channel made of its name, values and, when it has one, its own time axis.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"

namespace vorn::test {

inline Channel channel(std::string name, std::vector<double> values = {}, std::optional<std::vector<double>> time = {}) {
    Channel ch;
    ch.name = std::move(name);
    ch.values = std::move(values);
    ch.time = std::move(time);
    return ch;
}

inline Channel make_channel(std::string name, std::vector<double> values) {
    return channel(std::move(name), std::move(values));
}

} // namespace vorn::test
