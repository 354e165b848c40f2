/*
 * Draws and runs the header of one lane row, in an edit layout and a show layout. setInputs stores
 * a snapshot of what to show, and apply pushes it into the child widgets, places them and asks for
 * a repaint; layout and painting both measure from nameRect and formatRect, so the two stay
 * aligned. User actions go the other way, through the show state, and the header shows their
 * effect when new inputs arrive. A left press is remembered in pressAt_ until it turns into a tap
 * or a drag.
 */
#include "Views/LaneEditor/LaneHeaderView.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/Binding.h"
#include "App/Help/HelplineText.h"
#include "App/ShowControl/WaveformController.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/LaneEditor/LaneRowLogic.h"
#include "Views/LaneRoutingWarning/LaneRoutingWarning.h"
#include "Views/Support/DragSource.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

constexpr double stripWidth = 4;
constexpr QSizeF chipSize{20, 15};
constexpr QSize chipHit{22, 16};

QFont showNameFont(double rowHeight)
{
    // A size without a positive font value falls back to the caption font.
    const lanerow::ShowNameSize size = lanerow::showNameSize(rowHeight);
    return size.font > 0 ? Font::make(size.font, FontWeight::semibold) : Font::caption();
}

} // namespace

LaneHeaderView::LaneHeaderView(ShowHistory& state, WaveformController* controller, QWidget* parent)
    : QWidget(parent), state_(state), controller_(controller)
{
    setObjectName(QStringLiteral("laneHeader"));
    mute_ = new ToggleChip(QStringLiteral("M"), false, Color::laneMute(), Qt::white, false, chipSize, chipHit,
                           QString(), this);
    solo_ = new ToggleChip(QStringLiteral("S"), false, Color::laneSolo(), Qt::white, false, chipSize, chipHit,
                           QStringLiteral("Solo lane"), this);
    // A click on a chip leaves the keyboard focus where it was.
    for (ToggleChip* chip : {mute_, solo_})
        chip->setFocusPolicy(Qt::NoFocus);
    Helpline::setHint(mute_, HelplineText::laneMuteChip());
    Helpline::setHint(solo_, HelplineText::laneSoloChip());
    connect(mute_, &QAbstractButton::clicked, this, [this] { toggle(&Lane::muted); });
    connect(solo_, &QAbstractButton::clicked, this, [this] {
        // Marked lanes of a waveform selection take the click first.
        if (controller_ && controller_->toggleMarkedLane(in_.laneID))
            return;
        toggle(&Lane::soloed);
    });
    warning_ = new LaneRoutingWarning(
        false,
        [this] {
            // The opener is looked up at click time, so one set after construction works without
            // rebuilding the warning.
            if (openRouting_)
                openRouting_();
        },
        this);
    warning_->setFocusPolicy(Qt::NoFocus);
    warning_->setEnabled(false);
    showWarning_ = new LaneRoutingWarning(false, {}, this);
    formatHint_ = new QWidget(this);
    Helpline::setHint(formatHint_, HelplineText::laneFormat());
    // The default runner blocks in QDrag::exec until the drag is over; setDragRunner can put
    // another in its place.
    runDrag_ = [](QDrag& drag) { drag.exec(Qt::MoveAction); };
}

void LaneHeaderView::setRoutingOpener(std::function<void()> open)
{
    openRouting_ = std::move(open);
    warning_->setEnabled(static_cast<bool>(openRouting_));
}

bool LaneHeaderView::setInputs(const LaneHeaderInputs& inputs)
{
    // first_ lets the first call through even when its inputs equal the default ones, since
    // nothing has been applied by then.
    if (!first_ && inputs == in_)
        return false;
    first_ = false;
    in_ = inputs;
    ++applied_;
    apply();
    return true;
}

