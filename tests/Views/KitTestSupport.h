#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Views/Theme/ThemeStyle.h"

// Widget tests of the interface kit: one themed application object per test suite.
class KitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QApplication::instance())
            return;
        static int argc = 1;
        static char name[] = "test_views";
        static char* argv[] = {name, nullptr};
        app() = std::make_unique<QApplication>(argc, argv);
        brevant::applyTheme(*app());
    }
    // The program's static window holders leave their windows to the application, and a suite's
    // application goes long before them: the windows a suite left open go with it.
    static void TearDownTestSuite()
    {
        std::vector<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            windows.emplace_back(window);
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        app().reset();
    }

    static std::unique_ptr<QApplication>& app()
    {
        static std::unique_ptr<QApplication> instance;
        return instance;
    }
};

// An opaque image of `size` filled with `background`, painted by `paint` (antialiased).
inline QImage paintedImage(const QSize& size, const QColor& background, const std::function<void(QPainter&)>& paint)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    paint(painter);
    painter.end();
    return image;
}

// `top` composited over the opaque `bottom`.
inline QColor over(const QColor& top, const QColor& bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Pixel comparison within 2 levels per channel (rounding of blending).
inline ::testing::AssertionResult colourNear(const QColor& actual, const QColor& expected, int tolerance = 2)
{
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel " << actual.name().toStdString() << " expected "
                                         << expected.name().toStdString();
}
