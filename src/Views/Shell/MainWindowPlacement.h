#pragma once

class QWidget;

namespace brevant {

class SettingsStore;

// The main window's place and size, and whether it was maximised, kept from one run to the next
// (the setting "mainWindowGeometry").
namespace mainwindowplacement {

// Before the window is first shown; nothing changes without a stored placement.
void restore(QWidget& window, const SettingsStore& settings);
// While the window is still on screen, before it goes.
void remember(const QWidget& window, SettingsStore& settings);

} // namespace mainwindowplacement
} // namespace brevant
