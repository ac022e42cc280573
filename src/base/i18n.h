#pragma once
// The French/English switch. Every user-visible text is written as a pair,
// French first; one process-wide byte picks the half shown (1 = English,
// anything else = French). Readers on worker threads read it too, so it is
// atomic; a race with a language change yields one language or the other.
#include <atomic>
#include <cstdint>
#include <string>

namespace vorn {

inline std::atomic<std::uint8_t> language_flag{0};

inline void set_language(std::uint8_t flag) { language_flag.store(flag, std::memory_order_relaxed); }
inline bool is_english() { return language_flag.load(std::memory_order_relaxed) == 1; }
inline const char* tr(const char* fr, const char* en) { return is_english() ? en : fr; }

// French number typography applied at display time: a point between two ASCII
// digits becomes a decimal comma, a hyphen that starts a number becomes the
// minus sign U+2212. English text is returned as is. Idempotent.
std::string localize_number_text(std::string text);

} // namespace vorn
