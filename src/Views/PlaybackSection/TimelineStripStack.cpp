/*
 * Keeps a set of child widgets in step with StripStackInputs and lays them over one another.
 * setInputs stores the inputs, rebuild creates or deletes the children, and place computes the
 * frames, sets the geometry and restores the stacking order. Because the waveform covers the edges
 * of its neighbours, hints, cursors and mouse events in its margins are relayed to the strip
 * underneath, and grabbed_ carries the strip that took a press through to its moves and release.
 * Children sit in QPointers, so deleting one also empties its slot, which the checks for what is
 * shown rely on.
 */
#include "Views/PlaybackSection/TimelineStripStack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "App/Help/HelplineText.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/ScrollWheel.h"
#include "Views/Timeline/Widgets/PlayheadOverlay.h"
#include "Views/Waveform/WaveformDisplay.h"

namespace brevant {

namespace {

// Strips arrive from factories as plain QWidgets, so the cast finds out at run time whether this
// one answers by position. If not, x plays no part and the hint attached to the widget is used.
std::optional<HelplineHint> stripHint(const QWidget* strip, double x)
{
    if (const auto* hints = dynamic_cast<const StripMarginHints*>(strip))
        return hints->hintAt(x);
    return Helpline::hintAround(strip);
}

// A hint without a title counts as no hint, so the waveform gets nullopt instead of a blank one.
std::optional<WaveformHint> waveformHint(const std::optional<HelplineHint>& hint)
{
    if (!hint || hint->title.isEmpty())
        return std::nullopt;
    return WaveformHint::from(*hint);
}

// The lane-header column beside the lower strips in edit mode.
class AddLaneGutter : public QAbstractButton {
public:
    // Without a focus policy a click on the button leaves the keyboard focus where it was. The
    // cursor is set explicitly because a child widget otherwise takes over its parent's.
    explicit AddLaneGutter(QWidget* parent) : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setToolTip(QStringLiteral("Add an empty lane to every cue"));
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF box(rect());
        paintLaneHeaderSurface(painter, box);
        const QRectF label = box.adjusted(0, 0, -1, 0);
        const QFont& font = Font::rowTitle();
        const QString text = QStringLiteral("Add Lane");
        const QFontMetricsF metrics(font);
        const double glyph = metrics.height() * 0.8;
        // Icon, gap and text are centred as one block. With a line height of 15 the icon is 12
        // wide; with text 50 wide the block is 12 + 4 + 50 = 66, so it starts 33 left of the
        // centre.
        const double width = glyph + 4 + metrics.horizontalAdvance(text);
        const double left = label.center().x() - width / 2;
        const QColor colour = foregroundColor(Foreground::secondary);
        symbolGlyph(QStringLiteral("plus"), font)(painter, QRectF(left, label.center().y() - glyph / 2, glyph, glyph),
                                                  colour);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(left + glyph + 4, label.top(), width - glyph - 4, label.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

// An unset factory and one that returns null both end in a placeholder, so callers can use the
// result without a null check.
template <typename F>
QWidget* made(const F& factory, const QString& fallback, QWidget* parent)
{
    QWidget* widget = factory ? factory(parent) : nullptr;
    return widget ? widget : new StripPlaceholder(fallback, parent);
}

// Hands an event to the strip alone. Qt passes a mouse or context-menu event that a widget ignores
// on to its parent, and for a relayed event that parent is the stack: it would relay the event
// again, without end. Whether the strip took it is the answer.
bool deliverToStripAlone(QWidget* strip, QEvent* event)
{
    // Remembered so that a strip which had propagation switched off already keeps it that way
    // afterwards.
    const bool propagates = !strip->testAttribute(Qt::WA_NoMousePropagation);
    const QPointer<QWidget> alive = strip;
    strip->setAttribute(Qt::WA_NoMousePropagation);
    QCoreApplication::sendEvent(strip, event);
    // The strip may go away meanwhile, when a menu it opened toggled it off.
    if (alive && propagates)
        alive->setAttribute(Qt::WA_NoMousePropagation, false);
    // The event belongs to the caller, so its answer can still be read when the strip is gone.
    return event->isAccepted();
}

} // namespace

StripPlaceholder::StripPlaceholder(const QString& name, QWidget* parent) : QWidget(parent), name_(name)
{
    setObjectName(name);
}

void StripPlaceholder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintStripSurface(painter, QRectF(rect()), true);
    painter.setFont(Font::captionSmall());
    painter.setPen(foregroundColor(Foreground::tertiary));
    painter.drawText(QRectF(rect()).adjusted(8, 0, -8, 0), Qt::AlignCenter, name_);
}

// Leaves the timeline pointers and setBottomMargin unset: the stack then takes its playhead from
// the factory below, installs no wheel filter and tells nobody about the bottom margin. The name
// is captured by value because the factories outlive this call.
TimelineStripStack::Parts TimelineStripStack::placeholderParts()
{
    auto named = [](const QString& name) {
        return [name](QWidget* parent) -> QWidget* { return new StripPlaceholder(name, parent); };
    };
    Parts parts;
    parts.sections = named(QStringLiteral("Sections"));
    parts.ruler = [](QWidget* parent) -> QWidget* {
        auto* ruler = new StripPlaceholder(QStringLiteral("Time Ruler"), parent);
        Helpline::setHint(ruler, HelplineText::timeRuler());
        return ruler;
    };
    parts.loops = named(QStringLiteral("Loops"));
    parts.waveform = named(QStringLiteral("Waveform"));
    parts.laneRows = named(QStringLiteral("Lanes"));
    parts.notes = named(QStringLiteral("Notes"));
    parts.midi = named(QStringLiteral("MIDI Triggers"));
    parts.osc = named(QStringLiteral("OSC Triggers"));
    parts.playhead = [](QWidget* parent) -> QWidget* {
        auto* line = new QWidget(parent);
        line->setObjectName(QStringLiteral("Playhead"));
        // The playhead is raised above the strips, so it must let the mouse through to them.
        line->setAttribute(Qt::WA_TransparentForMouseEvents);
        return line;
    };
    return parts;
}

TimelineStripStack::TimelineStripStack(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts))
{
    setObjectName(QStringLiteral("waveformStripStack"));
    setMinimumHeight(minimumSizeHint().height());
    const StripStackInputs first = inputs_;
    // Builds for the default inputs, so frames_ and the children match inputs_ before the first
    // setInputs. Once built_ is set, a setInputs call with those same defaults returns at once.
    rebuild(first);
    built_ = true;
}

// Defaulted here and not in the header, because unique_ptr needs the full ScrollWheelFilter type
// to delete it and the header only declares the name.
TimelineStripStack::~TimelineStripStack() = default;

bool TimelineStripStack::hasTimeline() const
{
    return parts_.timeline.controller && parts_.timeline.playhead && parts_.timeline.clock;
}

// The playhead is deleted whenever the strips go away, so a new overlay has to be given the
// remembered cue again. The three timeline pointers are dereferenced here, which is why
// hasTimeline must hold first.
QWidget* TimelineStripStack::makePlayhead()
{
    if (!hasTimeline())
        return made(parts_.playhead, QStringLiteral("Playhead"), this);
    auto* overlay =
        new PlayheadOverlay(*parts_.timeline.controller, *parts_.timeline.playhead, *parts_.timeline.clock, this);
    overlay->setObjectName(QStringLiteral("Playhead"));
    overlay->setTrackID(cueID_.value_or(Uuid()));
    return overlay;
}

void TimelineStripStack::setCueID(const std::optional<Uuid>& id)
{
    if (id == cueID_)
        return;
    // Stored even while no overlay exists; makePlayhead applies it later. Without a cue the
    // overlay gets a default Uuid.
    cueID_ = id;
    if (auto* overlay = qobject_cast<PlayheadOverlay*>(playhead_.data()))
        overlay->setTrackID(cueID_.value_or(Uuid()));
}

// The waveform display and the lane rows report hover in their margins here; presses there that
// hit nothing of theirs come back through the parent chain to mousePressEvent.
void TimelineStripStack::attachMargins(QWidget* waveform)
{
    // The handlers look up loops_ and notes_ through the stack when they are called, not now.
    // Strips can therefore come and go without the handlers being attached again.
    WaveformDisplay::MarginHandlers margins;
    margins.hintAbove = [this](double x) { return waveformHint(marginHintAbove(x)); };
    margins.resizeCursorAbove = [this, waveform](double x) {
        if (!offersResizeCursorAbove()) {
            waveform->setCursor(Qt::ArrowCursor);
            return;
        }
        resizeCursorAbove(x);
        // The pointer is over the waveform, so it wears the cursor the loop strip chose.
        waveform->setCursor(loops_->cursor());
    };
    // Lane rows get the handlers for the upper margin only; hintBelow is filled in after this
    // branch. A widget of neither type, such as a placeholder, gets no handlers.
    if (auto* lanes = qobject_cast<MultitrackView*>(waveform)) {
        lanes->setMarginHandlers(std::move(margins));
        return;
    }
    margins.hintBelow = [this](double x) -> std::optional<WaveformHint> { return waveformHint(marginHintBelow(x)); };
    if (auto* display = qobject_cast<WaveformDisplay*>(waveform))
        display->setMarginHandlers(std::move(margins));
}

QSize TimelineStripStack::minimumSizeHint() const
{
    // The layout's minimum counts the pane's title row, which is not part of this widget: a pane
    // minimum of 204 leaves 204 - 44 = 160 here.
    return {0, int(minimumHeight() - StripStackLayout::titleRow)};
}
QSize TimelineStripStack::sizeHint() const
{
    return {640, int(minimumHeight() - StripStackLayout::titleRow)};
}

void TimelineStripStack::setLaneColumnCap(QWidget* cap)
{
    cap_ = cap;
    // Reparenting hides a widget, so place() is needed to show the cap again if the current frames
    // have room for it.
    if (cap_) {
        cap_->setParent(this);
        place();
    }
}

void TimelineStripStack::setInputs(const StripStackInputs& inputs)
{
    if (built_ && inputs == inputs_)
        return;
    const StripStackInputs old = inputs_;
    // Must be read before inputs_ is replaced, since minimumHeight() computes from inputs_.
    const double oldMinimum = minimumHeight();
    inputs_ = inputs;
    rebuild(old);
    // Comes after the rebuild, so a listener to the signal finds the new children and the new
    // minimum in place. The signal carries the height with the title row, while the widget's own
    // minimum goes without it.
    if (minimumHeight() != oldMinimum) {
        setMinimumHeight(minimumSizeHint().height());
        updateGeometry();
        emit minimumHeightChanged(minimumHeight());
    }
}

void TimelineStripStack::rebuild(const StripStackInputs&)
{
    // Used here for what exists, not for where it goes; place() computes the frames again for the
    // geometry.
    const StripStackFrames shape = StripStackLayout::frames(inputs_, width(), height());
    const bool strips = shape.content == StripStackContent::strips;
    // A strip keeps its widget (and its transient state) while it stays shown.
    auto keep = [this](QPointer<QWidget>& slot, bool shown, const Factory& factory, const QString& name) {
        // A child added to a parent that is already visible stays hidden until show() is called.
        // Deleting the widget clears the slot, so the next call with shown set makes a new one.
        if (shown && !slot) {
            slot = made(factory, name, this);
            slot->show();
        } else if (!shown && slot) {
            delete slot.data();
        }
    };
    keep(sections_, strips && inputs_.showSections, parts_.sections, QStringLiteral("Sections"));
    keep(ruler_, strips, parts_.ruler, QStringLiteral("Time Ruler"));
    keep(loops_, strips && inputs_.showLoops, parts_.loops, QStringLiteral("Loops"));
    // The waveform display and the lane rows share one slot, so a change of kind deletes the
    // current widget and lets the next block build the other. With waveformIsLaneRows_ false and
    // showsLaneRows now true, the display goes and the lane rows take its place.
    if (waveform_ && (!strips || waveformIsLaneRows_ != shape.showsLaneRows))
        delete waveform_.data();
    if (strips && !waveform_) {
        waveformIsLaneRows_ = shape.showsLaneRows;
        waveform_ = made(shape.showsLaneRows ? parts_.laneRows : parts_.waveform,
                         shape.showsLaneRows ? QStringLiteral("Lanes") : QStringLiteral("Waveform"), this);
        attachMargins(waveform_);
        waveform_->show();
    }
    keep(notes_, strips && inputs_.showNotes, parts_.notes, QStringLiteral("Notes"));
    keep(midi_, strips && inputs_.showMidi, parts_.midi, QStringLiteral("MIDI Triggers"));
    keep(osc_, strips && inputs_.showOSC, parts_.osc, QStringLiteral("OSC Triggers"));
    if (strips && !playhead_) {
        playhead_ = makePlayhead();
        playhead_->show();
    } else if (!strips && playhead_) {
        delete playhead_.data();
    }
    if (shape.showsLaneRows && !laneFill_) {
        laneFill_ = new LaneHeaderSurface(this);
        laneFill_->show();
    } else if (!shape.showsLaneRows && laneFill_) {
        delete laneFill_.data();
    }
    const bool wantsGutter = shape.gutter.has_value();
    // The button and the plain fill share a slot too. If the button is there and gutterAddsLane
    // turns false, true != false marks a change and the slot is rebuilt. AddLaneGutter has no
    // Q_OBJECT, so qobject_cast could not tell it apart.
    const bool gutterKindChanged =
        gutter_ && (dynamic_cast<AddLaneGutter*>(gutter_.data()) != nullptr) != shape.gutterAddsLane;
    if (gutter_ && (!wantsGutter || gutterKindChanged))
        delete gutter_.data();
    if (wantsGutter && !gutter_) {
        if (shape.gutterAddsLane) {
            auto* button = new AddLaneGutter(this);
            // Signal to signal: the stack adds no lane itself but passes the click on to whoever
            // listens.
            connect(button, &QAbstractButton::clicked, this, &TimelineStripStack::addLaneRequested);
            gutter_ = button;
        } else {
            gutter_ = new LaneHeaderSurface(this);
        }
        gutter_->show();
    }
    // Needed even at an unchanged size: new children have no geometry yet and were created on top
    // of the waveform and the playhead.
    place();
}

void TimelineStripStack::place()
{
    frames_ = StripStackLayout::frames(inputs_, width(), height());
    // A widget without a frame keeps its old geometry. toAlignedRect rounds outwards to whole
    // pixels, so a strip from 10.4 to 29.6 covers 10 to 30 and fractions leave no gap between
    // neighbours.
    auto put = [](QWidget* widget, const std::optional<QRectF>& frame) {
        if (widget && frame)
            widget->setGeometry(frame->toAlignedRect());
    };
    put(laneFill_, frames_.laneHeaderFill);
    put(sections_, frames_.sections);
    put(ruler_, frames_.ruler);
    put(loops_, frames_.loops);
    put(notes_, frames_.notes);
    put(midi_, frames_.midi);
    put(osc_, frames_.osc);
    put(gutter_, frames_.gutter);
    put(waveform_, frames_.waveform);
    // Repeated on each placement, because the margin depends on the inputs and the waveform widget
    // may be new.
    if (waveform_ && parts_.setBottomMargin)
        parts_.setBottomMargin(waveform_, frames_.bottomMargin);
    put(playhead_, frames_.playhead);
    if (auto* overlay = qobject_cast<PlayheadOverlay*>(playhead_.data()))
        overlay->setInsets(frames_.playheadTopInset, frames_.laneColumnWidth);
    // Stacking: the neighbours beneath, the waveform over their edges, the cap and the playhead on top.
    for (QWidget* below : {laneFill_.data(), sections_.data(), ruler_.data(), loops_.data(), notes_.data(),
                           midi_.data(), osc_.data(), gutter_.data()})
        if (below)
            below->raise();
    if (waveform_)
        waveform_->raise();
    // raise() puts a widget above all its siblings, so the order of these calls is the stacking
    // order. The cap must follow the waveform and precede the playhead.
    if (cap_) {
        cap_->setVisible(frames_.laneColumnCap.has_value());
        put(cap_, frames_.laneColumnCap);
        cap_->raise();
    }
    if (playhead_)
        playhead_->raise();
}

void TimelineStripStack::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize moves the children without recreating them, so they keep their state.
    place();
}

