#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

#include "Views/StageDisplay/StageDisplayView.h"

class QScreen;

namespace brevant {

// Opens the stage display in a window of its own, on a screen other than the main window's.
namespace StageDisplayWindowController {

inline constexpr QSize contentSize{900, 560};

// Where a new window of `size` goes: centred on the available area of the first screen that is
// not the main window's (the first screen when the main window's is unknown); when every screen
// is the main window's, centred on the main window's screen. None without screens.
std::optional<QPoint> place(const std::vector<QRect>& availableAreas, std::optional<std::size_t> mainScreen,
                            const QSize& size);
// The index of the screen `place` centres on, of `count` screens; none without screens.
std::optional<std::size_t> placeScreen(std::size_t count, std::optional<std::size_t> mainScreen);

// Fronts the open display (shown and not minimised) or opens a new one; returns it.
QWidget* open(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
              StageDisplaySettings& settings, StageDisplayView::Clock clock = {});

// The display while it is shown and not minimised, else none.
QWidget* visibleWindow();

// The screen of the application's main window, none when there is no main window on a screen.
QScreen* mainWindowScreen();

} // namespace StageDisplayWindowController
} // namespace brevant
