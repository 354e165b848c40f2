#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Views/MainWindow/MainWindowParts.h"

namespace brevant {

class HelplineController;
class HelplineStripView;
class HelplineTracker;
class MainHeader;
class MainPanels;
class MainSplitView;
class ContextPanelView;
class RoutingFollower;
class RowFit;
class ShownCueReporter;
class ShowControlWiring;
class MainEventFilter;

enum class ShowCheckSeverity { error, warning, info };

// The root of the main window: the header over the split of playback section, show list and
// context panel. Each time the window appears (not when it comes back from being minimised) it
// installs its event filter on the application; a real hide removes the filter. The controllers
// are wired to one another by the shell, not here.
class ContentView : public QWidget {
    Q_OBJECT
public:
    ContentView(MainWindowParts parts, MainWindowOpeners openers, QWidget* parent = nullptr);
    ~ContentView() override;

    // The show check's findings for the open show, by severity (none until the show check lands).
    std::function<std::vector<ShowCheckSeverity>()> evaluateShowCheck;
    // Opens the Show Check window, or refreshes it in place when it is visible.
    std::function<void()> openShowCheckWindow;
    // Applies the LTC output's routing (the timecode controller's changes and the devices').
    std::function<void()> applyLtcRouting;

    void runAutomaticShowCheck();

    MainHeader* header() const { return header_; }
    MainSplitView* split() const { return split_; }
    ContextPanelView* contextPanel() const { return context_; }
    HelplineStripView* helplineStrip() const { return strip_; }
    HelplineController& helpline() const { return *parts_.helpline; }
    HelplineTracker& helplineTracker() const { return *tracker_; }
    ShowControlWiring& wiring() { return parts_.wiring; }
    RowFit& headerFit() { return *headerFit_; }
    RowFit& titleRowFit() { return *titleRowFit_; }
    RoutingFollower& routingFollower() { return *follower_; }
    std::optional<double>& showListWidth() { return showListWidth_; }
    // How often the appear sequence ran, and whether the event filter is installed now.
    int appearances() const { return appearances_; }
    bool filterInstalled() const;
    QSize minimumContentSize() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void appear();
    void disappear();
    void applyMinimumSize();
    void modeChanged();
    void applyLtc();
    // The main window's title names the show; "[*]" carries the unsaved mark.
    void applyWindowTitle();

    MainWindowParts parts_;
    MainWindowOpeners openers_;
    std::unique_ptr<RowFit> headerFit_;
    std::unique_ptr<RowFit> titleRowFit_;
    std::unique_ptr<MainPanels> panels_;
    std::unique_ptr<MainEventFilter> filter_;
    std::unique_ptr<RoutingFollower> follower_;
    std::unique_ptr<ShownCueReporter> reporter_;
    std::unique_ptr<HelplineController> ownHelpline_;
    std::unique_ptr<HelplineTracker> tracker_;
    std::optional<double> showListWidth_;
    MainHeader* header_;
    HelplineStripView* strip_;
    QWidget* stripDivider_;
    MainSplitView* split_;
    ContextPanelView* context_;
    bool shown_ = false;
    bool filterOn_ = false;
    // The automatic show check is queued to run once the mode change has finished.
    bool checkPending_ = false;
    int appearances_ = 0;
};

} // namespace brevant