// The wheel zooms and pans the timeline exactly while the stack is on screen.
void TimelineStripStack::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (hasTimeline() && !wheel_) {
        // The filter asks this source whether it is playing, so the source has to outlive the
        // filter, which goes away in hideEvent or with the stack.
        PlayheadSource* engine = parts_.timeline.playhead;
        wheel_ =
            std::make_unique<ScrollWheelFilter>(*parts_.timeline.controller, [engine] { return engine->isPlaying(); });
    }
}

void TimelineStripStack::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    wheel_.reset();
}

std::optional<HelplineHint> TimelineStripStack::marginHintAbove(double x) const
{
    if (loops_)
        return stripHint(loops_, x);
    return HelplineText::timeRuler();
}

std::optional<HelplineHint> TimelineStripStack::marginHintBelow(double x) const
{
    if (!notes_)
        return std::nullopt;
    return stripHint(notes_, x);
}

bool TimelineStripStack::offersResizeCursorAbove() const
{
    return loops_ && inputs_.editMode;
}

void TimelineStripStack::resizeCursorAbove(double x)
{
    if (!offersResizeCursorAbove())
        return;
    // The strip sets the cursor on itself, and the waveform's handler then copies it. A strip
    // without StripMarginHints keeps the cursor it has.
    if (auto* hints = dynamic_cast<StripMarginHints*>(loops_.data()))
        hints->setResizeCursor(x);
}

