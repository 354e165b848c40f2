#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "Models/Common/Uuid.h"
#include "Views/MainWindow/TickReadouts.h"
#include "Views/PlaybackSection/NoticeBanner.h"
#include "Views/PlaybackSection/TimelineStripStack.h"

class QLabel;
class QStackedWidget;

namespace brevant {

class ShowHistory;
class BeatGridControls;
class EngineFollow;
class FrameClock;
class PlaybackEngine;
class RowFit;
class TimerSource;
class WaveformController;
struct Track;

// A toolbar button that shows its state by the colour of its glyph.
class GlyphButton : public QAbstractButton {
    Q_OBJECT
public:
    GlyphButton(const QString& symbol, QWidget* parent = nullptr);
    void setTint(const QColor& tint);
    const QColor& tint() const { return tint_; }
    void setActive(bool active);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    bool active_ = false;
};

// The elapsed and remaining time of the selected cue at the engine's last tick.
class ElapsedRemainingReadout : public TickReadingView {
    Q_OBJECT
public:
    ElapsedRemainingReadout(ShowHistory& state, PlaybackEngine& engine, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    // The widest text the readout takes for the selected cue.
    QString readoutTemplate() const;
    QSize sizeHint() const override;

protected:
    bool read() override;
    void paintEvent(QPaintEvent* event) override;

private:
    ShowHistory& state_;
    QString text_;
};

// What the pane hosts: the strips, and the playlist editor with its `setTrack`.
struct PlaybackSectionParts {
    TimelineStripStack::Parts strips = TimelineStripStack::placeholderParts();
    std::function<QWidget*(QWidget* parent)> playlistEditor;
    std::function<void(QWidget* editor, const Uuid& trackID)> setPlaylistTrack;
};

// The upper pane of the main window: the title row with the toolbar over the selected cue's
// timeline (the strip stack), its playlist editor, or the empty state, with the notice banner.
// It keeps the engine in step with the selected cue (EngineFollow).
//
// Seam: `Parts` gives the strips (TimelineStripStack::Parts) and the playlist editor with its
// `setTrack`; each defaults to a placeholder.
class PlaybackSectionView : public QWidget {
    Q_OBJECT

public:
    static constexpr int titleRowHeight = 44;
    using Parts = PlaybackSectionParts;
    enum class Toggle { multitrack, sections, loops, notes, midi, osc };

    PlaybackSectionView(ShowHistory& state, PlaybackEngine& engine, WaveformController& waveform, RowFit& titleRowFit,
                        std::shared_ptr<TimerSource> timers, FrameClock* frames = nullptr, Parts parts = {},
                        QWidget* parent = nullptr);
    ~PlaybackSectionView() override;

    // The least height the split must leave it.
    double minimumHeightReport() const;
    QSize minimumSizeHint() const override;
    QString titleText() const;
    NoticeBanner* banner() const { return banner_; }
    TimelineStripStack* strips() const { return strips_; }
    EngineFollow& follow() { return *follow_; }
    bool showLoopStrip() const { return showLoopStrip_; }

    // One zoom step about the focus (the playhead of the loaded selected cue, else the view's middle).
    void zoomStep(double factor);
    double focusFraction() const;

    // For the tests: the pieces as they stand.
    GlyphButton* toggle(Toggle which) const { return toggles_[std::size_t(which)]; }
    QAbstractButton* toolbarSoloChip() const { return toolbarChip_; }
    QAbstractButton* capSoloChip() const { return capChip_; }
    QLabel* laneCount() const { return laneCount_; }
    QWidget* laneCap() const { return cap_; }
    QWidget* toolbar() const { return toolbar_; }
    QWidget* currentPage() const;
    QWidget* emptyPage() const { return emptyPage_; }
    QWidget* playlistPage() const { return playlistPage_; }
    QLabel* lengthLabel() const { return length_; }
    QLabel* titleCount() const { return titleCount_; }
    QLabel* selectionPill() const { return pill_; }
    QLabel* zoomReadout() const { return zoomReadout_; }
    GlyphButton* automationButton() const { return automation_; }
    BeatGridControls* beatGrid() const { return beatGrid_; }
    QAbstractButton* heightButton() const { return height_; }
    GlyphButton* followButton() const { return followButton_; }
    ElapsedRemainingReadout* readout() const { return readout_; }
    QWidget* nameLabel() const { return name_; }

signals:
    void minimumHeightChanged(double height);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeTitleRow(RowFit& fit);
    QWidget* makeToolbar();
    QWidget* makeLaneCap();
    void flip(Toggle which);
    void toggleAutomation();
    void toggleFollow();
    void addLane();
    void refresh();
    void requestRefresh();
    void refreshZoomReadout();
    void watchLiveZoom();

    ShowHistory& state_;
    PlaybackEngine& engine_;
    WaveformController& waveform_;
    QPointer<FrameClock> frames_;
    Parts parts_;
    bool showLoopStrip_ = true;
    bool appeared_ = false;
    double reportedMinimum_ = 0;
    std::unique_ptr<EngineFollow> follow_;

    QWidget* icon_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* titleCount_ = nullptr;
    QWidget* name_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QLabel* pill_ = nullptr;
    QAbstractButton* toolbarChip_ = nullptr;
    QWidget* stripCluster_ = nullptr;
    std::array<GlyphButton*, 6> toggles_{};
    GlyphButton* automation_ = nullptr;
    BeatGridControls* beatGrid_ = nullptr;
    QWidget* beatGridCluster_ = nullptr;
    QWidget* navigation_ = nullptr;
    QLabel* zoomReadout_ = nullptr;
    QAbstractButton* height_ = nullptr;
    QLabel* heightLabel_ = nullptr;
    GlyphButton* followButton_ = nullptr;
    ElapsedRemainingReadout* readout_ = nullptr;
    QWidget* readoutBox_ = nullptr;

    QWidget* cap_ = nullptr;
    QAbstractButton* capChip_ = nullptr;
    QLabel* laneCount_ = nullptr;

    QStackedWidget* pages_ = nullptr;
    QWidget* playlistPage_ = nullptr;
    QWidget* emptyPage_ = nullptr;
    TimelineStripStack* strips_ = nullptr;
    NoticeBanner* banner_ = nullptr;
    bool watchingFrames_ = false;
};

} // namespace brevant
