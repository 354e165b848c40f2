/*
 * Shows the stage display in a reusable window and picks the screen it appears on. open gives
 * openContentWindow the shared holder, the window's look, a factory for the view and a placement
 * callback. The callback collects the screens' available areas, finds the main window's screen
 * among them and passes plain rectangles and an index to place and placeScreen, which need no live
 * screens.
 */
#include "Views/StageDisplay/StageDisplayWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <cmath>

#include "Views/Support/ContentWindow.h"
#include "Views/Support/WindowHolder.h"

namespace brevant::StageDisplayWindowController {
namespace {

// One holder serves both open and visibleWindow; it is built on the first call.
WindowHolder& holder()
{
    static WindowHolder instance;
    return instance;
}

QPoint centredOn(const QRect& area, const QSize& size)
{
    // Halves stay in doubles until the end, then round away from zero: size 900x560 in a 1920x1055
    // area at (0, 25) gives y = 25 + 527.5 - 280 = 272.5, so the origin is (510, 273).
    const double x = area.x() + area.width() / 2.0 - size.width() / 2.0;
    const double y = area.y() + area.height() / 2.0 - size.height() / 2.0;
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

} // namespace

std::optional<QPoint> place(const std::vector<QRect>& availableAreas, std::optional<std::size_t> mainScreen,
                            const QSize& size)
{
    const auto screen = placeScreen(availableAreas.size(), mainScreen);
    if (!screen)
        return std::nullopt;
    return centredOn(availableAreas[*screen], size);
}

std::optional<std::size_t> placeScreen(std::size_t count, std::optional<std::size_t> mainScreen)
{
    if (count == 0)
        return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
        if (!mainScreen || i != *mainScreen)
            return i;
    // Reached only with one screen whose index is the main one; without mainScreen the loop has
    // already returned 0, so the dereference holds.
    return std::min(*mainScreen, count - 1);
}

QWidget* visibleWindow()
{
    return holder().visibleWindow();
}

QScreen* mainWindowScreen()
{
    // inherits compares class names from the meta-object, so no MainWindow header is needed here.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("brevant::MainWindow") && widget->screen() != nullptr)
            return widget->screen();
    return nullptr;
}

namespace {

// On a screen other than the main window's when there is one.
void placeAwayFromMainWindow(QWidget& window)
{
    const auto screens = QGuiApplication::screens();
    std::vector<QRect> areas;
    std::optional<std::size_t> mainIndex;
    QScreen* mainScreen = mainWindowScreen();
    if (mainScreen == nullptr)
        mainScreen = QGuiApplication::primaryScreen();
    for (int i = 0; i < screens.size(); ++i) {
        // areas keeps the order of screens, so an index from placeScreen fits both lists.
        areas.push_back(screens[i]->availableGeometry());
        if (screens[i] == mainScreen)
            mainIndex = static_cast<std::size_t>(i);
    }
    // The screen first: screens of separate X displays share coordinates, so the point alone
    // cannot say where the window goes.
    if (const auto screen = placeScreen(areas.size(), mainIndex))
        window.setScreen(screens[static_cast<int>(*screen)]);
    if (const auto origin = place(areas, mainIndex, contentSize))
        window.move(*origin);
}

} // namespace

QWidget* open(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
              StageDisplaySettings& settings, StageDisplayView::Clock clock)
{
    const ContentWindowLook look{QStringLiteral("StageDisplayWindow"), QStringLiteral("Stage Display"), Qt::Window,
                                 QColor(Qt::black), contentSize};
    // The factory captures open's parameters by reference and moves clock out, so it is good for
    // one call, made before open returns.
    return openContentWindow(
        holder(), look,
        [&]() -> QWidget* {
            return new StageDisplayView(appState, engine, timecode, settings, false, std::move(clock));
        },
        placeAwayFromMainWindow);
}

} // namespace brevant::StageDisplayWindowController
