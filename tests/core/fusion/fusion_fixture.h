#pragma once
// A recorded channel built in a test.
#include <optional>
#include <string>
#include <vector>

#include "core/dataset.h"

namespace vorn::test {

inline Channel channel(std::string name, std::vector<double> values = {},
                       std::optional<std::vector<double>> time = std::nullopt) {
    Channel ch;
    ch.name = std::move(name);
    ch.values = std::move(values);
    ch.time = std::move(time);
    return ch;
}

} // namespace vorn::test
