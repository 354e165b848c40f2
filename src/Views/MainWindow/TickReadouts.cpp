/*
 * Draws the live displays of the engine: timecode text, two-bar meter, limiter pill and the badge
 * for a silent output. The first three share one path: a signal calls refresh, the subclass's read
 * fetches and stores the value and tells whether it differs, and refresh then asks for a repaint.
 * The badge stands apart: it follows no ticks and shows or hides itself when the output or the
 * stall watch announces a change. Turning raw engine values into bars, readings and tooltips is
 * left to the mainwindow functions.
 */
#include "Views/MainWindow/TickReadouts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include "App/AppState/PublishedState.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowSelection.h"
#include "App/Timecode/CurrentTimecode.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/MainWindow/ServerStallWatch.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

using paint::fillRounded;

// Connects the signals but takes no reading: read is pure virtual here and the subclass isn't
// built yet, so each subclass constructor calls read itself. Ticks at rest are dropped; the change
// of play state brings the last reading after a stop.
TickReadingView::TickReadingView(PlaybackEngine& engine, QWidget* parent) : QWidget(parent), engine_(engine)
{
    connect(&engine_, &PlaybackEngine::ticks, this, [this] {
        if (engine_.isPlaying())
            refresh();
    });
    connect(&engine_, &PlaybackEngine::isPlayingChanged, this, &TickReadingView::refresh);
}

void TickReadingView::setBackdrop(const QColor& colour)
{
    backdrop_ = colour;
    // The attribute promises Qt that paintEvent covers the whole rectangle, so Qt leaves out what
    // lies beneath. A missing or see-through colour, even at alpha 254, can't keep that promise
    // and leaves it off.
    setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid() && colour.alpha() == 255);
    update();
}

void TickReadingView::refresh()
{
    if (read())
        update();
}

void TickReadingView::paintBackdrop(QPainter& painter)
{
    if (backdrop_.isValid())
        painter.fillRect(rect(), backdrop_);
}

TimecodeReadout::TimecodeReadout(PublishedState& state, PlaybackEngine& engine, TimecodeController* timecode,
                                 QWidget* parent)
    : TickReadingView(engine, parent), state_(state), timecode_(timecode),
      foreground_(foregroundColor(Foreground::primary))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Ticks don't refresh the text at rest, so whatever else can alter it then needs its own
    // connection here.
    connect(&engine_, &PlaybackEngine::positionEpochChanged, this, &TickReadingView::refresh);
    // A load announces its cue before it moves the position to the cue's start: read once the
    // load is done, or the previous cue's time stays.
    connect(&engine_, &PlaybackEngine::currentCueIDChanged, this, &TickReadingView::refresh, Qt::QueuedConnection);
    connect(&state_.selection(), &ShowSelection::selectedTrackIDChanged, this, &TickReadingView::refresh);
    connectShowChangesButNoteBodies(state_, this, &TickReadingView::refresh);
    if (timecode_)
        connect(timecode_, &TimecodeController::rateChanged, this, &TickReadingView::refresh);
    read();
}

void TimecodeReadout::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

void TimecodeReadout::setForeground(const QColor& colour)
{
    if (foreground_ == colour)
        return;
    foreground_ = colour;
    update();
}

QSize TimecodeReadout::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Measures a fixed template, not the current text, so the layout doesn't shift as the digits
    // change.
    return {metrics.horizontalAdvance(QStringLiteral("00:00:00:00")), metrics.height()};
}

bool TimecodeReadout::read()
{
    // Without a controller the text is formed with a default TimecodeRate.
    const std::string text = timecode_ ? currentTimecodeString(state_, engine_, *timecode_)
                                       : currentTimecodeString(state_, engine_, TimecodeRate{});
    QString value = QString::fromStdString(text);
    // Ticks that leave the text the same end here and cost no repaint.
    if (value == text_)
        return false;
    text_ = std::move(value);
    return true;
}

void TimecodeReadout::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintBackdrop(painter);
    QFont font = this->font();
    const double wide = QFontMetricsF(font).horizontalAdvance(QStringLiteral("00:00:00:00"));
    if (wide > width() && wide > 0) {
        // Shrinks as a whole, by the template's width, so the digits never jump.
        const double scale = std::max(minimumScale_, width() / wide);
        font.setPointSizeF(font.pointSizeF() * scale);
    }
    painter.setFont(font);
    painter.setPen(foreground_);
    painter.drawText(rect(), int(alignment_), text_);
}

