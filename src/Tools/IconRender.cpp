// Renders the application's icon to the PNG sizes of the freedesktop icon theme:
// icon_render SVG FOLDER SIZE... writes FOLDER/<size>x<size>/apps/brevant.png.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include <cstdio>

#include "Views/Shell/AppIcon.h"

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: icon_render SVG FOLDER SIZE...\n");
        return 2;
    }
    // No display is needed to draw into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "icon_render: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray svg = file.readAll();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const int pixels = QString::fromLocal8Bit(argv[i]).toInt();
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(pixels);
        const QImage image = brevant::renderedIcon(svg, pixels);
        if (image.isNull() || !QDir().mkpath(apps) || !image.save(apps + QStringLiteral("/brevant.png"))) {
            std::fprintf(stderr, "icon_render: cannot render %s at %d px\n", argv[1], pixels);
            return 1;
        }
    }
    return 0;
}
