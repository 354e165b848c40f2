/*
 * Opens the main window on an application of its own and checks that it is visible and correctly
 * titled.
 */
#include <QApplication>
#include <gtest/gtest.h>

#include "Views/MainWindow.h"

TEST(MainWindow, OpensTitledBrevant)
{
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    brevant::MainWindow window;
    window.show();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Brevant"));
}
