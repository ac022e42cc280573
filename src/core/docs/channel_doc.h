/*
 * Pairs each settings struct with a json_schema overload that names its JSON keys and the members
 * they fill. The json::Tag argument carries no data and serves to pick the overload for a type.
 * Each schema is a function-local static, built on the first call and returned by reference after
 * that. A new member therefore needs a line in its schema as well as in the struct, or it is not
 * part of the saved form.
 */
#pragma once
// Saved form of the per-channel settings: calibrations, filters, formula
// channels, aliases and the glossary. The layout keeps lists of them; a QVR
// file keeps the aliases and each channel's ChannelCal.
#include <string>
#include <vector>

#include "core/dataset.h"
#include "core/docs/filter_doc.h"
#include "core/json/json_schema.h"

namespace vorn {

// ChannelCal's three values plus the name of the channel they belong to, so that an entry can
// stand alone in a list.
struct ChannelCalConfig {
    std::string channel;
    double scale = 1.0;
    double offset = 0.0;
    std::string unit;

    // Compares the doubles exactly, so a NaN scale or offset makes an entry unequal even to
    // itself.
    bool operator==(const ChannelCalConfig&) const = default;
};

struct ChannelFilterConfig {
    std::string channel;
    Filter filter;

    bool operator==(const ChannelFilterConfig&) const = default;
};

struct VirtualChannelConfig {
    std::string channel;
    std::string formula;

    bool operator==(const VirtualChannelConfig&) const = default;
};

// value = scale × source + offset
struct AliasCandidate {
    std::string channel;
    double scale = 1.0;
    double offset = 0.0;

    bool operator==(const AliasCandidate&) const = default;
};

// When `target` is missing from a recording, the first candidate present
// stands for it.
struct AliasConfig {
    std::string target;
    // Order is priority, and it counts in the comparison below: the same candidates in another
    // order make a different alias.
    std::vector<AliasCandidate> candidates;

    bool operator==(const AliasConfig&) const = default;
};

struct GlossaryEntry {
    std::string channel;
    std::string description;

    bool operator==(const GlossaryEntry&) const = default;
};

// ChannelCal itself is declared in core/dataset.h; its schema lives here, which keeps JSON out of
// that header.
inline const auto& json_schema(json::Tag<ChannelCal>) {
    static const auto s = json::record<ChannelCal>("ChannelCal",  //
        json::required("scale", &ChannelCal::scale),
        json::required("offset", &ChannelCal::offset),
        json::field("unit", &ChannelCal::unit));
    return s;
}
inline const auto& json_schema(json::Tag<ChannelCalConfig>) {
    using C = ChannelCalConfig;
    static const auto s = json::record<C>("ChannelCalConfig",  //
        json::required("channel", &C::channel),
        json::required("scale", &C::scale),
        json::required("offset", &C::offset),
        json::field("unit", &C::unit));
    return s;
}
inline const auto& json_schema(json::Tag<ChannelFilterConfig>) {
    using C = ChannelFilterConfig;
    static const auto s = json::record<C>("ChannelFilterConfig",  //
        json::required("channel", &C::channel),
        json::required("filter", &C::filter));
    return s;
}
inline const auto& json_schema(json::Tag<VirtualChannelConfig>) {
    using C = VirtualChannelConfig;
    static const auto s = json::record<C>("VirtualChannelConfig",  //
        json::required("channel", &C::channel),
        json::required("formula", &C::formula));
    return s;
}
// The 1.0 and 0.0 passed here repeat the struct's own initialisers, an identity conversion; change
// both places together. As an example, scale 3.6 and offset 0 turn a source value of 10 into 36.
inline const auto& json_schema(json::Tag<AliasCandidate>) {
    static const auto s = json::record<AliasCandidate>("AliasCandidate",  //
        json::required("channel", &AliasCandidate::channel),
        json::field("scale", &AliasCandidate::scale, 1.0),
        json::field("offset", &AliasCandidate::offset, 0.0));
    return s;
}
inline const auto& json_schema(json::Tag<AliasConfig>) {
    static const auto s = json::record<AliasConfig>("AliasConfig",  //
        json::required("target", &AliasConfig::target),
        json::field("candidates", &AliasConfig::candidates));
    return s;
}
inline const auto& json_schema(json::Tag<GlossaryEntry>) {
    static const auto s = json::record<GlossaryEntry>("GlossaryEntry",  //
        json::required("channel", &GlossaryEntry::channel),
        json::required("description", &GlossaryEntry::description));
    return s;
}

// The glossary file: the array alone, pretty, without a trailing line break.
inline std::string serialize_glossary_entries_pretty(const std::vector<GlossaryEntry>& entries) {
    return json::to_pretty(entries);
}

} // namespace vorn
