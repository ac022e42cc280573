#pragma once
// How a channel is written into a formula: a name the formula lexer reads as
// one name as it stands goes bare, any other in square brackets.
#include <string>
#include <string_view>

namespace vorn {

// "speed" → "speed"; "GPS speed", "2nd", "a-b" → "[GPS speed]"…
std::string channel_ref_text(std::string_view name);

// Appends the reference to `formula`, after a blank unless the formula is
// empty or already ends with white space, an opening parenthesis or a comma.
void insert_channel_ref(std::string& formula, std::string_view name);

} // namespace vorn
