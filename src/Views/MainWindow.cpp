/*
 * Starts the main window with a plain title, which a ContentView shown inside it replaces.
 */
#include "Views/MainWindow.h"

namespace brevant {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Brevant"));
    resize(1280, 800);
}

} // namespace brevant
