/*
 * Keeps at most one current top-level window, builds it around content from the caller, and
 * supplies the fixed looks such windows use. Opening either raises the visible window or builds a
 * new one, styles it, retires the old one and shows the new one centred.
 */
#include "Views/Shell/WindowHolder.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>
#include <map>

#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Theme.h"

namespace brevant {

const WindowLook& secondaryWindowLook(SecondaryWindow window)
{
    // Built once, so the theme colours are those of the first call. About has no size here: its
    // caller copies the look and fills one in. A window without a row makes at() throw, so a new
    // enumerator needs one.
    static const std::map<SecondaryWindow, WindowLook> looks = {
        {SecondaryWindow::changelog, {QStringLiteral("What's New in Brevant"), {520, 640}, Color::appBackground(), false}},
        {SecondaryWindow::welcome, {QStringLiteral("Welcome to Brevant"), {780, 560}, Color::appPanel(), false}},
        {SecondaryWindow::about, {QStringLiteral("About Brevant"), {}, Color::appBackground(), false}},
        {SecondaryWindow::toolbox, {QStringLiteral("Brevant Toolbox"), {480, 580}, Color::appBackground(), true}},
        {SecondaryWindow::showCheck, {QStringLiteral("Show Check"), {520, 560}, Color::appBar(), true}},
        {SecondaryWindow::settings, {QStringLiteral("Settings"), {680, 560}, Color::appBackground(), false}},
        {SecondaryWindow::help, {QStringLiteral("Brevant Help"), {900, 680}, Color::appBackground(), true}},
        {SecondaryWindow::audioMatrix, {QStringLiteral("Routing"), {860, 520}, Color::appBar(), true}},
        {SecondaryWindow::loudness, {QStringLiteral("Match Levels"), {620, 520}, Color::appBar(), true}},
        {SecondaryWindow::backupPackage, {QStringLiteral("Backup Package"), {520, 440}, Color::appBackground(), true}},
        {SecondaryWindow::cueSheet, {QStringLiteral("Cue Sheet"), {880, 760}, Color::appBackground(), true}},
        {SecondaryWindow::webRemote, {QStringLiteral("Web Remote"), {420, 520}, Color::appBackground(), true}},
        {SecondaryWindow::stageConfig, {QStringLiteral("Stage Display Settings"), {540, 716}, Color::appBackground(), true}},
        {SecondaryWindow::stageDisplay, {QStringLiteral("Stage Display"), {900, 560}, QColor(Qt::black), true}},
    };
    return looks.at(window);
}

WindowHolder::~WindowHolder()
{
    // The window has no parent that would delete it, so the holder does.
    delete window_.data();
}

void WindowHolder::applyLook(QWidget* window, const WindowLook& look)
{
    window->setWindowTitle(look.title);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, look.background.isValid() ? look.background : Color::appBackground());
    window->setPalette(palette);
    inherited::setFieldStyle(window, true);
    inherited::setInspectorAccent(window, Color::accent());
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    if (look.resizable)
        flags |= Qt::WindowMinMaxButtonsHint;
    // Changing the flags hides a visible widget, so the look is applied before the window is
    // shown.
    window->setWindowFlags(flags);
    if (look.contentSize.isValid()) {
        if (look.resizable)
            window->resize(look.contentSize);
        else
            window->setFixedSize(look.contentSize);
    }
}

void WindowHolder::centreAndShow(QWidget* window)
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Relies on the size set by applyLook. A 520 by 560 window on a free area of 1920 by 1040
        // at the origin lands at 700, 240.
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QWidget* WindowHolder::open(const WindowLook& look, const std::function<QWidget*()>& makeContent, bool reuseVisible)
{
    // Reuse ignores both the look and the maker, so the visible content stays as it is.
    if (reuseVisible && isVisible()) {
        window_->raise();
        window_->activateWindow();
        return window_;
    }
    auto* window = new QWidget(nullptr);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeContent());
    applyLook(window, look);
    // The window it replaces (hidden, or visible when asked to) goes for good.
    if (window_) {
        window_->hide();
        // Deferred, so a button in the old window that led here can finish its handler.
        window_->deleteLater();
    }
    window_ = window;
    centreAndShow(window);
    return window;
}

void WindowHolder::close()
{
    // Closing only hides the window unless it is set to delete itself. The next open sees it is
    // not visible and builds fresh content.
    if (window_)
        window_->close();
}

} // namespace brevant