void LaneHeaderView::apply()
{
    const bool edit = in_.editable;
    mute_->setOn(in_.muted);
    // The implied look is for a lane that is silent for another reason than its own mute; a muted
    // lane shows the plain "on" state even if it is silenced too.
    mute_->setImplied(in_.silenced && !in_.muted);
    mute_->setToolTip(lanerow::muteTooltip(in_.silenced, in_.muted));
    solo_->setOn(in_.soloed);
    solo_->setToolTip(in_.soloed ? QStringLiteral("Unsolo lane") : QStringLiteral("Solo lane"));
    mute_->setVisible(edit);
    solo_->setVisible(edit);
    // The edit warning and the format hint share the right end of the control row, so at most one
    // of them is visible. The show layout has its own warning, used only when the row is high
    // enough for a second line.
    warning_->setVisible(edit && in_.unrouted);
    formatHint_->setVisible(edit && !in_.unrouted && !in_.isEmpty);
    showWarning_->setVisible(!edit && in_.unrouted && lanerow::showsDetailRow(in_.rowHeight));
    setToolTip(!edit || in_.unrouted || in_.isEmpty ? QString()
                                                    : lanerow::formatTooltip(in_.isMonoFile, in_.routeStereo));
    Helpline::setHint(this, edit ? HelplineText::laneHeader() : HelplineText::laneHeaderShow());
    // The rename field belongs to the edit layout, so leaving edit mode closes it.
    if (!edit && rename_ && rename_->isVisible())
        rename_->hide();
    // The chips fade with the header: an effect over the whole widget, only while it is dimmed.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (in_.opacity < 1) {
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(in_.opacity);
    } else if (effect != nullptr) {
        // Qt deletes the old effect here, so the next dimming finds none and creates a new one.
        setGraphicsEffect(nullptr);
    }
    // Must follow the assignment to in_, because the positions depend on the mode, the icon and
    // the format shown there.
    layoutChildren();
    update();
}

void LaneHeaderView::resizeEvent(QResizeEvent*)
{
    layoutChildren();
}

// Gives the name's rectangle, from which the second row, the icon and the mute face are placed.
// Widths are held at zero or above when the header is too narrow.
QRectF LaneHeaderView::nameRect() const
{
    // Edit layout: a 16-DIP name row over a 16-DIP control row, centred as a block.
    const double left = stripWidth + 8 + (in_.special ? 14 : 0);
    const double right = width() - 4 - 9 - 4; // the grip and its spacer
    if (in_.editable) {
        // 34 is two rows of 16 and a gap of 2. The division is in integers: heights 60 and 61 both
        // give a top of 13, which puts the control row at 13 + 16 + 2 = 31.
        const double top = (height() - 34) / 2;
        return {left, top, std::max(right - left, 0.0), 16};
    }
    const QFontMetricsF fm(showNameFont(in_.rowHeight));
    // The second line is reserved by row height alone, so the name does not jump when the detail
    // text becomes empty.
    const double rows = fm.height() + (lanerow::showsDetailRow(in_.rowHeight) ? 2 + 14 : 0);
    const double iconSide = lanerow::showNameSize(in_.rowHeight).icon;
    const double showLeft = stripWidth + 8 + (in_.special ? iconSide + 4 : 0);
    // Keeps the name clear of the mute face that paintEvent draws at the right: 16 for the face
    // and 4 for the gap.
    const double faceRoom = in_.muted || in_.silenced ? 16 + 4 : 0;
    return {showLeft, (height() - rows) / 2, std::max(width() - 8 - faceRoom - showLeft, 0.0), fm.height()};
}

// Gives the format chip's rectangle, ending 4 from the right edge. Both paintEvent and the hint
// area use it.
QRectF LaneHeaderView::formatRect() const
{
    const QRectF name = nameRect();
    const double y = name.bottom() + 2;
    if (lanerow::formatDisagrees(in_.isMonoFile, in_.routeStereo)) {
        const QString word = in_.isMonoFile ? QStringLiteral("Mono") : QStringLiteral("Stereo");
        // The terms follow the painting order: padding, word, gap, arrow, gap, icon, padding. A
        // word 20 wide and an icon 10 wide give 4 + 20 + 3 + 7 + 3 + 10 + 4 = 51. A change here
        // needs the matching change in paintEvent.
        const double w = 4 + QFontMetricsF(Font::badge()).horizontalAdvance(word) + 3 + 7 + 3
                         + stereoMonoWidth(in_.routeStereo, 8) + 4;
        return {width() - 4 - w, y + 1, w, 14};
    }
    const double w = stereoMonoWidth(in_.routeStereo, 8) + 2;
    return {width() - 4 - w, y, w, 16};
}

