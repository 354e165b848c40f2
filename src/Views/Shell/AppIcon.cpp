/*
 * Draws the program's icon from an SVG compiled into it, at one asked size or at nine sizes
 * bundled in one icon.
 */
#include "Views/Shell/AppIcon.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace brevant {

QImage renderedIcon(const QByteArray& svg, int pixels)
{
    QSvgRenderer renderer(svg);
    // A size of zero or less would give a null image, on which nothing can be painted.
    if (!renderer.isValid() || pixels <= 0)
        return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    return image;
}

QIcon appIcon()
{
    QFile file(QStringLiteral(":/icons/brevant.svg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray svg = file.readAll();
    QIcon icon;
    // Each size drawn from the drawing, not scaled from another: small sizes stay sharp.
    for (const int pixels : {16, 22, 24, 32, 48, 64, 96, 128, 256}) {
        const QImage image = renderedIcon(svg, pixels);
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace brevant
