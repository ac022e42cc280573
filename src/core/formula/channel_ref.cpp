#include "core/formula/channel_ref.h"

#include "core/formula/formula_lexer.h"

namespace vorn {

std::string channel_ref_text(std::string_view name) {
    // The lexer is the judge: a name is bare only when it reads back as one
    // name token equal to itself (so "pi2" goes bare, "a.b-c" does not).
    const auto tokens = tokenize_formula(name);
    const bool bare = tokens && tokens.value().size() == 1 &&
                      tokens.value().front().kind == FormulaTokenKind::NameToken && tokens.value().front().text == name;
    return bare ? std::string(name) : "[" + std::string(name) + "]";
}

void insert_channel_ref(std::string& formula, std::string_view name) {
    if (!formula.empty()) {
        const char last = formula.back();
        if (last != ' ' && last != '\t' && last != '\n' && last != '(' && last != ',') formula += ' ';
    }
    formula += channel_ref_text(name);
}

} // namespace vorn
