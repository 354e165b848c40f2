#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/Shell/AppObjects.h"
#include "App/ShowCheck/ShowCheckGather.h"

namespace brevant {

class ShowCheckView;
class TimerSource;

// What the Show Check window needs besides the long-lived objects.
struct ShowCheckWindowServices {
    ShowCheck::GatherSources sources;
    std::shared_ptr<TimerSource> timers;
    std::function<void(const std::string& tab)> openSettings;
    std::function<void()> openBackupPackage;
    std::function<bool()> settingsAvailable;
    std::function<bool()> backupPackageAvailable;
    std::function<void(QObject* context, std::function<void()> changed)> watchOpeners;
    std::function<void(QObject* context, std::function<void()> changed)> watchWebRemote;
};

namespace ShowCheckWindowController {

// The one opener of the Show Check window, for the menu, the Toolbox and the main window: a
// visible window gets a freshly built view (which runs the check as it shows) and comes to the
// front; otherwise a new window is made.
QWidget* open(const AppObjects& objects, ShowCheckWindowServices services = {});
// The window while it is shown, and its view.
QWidget* visibleWindow();
ShowCheckView* view();

} // namespace ShowCheckWindowController

// The severities the show check finds now, for the main window's check on entering show mode.
std::vector<ShowCheck::Severity> evaluateShowCheckSeverities(const AppObjects& objects,
                                                             const ShowCheck::GatherSources& sources);

} // namespace brevant
