#pragma once

#include "Views/Support/WindowHolder.h"

namespace brevant {

// Every secondary window of the application.
enum class SecondaryWindow {
    changelog,
    welcome,
    about,
    toolbox,
    showCheck,
    settings,
    help,
    audioMatrix,
    loudness,
    backupPackage,
    cueSheet,
    webRemote,
    stageConfig,
    stageDisplay,
};

// The look of each: title, content size (invalid for About: fitted), background, resizable.
const WindowLook& secondaryWindowLook(SecondaryWindow window);

} // namespace brevant