LevelMeterView::LevelMeterView(PlaybackEngine& engine, TimecodeController* timecode, QWidget* parent)
    : TickReadingView(engine, parent), timecode_(timecode)
{
    setFixedSize(20, 24);
    // The tooltip depends on whether the route is stereo, so it is set once below and again on
    // each route change.
    auto tooltip = [this] { setToolTip(mainwindow::meterToolTip(engine_.mainRoute().stereo)); };
    connect(&engine_, &PlaybackEngine::mainRouteChanged, this, [this, tooltip] {
        tooltip();
        refresh();
    });
    if (timecode_)
        connect(timecode_, &TimecodeController::ltcChanged, this, &TickReadingView::refresh);
    tooltip();
    read();
}

bool LevelMeterView::read()
{
    mainwindow::MeterInputs in;
    in.playing = engine_.isPlaying();
    in.mainRoute = engine_.mainRoute();
    if (timecode_) {
        in.ltcEnabled = timecode_->ltcEnabled();
        in.ltcDeviceSet = timecode_->ltcDeviceUID().has_value();
        in.ltcChannel = timecode_->ltcChannel();
    }
    // At rest the peaks keep the defaults of MeterInputs, so a level left in the bus from earlier
    // playing isn't shown.
    if (in.playing) {
        const auto& bus = engine_.mainBus();
        in.peakL = bus.meterLevelL;
        in.peakR = bus.meterLevelR;
    }
    const auto bars = mainwindow::meterBars(in);
    if (bars == bars_)
        return false;
    bars_ = bars;
    return true;
}

void LevelMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(painter);
    const QRectF whole(rect());
    fillRounded(painter, whole, 6, Color::fieldFill());
    const QRectF inner = whole.adjusted(4, 0, -4, 0);
    // In the fixed width of 20, the insets leave 12 and the gap of 2 leaves 10, so each bar is 5
    // wide: from 4 to 9 and from 11 to 16.
    const double barWidth = (inner.width() - 2) / 2;
    for (int i = 0; i < 2; ++i) {
        const QRectF bar(inner.left() + i * (barWidth + 2), inner.top(), barWidth, inner.height());
        fillRounded(painter, bar, 1.5, Color::fieldFill());
        const auto& role = bars_[std::size_t(i)];
        if (role.kind == mainwindow::MeterBar::Kind::timecode) {
            // A bar that carries timecode gets a mark of constant height, 3.6 pixels, instead of a
            // level.
            const double h = 0.15 * 24;
            fillRounded(painter, QRectF(bar.left(), bar.bottom() - h, bar.width(), h), 1.5,
                        withOpacity(foregroundColor(Foreground::secondary), 0.5));
        } else if (role.fill > 0) {
            // The fill is a share of the view's fixed height of 24 and grows from the bottom: 0.5
            // gives 12 pixels.
            const double h = role.fill * 24;
            fillRounded(painter, QRectF(bar.left(), bar.bottom() - h, bar.width(), h), 1.5,
                        role.clipping ? Color::playhead() : Color::loopGreen());
        }
    }
}

LimiterIndicatorView::LimiterIndicatorView(PlaybackEngine& engine, QWidget* parent) : TickReadingView(engine, parent)
{
    setFixedSize(sizeHint());
    // Repaints whatever read returns, since the switch alone changes how the pill looks.
    connect(&engine_, &PlaybackEngine::limiterEnabledChanged, this, [this] {
        read();
        update();
    });
    read();
}

QSize LimiterIndicatorView::sizeHint() const
{
    const QFontMetrics metrics(Font::badge());
    return {metrics.horizontalAdvance(QStringLiteral("LIM")) + 8, 24};
}

bool LimiterIndicatorView::isLit() const
{
    // Joins the switch as it is now with the reduction stored by the last read.
    return mainwindow::limiterLit(engine_.limiterEnabled(), reduction_);
}

QString LimiterIndicatorView::menuItemTitle() const
{
    return engine_.limiterEnabled() ? QStringLiteral("Disable Master Limiter")
                                    : QStringLiteral("Enable Master Limiter");
}

void LimiterIndicatorView::toggleLimiter()
{
    // Changes the engine alone; the pill follows through limiterEnabledChanged.
    engine_.setLimiterEnabled(!engine_.limiterEnabled());
}

