// Saves what one window of the X display shows: `window_grab <window id> <file.png>`. A client of
// its own, so that the tests see the screen as any other program on the desktop does.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    bool ok = false;
    const WId id = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
    if (!ok || !QGuiApplication::primaryScreen())
        return 2;
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(id);
    return !picture.isNull() && picture.save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
