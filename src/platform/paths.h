#pragma once
// Where the program keeps its files. The names keep their Windows meaning; on
// Linux each has the nearest equivalent.
#include <filesystem>
#include <optional>
#include <string>

namespace vorn::platform {

// The user's home folder (Windows: USERPROFILE; here HOME). None when HOME
// is unset or empty.
std::optional<std::filesystem::path> home_dir();

// The per-user application-data folder (Windows: LOCALAPPDATA). When that
// variable is unset, the XDG data folder: XDG_DATA_HOME, else ~/.local/share.
// None when neither can be told.
std::optional<std::filesystem::path> local_app_data();

// The program's own folder under local_app_data() ("VornViewer"), not created.
std::optional<std::filesystem::path> program_data_dir();

// Creates `dir` (parents as usual, the folder itself 0700) unless it exists;
// true when it then is a real folder (no link) owned by this user, so that
// files the program later trusts (GStreamer's plug-in registry) cannot be
// placed there by someone else. Windows: the per-user folder is private.
bool make_private_dir(const std::filesystem::path& dir);

// A new folder inside `parent` named `prefix` and six random characters,
// made by this call alone (0700), so no existing file can be taken for it;
// none when it cannot be made.
std::optional<std::filesystem::path> make_unique_dir(const std::filesystem::path& parent, const std::string& prefix);

// The folder holding the running executable.
std::optional<std::filesystem::path> executable_dir();

} // namespace vorn::platform
