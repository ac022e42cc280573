#pragma once
// The interface in English for the life of the guard, French again after.
#include "base/i18n.h"

namespace vorn::test {

struct English {
    English() { set_language(1); }
    ~English() { set_language(0); }
    English(const English&) = delete;
    English& operator=(const English&) = delete;
};

} // namespace vorn::test