// Places only the children of the current mode; those of the other mode are hidden and keep their
// old geometry. toAlignedRect rounds outwards to whole units, so no child is cut short.
void LaneHeaderView::layoutChildren()
{
    if (in_.editable) {
        const double y = nameRect().bottom() + 2;
        const double left = stripWidth + 8;
        mute_->setGeometry(QRectF(left, y, chipHit.width(), chipHit.height()).toAlignedRect());
        solo_->setGeometry(QRectF(left + chipHit.width() + 3, y, chipHit.width(), chipHit.height()).toAlignedRect());
        const QSizeF ws = laneRoutingWarningSize(false);
        warning_->setGeometry(
            QRectF(width() - 4 - ws.width(), y + (16 - ws.height()) / 2, ws.width(), ws.height()).toAlignedRect());
        formatHint_->setGeometry(formatRect().toAlignedRect());
        // The field reaches from x = 12 to 4 before the right edge and one unit above and below
        // the name row, so it covers the generated lane's icon and the grip as well as the name.
        if (rename_)
            rename_->setGeometry(
                QRectF(stripWidth + 8, nameRect().top() - 1, width() - stripWidth - 12, 18).toAlignedRect());
    } else {
        const QSizeF ws = laneRoutingWarningSize(false);
        showWarning_->setGeometry(
            QRectF(stripWidth + 8, nameRect().bottom() + 2, ws.width(), ws.height()).toAlignedRect());
    }
}

QString LaneHeaderView::shownName() const
{
    const QFont font = in_.editable ? Font::laneName() : showNameFont(in_.rowHeight);
    // Eliding in the middle keeps both ends of the name, so lanes that differ only in a suffix can
    // still be told apart.
    return QFontMetricsF(font).elidedText(QString::fromStdString(in_.displayName), Qt::ElideMiddle, nameRect().width());
}

QString LaneHeaderView::detailText() const
{
    // An unrouted lane has no detail text because showWarning_ occupies that place.
    if (in_.editable || !lanerow::showsDetailRow(in_.rowHeight) || in_.unrouted || in_.isEmpty)
        return {};
    return lanerow::detailLine(QString::fromStdString(in_.routeLabel), in_.volume);
}

