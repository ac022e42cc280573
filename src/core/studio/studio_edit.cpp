/*
 * Turns pointer events on the preview into changes to the layout held in StudioState. Frames are
 * stored as fractions of the picture, so hits are tested by projecting them to screen points with
 * element_rect, and drags turn pointer movement back into fractions by dividing by the picture's
 * size. A press records a StudioDrag, which continue_drag then applies on each call. Stored
 * element indices are checked against the current layout before use, since the list can shrink
 * under them.
 */
#include "core/studio/studio_edit.h"

#include <algorithm>
#include <cmath>

namespace vorn::studio {

namespace {

constexpr float kWide = 16.0f / 9.0f;
constexpr float kHandle = 12.0f;

Video* video_of(StudioState& s, std::size_t i) {
    return i < s.current.elements.size() ? std::get_if<Video>(&s.current.elements[i].contenu) : nullptr;
}

} // namespace

// An area wider than 16:9 keeps its height and gets side margins; any other keeps its width. An
// area of 1000 by 900 gives a picture of 1000 by 562.5, placed 168.75 points down.
Rect preview_picture(const Rect& a) {
    const float aw = a[2], ah = std::max(a[3], 1.0f);
    const float w = aw / ah <= kWide ? aw : ah * kWide;
    const float h = aw / ah <= kWide ? aw / kWide : ah;
    return {a[0] + (aw - w) / 2, a[1] + (ah - h) / 2, w, h};
}

Rect element_rect(const Rect& p, const Frame& f) {
    return {p[0] + p[2] * f[0], p[1] + p[3] * f[1], p[2] * f[2], p[3] * f[3]};
}

bool rect_contains(const Rect& r, float x, float y) {
    return r[0] <= x && x <= r[0] + r[2] && r[1] <= y && y <= r[1] + r[3];
}

std::optional<std::size_t> element_at(const MiseEnPage& layout, const Rect& picture, float x, float y) {
    // Later elements count as on top, so the walk runs from last to first. Testing before
    // decrementing keeps the unsigned index from wrapping into the body when the layout is empty.
    for (std::size_t i = layout.elements.size(); i-- > 0;) {
        const Frame& f = layout.elements[i].cadre;
        if (frame_is_finite(f) && rect_contains(element_rect(picture, f), x, y)) return i;
    }
    return std::nullopt;
}

Rect resize_handle(const Rect& f) { return {f[0] + f[2] - kHandle, f[1] + f[3] - kHandle, kHandle, kHandle}; }

void start_primary_drag(StudioState& s, const Rect& picture, float x, float y) {
    s.drag.reset();
    // The selected element's handle is tried before the hit test, so it can be grabbed even where
    // another element lies over it.
    if (s.selection && *s.selection < s.current.elements.size()) {
        const Frame& f = s.current.elements[*s.selection].cadre;
        if (frame_is_finite(f) && rect_contains(resize_handle(element_rect(picture, f)), x, y)) {
            s.drag = StudioDrag{DragKind::Resize, *s.selection, {x, y}, f};
            return;
        }
    }
    const auto hit = element_at(s.current, picture, x, y);
    s.selection = hit;
    if (hit) s.drag = StudioDrag{DragKind::Move, *hit, {x, y}, s.current.elements[*hit].cadre};
}

void start_aim_drag(StudioState& s, const Rect& picture, float x, float y, bool video_is_360) {
    if (!video_is_360) return;
    const auto hit = element_at(s.current, picture, x, y);
    if (!hit || !video_of(s, *hit)) return;
    s.selection = hit;
    s.drag = StudioDrag{DragKind::Aim, *hit, {x, y}, s.current.elements[*hit].cadre};
}

void continue_drag(StudioState& s, const Rect& picture, float x, float y, float dx, float dy) {
    if (!s.drag || s.drag->element >= s.current.elements.size()) return;
    const StudioDrag& d = *s.drag;
    Element& e = s.current.elements[d.element];
    const float w = std::max(picture[2], 1.0f), h = std::max(picture[3], 1.0f);
    switch (d.kind) {
    case DragKind::Move:
        // Move and resize start from the frame saved at the press plus the total pointer offset,
        // so clamping at an edge does not build up from call to call.
        e.cadre = normalise_frame({d.frame[0] + (x - d.start[0]) / w, d.frame[1] + (y - d.start[1]) / h, d.frame[2],
                                   d.frame[3]});
        break;
    case DragKind::Resize:
        e.cadre = normalise_frame({d.frame[0], d.frame[1], d.frame[2] + (x - d.start[0]) / w,
                                   d.frame[3] + (y - d.start[1]) / h});
        break;
    case DragKind::Aim:
        if (Video* v = video_of(s, d.element)) {
            // Degrees per screen point: a field of 100 across a frame 500 points wide turns the
            // view by 0.2 per point.
            const float k = v->champ / std::max(picture[2] * e.cadre[2], 1.0f);
            // Wraps the angle into -180 up to but not including 180: 190 becomes 730, then 10,
            // then -170. fmod keeps the sign of its dividend, hence the correction for a negative
            // remainder.
            const float yaw = std::fmod(v->lacet - dx * k + 540.0f, 360.0f);
            v->lacet = (yaw < 0 ? yaw + 360.0f : yaw) - 180.0f;
            v->tangage = std::clamp(v->tangage + dy * k, -89.0f, 89.0f);
        }
        break;
    }
}

void click_select(StudioState& s, const Rect& picture, float x, float y) {
    s.selection = element_at(s.current, picture, x, y);
}

void wheel_field(StudioState& s, const Rect& picture, float x, float y, float scroll, bool video_is_360) {
    if (!video_is_360 || scroll == 0.0f || !rect_contains(picture, x, y)) return;
    const auto hit = element_at(s.current, picture, x, y);
    if (Video* v = hit ? video_of(s, *hit) : nullptr) v->champ = std::clamp(v->champ - 0.05f * scroll, 30.0f, 140.0f);
}

void delete_selected(StudioState& s) {
    // Selection and drag hold indices, and erasing shifts the later ones, so both are dropped
    // after the index is copied.
    const auto at = s.selection;
    s.selection.reset();
    s.drag.reset();
    if (at && *at < s.current.elements.size())
        s.current.elements.erase(s.current.elements.begin() + std::ptrdiff_t(*at));
}

} // namespace vorn::studio
