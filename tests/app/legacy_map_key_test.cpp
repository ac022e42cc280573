// A map key left in the layout file by an older version: taken over by the
// secret store, and kept in the layout file, with a word in the status line,
// while no keyring can keep it past the session.
#include <gtest/gtest.h>

#include "app/maptiler_dialog.h"
#include "core/docs/prefs_doc.h"
#include "core/io/atomic_file.h"
#include "core/secret_store.h"
#include "support/secret_stores.h"
#include "app_fixture.h"

namespace vorn {
namespace {

class LegacyMapKey : public test::AppTest {
protected:
    std::string layout_text() {
        auto text = read_file_text(default_layout_path());
        return text ? *text : std::string();
    }
};

TEST_F(LegacyMapKey, WithoutKeyringTheLayoutFileKeepsIt) {
    ASSERT_TRUE(write_file_atomic(default_layout_path(), R"({"maptiler_key": "old-key", "lang": "Fr"})"));
    App app(test::prefs_hiding_about(), std::nullopt);
    app.use_secret_store(make_memory_secret_store());
    app.install_recording(test::seconds_of_data(1.7e9));
    for (int i = 0; i < 2; ++i) gui.frame([&] { app.update(); });
    EXPECT_EQ(app.secret_store().lookup(kMapTileKeyName), "old-key") << "the session uses it";
    const std::string text = layout_text();
    EXPECT_NE(text.find(R"("tabs":[{)"), std::string::npos) << "the autosave wrote: " << text;
    EXPECT_NE(text.find(R"("maptiler_key":"old-key")"), std::string::npos) << text;
    ASSERT_TRUE(app.status().message);
    EXPECT_NE(app.status().message->find(legacy_key_session_notice().fr), std::string::npos) << *app.status().message;
    EXPECT_TRUE(app.status().message_is_error);

    // A layout exported by the user never carries it.
    ASSERT_TRUE(save_layout_file(dir / "export.json", app.build_layout_config()));
    EXPECT_EQ(read_file_text(dir / "export.json")->find("old-key"), std::string::npos);

    // The user's own key, typed in the dialog, replaces the old one for good.
    app.menu_state().maptiler_dialog_open = true;
    gui.frame([&] { app.update(); });
    ASSERT_TRUE(app.secret_store().save(kMapTileKeyName, "typed"));  // as the field does
    app.menu_state().maptiler_dialog_open = false;
    gui.frame([&] { app.update(); });
    gui.frame([&] { app.update(); });
    EXPECT_EQ(layout_text().find("old-key"), std::string::npos);
    EXPECT_NE(app.status().message->find(map_key_session_only_text()), std::string::npos) << *app.status().message;
}

TEST_F(LegacyMapKey, WithAKeyringItLeavesTheLayout) {
    ASSERT_TRUE(write_file_atomic(default_layout_path(), R"({"maptiler_key": "old-key"})"));
    App app(test::prefs_hiding_about(), std::nullopt);
    app.use_secret_store(std::make_unique<test::KeyringStore>());
    ASSERT_TRUE(app.secret_store().save(kMapTileKeyName, "held"));
    app.install_recording(test::seconds_of_data(1.7e9));
    gui.frame([&] { app.update(); });
    EXPECT_EQ(app.secret_store().lookup(kMapTileKeyName), "old-key") << "taken over";
    const std::string text = layout_text();
    EXPECT_NE(text.find(R"("maptiler_key":"")"), std::string::npos) << text;
    EXPECT_EQ(text.find("old-key"), std::string::npos);
    EXPECT_FALSE(app.status().message && app.status().message->find("MapTiler") != std::string::npos);
}

} // namespace
} // namespace vorn