// Paints from back to front: surface, generated-lane tint, colour wash, selection, right hairline
// and colour strip, then the name and the second row. The fills are translucent over the surface,
// so changing their order changes the resulting colours.
void LaneHeaderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Scales the wash only. For an inaudible lane its left end drops from 0.4 to 0.4 * 0.4 = 0.16;
    // the strip below has its own pair of values.
    const double a = in_.audible ? 1.0 : 0.4;
    QLinearGradient surface(r.topLeft(), r.bottomLeft());
    surface.setColorAt(0, StripChrome::surfaceTop());
    surface.setColorAt(1, StripChrome::surfaceBottom());
    painter.fillRect(r, surface);
    if (in_.special)
        painter.fillRect(r, withOpacity(Color::generatedLane(), 0.14));
    QLinearGradient wash(r.topLeft(), r.topRight());
    wash.setColorAt(0, withOpacity(in_.tint, 0.4 * a));
    wash.setColorAt(0.6, withOpacity(in_.tint, 0.2 * a));
    wash.setColorAt(1, withOpacity(in_.tint, 0.03 * a));
    painter.fillRect(r, wash);
    if (in_.selected)
        painter.fillRect(r, withOpacity(in_.tint, 0.16));
    painter.fillRect(QRectF(r.width() - 1, 0, 1, r.height()), Color::hairline());
    QLinearGradient strip(r.topLeft(), r.bottomLeft());
    strip.setColorAt(0, withOpacity(in_.tint, in_.audible ? 0.95 : 0.28));
    strip.setColorAt(1, withOpacity(in_.tint, in_.audible ? 0.55 : 0.16));
    painter.fillRect(QRectF(0, 0, stripWidth, r.height()), strip);

    const QRectF name = nameRect();
    const QColor nameColour = foregroundColor(in_.audible ? Foreground::primary : Foreground::secondary);
    // The edit size of 10 plus a gap of 4 is the 14 that nameRect sets aside for the icon.
    const double iconSide = in_.editable ? 10 : lanerow::showNameSize(in_.rowHeight).icon;
    if (in_.special) {
        const QString symbol = *in_.special == GeneratedAudio::Kind::click ? QStringLiteral("metronome")
                                                                           : QStringLiteral("waveform.and.mic");
        const QRectF icon(stripWidth + 8, name.center().y() - iconSide / 2, iconSide, iconSide);
        symbolGlyph(symbol, Font::make(iconSide, FontWeight::semibold),
                    FontWeight::semibold)(painter, icon, withOpacity(Color::generatedLane(), in_.audible ? 1.0 : 0.5));
    }
    // The name and the grip are skipped while the rename field lies over them.
    const bool renaming = isRenaming();
    if (!renaming) {
        painter.setFont(in_.editable ? Font::laneName() : showNameFont(in_.rowHeight));
        painter.setPen(nameColour);
        painter.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, shownName());
    }
    if (in_.editable) {
        if (!renaming)
            symbolGlyph(QStringLiteral("line.3.horizontal"), Font::make(9, FontWeight::semibold), FontWeight::semibold)(
                painter, QRectF(width() - 4 - 9, name.top() + 3.5, 9, 9), foregroundColor(Foreground::tertiary));
        // The same condition shows formatHint_ in apply, so the hint area is there exactly when
        // the chip is painted.
        if (!in_.unrouted && !in_.isEmpty) {
            const QRectF chip = formatRect();
            const QColor secondary = foregroundColor(Foreground::secondary);
            const QColor tertiary = foregroundColor(Foreground::tertiary);
            if (lanerow::formatDisagrees(in_.isMonoFile, in_.routeStereo)) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(withOpacity(Qt::white, 0.07));
                painter.drawRoundedRect(chip, 3, 3);
                const QString word = in_.isMonoFile ? QStringLiteral("Mono") : QStringLiteral("Stereo");
                // The word is measured again with the same font as in formatRect, which makes the
                // arrow and the icon fit the chip's width.
                const double ww = QFontMetricsF(Font::badge()).horizontalAdvance(word);
                painter.setFont(Font::badge());
                painter.setPen(secondary);
                painter.drawText(QRectF(chip.left() + 4, chip.top(), ww, chip.height()), Qt::AlignCenter, word);
                symbolGlyph(QStringLiteral("arrow.right"), Font::make(7, FontWeight::semibold), FontWeight::semibold)(
                    painter, QRectF(chip.left() + 4 + ww + 3, chip.top() + 3.5, 7, 7), tertiary);
                const double iw = stereoMonoWidth(in_.routeStereo, 8);
                paintStereoMonoIcon(painter, QRectF(chip.right() - 4 - iw, chip.center().y() - 4, iw, 8),
                                    in_.routeStereo, 8, 1.3, secondary);
            } else {
                const double iw = stereoMonoWidth(in_.routeStereo, 8);
                paintStereoMonoIcon(painter, QRectF(chip.left(), chip.center().y() - 4, iw, 8), in_.routeStereo, 8, 1.3,
                                    tertiary);
            }
        }
        return;
    }
    // In show mode the chips are hidden and the mute state is only painted, so it cannot be
    // clicked. The face appears also for a lane that is silenced without being muted.
    if (in_.muted || in_.silenced) {
        ToggleChipFace face;
        face.isOn = in_.muted;
        face.tint = Color::laneMute();
        face.onForeground = Qt::white;
        face.implied = in_.silenced && !in_.muted;
        face.size = QSizeF(16, 12);
        paintToggleChipFace(painter, QRectF(width() - 8 - 16, name.center().y() - 6, 16, 12), face,
                            textGlyph(QStringLiteral("M"), Font::toggleChip()));
    }
    const QString detail = detailText();
    if (!detail.isEmpty()) {
        painter.setFont(Font::caption());
        painter.setPen(foregroundColor(Foreground::tertiary));
        const QRectF line(stripWidth + 8, name.bottom() + 2, width() - stripWidth - 16, 14);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetricsF(Font::caption()).elidedText(detail, Qt::ElideRight, line.width()));
    }
}

