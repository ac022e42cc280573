#include "app/app.h"

#include <imgui.h>

#include "app/preferences.h"
#include "core/i18n.h"

namespace vorn {

App::App(std::optional<std::filesystem::path> startup_file) : startup_file_(std::move(startup_file)) {
    StartupPrefs prefs = load_preferences_and_layout();
    language_ = prefs.language;
    set_language(language_);
    tabs_.push_back({"Panneau 1", "Panel 1"});
}

void App::update() {
    set_language(language_);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->WorkPos);
    ImGui::SetNextWindowSize(vp->WorkSize);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (ImGui::Begin("##central", nullptr, flags)) {
        if (ImGui::BeginTabBar("##tabs")) {
            for (const Tab& t : tabs_) {
                std::string label = std::string(tr(t.name_fr.c_str(), t.name_en.c_str())) + "###" + t.name_fr;
                if (ImGui::BeginTabItem(label.c_str())) ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::End();
}

} // namespace vorn