// Tests geometry alone; mousePressEvent and contextMenuEvent check first that the point is over
// the waveform. QRectF counts its edges as inside, so where one strip ends and another begins at y
// = 20, both contain that point and the earlier one in this list wins.
QWidget* TimelineStripStack::stripBeneath(const QPointF& p) const
{
    for (QWidget* strip : {loops_.data(), ruler_.data(), notes_.data(), midi_.data(), osc_.data()})
        if (strip && QRectF(strip->geometry()).contains(p))
            return strip;
    return nullptr;
}

bool TimelineStripStack::forward(QWidget* target, const QMouseEvent& event, const QPointF& stackPoint)
{
    if (!target)
        return false;
    // Only the local position changes: stack point (200, 30) over a strip at (168, 20) becomes
    // (32, 10). Scene and global positions stay as they were.
    const QPointF local = stackPoint - QPointF(target->pos());
    QMouseEvent copy(event.type(), local, event.scenePosition(), event.globalPosition(), event.button(),
                     event.buttons(), event.modifiers(), event.pointingDevice());
    return deliverToStripAlone(target, &copy);
}

bool TimelineStripStack::passedOnByWaveform(const QPointF& stackPoint) const
{
    // childAt gives the topmost child. For a press that a strip itself ignored, that is the strip,
    // so the answer is false and the strip is not handed the same press twice.
    const QWidget* under = childAt(stackPoint.toPoint());
    return waveform_ && under && (under == waveform_ || waveform_->isAncestorOf(under));
}