void LaneHeaderView::toggle(bool Lane::*field)
{
    // The lane is read afresh instead of being taken from in_, and written back whole with one
    // member flipped, so its other settings keep their current values.
    const Binding<Lane> binding = state_.lanes().laneBinding(in_.trackID, in_.laneID);
    Lane lane = binding.get();
    lane.*field = !(lane.*field);
    binding.set(lane);
}

void LaneHeaderView::handleHeaderTap(Qt::KeyboardModifiers modifiers)
{
    // The cue is selected before the lane, and only when it differs, so a tap within the selected
    // cue does not set it again.
    if (state_.selection().selectedTrackID() != in_.trackID)
        state_.selection().setSelectedTrackID(in_.trackID);
    const lanerow::SelectionModifiers m =
        lanerow::selectionModifiers(modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier));
    state_.lanes().selectLane(in_.laneID, m.add, m.extend);
}

bool LaneHeaderView::isRenaming() const
{
    return rename_ != nullptr && rename_->isVisible();
}

void LaneHeaderView::startRename()
{
    // The field is created at the first rename and reused afterwards.
    if (!rename_) {
        rename_ = new QLineEdit(this);
        rename_->setPlaceholderText(QStringLiteral("Lane name"));
        rename_->setFont(Font::laneName());
        rename_->setFrame(false);
        // Return and focus loss both commit; the second finds the field hidden.
        connect(rename_, &QLineEdit::editingFinished, this, &LaneHeaderView::commitRename);
    }
    rename_->setText(QString::fromStdString(in_.displayName));
    // Places the field before it is shown; a newly created one has no useful geometry yet.
    layoutChildren();
    rename_->show();
    rename_->selectAll();
    rename_->setFocus(Qt::MouseFocusReason);
    update();
}

void LaneHeaderView::commitRename()
{
    if (!isRenaming())
        return;
    const std::string text = rename_->text().toStdString();
    rename_->hide();
    update();
    // The lane is named by its index here, where toggle and selectLane use its id, so in_ must
    // still match the current lane order.
    state_.lanes().setLaneName(in_.index, text);
}

void LaneHeaderView::mousePressEvent(QMouseEvent* event)
{
    // Right presses go on to the editor, which opens the lane's popover.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressAt_ = event->position().toPoint();
    event->accept();
}

void LaneHeaderView::mouseMoveEvent(QMouseEvent* event)
{
    // In show mode the press stays pending however far the pointer moves, so the release still
    // counts as a tap.
    if (!pressAt_ || !(event->buttons() & Qt::LeftButton) || !in_.editable)
        return;
    // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 4
    // down begins the drag.
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag runs, so a release that arrives afterwards is not taken for a tap.
    pressAt_.reset();
    beginDrag();
}

void LaneHeaderView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressAt_)
        return;
    pressAt_.reset();
    handleHeaderTap(event->modifiers());
}

void LaneHeaderView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The first click has selected already; the second renames in edit mode.
    if (in_.editable && !isRenaming()) {
        startRename();
        return;
    }
    // Qt sends a double click in place of the second press, so the press is recorded here to let
    // the following release select. The rename path above leaves it unset, and its release does
    // nothing.
    pressAt_ = event->position().toPoint();
}

void LaneHeaderView::beginDrag()
{
    const DragSource source = DragSource::lane(in_.laneID);
    DragSource::begin(source);
    if (dragHooks_.began)
        dragHooks_.began(in_.laneID);
    std::unique_ptr<QMimeData> mime = source.mimeData();
    mime->setData(QStringLiteral("application/x-brevant-lane"), QByteArray::fromStdString(in_.laneID.toString()));
    // The editor may rebuild rows while the drag runs: the drag is the window's.
    const QPointer<QDrag> drag = newDrag(this);
    // The drag takes ownership of the MIME data.
    drag->setMimeData(mime.release());
    // Local copies, because this header may be deleted while the drag runs; no member may be read
    // after run returns.
    const DragHooks hooks = dragHooks_;
    const DragRunner run = runDrag_;
    // Every row the lane passes moves it: the whole drag is one step to undo.
    const MergeHold oneStep(state_);
    run(*drag);
    // The pointer is null if the drag was deleted during the run.
    if (drag)
        drag->deleteLater();
    // Runs while oneStep is still alive, so changes made by the hook also fall within the hold.
    if (hooks.ended)
        hooks.ended();
}

} // namespace brevant
