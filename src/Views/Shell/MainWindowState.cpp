#include "Views/Shell/MainWindowState.h"

#include <QMainWindow>
#include <QToolBar>

namespace brevant {

void MainWindowState::apply(QWidget* window, bool fullScreen)
{
    // Toolbars give their room to the show in full screen.
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
        for (auto* bar : main->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            bar->setVisible(!fullScreen);
    }
    if (isFullScreen_ == fullScreen)
        return;
    isFullScreen_ = fullScreen;
    emit isFullScreenChanged();
}

} // namespace brevant
