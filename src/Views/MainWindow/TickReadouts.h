#pragma once

#include <QString>
#include <QWidget>

#include "Views/MainWindow/MainWindowMath.h"

namespace brevant {

class PublishedState;
class PlaybackEngine;
class ServerStallWatch;
class TimecodeController;

// A view that shows a reading of the engine: read again on every tick while the engine plays
// and on every announced change, repainted only when the reading changed. With a backdrop it
// paints its whole rectangle itself, so its repaints never reach the views under it.
class TickReadingView : public QWidget {
    Q_OBJECT
public:
    void setBackdrop(const QColor& colour);
    const QColor& backdrop() const { return backdrop_; }
    // Reads now; repaints when the reading changed.
    void refresh();

protected:
    TickReadingView(PlaybackEngine& engine, QWidget* parent);
    // Takes a new reading; true when it differs from the one shown.
    virtual bool read() = 0;
    void paintBackdrop(QPainter& painter);
    PlaybackEngine& engine_;

private:
    QColor backdrop_;
};

// The current timecode as one line of text, in the font and colour its container gives.
class TimecodeReadout : public TickReadingView {
    Q_OBJECT
public:
    TimecodeReadout(PublishedState& state, PlaybackEngine& engine, TimecodeController* timecode,
                    QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setAlignment(Qt::Alignment alignment);
    void setForeground(const QColor& colour);
    // Text wider than the view shrinks to no less than this share of its size.
    void setMinimumScale(double scale) { minimumScale_ = scale; }
    QSize sizeHint() const override;

protected:
    bool read() override;
    void paintEvent(QPaintEvent* event) override;

private:
    PublishedState& state_;
    TimecodeController* timecode_;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    QColor foreground_;
    double minimumScale_ = 1;
};

// The two-bar peak meter of the main output.
class LevelMeterView : public TickReadingView {
    Q_OBJECT
public:
    LevelMeterView(PlaybackEngine& engine, TimecodeController* timecode, QWidget* parent = nullptr);
    const mainwindow::MeterBars& bars() const { return bars_; }
    QSize sizeHint() const override { return {20, 24}; }

protected:
    bool read() override;
    void paintEvent(QPaintEvent* event) override;

private:
    TimecodeController* timecode_;
    mainwindow::MeterBars bars_{};
};

// The "LIM" pill: the master limiter's switch and its live gain reduction.
class LimiterIndicatorView : public TickReadingView {
    Q_OBJECT
public:
    explicit LimiterIndicatorView(PlaybackEngine& engine, QWidget* parent = nullptr);
    float reduction() const { return reduction_; }
    bool isLit() const;
    QString menuItemTitle() const;
    // The context menu's one item.
    void toggleLimiter();
    QSize sizeHint() const override;

protected:
    bool read() override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    float reduction_ = 0;
    bool enabledShown_ = true;
};

// "SILENT" beside the meter while the main output plays on the built-in silent device, so that
// the operator sees that nothing is audible; hidden otherwise.
// Shown while nothing is audible: the main output plays on the built-in silent device, or (with a
// watch) the audio server has stopped running its cycles.
class SilentOutputBadge : public QWidget {
    Q_OBJECT
public:
    static const QString text;
    static const QString toolTipText;
    static const QString stalledToolTipText;
    explicit SilentOutputBadge(PlaybackEngine& engine, QWidget* parent = nullptr);
    SilentOutputBadge(PlaybackEngine& engine, const ServerStallWatch* stall, QWidget* parent = nullptr);
    bool isSilent() const { return silent_; }
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlaybackEngine& engine_;
    const ServerStallWatch* stall_ = nullptr;
    bool silent_ = false;
};

} // namespace brevant
