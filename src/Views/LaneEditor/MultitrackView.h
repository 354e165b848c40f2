#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "App/ShowControl/WaveformController.h"
#include "Models/Cue/Lane.h"
#include "Models/Common/Uuid.h"
#include "Views/LaneEditor/FileExistenceCache.h"
#include "Views/LaneEditor/LaneStack.h"
#include "Views/LaneEditor/LaneHeaderView.h"
#include "Views/LaneEditor/LaneRowLogic.h"
#include "Views/LaneEditor/LaneStackHost.h"
#include "Views/Support/Popover.h"
#include "Views/Timeline/PinchZoom.h"
#include "Views/Waveform/WaveformDisplay.h"

namespace brevant {

class ShowHistory;
class FrameClock;

class Prompter;
class LaneAudioArea;
class PlaybackEngine;
class PlayheadSource;
class TimerSource;
class WaveformStore;
struct Track;

// The lane editor in place of the mixed waveform: a 168-point column of row headers beside one
// audio area that blits every lane's tiles and then what the rows draw over their audio. Rows
// share the height down to a minimum and scroll by the timeline state's lane scroll beyond it.
// One dispatcher (this view) takes hover, pinch and double-click for the whole area.
class MultitrackView : public QWidget {
    Q_OBJECT

public:
    static constexpr double headerWidth = LaneBodyLayout::headerWidth;
    static constexpr double margin = LaneBodyLayout::margin;

    struct Parts {
        ShowHistory& state;
        PlaybackEngine& engine;
        PlayheadSource& playhead;
        WaveformStore& store;
        WaveformController& controller;
        FrameClock& clock;
        std::shared_ptr<TimerSource> timers;
        Prompter* prompter = nullptr; // none: Qt dialogs over the window
    };

    // Where a row's audio lies in the audio area, for what the row draws over it.
    struct RowFrame {
        std::size_t index = 0;
        Lane lane;
        QRectF rect;
        double scroll = 0;
        double contentWidth = 0;
        bool editable = false;
    };
    // Seams for the rows' headers and for what they draw over the audio. Rows are bare without.
    struct RowHooks {
        std::function<QWidget*(const Lane& lane, QWidget* parent)> makeHeader;
        std::function<void(QPainter& painter, const RowFrame& row)> paintOverAudio;
    };

    explicit MultitrackView(Parts parts, QWidget* parent = nullptr);
    ~MultitrackView() override;

    void setTrackID(std::optional<Uuid> id);
    const std::optional<Uuid>& trackID() const { return trackID_; }
    void setBottomMargin(bool on);
    void setMarginHandlers(WaveformDisplay::MarginHandlers handlers) { margins_ = std::move(handlers); }
    void setRowHooks(RowHooks hooks);

    // Drag states shared by the rows (written by their gestures and drops).
    std::optional<Uuid> draggingLaneID;
    std::optional<Uuid> draggingAudioLaneID;
    std::optional<Uuid> audioMoveDragTarget;
    std::optional<Uuid> dropLaneID;
    std::optional<Uuid> hoveredLaneID;
    std::optional<Uuid> colorPopoverLaneID;

    // A move or trim in progress: the lane's offset when it began.
    struct LaneDrag {
        Uuid trackID;
        Uuid id;
        lanerow::LaneEdit mode = lanerow::LaneEdit::move;
        double offset = 0;
    };
    const std::optional<LaneDrag>& laneDrag() const { return laneDrag_; }
    bool laneMarqueeActive() const { return laneMarqueeActive_; }

    // The Routing window's opener for the headers' warnings; none keeps them disabled.
    void setRoutingOpener(std::function<void()> open);
    // How headers run their drag (offscreen tests cannot run QDrag::exec).
    void setHeaderDragRunner(LaneHeaderView::DragRunner runner);
    LaneHeaderView* headerFor(const Uuid& laneID) const;
    LaneHeaderInputs headerInputs(const Lane& lane, double rowHeight) const;

    // Gestures and drops, also called by tests.
    void endLaneGeometryDrag();
    void linkOrSelect(const Uuid& laneID, Qt::KeyboardModifiers modifiers);
    void linkLane(const Uuid& laneID);
    void dropFiles(const Uuid& laneID, const QList<QUrl>& files);
    void moveAudio(const Uuid& source, const Uuid& target);
    void openPopover(const Uuid& laneID, const QPoint& at);
    Popover* popover() const { return popover_; }
    std::vector<lanerow::PopoverEntry> popoverEntries(const Uuid& laneID) const;
    void runPopoverEntry(const Uuid& laneID, lanerow::PopoverEntry::Action action);
    // The row under a point of this view, and the lane there.
    std::optional<std::size_t> rowAt(const QPointF& point) const;
    // Above the rows or below their clip: the strips beneath own presses there.
    bool inMargins(const QPointF& point) const;
    lanerow::ColumnMapping mapping() const;
    Qt::CursorShape audioCursor() const { return audioCursor_; }

