/*
 * Draws the lower part of the about window in ImGui immediate mode: owner text, links, a warning,
 * the licence list and the logo. show_about_content runs the column from top to bottom, and each
 * helper moves the ImGui cursor on, so the order of the calls is the layout. Both links report a
 * failure through one optional error, which is handed back at the end of the frame. The logo comes
 * from bytes built into the program and then lives in an optional owned by the caller.
 */
#include "framework/about.h"

#include <imgui.h>
#include <stb_image.h>

#include <cstddef>

#include "base/i18n.h"
#include "framework/labels.h"
#include "framework/theme.h"
#include "platform/process.h"

namespace vorn::ui {
namespace assets {
// The array is declared without a bound, so sizeof cannot give its length and the size needs a
// symbol of its own.
extern const unsigned char kLogoPng[];
extern const std::size_t kLogoPngSize;
} // namespace assets

namespace {

// The logo's frame is light in every theme: the artwork is drawn for it.
constexpr Rgba kLogoFrameFill{0xf7, 0xf7, 0xf8, 0xff};

// A zero-width item that only moves the cursor down; the style's item spacing comes on top of
// `points`.
void space(float points) { ImGui::Dummy(ImVec2(0, pt(points))); }

// Centred on the available width.
void centred(const char* text, FontId f, Rgba colour) {
    const float w = font(f)->CalcTextSizeA(font_px(f), FLT_MAX, 0.0f, text).x;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Text wider than the region stays at the left edge instead of moving by a negative amount.
    // With 300 px available and 100 px of text, the cursor moves 100 px to the right.
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
    text_label(text, f, colour);
}

// A link: accent text, hand cursor, opens the address in the desktop's browser.
void link(const std::string& text, const std::string& address, std::optional<Msg>& error) {
    if (address.empty()) return;
    const FontId f = text_style(TextStyle::Body);
    centred(text.c_str(), f, palette().accent);
    // The hover, rectangle and click queries refer to the last submitted item, here the label, so
    // no other item may be added to this window in between.
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y), b, ImGui::GetColorU32(to_imgui(palette().accent)));
        // The address is an argument and not the format, so a percent sign in it is shown as it
        // is.
        ImGui::SetTooltip("%s", address.c_str());
    }
    if (ImGui::IsItemClicked()) {
        Result<void> opened = platform::open_url(address);
        // Only a failure writes here, so a link that opens leaves an earlier message in place.
        if (!opened) error = opened.error();
    }
}

} // namespace

void licence_heading(const char* text) { strong_label(text); }

void licence_row(const LicenceEntry& row) {
    const float h = pt(24);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const float th = ImGui::GetTextLineHeight();
    // Centres the text in the row: in a 24 px row, 16 px text starts 4 px down.
    ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + (h - th) / 2));
    ImGui::TextUnformatted(row.component);
    const float lw = ImGui::CalcTextSize(row.licence).x;
    ImGui::SameLine();
    // Aligns the licence with the row's right edge, but never over the component. In a 400 px row
    // starting at 0, a 100 px licence starts at 300, or at 330 if the component and its spacing
    // reach that far.
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, pos.x + w - lw), pos.y + (h - th) / 2));
    ImGui::TextUnformatted(row.licence);
    // Back to the row's start, so that the Dummy covers the row exactly and the next row does not
    // depend on where the texts left the cursor.
    ImGui::SetCursorScreenPos(pos);
    ImGui::Dummy(ImVec2(w, h));
}

// Draws into the current window and opens none of its own, so the caller decides on height and
// scrolling.
void show_licences_content(const AboutInfo& info) {
    licence_heading(tr("Livré avec l'application", "Shipped with the application"));
    for (const LicenceEntry& row : framework_licences()) licence_row(row);
    for (const LicenceEntry& row : info.licence_rows) licence_row(row);
    if (!info.online_service_rows.empty()) {
        space(6);
        licence_heading(tr("Services et données consultés en ligne", "Services and data used online"));
        for (const LicenceEntry& row : info.online_service_rows) licence_row(row);
    }
    space(6);
    ImGui::PushTextWrapPos(0);
    text_label(tr("Le texte intégral de chaque licence accompagne le composant concerné, dans le dossier d'installation.",
                  "The full text of each licence travels with the component it covers, in the installation folder."),
               text_style(TextStyle::Body), palette().text_weak);
    ImGui::PopTextWrapPos();
}

