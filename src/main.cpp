#include <QApplication>
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "Views/MainWindow.h"
#include "Views/Theme/ThemeStyle.h"

namespace {

bool hasDisplay()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char* argv[])
{
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "Brevant needs a graphical display, and none was found (DISPLAY and "
                     "WAYLAND_DISPLAY are unset).\n"
                     "Run it from a desktop session, or under a virtual display:\n"
                     "  xvfb-run -a scripts/run\n");
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevant"));
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    brevant::applyTheme(app);
    brevant::MainWindow window;
    window.show();
    return QApplication::exec();
}
