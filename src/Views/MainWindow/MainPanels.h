#pragma once

#include <QLabel>
#include <QWidget>
#include <memory>
#include <optional>
#include <functional>
#include <string>

#include "Views/Help/HelplineStrip.h"
#include "Views/MainWindow/MainWindowParts.h"
#include "Views/PlaybackSection/PlaybackSectionView.h"

namespace brevant {

class AppState;
class PlaybackEngine;
class RowFit;
class Timer;
class TimerSource;

// The 22-DIP strip that shows the hint the helpline controller picked.
class HelplineStripView : public HelplineStrip {
    Q_OBJECT
public:
    using HelplineStrip::HelplineStrip;
};

// Makes the panes of the main window.
class MainPanels {
public:
    MainPanels(const MainWindowParts& parts, RowFit& titleRowFit, std::function<void()> showWelcome);

    PlaybackSectionView* makePlaybackSection(QWidget* parent) const;
    QWidget* makeShowList(QWidget* parent) const;
    QWidget* makeEditPanel(QWidget* parent) const;
    QWidget* makeNotesPanel(QWidget* parent) const;
    HelplineStripView* makeHelplineStrip(QWidget* parent) const;
    // The windows' openers for the edit panel (Routing, Settings), and when they register.
    void setOpeners(MainWindowOpeners openers) { openers_ = std::move(openers); }

private:
    const MainWindowParts& parts_;
    RowFit& titleRowFit_;
    std::function<void()> showWelcome_;
    MainWindowOpeners openers_;
};

} // namespace brevant
