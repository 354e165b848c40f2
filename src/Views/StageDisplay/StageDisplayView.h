#pragma once

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Models/StageDisplay/StageLayout.h"

class QMenu;

namespace brevant {

class PublishedState;
class PlaybackEngine;
class StageDisplaySettings;
class TimecodeController;

// The stage display: large-type panels on black, laid out as the stage settings say, painted in
// one pass (no child widgets). While the engine plays a frame timer at the screen's refresh rate
// repaints it, each paint reading one frame date; stopped, it repaints only when the engine, the
// application state, the timecode controller or the settings announce a change.
class StageDisplayView : public QWidget {
    Q_OBJECT

public:
    using Clock = std::function<double()>;

    // `clock`: the engine's clock (the monotonic clock when not given).
    StageDisplayView(PublishedState& appState, PlaybackEngine& engine, TimecodeController& timecode,
                     StageDisplaySettings& settings, bool isPreview, Clock clock = {}, QWidget* parent = nullptr);
    ~StageDisplayView() override;

    bool isPreview() const { return isPreview_; }

    // The layout of the current size: padding, spacing and the panel rectangles in view
    // coordinates.
    struct Layout {
        double padding = 0;
        double spacing = 0;
        std::vector<StageLayout::Placement> placements;
    };
    static Layout layoutFor(const std::vector<StageLayout::Row>& rows, double width, double height);
    const Layout& currentLayout();

    // Paints the whole display for a view of `size` at the frame date `date`.
    void paintFrame(QPainter& painter, const QSizeF& size, double date);

    // The right-click menu: a switch per panel in layout order, a divider, "Configure Stage
    // Display…". None in the preview.
    std::unique_ptr<QMenu> makeQuickMenu();

    // The hint shown when no panel is on, and its font size for a view height.
    static QString emptyHintText();
    static double emptyHintFontSize(double height);

    // For tests: the frame timer and how many paints have run.
    const QTimer& frameTimer() const { return frameTimer_; }
    int paintCount() const { return paintCount_; }

    QSize sizeHint() const override { return {900, 560}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void observe();
    void layoutChanged();
    void followTransport();
    void ensureLayout(const QSizeF& size);

    PublishedState& appState_;
    PlaybackEngine& engine_;
    TimecodeController& timecode_;
    StageDisplaySettings& settings_;
    bool isPreview_;
    Clock clock_;
    QTimer frameTimer_;
    Layout layout_;
    QSizeF layoutSize_{-1, -1};
    bool layoutDirty_ = true;
    QString nextCueName_;
    int paintCount_ = 0;
};

} // namespace brevant
