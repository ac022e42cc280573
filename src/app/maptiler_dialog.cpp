/*
 * Lets the user enter, change or remove the MapTiler key held in the secret store.
 * show_maptiler_dialog loads the key into the dialog on the first open frame, draws the body on
 * each open frame, and empties the dialog's copy on the first closed one. maptiler_key_body passes
 * each edit straight to the store, so there is no confirm step and closing undoes nothing.
 */
#include "app/maptiler_dialog.h"

#include <imgui.h>

#include "base/i18n.h"
#include "framework/dialog_size.h"

namespace vorn {
namespace {

// Where users get their key (shown, never opened by the program).
constexpr const char* kMapTilerConsole = "https://cloud.maptiler.com";

// ImGui calls this when the text needs more room than the buffer has. Resizing the string may move
// its characters, so Buf must be pointed at the new place or ImGui would go on writing to the old
// one.
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* s = static_cast<std::string*>(data->UserData);
        s->resize(std::size_t(data->BufTextLen));
        data->Buf = s->data();
    }
    return 0;
}

} // namespace

const char* map_key_session_only_text() {
    return tr("Aucun trousseau ne répond : la clé MapTiler n'est gardée que pour cette session.",
              "No keyring answers: the MapTiler key is kept for this session only.");
}

void maptiler_key_body(MapKeyDialog& d, SecretStore& store) {
    ImGui::TextWrapped("%s", tr("Clé API MapTiler Cloud (offre gratuite) : active le relief Terrain-RGB (~13 m) dans la "
                                "vue 3D. Sans clé, le relief retombe sur Open-Meteo (~90 m).",
                                "MapTiler Cloud API key (free tier): enables the Terrain-RGB relief (~13 m) in the 3D "
                                "view. Without a key, the relief falls back to Open-Meteo (~90 m)."));
    ImGui::TextDisabled("%s \u2192 Account \u2192 API keys", kMapTilerConsole);
    ImGui::SetNextItemWidth(-1);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize;
    if (!d.show_clear) flags |= ImGuiInputTextFlags_Password;
    // Gives an empty string some room before the callback has to grow it. The size passed below is
    // the capacity plus one, for the terminating zero.
    if (d.key.capacity() < 16) d.key.reserve(16);
    if (ImGui::InputTextWithHint("##maptiler_key", tr("coller la clé ici", "paste the key here"), d.key.data(),
                                 d.key.capacity() + 1, flags, resize_string, &d.key)) {
        // Emptying the field is how the key is removed: the entry is erased, not saved as an empty
        // text.
        if (d.key.empty()) store.erase(kMapTileKeyName);
        else store.save(kMapTileKeyName, d.key);
    }
    ImGui::Checkbox(tr("Afficher la clé", "Show the key"), &d.show_clear);
    // Asked after the save: the desktop's store falls back to memory when it fails.
    if (!store.persistent()) ImGui::TextWrapped("%s", map_key_session_only_text());
}

// Must also be called while closed: the close button only sets open to false, and the key is
// cleared by the next call.
void show_maptiler_dialog(bool& open, MapKeyDialog& d, SecretStore& store) {
    if (!open) {
        if (d.was_open) {
            // The key stays in the store only, not in the closed dialog.
            d.key.clear();
        }
        d.was_open = false;
        return;
    }
    // Done once per opening, so the store is not read on every frame, and the key is masked again
    // each time the dialog opens.
    if (!d.was_open) {
        d.key = store.lookup(kMapTileKeyName).value_or("");
        d.show_clear = false;
        d.was_open = true;
    }
    const std::string title = std::string(tr("Clé MapTiler", "MapTiler key")) + "###maptiler_key";
    ui::next_dialog_size(title.c_str(), ImVec2(440, 420));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) maptiler_key_body(d, store);
    ui::end_dialog(open);
}

} // namespace vorn