RgbaImage decode_logo() {
    RgbaImage img;
    int w = 0, h = 0, n = 0;
    // The final 4 asks stb_image for four channels whatever the PNG holds, which is what the byte
    // count below relies on.
    stbi_uc* px = stbi_load_from_memory(assets::kLogoPng, int(assets::kLogoPngSize), &w, &h, &n, 4);
    if (px && w > 0 && h > 0) {
        img.width = w;
        img.height = h;
        img.pixels.assign(px, px + size_t(w) * size_t(h) * 4);
    } else {
        img.width = img.height = 1;
        // One pixel of four zero bytes, so that the size and the pixel data agree even after a
        // failed decode.
        img.pixels.assign(4, 0);
    }
    // The pixels have been copied by now. After a failed decode the pointer is null, which
    // stb_image accepts here.
    stbi_image_free(px);
    return img;
}

std::optional<Msg> show_about_content(std::optional<Texture>& logo, const AboutInfo& info) {
    std::optional<Msg> error;
    const Palette& p = palette();
    const FontId body = text_style(TextStyle::Body);
    const FontId strong{body.size, FontFamily::SemiBold};
    ImGui::PushID("vorn_about");
    centred(info.owner_text.c_str(), strong, p.text);
    centred(tr("Tous droits réservés.", "All rights reserved."), body, p.text_weak);
    space(2);
    link(info.link_text, info.links.maker_url, error);

    space(10);
    ImGui::Separator();
    space(8);
    // Wrapped like the paragraph under it: at 200 % in a box held to a
    // small screen the heading would otherwise run past the box's edge.
    ImGui::PushTextWrapPos(0);
    text_label(tr("Logiciel expérimental, en cours de développement", "Experimental software, under development"), body,
               p.danger);
    ImGui::PopTextWrapPos();
    space(3);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(tr(
        "Il n'est destiné ni à un environnement de production, ni à un usage critique. Son utilisation se fait aux "
        "risques de l'utilisateur : aucune garantie n'est donnée, ni sur son fonctionnement, ni sur l'exactitude de ce "
        "qu'il affiche ou exporte. Vérifiez toute valeur avant d'en tirer une décision technique.",
        "It is intended neither for production nor for safety-critical use. You use it at your own risk: no warranty is "
        "given, either that it works or that what it shows or exports is correct. Check any value before making an "
        "engineering decision from it."));
    ImGui::PopTextWrapPos();

    space(10);
    ImGui::Separator();
    space(8);
    licence_heading("Licences");
    space(4);
    // A fixed height of 150 points: a longer list scrolls inside the child and does not push the
    // logo down. EndChild is needed whatever BeginChild returns.
    ImGui::BeginChild("vorn_about_licences", ImVec2(0, pt(150)), false);
    show_licences_content(info);
    ImGui::EndChild();

    space(10);
    ImGui::Separator();
    space(8);
    // Decoding runs only while the optional is empty; an invalid texture still fills it, so a
    // failure is not retried on each frame.
    if (!logo) logo.emplace(decode_logo());
    {
        FrameStyle fs;
        fs.margin_left = fs.margin_right = 12;
        fs.margin_top = fs.margin_bottom = 10;
        fs.rounding = 8;
        fs.fill = kLogoFrameFill;
        // The 24 points are the two side margins of 12, and the max keeps a narrow window from
        // giving a negative width.
        fs.min_width = std::max(0.0f, ImGui::GetContentRegionAvail().x - pt(24));
        const float inner = fs.min_width;
        Frame frame(fs);
        const ImVec2 size(pt(260), pt(57));
        if (inner > size.x) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (inner - size.x) / 2);
        // Without a valid texture, an empty item of the same size keeps the layout unchanged.
        if (logo->valid())
            ImGui::Image(logo->id(), size);
        else
            ImGui::Dummy(size);
    }
    space(6);
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(tr("Du même éditeur : Stintbook, le carnet de relais et de réglages de l'équipe, "
                              "pour préparer et suivre chaque séance de roulage.",
                              "From the same publisher: Stintbook, the team's stint and set-up notebook, to "
                              "plan and follow every track session."));
    ImGui::PopTextWrapPos();
    space(4);
    link(info.links.sibling_text, info.links.sibling_url, error);
    ImGui::PopID();
    return error;
}

} // namespace vorn::ui
