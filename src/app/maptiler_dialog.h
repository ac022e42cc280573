#pragma once
// The map key dialog: the user's own MapTiler key, which gives the 3D views
// their terrain-RGB relief and painted ground. The key lives only in the
// secret store; the field is masked unless the user asks to see it.
#include <string>

#include "core/secret_store.h"

namespace vorn {

struct MapKeyDialog {
    std::string key;          // the field's text while the window is open
    bool show_clear = false;  // the "show" toggle; off each time the window opens
    bool was_open = false;
};

// "Aucun trousseau ne répond : la clé n'est gardée que pour cette session." —
// said by the dialog and the status line when the store cannot keep the key
// past the session.
const char* map_key_session_only_text();

// The body: explanation, console hint, the field and, when the store keeps
// nothing past the session, a line that says so. Every change of the field
// goes to the store at once (an empty field removes the key).
void maptiler_key_body(MapKeyDialog& dialog, SecretStore& store);

// The window "Clé MapTiler", 440 × 420 at first; its close button clears
// `open`. Each opening reads the key from the store again.
void show_maptiler_dialog(bool& open, MapKeyDialog& dialog, SecretStore& store);

} // namespace vorn