    bool editable() const;
    bool isFollowingLive() const;
    double scrollOffset(double date) const;
    std::vector<Lane> listedLanes() const;
    LaneBodyLayout body() const;
    LaneStackSpec laneStackSpec(const std::vector<Lane>& lanes, double rowHeight, double viewWidth) const;
    double laneHeightScale(const Lane& lane) const;
    // Half while its header is dragged, a fifth while its audio is: the whole row, header included.
    double rowOpacity(const Uuid& laneID) const;
    void ensureLaneBands();
    // Builds the description again and hands it to the stack; places the rows.
    void refresh();

    std::optional<WaveformHint> hintAt(const QPointF& point) const;
    // The fade flag under a point of this view (true: the fade-in), in edit mode over audio.
    std::optional<bool> fadeFlagUnder(const QPointF& point) const;
    double hoverX() const { return hoverX_; }
    const LaneStackHost& host() const { return host_; }
    LaneAudioArea* audioArea() const { return audio_; }
    std::vector<QWidget*> headers() const;
    const FileExistenceCache& files() const { return files_; }
    const Track* track() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class LaneAudioArea;
    void showChanged();
    void prerender();
    void checkFiles();
    void onFrame(double date);
    void placeRows(const LaneBodyLayout& layout, const std::vector<Lane>& lanes);
    void report(const LaneBodyLayout& layout, const std::vector<Lane>& lanes);
    void hover(const QPointF& point);
    void paintAudio(QPainter& painter, double date);
    void paintMovePreview(QPainter& painter, const LaneBodyLayout& layout, double scroll, double cw);
    void paintDragGuides(QPainter& painter, const LaneBodyLayout& layout, double scroll, double cw);
    void paintRowOverlays(QPainter& painter, const RowFrame& row);
    void paintPlaceholder(QPainter& painter, const RowFrame& row);
    void paintFadeFlags(QPainter& painter, const RowFrame& row);
    lanerow::FadeFlags flagsOf(const Lane& lane, const lanerow::ColumnMapping& map, double viewWidth) const;
    bool hasAudio(const Lane& lane) const;
    void pointerMoved(const QPointF& p, const QPointF& global, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void pointerReleased(const QPointF& p, Qt::KeyboardModifiers mods);
    void dragRow(const QPointF& p);
    void dragFade(double globalX);
    void commitFade();
    void rowClick(const Lane& lane, double x, Qt::KeyboardModifiers mods);
    void updateHoverCursor(const QPointF& p);
    lanerow::LaneRowDropDelegate dropDelegate(const Uuid& target);
    void dragOverRow(QDropEvent* event, bool entering);
    double snapped(double time) const;
    void withPrompter(const std::function<void(Prompter&)>& use);

    ShowHistory& state_;
    PlaybackEngine& engine_;
    PlayheadSource& playhead_;
    WaveformStore& store_;
    WaveformController& controller_;
    QPointer<FrameClock> clock_;
    std::shared_ptr<TimerSource> timers_;
    Prompter* prompter_ = nullptr;
    std::optional<Uuid> trackID_;
    bool bottomMargin_ = false;
    WaveformDisplay::MarginHandlers margins_;
    RowHooks hooks_;
    LaneStackHost host_;
    FileExistenceCache files_;
    LaneAudioArea* audio_ = nullptr;
    // What the last frame drew that moves without a signal.
    struct FrameKey {
        double scroll = 0;
        std::vector<double> guides;
        bool operator==(const FrameKey&) const = default;
    };
    std::optional<FrameKey> lastFrame_;
    QWidget* headerColumn_ = nullptr;
    std::vector<std::pair<Uuid, QPointer<QWidget>>> headers_;
    bool onScreen_ = false;
    std::optional<LaneBodyLayout> reportedLayout_;
    std::vector<std::string> preparedFiles_;
    double hoverX_ = 0;
    bool inTopMargin_ = false;
    std::optional<WaveformHint> hint_;
    PinchZoom pinch_;
    // One press over the audio columns, classified once.
    struct Press {
        QPointF at;
        double globalX = 0;
        Uuid lane;
        std::optional<bool> fadeIsIn;
        bool placeholder = false;
        bool moved = false;
    };
    std::optional<Press> press_;
    std::optional<LaneDrag> laneDrag_;
    bool laneMarqueeActive_ = false;
    double fadeDragInitialContentX_ = 0;
    double fadeDragInitialScreenX_ = 0;
    Qt::CursorShape audioCursor_ = Qt::ArrowCursor;
    std::optional<Uuid> dragRowLane_; // the row a drag is over
    std::function<void()> openRouting_;
    LaneHeaderView::DragRunner headerDragRunner_;
    QPointer<Popover> popover_;
    bool filtering_ = false;
};

// The audio columns of every row: tiles, what rows draw over them, the marquee outline, the
// audio-move preview and the drag guides. Takes no pointer events: the editor dispatches them.
class LaneAudioArea : public QWidget {
    Q_OBJECT

public:
    explicit LaneAudioArea(MultitrackView& view);
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MultitrackView& view_;
    int paintCount_ = 0;
};

} // namespace brevant
