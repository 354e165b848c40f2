#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

namespace brevant {

class PublishedState;
class MainPanels;
class PlaybackEngine;
class PlaybackSectionView;
class SplitHandle;
class TimecodeController;
class TimecodeSectionView;

// The edit panel in edit mode, the notes panel in show mode, with the large timecode above or
// below it while it is switched on.
class ContextPanelView : public QWidget {
    Q_OBJECT
public:
    ContextPanelView(PublishedState& state, PlaybackEngine& engine, TimecodeController* timecode,
                     const MainPanels& panels, QWidget* parent = nullptr);
    TimecodeSectionView* timecodeSection() const { return section_; }
    bool timecodeBelow() const { return sectionBelow_; }
    QWidget* modePanel() const { return modePanel_; }

private:
    void rebuildModePanel();
    void rebuildSection();

    PublishedState& state_;
    PlaybackEngine& engine_;
    TimecodeController* timecode_;
    const MainPanels& panels_;
    QWidget* modePanel_ = nullptr;
    TimecodeSectionView* section_ = nullptr;
    bool sectionBelow_ = false;
    bool modePanelIsEdit_ = false;
};

// The show list left, a handle, the context panel right. The show list's width is held in
// DIPs by the owner (none: half the width) and clamped only when laid out.
class BottomSplitView : public QWidget {
    Q_OBJECT
public:
    BottomSplitView(std::optional<double>& showListWidth, QWidget* showList, QWidget* context, double minLeft,
                    double minRight, QWidget* parent = nullptr);
    SplitHandle* handle() const { return handle_; }
    QWidget* showList() const { return showList_; }
    QWidget* context() const { return context_; }
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<double>& showListWidth_;
    QWidget* showList_;
    QWidget* context_;
    SplitHandle* handle_;
    double minLeft_;
    double minRight_;
};

// The playback section on top, a handle, the bottom split below; the share of the height is
// view state only (none: 0.45).
class MainSplitView : public QWidget {
    Q_OBJECT
public:
    MainSplitView(PlaybackSectionView* playback, BottomSplitView* bottom, QWidget* parent = nullptr);
    SplitHandle* handle() const { return handle_; }
    std::optional<double> playbackShare() const { return share_; }
    double playbackMin() const;
    PlaybackSectionView* playback() const { return playback_; }
    BottomSplitView* bottom() const { return bottom_; }
    void relayout();
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PlaybackSectionView* playback_;
    BottomSplitView* bottom_;
    SplitHandle* handle_;
    std::optional<double> share_;
};

} // namespace brevant
