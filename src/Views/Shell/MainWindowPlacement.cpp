#include "Views/Shell/MainWindowPlacement.h"

#include <QByteArray>
#include <QWidget>

#include "Platform/Core/SettingsStore.h"

namespace brevant::mainwindowplacement {
namespace {

constexpr const char* key = "mainWindowGeometry";

} // namespace

void restore(QWidget& window, const SettingsStore& settings)
{
    const auto stored = settings.stringValue(key);
    if (!stored)
        return;
    // Qt's own record: the normal frame, the screen it was on and the maximised or full-screen
    // state; a frame off every screen now is moved onto one.
    window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*stored)));
}

void remember(const QWidget& window, SettingsStore& settings)
{
    settings.setString(key, window.saveGeometry().toBase64().toStdString());
}

} // namespace brevant::mainwindowplacement
