#pragma once

#include <QObject>
#include <functional>
#include <optional>

#include "App/ShowControl/ShowCommands.h"

class QKeyEvent;

namespace brevant {

class ShowHistory;
class KeyMapController;
class PlaybackEngine;
class WaveformController;

// The main window's key monitor: an application-wide event filter that hands every key press to
// the show-control key handler. Ctrl stands for Command, Alt for Option and Meta for Control.
// Qt offers a key to the menu shortcuts first: the filter accepts that offer for every key the
// handler consumes, so Ctrl-Space or Ctrl-Return never fire a menu item, while Ctrl keys the
// handler passes still reach the menus. Install it on the application object.
class ShowKeyFilter : public QObject {
    Q_OBJECT

public:
    ShowKeyFilter(ShowHistory& state, PlaybackEngine& engine, WaveformController& waveform, KeyMapController& keys,
                  QObject* parent = nullptr);

    // The engine clock's instant now; the monotonic clock when not set.
    std::function<double()> clock;

    // The handler's view of a Qt key press.
    static ShowKeyPress keyPress(const QKeyEvent& event);
    // A line or text editor (spin-box editors included) has the keyboard focus.
    static bool textHasFocus();
    // A window whose own keys come before the show keys (the Welcome window's Escape and Return),
    // and whether the window that `receiver` belongs to is one.
    static void leaveKeysTo(QWidget& window);
    static bool keysLeftTo(QObject* receiver);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Taken {
        int key = 0;
        int modifiers = 0;
        unsigned long long timestamp = 0;
    };
    KeyVerdict handle(const QKeyEvent& event);

    ShowHistory& state_;
    PlaybackEngine& engine_;
    WaveformController& waveform_;
    KeyMapController& keys_;
    // The press whose shortcut offer the handler already consumed.
    std::optional<Taken> taken_;
};

} // namespace brevant
