/*
 * Keeps a single Settings window: open() stores the wanted tab, then either turns the visible
 * window to it or builds a new view that reads it on construction.
 */
#include "Views/Settings/SettingsWindow.h"

#include "Platform/Core/SettingsStore.h"
#include "Views/Shell/SecondaryWindowLooks.h"
#include "Views/Support/WindowHolder.h"

namespace brevant {
namespace {

WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

} // namespace

namespace SettingsWindowController {

QWidget* open(std::optional<QString> tab, const AppObjects& objects, const SettingsServices& services)
{
    SettingsServices given = services;
    // The store is settled before the tab is written, so the new view reads the same store.
    if (!given.settings)
        given.settings = &standardSettings();
    if (tab)
        SettingsTab::store(*given.settings, *tab);
    // A visible window keeps the services it was built with; the ones given now are not used.
    if (holder().frontIfVisible()) {
        if (SettingsView* shown = view())
            shown->followStoredTab();
        return holder().window();
    }
    QWidget* window = holder().open(secondaryWindowLook(SecondaryWindow::settings),
                                    [&] { return new SettingsView(objects, std::move(given)); });
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    return window;
}

QWidget* window()
{
    return holder().window();
}

SettingsView* view()
{
    QWidget* shown = holder().window();
    return shown ? shown->findChild<SettingsView*>() : nullptr;
}

} // namespace SettingsWindowController
} // namespace brevant
