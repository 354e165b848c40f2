/*
 * Hands the loops of the strip's cue to BarStrip as bars, paints them, and turns clicks and menu
 * choices into selection, seeks and edits of the show. Handlers keep loop ids and look the loop up
 * again when they run, because an edit can replace the data a pointer refers to. While
 * editingNameID_ is set, a line edit stands where paintBar() would draw that loop's name, and
 * placeEditor() keeps it over the bar. Engine signals lead to followExit(), which holds a Blink
 * for the loop being left; its phase reaches the screen through paintBar() and is hashed in
 * barKey().
 */
#include "Views/Strips/LoopStripView.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowClipboard.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <algorithm>

#include "App/Help/HelplineText.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Cue/Track.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/Theme/Theme.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"

namespace brevant {

// One exiting bar's blink: a timer flips the phase, an animation eases the opacity towards it.
struct LoopStripView::Blink {
    QTimer timer;
    QVariantAnimation fade;
    bool on = false;
    double phase = 0;

    // Fades from the phase reached so far, not from 0 or 1, so a flip in the middle of a fade
    // shows no jump.
    void aim(bool phaseOn, double seconds, QEasingCurve::Type curve)
    {
        on = phaseOn;
        fade.stop();
        fade.setStartValue(phase);
        fade.setEndValue(on ? 1.0 : 0.0);
        fade.setDuration(static_cast<int>(seconds * 1000));
        fade.setEasingCurve(curve);
        fade.start();
    }
};

namespace {

const GlyphPainter& repeatGlyph()
{
    static const GlyphPainter glyph = symbolGlyph(QStringLiteral("repeat"), Font::loopLabel());
    return glyph;
}

const QColor white(255, 255, 255);

const QFontMetricsF& labelMetrics()
{
    // Built at the first call rather than at program start, because font metrics need a
    // QGuiApplication to exist.
    static const QFontMetricsF metrics(Font::loopLabel());
    return metrics;
}

} // namespace

LoopStripView::LoopStripView(Parts parts, QWidget* parent)
    : BarStrip(parts, WaveformController::Strip::loops, BarDragMachine::Kind::loop, parent)
{
    setObjectName(QStringLiteral("loopStrip"));
    setFixedHeight(stripHeight);
    Helpline::setHint(this, HelplineText::loopStrip());
    nameEditor_ = new QLineEdit(this);
    nameEditor_->setObjectName(QStringLiteral("loopNameEditor"));
    nameEditor_->setFrame(false);
    nameEditor_->setFont(Font::loopLabel());
    nameEditor_->setPlaceholderText(QString());
    nameEditor_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; }"));
    nameEditor_->hide();
    // Every keystroke is written at once; the history merges them into one step.
    connect(nameEditor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited reports typing but not setText(), so filling the editor in rename() writes
        // nothing back to the show. The loop may be gone by the time a key arrives, hence the
        // lookup before the binding is made.
        const Track* t = track();
        if (t == nullptr || !editingNameID_ || loopIn(*t, *editingNameID_) == nullptr)
            return;
        const Binding<Loop> binding = TimelineEdits(state_).loopBinding(t->id, *editingNameID_);
        Loop loop = binding.get();
        loop.name = text.toStdString();
        binding.set(loop);
    });
    connect(nameEditor_, &QLineEdit::editingFinished, this, &LoopStripView::endEditing);
    connect(&state_.selection(), &ShowSelection::selectedLoopIDChanged, this, &LoopStripView::refresh);
    connect(&state_.lock(), &ShowLock::isShowLockedChanged, this, &LoopStripView::refresh);
    // A change of the show can move, resize or delete the loop being renamed; placeEditor()
    // follows the bar or ends the edit.
    connectShowChangesButNoteBodies(state_, this, &LoopStripView::placeEditor);
    // exitingLoopID() reads these three engine values, so a change of one of them can start or end
    // a blink.
    for (const auto signal : {&PlaybackEngine::loopExitingChanged, &PlaybackEngine::activeLoopIDChanged,
                              &PlaybackEngine::currentCueIDChanged})
        connect(&engine_, signal, this, &LoopStripView::followExit);
}

