#pragma once

#include <filesystem>

namespace brevant {

// The user's base folders in which the build channel keeps its own folder ("Brevant" or
// "Brevant Beta"). They follow the XDG variables (XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_CONFIG_HOME), which is also how tests point them at a temporary folder. Reading them
// never creates anything.

// Application support: ~/.local/share by default; the home folder when none can be found.
std::filesystem::path applicationSupportBase();
// Caches: ~/.cache by default.
std::filesystem::path cachesBase();
// User settings: ~/.config by default.
std::filesystem::path settingsBase();
// Where the user keeps documents (XDG_DOCUMENTS_DIR, ~/Documents by default); the home folder
// while that folder does not exist.
std::filesystem::path documentsFolder();

} // namespace brevant