bool LimiterIndicatorView::read()
{
    const float reading = mainwindow::limiterReading(engine_.isPlaying(), engine_.mainBus().limiterReductionDb);
    const bool enabled = engine_.limiterEnabled();
    // Both values are compared before they are overwritten below. The switch counts too, as the
    // tooltip depends on it as well as on the reading.
    const bool changed = reading != reduction_ || enabled != enabledShown_;
    reduction_ = reading;
    enabledShown_ = enabled;
    if (changed)
        setToolTip(mainwindow::limiterToolTip(enabled, reading));
    return changed;
}

void LimiterIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(painter);
    const bool enabled = engine_.limiterEnabled();
    const bool lit = isLit();
    // Comes after the backdrop, which has to stay fully opaque; the pill and its text alone fade.
    painter.setOpacity(enabled ? 1.0 : 0.4);
    fillRounded(painter, QRectF(rect()), 6, lit ? Color::fadeHandle() : Color::fieldFill());
    QFont font = Font::badge();
    font.setStrikeOut(!enabled);
    painter.setFont(font);
    painter.setPen(lit ? QColor(Qt::black) : foregroundColor(Foreground::secondary));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("LIM"));
}

const QString SilentOutputBadge::text = QStringLiteral("SILENT");
const QString SilentOutputBadge::toolTipText =
    QStringLiteral("Nothing is audible: no audio server answered, so Brevant plays on its built-in silent output. "
                   "Start the desktop's sound server (PipeWire) or a JACK server, then start Brevant again.");

const QString SilentOutputBadge::stalledToolTipText =
    QStringLiteral("Nothing is audible: the audio server has stopped running. The show goes on where it stood "
                   "once the server runs again.");

SilentOutputBadge::SilentOutputBadge(PlaybackEngine& engine, QWidget* parent)
    : SilentOutputBadge(engine, nullptr, parent)
{}

// The watch may be null, and then the silent device is the one cause that shows the badge. It
// isn't owned and is read on each refresh, so it must outlive the badge.
SilentOutputBadge::SilentOutputBadge(PlaybackEngine& engine, const ServerStallWatch* stall, QWidget* parent)
    : QWidget(parent), engine_(engine), stall_(stall)
{
    setFixedSize(sizeHint());
    setToolTip(toolTipText);
    setAccessibleName(text);
    // Every change of the main output's device, a server's end or return included, binds it anew;
    // a stream that opens later tells so too.
    connect(&engine_, &PlaybackEngine::mainOutputChanged, this, &SilentOutputBadge::refresh);
    if (stall_)
        connect(stall_, &ServerStallWatch::stalledChanged, this, &SilentOutputBadge::refresh);
    // Starting from true makes the first refresh hide the badge when the output is audible. When
    // it is silent, refresh returns early and the widget appears with its parent, as a new child
    // does.
    silent_ = true;
    refresh();
}

QSize SilentOutputBadge::sizeHint() const
{
    const QFontMetrics metrics(Font::badge());
    return {metrics.horizontalAdvance(text) + 8, 24};
}

void SilentOutputBadge::refresh()
{
    const auto& output = engine_.mainBus().output();
    // No output at all doesn't count as the silent device.
    const bool onSilentDevice = output && !output->isAudible();
    const bool stalled = stall_ && stall_->isStalled();
    // Set before the early return, because the cause can change while the badge stays up, say from
    // a stalled server to the silent device. If both hold, the silent device's text wins.
    setToolTip(stalled && !onSilentDevice ? stalledToolTipText : toolTipText);
    const bool silent = onSilentDevice || stalled;
    if (silent == silent_)
        return;
    silent_ = silent;
    setVisible(silent_);
}

void SilentOutputBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, QRectF(rect()), 6, Color::playhead());
    painter.setFont(Font::badge());
    painter.setPen(QColor(Qt::white));
    painter.drawText(rect(), Qt::AlignCenter, text);
}

void LimiterIndicatorView::contextMenuEvent(QContextMenuEvent* event)
{
    // Built anew for each click, so the item's title fits the limiter's state at that moment. The
    // menu lives on the stack because exec returns once it is closed.
    QMenu menu;
    menu.addAction(menuItemTitle(), this, [this] { toggleLimiter(); });
    menu.exec(event->globalPos());
}

} // namespace brevant