// Defined here because destroying blinks_ needs the complete Blink, which the header only
// declares.
LoopStripView::~LoopStripView()
{
    detach();
    stopBlinks();
}

// Returns a copy, so the result outlives later edits of the cue. With loops 2 to 5 and 5 to 8
// stored in that order, time 5 gives the first.
std::optional<Loop> LoopStripView::loopAt(const Track& cue, double time)
{
    for (const Loop& loop : cue.loops)
        if (loop.startSeconds <= time && time <= loop.endSeconds)
            return loop;
    return std::nullopt;
}

// The pointer leads into cue.loops and is good only until the show changes; keep the id across
// anything that may edit or reselect.
const Loop* LoopStripView::loopIn(const Track& cue, const Uuid& id) const
{
    for (const Loop& loop : cue.loops)
        if (loop.id == id)
            return &loop;
    return nullptr;
}

// Turns the view x into a fraction of the zoomed content, then into a time. With a view of 400,
// zoom 2 and scroll 200, x 100 is 300 of 800, or 0.375, which is 22.5 s in a cue of 60 s.
HelplineHint LoopStripView::helplineHint(double atViewX, const Track* cue, const WaveformController& controller)
{
    if (cue == nullptr)
        return HelplineText::loopStrip();
    const double d = std::max(cue->duration, TimelineGeometry::minimumSpan);
    const double vw = controller.viewWidth();
    const double cw = std::max(vw, vw * controller.effectiveZoom());
    double f = atViewX + controller.effectiveScroll();
    // A strip without a real width yet is not divided by; the clamp below still brings f into 0 to
    // 1.
    if (cw > 1)
        f /= cw;
    f = f >= 1 ? 1 : std::max(f, 0.0);
    return loopAt(*cue, d * f) ? HelplineText::loopName() : HelplineText::loopStrip();
}

HelplineHint LoopStripView::hintAt(double x) const
{
    return helplineHint(x, track(), controller_);
}

std::vector<BarStrip::Bar> LoopStripView::items(const Track& cue) const
{
    std::vector<Bar> out;
    out.reserve(cue.loops.size());
    // The index lets paintBar() and barKey() reach the loop without a search by id.
    for (std::size_t i = 0; i < cue.loops.size(); ++i)
        out.push_back({cue.loops[i].id, cue.loops[i].startSeconds, cue.loops[i].endSeconds, i});
    return out;
}

std::optional<BarStrip::Bar> LoopStripView::itemAtTime(const Track& cue, double time) const
{
    // Only the id and range are filled in here, without the list index that items() adds, so find
    // the loop of such a bar by id.
    if (const auto loop = loopAt(cue, time))
        return Bar{loop->id, loop->startSeconds, loop->endSeconds};
    return std::nullopt;
}

double LoopStripView::advance(const QString& text) const
{
    const auto it = advances_.constFind(text);
    if (it != advances_.constEnd())
        return *it;
    // The cache is emptied whole once it has grown past 4096 texts, which bounds its memory; the
    // cost is measuring the visible names again.
    if (advances_.size() > 4096)
        advances_.clear();
    const double width = labelMetrics().horizontalAdvance(text);
    advances_.insert(text, width);
    return width;
}

LoopLabelLayout LoopStripView::labelLayout(const Loop& loop, double barWidth) const
{
    return LoopLabelLayout::fit(barWidth, advance(QString::fromStdString(loop.name)), advance(loopBadgeText(loop)));
}

std::optional<QRectF> LoopStripView::toggleRect(const Bar& bar) const
{
    const Track* t = track();
    const Loop* loop = t != nullptr ? loopIn(*t, bar.id) : nullptr;
    if (loop == nullptr)
        return std::nullopt;
    // A loop being renamed keeps its toggle however narrow the bar is. paintBar() makes the same
    // exception, so the area that reacts matches the circle drawn.
    if (editingNameID_ != bar.id && !labelLayout(*loop, bar.width).toggle)
        return std::nullopt;
    const double size = LoopLabelLayout::toggleSize;
    // bar.x counts from the start of the content, while pointer positions count from the view's
    // left edge, hence the scroll taken off.
    const double x = bar.x - controller_.effectiveScroll() + LoopLabelLayout::toggleLead;
    return QRectF(x, (height() - size) / 2, size, size);
}

