#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "App/AppState/MergeHold.h"
#include "App/Help/HelplineHint.h"
#include "Models/Common/Uuid.h"
#include "Views/Timeline/LinearMotion.h"
#include "Views/Timeline/PinchZoom.h"
#include "Views/Waveform/TileCache.h"

class QMenu;

namespace brevant {

class ShowHistory;
class FrameClock;
class PlaybackEngine;
class PlayheadSource;
class Timer;
class TimerSource;
class WaveformController;
class WaveformStore;
struct Track;

// A hint for the helpline strip.
struct WaveformHint {
    QString title;
    QString detail;
    QStringList shortcuts;
    QString symbol;
    bool tinted = false;
    bool operator==(const WaveformHint&) const = default;

    // One of the fixed hints, tinted when it names a tint.
    static WaveformHint from(const HelplineHint& hint);
    // What the helpline strip shows for it: the strip's own colour, whatever the tint.
    HelplineHint untinted() const;
};

// The selected cue's mixed waveform: a 12-point margin, the box with the outline (plain or
// coloured by bands), gray zones, played dim, beat grid, selection and drag guides, an optional
// bottom margin. Outline and grid come from cached tiles; everything else is painted over the
// blit. One dispatcher handles the pointer: the overlay's items first, then the margins (handed
// to the strip stack), then the box (click, marquee, Ctrl-drag of automation, double-click,
// menu). Audio files dropped on it become lanes; while a file is missing a banner covers the box.
class WaveformDisplay : public QWidget {
    Q_OBJECT

public:
    static constexpr double margin = 12;
    static constexpr double canvasInset = 10;
    static constexpr double clickTravel = 4;
    static constexpr double missingCheckSeconds = 2;
    static constexpr double maxTrackAmplitude = 5.623413251903491; // +15 dB

    struct Parts {
        ShowHistory& state;
        PlaybackEngine& engine;
        PlayheadSource& playhead;
        WaveformStore& store;
        WaveformController& controller;
        FrameClock& clock;
        std::shared_ptr<TimerSource> timers;
    };

    // What the strip stack around the display answers for its margins.
    struct MarginHandlers {
        std::function<std::optional<WaveformHint>(double x)> hintAbove;
        std::function<std::optional<WaveformHint>(double x)> hintBelow;
        // Called while the pointer is in the margin above the box; sets the stack's cursor.
        std::function<void(double x)> resizeCursorAbove;
    };

    // The overlay drawn on the waveform (fades, handles, automation, anchor). The display paints
    // it over everything but the banner and asks it first for every press.
    struct OverlayFrame {
        double contentWidth = 0;
        double scroll = 0;
        double boxTop = margin;
        double bottomInset = 0;
        bool editable = false;
    };
    struct OverlayHooks {
        std::function<void(QPainter& painter, const OverlayFrame& frame)> paint;
        std::function<bool(QPointF point)> hitTest;
        // Press, move and release of a drag the overlay took.
        std::function<void(QMouseEvent* event)> mouse;
        // The hint of the item under the point, answered before the display's own.
        std::function<std::optional<WaveformHint>(QPointF point)> hint;
        // A secondary click on an item; true when the overlay took it.
        std::function<bool(QPointF point, QPoint globalPos)> contextMenu;
    };

    // The Ctrl-drag's level readout, for the overlay to show.
    struct DragReadout {
        double db = 0;
        QPointF location;
    };

    explicit WaveformDisplay(Parts parts, QWidget* parent = nullptr);
    ~WaveformDisplay() override;

    void setTrackID(std::optional<Uuid> id);
    const std::optional<Uuid>& trackID() const { return trackID_; }
    void setBottomMargin(bool on);
    bool bottomMargin() const { return bottomMargin_; }
    double bottomInset() const { return bottomMargin_ ? margin : 0; }
    void setMarginHandlers(MarginHandlers handlers) { margins_ = std::move(handlers); }
    void setOverlayHooks(OverlayHooks hooks);

