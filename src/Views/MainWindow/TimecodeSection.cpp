/*
 * Builds the large timecode section: a header bar with a move button and two status chips, a
 * hairline, and an area with the digits. Two things drive it after that. Signals from the engine
 * and the timecode controller run refreshChips, which sets the chips and the digits' colour, while
 * a new width runs applyWidth, which sets font and height. The digits' text is not handled here:
 * the readout follows the engine by itself.
 */
#include "Views/MainWindow/TimecodeSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "App/Help/HelplineText.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/Help/Helpline.h"
#include "Views/MainWindow/MainGlyphs.h"
#include "Views/MainWindow/MainWindowMath.h"
#include "Views/MainWindow/TickReadouts.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

// A plain coloured area.
class Fill : public QWidget {
public:
    Fill(const QColor& colour, QWidget* parent) : QWidget(parent)
    {
        // Qt fills the background with the palette's Window colour, so the flag and the colour are
        // needed together.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, colour);
        setPalette(palette);
    }
};

} // namespace

TransmitChip::TransmitChip(QWidget* parent) : QWidget(parent)
{
    // Holds the chip to its sizeHint, so spare room in the bar goes to the stretch.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TransmitChip::set(const QString& label, bool transmitting)
{
    if (label == label_ && transmitting == transmitting_)
        return;
    label_ = label;
    transmitting_ = transmitting;
    // The width depends on the label: going from "LTC" to "LTC OFF" needs more room, so the layout
    // has to ask for sizeHint again.
    updateGeometry();
    update();
}

QSize TransmitChip::sizeHint() const
{
    // 7 for the dot and 2 for the gap; paintEvent starts the text at the same 9.
    return {7 + 2 + QFontMetrics(Font::readout()).horizontalAdvance(label_), 16};
}

void TransmitChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 1 wide and centred on the edge, so a circle from 0.5 to 6.5 covers 0 to 7,
    // the width sizeHint counts for it.
    const QRectF dot(0.5, height() / 2.0 - 3.5 + 0.5, 6, 6);
    painter.setPen(
        QPen(transmitting_ ? Color::loopGreen() : Color::hairline(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(transmitting_ ? Color::loopGreen() : QColor(Qt::transparent));
    painter.drawEllipse(dot);
    painter.setFont(Font::readout());
    painter.setPen(foregroundColor(Foreground::secondary));
    painter.drawText(QRectF(9, 0, width() - 9, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
}

TimecodeSectionView::TimecodeSectionView(PublishedState& state, PlaybackEngine& engine, TimecodeController& timecode,
                                         QWidget* parent)
    : QWidget(parent), engine_(engine), timecode_(timecode)
{
    setToolTip({});
    Helpline::setHint(this, HelplineText::largeTimecodeSection());
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* bar = new Fill(Color::appBar(), this);
    bar->setFixedHeight(32);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* label = new QLabel(bar);
    setSectionLabel(label, QStringLiteral("Timecode"), Foreground::secondary);
    row->addWidget(label);
    row->addStretch(1);
    // Read once, so the glyph and the tip keep this wording for as long as the view lives.
    const bool below = timecode_.largeTimecodeBelow();
    const QString moveGlyph = below ? QStringLiteral("arrow.up.to.line") : QStringLiteral("arrow.down.to.line");
    const auto glyph = headerGlyph(moveGlyph, Font::controlIcon());
    // Ignores the colour the button passes in and draws in the secondary one.
    move_ = new IconButton([glyph](QPainter& painter, const QRectF& rect,
                                   const QColor&) { glyph(painter, rect, foregroundColor(Foreground::secondary)); },
                           QStringLiteral("Move the timecode section to the ")
                               + (below ? QStringLiteral("top") : QStringLiteral("bottom"))
                               + QStringLiteral(" of the panel"),
                           bar);
    Helpline::setHint(move_, HelplineText::largeTimecodeMove());
    connect(move_, &QAbstractButton::clicked, this, &TimecodeSectionView::moveToOtherEnd);
    row->addWidget(move_);
    mtc_ = new TransmitChip(bar);
    ltc_ = new TransmitChip(bar);
    Helpline::setHint(mtc_, HelplineText::mtcStatusChip());
    Helpline::setHint(ltc_, HelplineText::ltcStatusChip());
    row->addWidget(mtc_);
    row->addWidget(ltc_);
    stack->addWidget(bar);

    auto* divider = new Fill(Color::hairline(), this);
    divider->setFixedHeight(1);
    stack->addWidget(divider);

    area_ = new Fill(Color::appPanel(), this);
    auto* areaLayout = new QVBoxLayout(area_);
    // Clear of the split handle's hit strip, which would repaint with the digits otherwise.
    areaLayout->setContentsMargins(8, 0, 8, 0);
    readout_ = new TimecodeReadout(state, engine, &timecode, area_);
    readout_->setAlignment(Qt::AlignCenter);
    readout_->setMinimumScale(0.3);
    readout_->setBackdrop(Color::appPanel());
    // Takes the readout's own size hint, which grows with the font, out of the layout: the panel
    // gives the width and area_ the height.
    readout_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    areaLayout->addWidget(readout_);
    stack->addWidget(area_);

    connect(&engine_, &PlaybackEngine::isPlayingChanged, this, &TimecodeSectionView::refreshChips);
    connect(&timecode_, &TimecodeController::enabledChanged, this, &TimecodeSectionView::refreshChips);
    connect(&timecode_, &TimecodeController::ltcChanged, this, &TimecodeSectionView::refreshChips);
    refreshChips();
    // Gives the digits a font and the area a height until the first resize brings the real width.
    applyWidth(0);
}

double TimecodeSectionView::digitSize() const
{
    return mainwindow::largeTimecodeFontSize(width_);
}

double TimecodeSectionView::areaHeight() const
{
    return mainwindow::largeTimecodeAreaHeight(width_);
}

bool TimecodeSectionView::isTransmitting() const
{
    // Speaks for the MTC chip alone; the LTC chip has its own switch and checks it in
    // refreshChips.
    return timecode_.enabled() && engine_.isPlaying();
}

void TimecodeSectionView::moveToOtherEnd()
{
    // Stores the choice in the controller and moves nothing in this view.
    timecode_.setLargeTimecodeBelow(!timecode_.largeTimecodeBelow());
}

void TimecodeSectionView::refreshChips()
{
    mtc_->set(timecode_.enabled() ? QStringLiteral("MTC") : QStringLiteral("MTC OFF"), isTransmitting());
    // The label tells the switch and the dot tells sending: enabled but stopped gives "LTC" with a
    // hollow dot, playing fills it green, and disabled gives "LTC OFF" with a hollow one.
    ltc_->set(timecode_.ltcEnabled() ? QStringLiteral("LTC") : QStringLiteral("LTC OFF"),
              timecode_.ltcEnabled() && engine_.isPlaying());
    // The digits dim with the MTC switch, whatever LTC does.
    readout_->setForeground(foregroundColor(timecode_.enabled() ? Foreground::primary : Foreground::secondary));
}

void TimecodeSectionView::applyWidth(double width)
{
    // Has to come first, as digitSize and areaHeight both work from width_.
    width_ = width;
    QFont font = Font::make(digitSize(), FontWeight::semibold, Font::Design::standard, true);
    readout_->setFont(font);
    area_->setFixedHeight(int(std::lround(areaHeight())));
    readout_->update();
}

void TimecodeSectionView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // applyWidth changes the area's height, which can resize this view again. Reacting to the
    // width alone keeps that from setting off another round.
    if (event->size().width() != event->oldSize().width())
        applyWidth(event->size().width());
}

} // namespace brevant