std::optional<Uuid> LoopStripView::exitingLoopID() const
{
    const Track* t = track();
    // The engine may be playing another cue than the one shown here, and its exiting loop then
    // says nothing about these bars.
    if (t == nullptr || engine_.currentCueID() != t->id || !engine_.loopExiting())
        return std::nullopt;
    return engine_.activeLoopID();
}

void LoopStripView::paintBar(QPainter& painter, const Track& cue, const Bar& bar, double, double) const
{
    // A bar whose index no longer leads to its own id paints nothing rather than another loop's
    // name and state.
    if (bar.index >= cue.loops.size() || cue.loops[bar.index].id != bar.id)
        return;
    const Loop* loop = &cue.loops[bar.index];
    const bool selected = state_.selection().selectedLoopID() == loop->id;
    const auto exiting = exitingLoopID();
    const bool isExiting = exiting && *exiting == loop->id;
    const QColor tint = loop->enabled ? Color::loopGreen() : Color::loopDisabled();
    const double o = loopBarOpacity(loop->enabled, selected, isExiting, blinkPhase(loop->id));
    const QRectF box(bar.x, 1.5, bar.width, height() - 3);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    // The top is 0.12 more opaque than the bottom: 0.92 over 0.8 for an enabled, selected loop.
    // The cap matters at the peak of a blink, where 0.95 would become 1.07.
    fill.setColorAt(0, withOpacity(tint, std::min(o + 0.12, 1.0)));
    fill.setColorAt(1, withOpacity(tint, o));
    painter.fillRect(box, fill);
    const double line = selected ? 1.5 : 1.0;
    painter.setPen(QPen(selected ? white : withOpacity(tint, 0.45), line, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so insetting by half the pen width, 0.75 when selected,
    // keeps the border inside the box.
    painter.drawRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2));

    painter.save();
    // Intersecting keeps a clip the caller may have set and cuts label parts that a narrow bar
    // cannot hold.
    painter.setClipRect(box, Qt::IntersectClip);
    const bool editing = editingNameID_ == loop->id;
    // The badge goes while renaming because the editor takes up the rest of the bar after the
    // toggle.
    const LoopLabelLayout layout = editing ? LoopLabelLayout{true, false} : labelLayout(*loop, bar.width);
    double x = box.left();
    if (layout.toggle) {
        const QRectF circle(x + LoopLabelLayout::toggleLead, box.center().y() - LoopLabelLayout::toggleSize / 2,
                            LoopLabelLayout::toggleSize, LoopLabelLayout::toggleSize);
        painter.setRenderHint(QPainter::Antialiasing, true);
        if (loop->enabled) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(white, 0.22));
            painter.drawEllipse(circle);
        } else {
            painter.setPen(QPen(withOpacity(white, 0.4), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        repeatGlyph()(painter, circle.adjusted(3, 3, -3, -3), loop->enabled ? white : withOpacity(white, 0.55));
        painter.setRenderHint(QPainter::Antialiasing, false);
        x = circle.right() + LoopLabelLayout::spacing;
    } else {
        x += 4;
    }
    if (!editing) {
        painter.setFont(Font::loopLabel());
        const QString badge = loopBadgeText(*loop);
        const double badgeWidth = layout.badge ? advance(badge) : 0;
        const double right = box.right() - LoopLabelLayout::trailing;
        // The badge sits at the right end and the name gets what is left. In a bar from 0 to 100
        // with its toggle and a badge of 10, right is 97, nameRight 83 and x 23, which leaves the
        // name a room of 60.
        const double nameRight = layout.badge ? right - badgeWidth - LoopLabelLayout::spacing : right;
        const QString name = QString::fromStdString(loop->name);
        painter.setPen(white);
        const double room = std::max(nameRight - x, 0.0);
        const QString shown = advance(name) <= room ? name : labelMetrics().elidedText(name, Qt::ElideRight, room);
        painter.drawText(QRectF(x, box.top(), room, box.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        if (layout.badge) {
            painter.setPen(withOpacity(white, loopBadgeIsCount(*loop) ? 0.75 : 0.6));
            painter.drawText(QRectF(right - badgeWidth, box.top(), badgeWidth, box.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, badge);
        }
    }
    painter.restore();
}

std::size_t LoopStripView::barKey(const Track& cue, const Bar& bar, double, double) const
{
    if (bar.index >= cue.loops.size())
        return 0;
    const Loop& loop = cue.loops[bar.index];
    const auto exiting = exitingLoopID();
    const bool isExiting = exiting && *exiting == loop.id;
    // Covers the loop's own state, selection, blink and renaming as paintBar() reads them; the
    // bar's range and width are not part of it. The phase counts only for the exiting loop, so the
    // other bars' keys hold still during a blink.
    return qHashMulti(0, QString::fromStdString(loop.name), loop.enabled, loop.playCountEnabled, loop.playCount,
                      state_.selection().selectedLoopID() == loop.id, isExiting, isExiting ? blinkPhase(loop.id) : 0.0,
                      editingNameID_ == loop.id);
}

HelplineHint LoopStripView::hintAtPoint(const QPointF& point) const
{
    if (const auto bar = barAt(point.x())) {
        if (const auto toggle = toggleRect(*bar)) {
            const QPointF d = point - toggle->center();
            // Compares squared distances against a radius of 8, so 64. An offset of 6 and 5 gives
            // 61 and hits, 6 and 6 gives 72 and misses. click() uses the same test, so hint and
            // switch must change together.
            if (d.x() * d.x() + d.y() * d.y() <= LoopLabelLayout::toggleSize * LoopLabelLayout::toggleSize / 4)
                return HelplineText::loopToggle();
        }
        return HelplineText::loopName();
    }
    return HelplineText::loopStrip();
}

bool LoopStripView::marksRange(Qt::KeyboardModifiers modifiers) const
{
    const Track* t = track();
    return t != nullptr && t->duration > 0 && !(modifiers & Qt::ControlModifier);
}

std::optional<WaveformController::Range> LoopStripView::groupSelection() const
{
    const auto a = controller_.loopSelectionStart();
    const auto b = controller_.loopSelectionEnd();
    if (!a || !b)
        return std::nullopt;
    // The two marks can come in either order, while the drag machine expects an ordered range:
    // marks at 8 and 3 give 3 to 8.
    return WaveformController::Range{std::min(*a, *b), std::max(*a, *b)};
}

void LoopStripView::selectForDrag(const Uuid& trackID, const Uuid& id)
{
    if (state_.selection().selectedTrackID() != trackID)
        state_.selection().setSelectedTrackID(trackID);
    if (state_.selection().selectedLoopID() != id)
        state_.selection().setSelectedLoopID(id);
}

std::function<void(const WaveformController::LiveBar&)> LoopStripView::commitFor(const BarDragMachine::Record&)
{
    // The returned function holds the history and not the strip, so it may run after the strip is
    // gone. The QPointer turns null if the history is destroyed, and the release then writes
    // nothing.
    QPointer<ShowHistory> state(&state_);
    return [state](const WaveformController::LiveBar& bar) {
        if (state)
            TimelineEdits(*state).setLoopRange(bar.trackID, bar.id, bar.start, bar.end);
    };
}

void LoopStripView::setEnabled(const Loop& loop, bool enabled)
{
    // The show lock freezes every edit, this switch included.
    if (state_.lock().isShowLocked())
        return;
    const Track* t = track();
    if (t == nullptr)
        return;
    // Works on a copy and publishes it in one setShow(), and only if the loop was found. The loop
    // passed in may belong to the show being replaced, so do not read it after that call.
    Show show = state_.show();
    bool found = false;
    show.tracks.update(t->id, [&](Track& cue) {
        for (Loop& l : cue.loops) {
            if (l.id == loop.id) {
                l.enabled = enabled;
                found = true;
                break;
            }
        }
    });
    if (found)
        state_.setShow(std::move(show));
}

void LoopStripView::rename(const Uuid& loopID)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    // The id is copied because the selection setters below can change which cue track() returns;
    // the cue and loop are looked up afresh after them.
    const Uuid trackID = t->id;
    state_.selection().setSelectedTrackID(trackID);
    state_.selection().setSelectedLoopID(loopID);
    t = track();
    const Loop* loop = t != nullptr ? loopIn(*t, loopID) : nullptr;
    if (loop == nullptr)
        return;
    // Must be set before placeEditor(), which does nothing without an id.
    editingNameID_ = loopID;
    nameEditor_->setText(QString::fromStdString(loop->name));
    placeEditor();
    nameEditor_->show();
    nameEditor_->setFocus(Qt::OtherFocusReason);
    refresh();
}

void LoopStripView::endEditing()
{
    if (!editingNameID_)
        return;
    // The id goes first: hiding a focused line edit takes its focus, which can emit
    // editingFinished and enter this method again, where the check above then returns. No text is
    // saved here, since each keystroke already was.
    editingNameID_.reset();
    nameEditor_->hide();
    refresh();
}

void LoopStripView::placeEditor()
{
    if (!editingNameID_)
        return;
    const Track* t = track();
    // Reached when the loop was deleted or the strip now shows another cue.
    if (t == nullptr || loopIn(*t, *editingNameID_) == nullptr) {
        endEditing();
        return;
    }
    for (const Bar& bar : layout(controller_.effectiveScroll())) {
        if (bar.id != *editingNameID_)
            continue;
        // The same 23 that paintBar() leaves before the name. A bar of 100 gives the editor 77,
        // and a bar of 20 gives it 1 instead of a negative width.
        const double lead = LoopLabelLayout::toggleLead + LoopLabelLayout::toggleSize + LoopLabelLayout::spacing;
        const double x = bar.x - controller_.effectiveScroll() + lead;
        nameEditor_->setGeometry(QRectF(x, 1.5, std::max(bar.width - lead, 1.0), height() - 3).toRect());
    }
}

void LoopStripView::click(const QPointF& point, const std::optional<Bar>& bar)
{
    if (bar) {
        // The toggle is tried first and returns on a hit, so switching a loop on or off leaves the
        // selection and marked ranges as they were, even when the show lock refuses the switch.
        if (const auto toggle = toggleRect(*bar)) {
            const QPointF d = point - toggle->center();
            if (d.x() * d.x() + d.y() * d.y() <= LoopLabelLayout::toggleSize * LoopLabelLayout::toggleSize / 4) {
                const Track* t = track();
                if (const Loop* loop = t != nullptr ? loopIn(*t, bar->id) : nullptr)
                    setEnabled(*loop, !loop->enabled);
                return;
            }
        }
    }
    controller_.clearAllSelections();
    if (bar) {
        const Track* t = track();
        if (t == nullptr)
            return;
        state_.selection().setSelectedTrackID(t->id);
        state_.selection().setSelectedLoopID(bar->id);
        return;
    }
    stripClick(point);
}

void LoopStripView::stripClick(const QPointF& point)
{
    // During a show, a stray click on the strip must not move a cue that is playing.
    if (state_.mode() == AppMode::show && engine_.isPlaying())
        return;
    const Track* t = track();
    if (t == nullptr || t->duration <= 0)
        return;
    const TimelineGeometry g = geometry();
    double f = point.x() + g.effectiveScroll();
    if (g.contentWidth() > 1)
        f /= g.contentWidth();
    f = f >= 1 ? 1 : std::max(f, 0.0);
    // Empty strip and loop are told apart by time here, so a point within a loop's range does not
    // seek even if no bar was passed to click().
    if (loopAt(*t, f * g.span()))
        return;
    if (editable())
        state_.selection().clearTimelineSelection();
    // A local copy stays valid whatever load() sets off in the show.
    const Track cue = *t;
    if (engine_.currentCueID() != cue.id)
        engine_.load(cue);
    // Read after load(), so the fraction applies to the duration of the cue now in the engine:
    // 0.375 of 80 s seeks to 30 s.
    engine_.seekByHand(f * engine_.duration());
}

void LoopStripView::doubleClick(const QPointF& point, const std::optional<Bar>& bar)
{
    if (!bar || !editable())
        return;
    // Leaves out the full height up to the toggle's right edge, not just its circle, so quick
    // repeated switching does not open the name editor.
    if (const auto toggle = toggleRect(*bar); toggle && point.x() <= toggle->right())
        return;
    rename(bar->id);
}

void LoopStripView::copyLoop(const Loop& loop)
{
    const Track* t = track();
    // The clipboard is given the loop's time range, not the loop itself.
    if (t != nullptr)
        state_.clipboard().copyTimelineSelection(t->id, std::make_pair(loop.startSeconds, loop.endSeconds), {}, {}, {},
                                                 {}, {});
}

void LoopStripView::addLoopItems(QMenu& menu, const Loop& loop, bool withEdits)
{
    const Uuid id = loop.id;
    const bool enabled = loop.enabled;
    QAction* toggle = menu.addAction(enabled ? QStringLiteral("Disable Loop") : QStringLiteral("Enable Loop"));
    toggle->setEnabled(!state_.lock().isShowLocked());
    // Captures the state the label was made from, so "Disable Loop" disables even if the loop was
    // switched while the menu was open. The loop is found again by id and may be gone.
    connect(toggle, &QAction::triggered, this, [this, id, enabled] {
        const Track* t = track();
        if (const Loop* l = t != nullptr ? loopIn(*t, id) : nullptr)
            setEnabled(*l, !enabled);
    });
    // Without edit rights the menu offers the switch alone, which is greyed out only by the show
    // lock.
    if (!withEdits)
        return;
    connect(menu.addAction(QStringLiteral("Rename Loop")), &QAction::triggered, this, [this, id] { rename(id); });
    const Loop copy = loop;
    connect(menu.addAction(QStringLiteral("Copy Loop")), &QAction::triggered, this, [this, copy] { copyLoop(copy); });
}

void LoopStripView::openMenu(const QPoint& point, const std::optional<Bar>& bar)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    // Unparented, as every context menu here: the strip may go while it runs.
    QMenu menu;
    // The actions below capture ids and not t, because the show can change while the menu is open.
    const Uuid trackID = t->id;
    if (bar) {
        const Loop* loop = loopIn(*t, bar->id);
        if (loop == nullptr)
            return;
        addLoopItems(menu, *loop, editable());
        if (editable()) {
            menu.addSeparator();
            const Uuid id = loop->id;
            connect(menu.addAction(QStringLiteral("Delete Loop")), &QAction::triggered, this,
                    [this, trackID, id] { TimelineEdits(state_).deleteLoop(trackID, id); });
        }
        runMenu(menu, point);
        return;
    }
    if (!editable()) {
        runMenu(menu, point);
        return;
    }
    const bool canCreate = controller_.loopSelectionRange().has_value();
    if (canCreate)
        connect(menu.addAction(QStringLiteral("Create Loop")), &QAction::triggered, this, &LoopStripView::createLoop);
    std::optional<Loop> hovered;
    if (t->duration > 0) {
        const TimelineGeometry g = geometry();
        // Looks for a loop by time under the pointer, as the click had no bar. Scroll 200 and
        // hover 100 in a content of 800 give 22.5 s of a 60 s cue; the lower bound of 1 prevents a
        // division by zero.
        hovered = loopAt(*t, t->duration * (g.effectiveScroll() + hoverX()) / std::max(g.contentWidth(), 1.0));
    }
    if (hovered) {
        if (canCreate)
            menu.addSeparator();
        addLoopItems(menu, *hovered, true);
        const Uuid id = hovered->id;
        QAction* del = menu.addAction(QStringLiteral("Delete Loop"));
        connect(del, &QAction::triggered, this, [this, trackID, id] { TimelineEdits(state_).deleteLoop(trackID, id); });
    }
    const auto& clip = state_.clipboard().timelineClipboard();
    if (clip && !clip->loops.empty()) {
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Paste Loop")), &QAction::triggered, this, &LoopStripView::pasteLoop);
    }
    runMenu(menu, point);
}

void LoopStripView::createLoop()
{
    const Track* t = track();
    const auto range = controller_.loopSelectionRange();
    if (t == nullptr || !range)
        return;
    // If no loop is added, the marked range and the selection stay as they are; the range is
    // cleared only once the new loop is selected.
    if (const auto id = TimelineEdits(state_).addLoop(t->id, range->first, range->second)) {
        state_.selection().setSelectedLoopID(*id);
        controller_.clearLoopSelection();
    }
}

void LoopStripView::pasteLoop()
{
    const Track* t = track();
    if (t == nullptr)
        return;
    const TimelineGeometry g = geometry();
    // Pastes at the hover position, moved to the cue's grid unless snapping is suppressed.
    const double time = gridSnap(g.time(hoverX()), *t, controller_.snapSuppressed());
    state_.clipboard().pasteLoop(t->id, time);
}

double LoopStripView::blinkPhase(const Uuid& loopID) const
{
    const auto it = blinks_.find(loopID);
    // An exiting loop without a Blink counts as phase 0 and is painted at the low end of the
    // blink, 0.25.
    return it == blinks_.end() ? 0 : it->second->phase;
}

const QTimer* LoopStripView::blinkTimer(const Uuid& loopID) const
{
    const auto it = blinks_.find(loopID);
    // The timer lives inside the Blink, so the pointer dangles once followExit() or stopBlinks()
    // drops the entry.
    return it == blinks_.end() ? nullptr : &it->second->timer;
}

// Brings blinks_ in line with the engine and can be called at any time. A blink already running
// for the exiting loop is kept, so repeated signals do not restart it; a hidden strip counts as
// having no exiting loop.
void LoopStripView::followExit()
{
    const auto exiting = isVisible() ? exitingLoopID() : std::nullopt;
    for (auto it = blinks_.begin(); it != blinks_.end();) {
        if (exiting && it->first == *exiting) {
            ++it;
            continue;
        }
        it = blinks_.erase(it);
    }
    if (exiting && blinks_.count(*exiting) == 0) {
        auto blink = std::make_unique<Blink>();
        // The lambdas may hold this address: moving the unique_ptr into the map does not move the
        // Blink, and the connections end with the timer and fade it owns.
        Blink* b = blink.get();
        connect(&b->fade, &QVariantAnimation::valueChanged, this, [this, b](const QVariant& value) {
            b->phase = value.toDouble();
            refresh();
        });
        b->timer.setInterval(static_cast<int>(blinkInterval * 1000));
        connect(&b->timer, &QTimer::timeout, this, [b] { b->aim(!b->on, blinkFade, QEasingCurve::InOutQuad); });
        // Brightens at once instead of waiting for the first tick. The fade takes 400 ms and the
        // timer flips every 450 ms, so each fade can finish and a full cycle lasts 900 ms.
        b->aim(true, blinkFade, QEasingCurve::InOutQuad);
        b->timer.start();
        blinks_.emplace(*exiting, std::move(blink));
    }
    refresh();
}

void LoopStripView::stopBlinks()
{
    // Destroying a Blink stops its timer and its fade.
    blinks_.clear();
}

void LoopStripView::hideEvent(QHideEvent* event)
{
    stopBlinks();
    endEditing();
    BarStrip::hideEvent(event);
}

void LoopStripView::showEvent(QShowEvent* event)
{
    BarStrip::showEvent(event);
    // An exit may have begun while the strip was hidden and followExit() ignored it, so the engine
    // is read again.
    followExit();
}

} // namespace brevant