    // --- Read by the stack, the overlay and tests ---
    QRectF boxRect() const;
    double contentWidth() const;
    double scrollAt(double date) const;
    bool isFollowingLive() const;
    bool fileMissing() const { return fileMissing_; }
    QStringList missingFileNames() const { return missingNames_; }
    bool isFileDropTargeted() const { return fileDropTargeted_; }
    const std::optional<DragReadout>& dragReadout() const { return readout_; }
    std::optional<WaveformHint> hintAt(const QPointF& point) const;
    double verticalScale() const;
    // Auto (0) fits the loudest peak within 1 ... 16; Level (-1) is the cue's gain up to +15 dB.
    static double scaleFor(double setting, double overviewMax, double volume);
    // The dim's right edge in view x at `date`; none while no dim is drawn.
    std::optional<double> dimEdge(double date) const;
    std::unique_ptr<QMenu> makeContextMenu();
    const TileCache& tiles() const { return tiles_; }
    int paintCount() const { return paintCount_; }
    QRect lastDirtyRect() const { return lastDirty_; }
    // Draws the outline and grid of content x from `firstX` over `width` points (content
    // coordinates, box height `height`), as the tiles do.
    void drawContent(QPainter& painter, double firstX, double width, double height, double contentWidth);
    // Evaluates the missing files again (what the 2 s check runs).
    void checkFiles();

    static const WaveformHint& editHint();
    static const WaveformHint& automationHint();
    static const WaveformHint& showHint();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // `margin`: a press of any button in a margin that no overlay item took. It and its moves,
    // release and context menu are ignored, so they reach the stack around, which hands them to
    // the strip beneath.
    enum class Press { none, overlay, banner, click, marquee, automation, margin };
    bool inMarginClear(const QPointF& p) const;
    // Marks a press or double-click in a clear margin as the strip's and ignores it.
    bool passesToStripBeneath(QMouseEvent* event);

    const Track* track() const;
    std::set<Uuid> excludedSlots() const;
    void cueChanged(bool firstShow);
    void showChanged();
    void inputsChanged();
    void refresh();
    void onFrame(double date);
    // Audio whose overview the store does not hold yet: the spinner turns.
    bool analysing() const;
    QRect spinnerRect() const;
    void placeTiles(double date);
    void loadBands();
    void setFileMissing(bool missing, QStringList names);
    double fractionInStack(const QPointF& local) const;
    double snapped(double time) const;
    void marqueeTo(const QPointF& local);
    void automationTo(const QPointF& local);
    void click(const QPointF& local);
    void relink();
    void createLoopFromSelection();
    void detectTempo();
    void addAutomationPointAtHover();
    LinearMotion dimMotion() const;
    QRect dimStrip(double a, double b) const;
    void paintGrayZones(QPainter& painter, double scroll, double cw, double date, const QRegion& exposed);
    void paintBanner(QPainter& painter);
    void paintPlaceholder(QPainter& painter, const QRectF& box);

    ShowHistory& state_;
    PlaybackEngine& engine_;
    PlayheadSource& playhead_;
    WaveformStore& store_;
    WaveformController& controller_;
    QPointer<FrameClock> clock_;
    std::shared_ptr<TimerSource> timers_;
    std::unique_ptr<Timer> missingCheck_;
    std::optional<Uuid> trackID_;
    bool shownOnce_ = false;
    bool bottomMargin_ = false;
    MarginHandlers margins_;
    OverlayHooks overlay_;
    TileCache tiles_;
    std::vector<std::string> tileKey_;
    bool fileMissing_ = false;
    QStringList missingNames_;
    bool fileDropTargeted_ = false;
    std::optional<double> hoverX_;
    std::optional<WaveformHint> hint_;
    // Pointer
    Press press_ = Press::none;
    QPointF pressPoint_;
    QPointF pressStack_;
    std::optional<Uuid> creatingAutomationID_;
    std::optional<DragReadout> readout_;
    std::unique_ptr<MergeHold> mergeHold_;
    PinchZoom pinch_;
    // Played dim while the view stands still.
    MotionCoordinator dimCoordinator_;
    std::shared_ptr<LinearMotionDriver> dimDriver_;
    std::optional<double> paintedDim_;
    bool perFrame_ = false;
    bool spinning_ = false;
    int paintCount_ = 0;
    QRect lastDirty_;
};

} // namespace brevant
