/*
 * Shows the engine's current notice as a label that slides over its parent. A change of the notice
 * runs `noticeChanged`, which starts or stops the timeout and calls `enter` or `leave`; these
 * steer one animation whose value lands in `shown_`, and both position and opacity are derived
 * from that. Timeout, click and hiding do not move the banner themselves: they clear the notice in
 * the engine, and the banner reacts to the engine's signal. `timed_` holds the text that the
 * running timer belongs to.
 */
#include "Views/PlaybackSection/NoticeBanner.h"

#include <QEasingCurve>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>
#include <utility>

#include "App/Support/TimerSource.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

NoticeBanner::NoticeBanner(PlaybackEngine& engine, std::shared_ptr<TimerSource> timers, QWidget* parent)
    : QLabel(parent), engine_(engine), timers_(std::move(timers))
{
    setFont(Font::rowTitle());
    setContentsMargins(16, 8, 16, 8);
    setAlignment(Qt::AlignCenter);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    setCursor(Qt::PointingHandCursor);
    // A cover without a hint: the strip shows nothing over the banner.
    Helpline::setCover(this, std::nullopt);
    motion_ = new QVariantAnimation(this);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    motion_->setDuration(motionMilliseconds);
    motion_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(motion_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { moved(v.toDouble()); });
    connect(motion_, &QVariantAnimation::finished, this, &NoticeBanner::motionEnded);
    hide();
    // The timer has to exist before the `noticeChanged` call below, which starts or stops it.
    timer_ = timers_->makeTimer([this] { expire(); });
    connect(&engine_, &PlaybackEngine::noticeChanged, this, &NoticeBanner::noticeChanged);
    // Picks up a notice that was set before the signal was connected.
    noticeChanged();
}

NoticeBanner::~NoticeBanner() = default;

void NoticeBanner::setStripsAboveWaveform(double height)
{
    stripsAbove_ = height;
    place();
}

void NoticeBanner::noticeChanged()
{
    const auto& notice = engine_.notice();
    if (!notice) {
        timer_->stop();
        timed_.reset();
        leave();
        return;
    }
    // The same text again keeps its time; a new text gets its own full time.
    if (notice != timed_) {
        timed_ = notice;
        timer_->start(showSeconds, 0, false);
    }
    setText(QString::fromStdString(*notice));
    place();
    enter();
}

void NoticeBanner::enter()
{
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // From hidden, the banner is put at 0 before it is shown, so it does not appear first at the
    // place and opacity of its last showing.
    if (!isVisibleTo(parentWidget())) {
        motion_->stop();
        moved(0);
        show();
    }
    raise();
    if (shown_ >= 1 && motion_->state() == QAbstractAnimation::Stopped)
        return;
    // Coming back while it was leaving turns the motion round where it stands.
    motion_->setDirection(QAbstractAnimation::Forward);
    if (motion_->state() == QAbstractAnimation::Stopped)
        motion_->start();
}

void NoticeBanner::leave()
{
    if (!isVisibleTo(parentWidget()))
        return;
    // A leaving banner lets clicks through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    motion_->setDirection(QAbstractAnimation::Backward);
    if (motion_->state() == QAbstractAnimation::Stopped) {
        // At 0 there is nothing to run back, so it hides without a motion.
        if (shown_ <= 0) {
            hide();
            return;
        }
        motion_->start();
    }
}

void NoticeBanner::moved(double shown)
{
    shown_ = shown;
    place();
    update();
}

void NoticeBanner::motionEnded()
{
    // A forward run ends in place and stays visible. After a backward run `timed_` is already
    // empty, so the `hideEvent` that follows expires nothing.
    if (motion_->direction() == QAbstractAnimation::Backward)
        hide();
}

void NoticeBanner::expire()
{
    // `timed_` is emptied before the engine is told, so a hide or a change signal set off by
    // `setNotice` finds no pending text. A notice that has meanwhile been replaced is left alone.
    const auto text = std::exchange(timed_, std::nullopt);
    timer_->stop();
    if (text && engine_.notice() == text)
        engine_.setNotice(std::nullopt);
}

// Centres the banner and sets its height from `shown_`. With a height of 30 and an offset of 8, 0
// gives a top of -30, 0.5 gives -11 and 1 gives 8.
void NoticeBanner::place()
{
    adjustSize();
    QWidget* host = parentWidget();
    if (host == nullptr)
        return;
    // Out of sight its bottom edge meets the region's top edge.
    const double top = -height() + (topOffset() + height()) * shown_;
    move((host->width() - width()) / 2, int(std::lround(top)));
}

void NoticeBanner::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    engine_.setNotice(std::nullopt);
}

void NoticeBanner::hideEvent(QHideEvent* event)
{
    QLabel::hideEvent(event);
    // Minimising is no leaving.
    if (event->spontaneous())
        return;
    // Taken off the screen with its text still up: that text is done.
    if (timed_ && engine_.notice() == timed_)
        expire();
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(shown_);
    paint::fillRounded(painter, QRectF(rect()), 6, withOpacity(Color::warning(), 0.92));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()), text());
}

} // namespace brevant
