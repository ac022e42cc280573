/*
 * Translates window and tab titles when they are shown and leaves the stored text untouched. A
 * stored title is compared with both the French and the English form of a name; on a match the
 * name goes through tr() again and the number after it is copied unchanged. Text that matches
 * neither form comes back as it stands, so a title the user typed survives a change of language.
 * The kind names are looked up by the numeric value of WindowKind.
 */
#include "plot_window/window_titles.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>

#include "base/i18n.h"

namespace vorn {

namespace {

struct NamePair {
    const char* fr;
    const char* en;
};

// In the order of WindowKind.
constexpr NamePair kKindNames[] = {
    {"Graphe temporel", "Time graph"},   {"X/Y", "X/Y"},
    {"Table num\u00e9rique", "Numeric table"}, {"Histogramme", "Histogram"},
    {"Analyse PSD", "PSD analysis"},     {"Rainfall", "Rainfall"},
    {"XYZ 3D", "XYZ 3D"},                {"Diagramme G-G", "G-G diagram"},
    {"Bargraph", "Bargraph"},            {"Jauges", "Gauges"},
    {"Valeurs", "Values"},               {"Rapport de laps", "Lap report"},
    {"Rapport par virage", "Corner report"}, {"Rapport d'\u00e9cart", "Delta report"},
    {"Bilan de session", "Session summary"}, {"Tendance", "Trend"},
};
// Checks the count only: swapping two rows still compiles but titles both kinds wrongly.
static_assert(std::size(kKindNames) == static_cast<std::size_t>(WindowKind::Trend) + 1);

// Windows the program makes once under a fixed title, without a number.
constexpr NamePair kFixedTitles[] = {
    {"\u00c9cart au tour de r\u00e9f\u00e9rence", "Delta to reference lap"},
};

bool all_digits(std::string_view s) {
    // An empty string is no number. The cast is needed because std::isdigit is undefined for
    // negative values, which UTF-8 bytes give where char is signed.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

} // namespace

const char* kind_title_base(WindowKind kind) {
    const auto i = static_cast<std::size_t>(kind);
    if (i >= std::size(kKindNames)) return "";
    return tr(kKindNames[i].fr, kKindNames[i].en);
}

std::string shown_window_title(const PlotWindow& w) {
    for (const NamePair& p : kFixedTitles)
        if (w.title == p.fr || w.title == p.en) return tr(p.fr, p.en);
    const auto i = static_cast<std::size_t>(w.kind);
    if (i >= std::size(kKindNames)) return w.title;
    constexpr std::string_view kNumber = " \u2014 #";
    const std::size_t at = w.title.rfind(kNumber);
    // In English, "Histogramme — #3" splits into the base "Histogramme" and the tail " — #3", and
    // becomes "Histogram — #3". The base must be the name of this window's own kind.
    if (at == std::string::npos || !all_digits(std::string_view(w.title).substr(at + kNumber.size()))) return w.title;
    const std::string_view base = std::string_view(w.title).substr(0, at);
    const NamePair& n = kKindNames[i];
    if (base != n.fr && base != n.en) return w.title;
    return tr(n.fr, n.en) + w.title.substr(at);
}

std::string shown_tab_name(std::string_view name) {
    for (std::string_view word : {std::string_view("Panneau "), std::string_view("Panel ")}) {
        if (name.starts_with(word) && all_digits(name.substr(word.size())))
            return std::string(tr("Panneau ", "Panel ")) + std::string(name.substr(word.size()));
    }
    return std::string(name);
}

} // namespace vorn
