#pragma once

#include <QSize>
#include <QString>
#include <optional>

#include "App/Shell/AppObjects.h"
#include "Views/Settings/SettingsView.h"

namespace brevant {

// The one Settings window: every way in goes through open().
namespace SettingsWindowController {

inline constexpr QSize contentSize{680, 560};

// Stores `tab` (as given) when there is one, then fronts the visible window turned to the
// stored page, or builds a new one.
QWidget* open(std::optional<QString> tab, const AppObjects& objects, const SettingsServices& services = {});
// The window while it exists.
QWidget* window();
SettingsView* view();

} // namespace SettingsWindowController
} // namespace brevant
