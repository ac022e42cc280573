#pragma once
// The interface in English for the life of the guard, French again after.
#include <cstdint>

#include "base/i18n.h"

namespace vorn::test {

struct English {
    English() { set_language(1); }
    ~English() { set_language(0); }
    English(const English&) = delete;
    English& operator=(const English&) = delete;
};

// The language `flag` (0 French, 1 English) for the life of the guard, the
// one before it after.
struct LangGuard {
    explicit LangGuard(std::uint8_t flag) : was(language_flag.load()) { set_language(flag); }
    ~LangGuard() { set_language(was); }
    LangGuard(const LangGuard&) = delete;
    LangGuard& operator=(const LangGuard&) = delete;
    std::uint8_t was;
};

} // namespace vorn::test
