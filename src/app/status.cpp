/*
 * Keeps the status messages and turns the application's state into what the status bar shows.
 * StatusTexts holds the message line, and its methods share one rule: the kept warnings are added
 * again whenever the message is replaced, until they are dismissed or exchanged.
 * status_bar_segments picks one of three builders by mode and returns a fresh list of segments,
 * using the small formatting functions for the recording and cursor time. status_bar_line flattens
 * such a list into plain text.
 */
#include "app/status.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "base/i18n.h"

namespace vorn {

void StatusTexts::push(const std::string& text, bool is_error) {
    // With no message shown there is no earlier mark to preserve, so the new text brings its own.
    if (!message) {
        message = text;
        message_is_error = is_error;
        return;
    }
    *message = fmt::format("{} \u00b7 {}", *message, text);
    // One error marks the whole joined line: pushing "Saved" as a plain result after a warning
    // leaves the mark set.
    message_is_error = message_is_error || is_error;
}

void StatusTexts::replace(std::optional<std::string> text, bool is_error) {
    message = std::move(text);
    message_is_error = is_error;
    // These go through push, not keep, which would find each one already in the list and add
    // nothing. With "last line cut" kept, replacing by a plain "Saved" gives "Saved · last line
    // cut", marked as an error; with no new text the warnings stand alone.
    for (const std::string& w : kept) push(w, true);
}

void StatusTexts::keep(const std::string& warning) {
    // Compares the exact text, so the same warning worded differently is kept twice.
    if (std::find(kept.begin(), kept.end(), warning) != kept.end()) return;
    kept.push_back(warning);
    push(warning, true);
}

void StatusTexts::keep_only(const std::vector<std::string>& warnings) {
    // Cleared before replace, which would otherwise put the old warnings back on the message.
    // Going through keep afterwards also drops duplicates within the new list.
    kept.clear();
    replace(std::nullopt, false);
    for (const std::string& w : warnings) keep(w);
}

void StatusTexts::dismiss_message() {
    message.reset();
    message_is_error = false;
    // Without this, the next replace would bring the dismissed warnings back.
    kept.clear();
}

std::string recording_display_name(const std::string& source) {
    const std::string name = std::filesystem::path(source).filename().string();
    // A path ending in a slash has no file name: "/data/" is returned as it is.
    if (name.empty()) return source;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string recording_summary(const Dataset& ds) {
    size_t samples = ds.time.size();
    if (!ds.channels.empty()) {
        // Restarts from zero so that the time axis no longer counts once there are channels:
        // lengths 100, 250 and 80 give 250, even with a longer axis.
        samples = 0;
        for (const Channel& ch : ds.channels) samples = std::max(samples, ch.values.size());
    }
    return fmt::format(fmt::runtime(tr("\u00b7 {} échantillons \u00b7 {} canaux", "\u00b7 {} samples \u00b7 {} channels")),
                       samples, ds.channels.size());
}

std::string cursor_time_text(double t) {
    if (!std::isfinite(t)) return "t = \u2014 s";
    // The true minus sign in both languages; only the decimal mark follows the language.
    std::string num = fmt::format("{:.3f}", std::fabs(t));
    // The number is formatted without its sign, which is put in front afterwards: -1.5 reads "t =
    // −1,500 s" in French and "t = −1.500 s" in English.
    if (!is_english()) std::replace(num.begin(), num.end(), '.', ',');
    return fmt::format("t = {}{} s", std::signbit(t) && t != 0 ? "\u2212" : "", num);
}

} // namespace vorn

namespace vorn {

namespace {

using Kind = StatusSegment::Kind;
using Click = StatusSegment::Click;

StatusSegment seg(Kind kind, std::string text, StatusInk ink, Click click = Click::None) {
    return StatusSegment{kind, std::move(text), {}, ink, click, false};
}
// The key's name is translated as well as its action, since "Entrée" and "Enter" differ.
StatusSegment chip(const char* key_fr, const char* key_en, const char* fr, const char* en) {
    return StatusSegment{Kind::KeyChip, tr(key_fr, key_en), tr(fr, en), StatusInk::Body, Click::None, false};
}
StatusSegment separator() { return seg(Kind::Separator, {}, StatusInk::Secondary); }

void split_mode_segments(const StatusBarState& s, std::vector<StatusSegment>& out) {
    out.push_back(seg(Kind::Icon, "scissors", StatusInk::Cursor));
    out.push_back(seg(Kind::Title, tr("Mode découpe", "Split mode"), StatusInk::Cursor));
    out.push_back(seg(Kind::Gap, {}, StatusInk::Body));
    out.push_back(chip("L", "L", "marquer une coupe", "mark a cut"));
    out.push_back(chip("Entrée", "Enter", "valider", "confirm"));
    out.push_back(chip("Échap", "Esc", "quitter", "quit"));
    // Stops before the separator, so no empty group trails the keys.
    if (s.pending_cuts == 0) return;
    out.push_back(separator());
    out.push_back(seg(Kind::Text, fmt::format(fmt::runtime(tr("{} en attente", "{} pending")), s.pending_cuts),
                      StatusInk::Cursor));
}

void picking_segments(std::vector<StatusSegment>& out) {
    out.push_back(seg(Kind::Icon, "crosshair", StatusInk::Cursor));
    out.push_back(seg(Kind::Title, tr("Temps de référence", "Reference time"), StatusInk::Cursor));
    out.push_back(seg(Kind::Gap, {}, StatusInk::Body));
    out.push_back(seg(Kind::Text, tr("cliquez dans le graphe pour poser la référence", "click in the graph to set the reference"),
                      StatusInk::Body));
    out.push_back(chip("Échap", "Esc", "annuler", "cancel"));
}

void normal_segments(const StatusBarState& s, std::vector<StatusSegment>& out) {
    // Without a recording the cursor time is left out too; the error, message and right-hand group
    // still follow.
    if (!s.recording) {
        out.push_back(seg(Kind::Text, tr("Aucune donnée — Fichier → Ouvrir fichier…", "No data — File → Open file…"),
                          StatusInk::Secondary));
    } else {
        out.push_back(seg(Kind::Dot, {}, StatusInk::Accent));
        out.push_back(seg(Kind::Text, recording_display_name(s.recording->source), StatusInk::Body));
        out.push_back(seg(Kind::Text, recording_summary(*s.recording), StatusInk::Secondary));
        out.push_back(separator());
        out.push_back(seg(Kind::Text, cursor_time_text(s.cursor_time), StatusInk::Cursor));
    }
    // Both lines go with a click: an error the user has read needs no second look.
    if (s.texts && s.texts->error) {
        out.push_back(separator());
        out.push_back(seg(Kind::Icon, "triangle-alert", StatusInk::Danger));
        out.push_back(seg(Kind::Text, *s.texts->error, StatusInk::Danger, Click::DismissError));
    }
    if (s.texts && s.texts->message) {
        // The mark picks both icon and ink. A marked message gets the warning colour, leaving the
        // danger colour to the error line above.
        const bool warn = s.texts->message_is_error;
        const StatusInk ink = warn ? StatusInk::Warning : StatusInk::Accent;
        out.push_back(separator());
        out.push_back(seg(Kind::Icon, warn ? "triangle-alert" : "info", ink));
        out.push_back(seg(Kind::Text, *s.texts->message, ink, Click::DismissMessage));
    }
    // Each segment is taken by value because the elements of a braced list are const, and this one
    // is marked and then moved.
    for (StatusSegment r : {seg(Kind::Text, fmt::format("VornViewer \u00b7 v{:04}", 299), StatusInk::Secondary),
                            separator(), seg(Kind::Scale, s.scale_text, StatusInk::Secondary)}) {
        r.right = true;
        out.push_back(std::move(r));
    }
}

} // namespace

std::vector<StatusSegment> status_bar_segments(const StatusBarState& state) {
    std::vector<StatusSegment> out;
    if (state.split_mode) split_mode_segments(state, out);
    else if (state.picking_reference) picking_segments(out);
    else normal_segments(state, out);
    return out;
}

std::string status_bar_line(std::span<const StatusSegment> segments) {
    std::string line, group;
    auto close_group = [&] {
        // Empty groups are skipped, so a leading or doubled separator leaves no stray bar.
        if (group.empty()) return;
        if (!line.empty()) line += " | ";
        line += group;
        group.clear();
    };
    // Must iterate by reference: the right-hand test below compares the element's address with the
    // start of the span, then reads the element before it. A dot, "run", a separator and "t =
    // 1.500 s" come out as "● run | t = 1.500 s".
    for (const StatusSegment& s : segments) {
        std::string piece;
        switch (s.kind) {
        case Kind::Icon: piece = "<" + s.text + ">"; break;
        case Kind::Text:
        case Kind::Title: piece = s.text; break;
        case Kind::KeyChip: piece = "[" + s.text + "] " + s.action; break;
        case Kind::Dot: piece = "\u25cf"; break;
        case Kind::Scale: piece = "\u2212 " + s.text + " +"; break;
        case Kind::Gap: continue;
        case Kind::Separator: close_group(); continue;
        }
        // The right-hand group starts a group of its own.
        if (s.right && (&s == segments.data() || !(&s)[-1].right)) close_group();
        if (!group.empty()) group += ' ';
        group += piece;
    }
    // The last group has no separator after it to close it.
    close_group();
    return line;
}

} // namespace vorn
