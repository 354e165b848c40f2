#pragma once

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "Views/MainWindow/MainWindowParts.h"

class QHBoxLayout;
class QMenu;
class QPushButton;

namespace brevant {

class BackgroundActivity;
class IconButton;
class KeyMapSource;
class LinkStatusChip;
class MidiMapSource;
class LevelMeterView;
class LimiterIndicatorView;
class RowFit;
class SavingTroubleBadge;
class ServerStallWatch;
class SilentOutputBadge;
class ShowControlWiring;
class TimecodeReadout;

// The show name, edited in place; read-only while the show is locked.
class ShowNameField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 74;
    static constexpr int maximumWidth = 260;
    explicit ShowNameField(AppState& state, QWidget* parent = nullptr);
    void refresh();
    // The text drawn: the whole name while edited, otherwise shortened at its end to fit.
    QString shownText() const;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect lineRect(int height) const;

    AppState& state_;
};

// A small spinner, present only while background jobs run.
class BackgroundActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BackgroundActivityIndicator(BackgroundActivity& activity, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void refresh();
    BackgroundActivity& activity_;
    int timer_ = 0;
    int angle_ = 0;
};

// The header's timecode field: the large-timecode button, "TC:" and the live readout.
class TimecodeField : public QWidget {
    Q_OBJECT
public:
    TimecodeField(AppState& state, PlaybackEngine& engine, TimecodeController* timecode, QWidget* parent = nullptr);
    TimecodeReadout* readout() const { return readout_; }
    IconButton* largeButton() const { return large_; }
    double shownOpacity() const;
    // The right-click menu's two items, as they read now.
    QStringList menuTitles() const;
    void toggleMtc();
    void toggleLtc();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void refresh();
    TimecodeController* timecode_;
    IconButton* large_;
    TimecodeReadout* readout_;
    bool dimmed_ = false;
};

// How playback follows incoming timecode: a dot and "CHASE"; a click switches it.
class ChaseStatusChip : public QAbstractButton {
    Q_OBJECT
public:
    ChaseStatusChip(ChaseController& chase, QWidget* parent = nullptr);
    void setLocked(bool locked);
    // While set, a click runs it instead of switching chasing.
    void setLearn(std::function<void()> learn);
    void setOpenSettings(std::function<void()> open, std::function<bool()> available);
    QColor dotColour() const;
    QString helpText() const;
    double shownOpacity() const;
    // The context menu as it would open now.
    std::unique_ptr<QMenu> makeMenu();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void clickedChip();
    void refresh();
    ChaseController& chase_;
    bool locked_ = false;
    std::function<void()> learn_;
    std::function<void()> openSettings_;
    std::function<bool()> settingsAvailable_;
};

// Previous, play/pause, stop and next; in a map mode a click learns instead.
class TransportControlsView : public QWidget {
    Q_OBJECT
public:
    TransportControlsView(const MainWindowParts& parts, ShowControlWiring& wiring, MidiMapSource& midiBadges,
                          KeyMapSource& keyBadges, QWidget* parent = nullptr);
    IconButton* button(int index) const { return buttons_[index]; }
    bool isDimmed() const;
    void refresh();

private:
    void clicked(int index);
    MainWindowParts parts_;
    ShowControlWiring& wiring_;
    IconButton* buttons_[4] = {};
};

// GO.
class GoButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GoButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Edit or show mode: two segments; refused while the show is locked, with a lock beside it.
class ModeToggle : public QWidget {
    Q_OBJECT
public:
    static inline const char* lockToolTip = "The show is locked — Transport → Unlock Show…";
    explicit ModeToggle(AppState& state, QWidget* parent = nullptr);
    QPushButton* editSegment() const { return edit_; }
    QPushButton* showSegment() const { return show_; }
    QWidget* lockGlyph() const { return lock_; }
    void refresh();

private:
    AppState& state_;
    QPushButton* edit_;
    QPushButton* show_;
    QWidget* lock_;
};

// The header row: the show name, a flexible gap and the fixed group of status items and
// controls. Reports its widths to the header fit.
class MainHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int bandHeight = 52;
    MainHeader(const MainWindowParts& parts, const MainWindowOpeners& openers, ShowControlWiring& wiring, RowFit& fit,
               QWidget* parent = nullptr);

    ShowNameField* nameField() const { return name_; }
    IconButton* helplineButton() const { return helpline_; }
    IconButton* toolboxButton() const { return toolbox_; }
    IconButton* midiMapButton() const { return midiMap_; }
    IconButton* keyMapButton() const { return keyMap_; }
    LevelMeterView* meter() const { return meter_; }
    LimiterIndicatorView* limiter() const { return limiter_; }
    SilentOutputBadge* silentBadge() const { return silent_; }
    SavingTroubleBadge* savingTroubleBadge() const { return savingTrouble_; }
    TimecodeField* timecodeField() const { return timecodeField_; }
    ChaseStatusChip* chaseChip() const { return chase_; }
    LinkStatusChip* linkChip() const { return link_; }
    TransportControlsView* transport() const { return transport_; }
    GoButton* goButton() const { return go_; }
    ModeToggle* modeToggle() const { return mode_; }
    BackgroundActivityIndicator* activity() const { return activity_; }
    QWidget* controls() const { return group_; }
    // What the map badges on GO, the transport and the chase chip read.
    MidiMapSource& midiBadges() const { return *midiBadges_; }
    KeyMapSource& keyBadges() const { return *keyBadges_; }
    void setButtonsInset(int inset);

    void toggleMidiMap();
    void toggleKeyMap();
    void clickGo();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    MainWindowParts parts_;
    MainWindowOpeners openers_;
    ShowControlWiring& wiring_;
    QHBoxLayout* row_;
    ShowNameField* name_;
    QWidget* group_;
    BackgroundActivityIndicator* activity_;
    IconButton* helpline_;
    IconButton* toolbox_;
    LevelMeterView* meter_;
    LimiterIndicatorView* limiter_;
    SilentOutputBadge* silent_;
    SavingTroubleBadge* savingTrouble_ = nullptr;
    ServerStallWatch* stall_;
    TimecodeField* timecodeField_;
    MidiMapSource* midiBadges_ = nullptr;
    KeyMapSource* keyBadges_ = nullptr;
    ChaseStatusChip* chase_ = nullptr;
    LinkStatusChip* link_ = nullptr;
    IconButton* midiMap_;
    IconButton* keyMap_;
    TransportControlsView* transport_;
    GoButton* go_;
    ModeToggle* mode_;
};

} // namespace brevant