bool TimelineStripStack::relayPress(const QMouseEvent& event, const QPointF& stackPoint)
{
    QWidget* strip = stripBeneath(stackPoint);
    // A refused press, or one with no strip below, also drops any earlier grab, so later moves
    // cannot reach a strip that did not take this press.
    if (!forward(strip, event, stackPoint)) {
        grabbed_.clear();
        return false;
    }
    grabbed_ = strip;
    return true;
}

bool TimelineStripStack::relayMove(const QMouseEvent& event, const QPointF& stackPoint)
{
    // Moves follow the strip that took the press, even when the pointer has left it; the local
    // position may then lie outside the strip or be negative.
    return grabbed_ && forward(grabbed_, event, stackPoint);
}

bool TimelineStripStack::relayRelease(const QMouseEvent& event, const QPointF& stackPoint)
{
    // The grab is cleared before delivery, so it has ended whether or not the strip accepts the
    // release, and events that arise during delivery find none.
    const QPointer<QWidget> target = std::exchange(grabbed_, nullptr);
    return target && forward(target, event, stackPoint);
}

// A press the waveform ignored arrives here (Qt hands ignored presses to the parent). So does one
// a strip ignored: that strip has had it, and it goes on up unrelayed.
void TimelineStripStack::mousePressEvent(QMouseEvent* event)
{
    if (!passedOnByWaveform(event->position())) {
        event->ignore();
        return;
    }
    // If no strip takes the press it stays ignored, and Qt offers it to the stack's own parent.
    event->setAccepted(relayPress(*event, event->position()));
}

void TimelineStripStack::mouseMoveEvent(QMouseEvent* event)
{
    event->setAccepted(relayMove(*event, event->position()));
}

void TimelineStripStack::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(relayRelease(*event, event->position()));
}

void TimelineStripStack::contextMenuEvent(QContextMenuEvent* event)
{
    // A context menu needs no earlier press, so the strip is looked up afresh and grabbed_ is left
    // alone.
    QWidget* strip = passedOnByWaveform(event->pos()) ? stripBeneath(event->pos()) : nullptr;
    if (!strip) {
        event->ignore();
        return;
    }
    // The global position is kept, so a strip that opens its menu there does so under the pointer.
    QContextMenuEvent copy(event->reason(), event->pos() - strip->pos(), event->globalPos(), event->modifiers());
    event->setAccepted(deliverToStripAlone(strip, &copy));
}

} // namespace brevant
