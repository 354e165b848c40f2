/*
 * Draws a cue's sections as bars and turns clicks, drags and menu choices into edits, selections
 * or jumps. Playback reaches the painting through reading_: readNow builds a fresh reading and
 * asks for a repaint only when it differs from the stored one. The bars from items carry an index,
 * by which paintBar and barKey find their section again. Edits go by id through TimelineEdits, and
 * editable() decides between editing and jumping. The colour panel is held in popover_ from
 * openPopover until eventFilter sees it hide.
 */
#include "Views/Strips/SectionTimelineView.h"

#include "App/AppState/ShowHistory.h"
#include "App/AppState/TimelineEdits.h"
#include "App/AppState/NoteBodyChange.h"
#include "App/AppState/ShowClipboard.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "App/Help/HelplineText.h"
#include "App/ShowControl/ShowCommands.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Models/Cue/Track.h"
#include "Views/FormControls/Chips.h"
#include "Views/Help/Helpline.h"
#include "Views/Strips/SectionColourPopover.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/PlayheadSource.h"
#include "App/AppState/ShowSelection.h"

namespace brevant {

namespace {

const QColor whiteInk(255, 255, 255);

} // namespace

SectionTimelineView::SectionTimelineView(Parts parts, QWidget* parent)
    : BarStrip(parts, WaveformController::Strip::sections, BarDragMachine::Kind::section, parent)
{
    setObjectName(QStringLiteral("sectionStrip"));
    setFixedHeight(stripHeight);
    Helpline::setHint(this, HelplineText::sectionStrip());
    // Ticks that arrive while playback is stopped build no reading.
    connect(&playhead_, &PlayheadSource::ticks, this, [this] {
        if (playhead_.isPlaying())
            readNow();
    });
    connect(&playhead_, &PlayheadSource::stateChanged, this, &SectionTimelineView::readNow);
    connectShowChangesButNoteBodies(state_, this, &SectionTimelineView::readNow);
    // The selection is not part of a SectionReading, so readNow would find nothing changed and
    // skip the repaint. This goes to refresh directly.
    connect(&state_.selection(), &ShowSelection::selectedSectionIDChanged, this, &SectionTimelineView::refresh);
    // The panel's actions edit the show, so it does not stay open across a mode change.
    connect(&state_, &ShowHistory::modeChanged, this, [this] {
        if (popover_)
            popover_->hide();
    });
}

SectionTimelineView::~SectionTimelineView()
{
    // The panel is a child widget and ~QWidget would delete it, but only after this class's
    // members are gone. Deleting it here happens while they still exist, and the QPointer is null
    // if the panel has already been destroyed.
    detach();
    if (popover_)
        delete popover_.data();
}

SectionReading SectionTimelineView::readAt(double engineDate, double wallDate) const
{
    const Track* t = track();
    if (t == nullptr)
        return {};
    return SectionReading::read(*t, geometry().playheadTime(engineDate), pendingJumpTarget(engine_, t->id), wallDate);
}

void SectionTimelineView::readNow()
{
    const SectionReading next = readAt(playhead_.now(), wallClockReferenceSeconds());
    // While a jump is pending each flip of blinkOn makes the readings differ, so the blink gets
    // its repaint even when the playhead stays in one section.
    if (next == reading_)
        return;
    reading_ = next;
    refresh();
}

const Section* SectionTimelineView::sectionIn(const Track& cue, const Uuid& id) const
{
    for (const Section& s : cue.sections)
        if (s.id == id)
            return &s;
    return nullptr;
}

std::vector<BarStrip::Bar> SectionTimelineView::items(const Track& cue) const
{
    std::vector<Bar> out;
    out.reserve(cue.sections.size());
    // The order is checked once for the whole list, since checking it for each bar would make the
    // pass quadratic.
    const bool sorted = sectionsSorted(cue);
    for (std::size_t i = 0; i < cue.sections.size(); ++i)
        out.push_back({cue.sections[i].id, cue.sections[i].timeSeconds, sectionEndAt(cue, i, sorted), i});
    return out;
}

std::optional<BarStrip::Bar> SectionTimelineView::itemAtTime(const Track& cue, double time) const
{
    // This bar is given no index, unlike those from items, so its section has to be looked up by
    // id.
    if (const auto s = cue.sectionAt(time))
        return Bar{s->id, s->timeSeconds, cue.endOf(*s)};
    return std::nullopt;
}

QColor SectionTimelineView::barColour(const Section& section)
{
    // A colour text that does not parse falls through to the theme colour, just as a missing one
    // does.
    if (section.colorHex)
        if (const auto c = colorFromHexText(QString::fromStdString(*section.colorHex)))
            return *c;
    return Color::section();
}

QString SectionTimelineView::hotkeyLabel(const Section& section)
{
    if (!section.hotkey)
        return {};
    const auto token = KeyStroke::normalizedToken(std::string_view(*section.hotkey));
    return token ? QString::fromStdString(KeyStroke(*token).label()) : QString();
}

std::pair<double, double> SectionTimelineView::labelSpan(double x0, double x1, double barWidth, double visibleLower,
                                                         double visibleUpper)
{
    // The label starts where the visible part of the bar starts. For a bar from 100 to 300 seen
    // from 150 to 250, the offset is 50 and the width min(150, 200) - 50 = 100. The x1 - 1 stops
    // the offset one pixel short of the bar's end: with the view starting at 400 it is 199, not
    // 300.
    double offset = std::max(0.0, std::min(x1 - 1, visibleLower) - x0);
    if (std::isnan(offset))
        offset = 0;
    double width = std::max(0.0, std::min(visibleUpper - x0, barWidth) - offset);
    if (std::isnan(width))
        width = 0;
    return {offset, width};
}

const SectionTimelineView::Label& SectionTimelineView::labelOf(const Section& section) const
{
    // Bounds the cache: once it holds more than 4096 labels, a section without an entry empties it
    // before being added. A returned reference therefore holds only until a later call clears the
    // map; plain insertions leave it valid.
    if (labels_.size() > 4096 && labels_.count(section.id) == 0)
        labels_.clear();
    Label& label = labels_[section.id];
    // A new id gets a blank entry from labels_[], and its empty text forces the first fill.
    // Without that test a section with no name and no hotkey would match the blank entry and never
    // get its text.
    if (label.text.isEmpty() || label.name != section.name || label.hotkey != section.hotkey) {
        // Built on the first call rather than at program start, because font metrics need a
        // running QGuiApplication. They are then kept for later labels.
        static const QFontMetricsF metrics(Font::loopLabel());
        static const QFontMetricsF badgeMetrics(Font::badge());
        label.name = section.name;
        label.hotkey = section.hotkey;
        label.text = section.name.empty() ? QStringLiteral("Section") : QString::fromStdString(section.name);
        label.textWidth = metrics.horizontalAdvance(label.text);
        label.badge = hotkeyLabel(section);
        // The text is centred in its chip, so the extra 6 leaves 3 on each side: a badge text 20
        // wide gets a chip of 26.
        label.badgeWidth = label.badge.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(label.badge) + 6;
    }
    return label;
}

void SectionTimelineView::paintUnderlay(QPainter& painter, const Track&, double contentWidth) const
{
    // A line one pixel thick around the middle: at a height of 20 it runs from 9.5 to 10.5.
    painter.fillRect(QRectF(0, height() / 2.0 - 0.5, contentWidth, 1), withOpacity(Color::section(), 0.35));
}

void SectionTimelineView::paintBar(QPainter& painter, const Track& cue, const Bar& bar, double visibleLower,
                                   double visibleUpper) const
{
    // The index is trusted only if it still leads to the section with the bar's id. A bar that no
    // longer matches the cue's list is not drawn.
    if (bar.index >= cue.sections.size() || cue.sections[bar.index].id != bar.id)
        return;
    const Section* section = &cue.sections[bar.index];
    const bool active = reading_.active == section->id;
    const bool blinking = reading_.pending == section->id && reading_.blinkOn;
    const bool selected = state_.selection().selectedSectionID() == section->id;
    const QRectF box(bar.x, 2, bar.width, height() - 4);
    QLinearGradient base(box.topLeft(), box.bottomLeft());
    base.setColorAt(0, StripChrome::surfaceTop());
    base.setColorAt(1, StripChrome::surfaceBottom());
    painter.fillRect(box, base);
    const QColor colour = barColour(*section);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, withOpacity(colour, active ? 0.75 : 0.55));
    fill.setColorAt(1, withOpacity(colour, active ? 0.55 : 0.38));
    painter.fillRect(box, fill);

    const Label& label = labelOf(*section);
    const auto [offset, labelWidth] = labelSpan(bar.x, bar.x + bar.width, bar.width, visibleLower, visibleUpper);
    if (labelWidth > 0) {
        painter.save();
        const QRectF area(bar.x + offset, box.top(), labelWidth, box.height());
        // Intersecting keeps a clip the painter already has. The save and restore around this
        // block undo the clip, font, pen and brush together.
        painter.setClipRect(area, Qt::IntersectClip);
        double x = area.left() + 6;
        const double right = area.right() - 6;
        painter.setFont(Font::loopLabel());
        painter.setPen(whiteInk);
        const double nameWidth = label.textWidth;
        // The rectangle is at least as wide as the name, so a long name is cut by the clip at the
        // label's edge. A name 80 wide in a label of 50 still gets a rectangle of 80, and the
        // badge after it falls outside the clip.
        painter.drawText(QRectF(x, box.top(), std::max(right - x, nameWidth), box.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, label.text);
        x += nameWidth + 2;
        if (!label.badge.isEmpty()) {
            const QRectF chip(x, box.center().y() - 6, label.badgeWidth, 12);
            // Smoothing is on only for the chip's rounded corners and goes off again before the
            // straight edges that follow.
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 77));
            painter.drawRoundedRect(chip, 2, 2);
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setFont(Font::badge());
            painter.setPen(withOpacity(whiteInk, 0.8));
            painter.drawText(chip, Qt::AlignCenter, label.badge);
        }
        painter.restore();
    }
    painter.fillRect(QRectF(box.left(), box.top(), 1, box.height()), StripChrome::divider());
    if (blinking || selected) {
        // The pen is 2 wide and centred on its path, so the inset of 1 keeps the border inside the
        // box. The blink colour wins over the selection, so a selected section with a pending jump
        // alternates between marker colour and white.
        painter.setPen(QPen(blinking ? Color::marker() : whiteInk, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(1, 1, -1, -1));
    }
}

std::size_t SectionTimelineView::barKey(const Track& cue, const Bar& bar, double visibleLower,
                                        double visibleUpper) const
{
    if (bar.index >= cue.sections.size())
        return 0;
    const Section& section = cue.sections[bar.index];
    const auto [offset, labelWidth] = labelSpan(bar.x, bar.x + bar.width, bar.width, visibleLower, visibleUpper);
    // Covers what paintBar takes from the section, the reading, the selection and the label span;
    // a further input of that kind to paintBar belongs here too. The span is rounded to quarter
    // pixels, so offsets of 10.05 and 10.1 both give 40 and the same key.
    return qHashMulti(0, QString::fromStdString(section.name), QString::fromStdString(section.colorHex.value_or("")),
                      QString::fromStdString(section.hotkey.value_or("")), reading_.active == section.id,
                      reading_.pending == section.id && reading_.blinkOn,
                      state_.selection().selectedSectionID() == section.id, std::round(offset * 4),
                      std::round(labelWidth * 4));
}

void SectionTimelineView::jump(const Uuid& sectionID)
{
    const Track* t = track();
    const Section* s = t != nullptr ? sectionIn(*t, sectionID) : nullptr;
    if (s == nullptr)
        return;
    // Copies, because t and s point into the show's data while the command receives state_ itself.
    // The reading afterwards shows a newly pending jump without waiting for a tick.
    const Track cue = *t;
    const Section section = *s;
    ShowCommands::jumpToSection(section, cue, state_, engine_);
    readNow();
}

void SectionTimelineView::click(const QPointF& point, const std::optional<Bar>& bar)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    // In show mode a click on a bar jumps to it; in edit mode it only selects the track and
    // section and leaves playback alone.
    if (bar) {
        if (!editable()) {
            jump(bar->id);
        } else {
            state_.selection().setSelectedTrackID(t->id);
            state_.selection().setSelectedSectionID(bar->id);
        }
        return;
    }
    if (t->duration <= 0)
        return;
    const double time = geometry().time(point.x());
    // The click can miss every bar while its time still lies in a section, so the cue is asked as
    // well. Such a click does nothing.
    if (t->sectionAt(time))
        return;
    // Marked ranges are cleared in both modes; only edit mode goes on to move the playhead.
    controller_.clearAllSelections();
    if (!editable())
        return;
    state_.selection().clearTimelineSelection();
    const Track cue = *t;
    // The seek has to act on this cue, so another loaded cue is replaced first. If this one is
    // loaded already, it is not loaded again.
    if (engine_.currentCueID() != cue.id)
        engine_.load(cue);
    engine_.seekByHand(time);
}

void SectionTimelineView::addSectionAt(double time)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    // The id is copied before the edit, which may change the data t points to. With no end passed,
    // the section is added open-ended, and a refused edit leaves the selection as it was.
    const Uuid trackID = t->id;
    if (const auto id = TimelineEdits(state_).addSection(trackID, time, std::nullopt, std::nullopt)) {
        state_.selection().setSelectedTrackID(trackID);
        state_.selection().setSelectedSectionID(*id);
    }
}

void SectionTimelineView::doubleClick(const QPointF& point, const std::optional<Bar>&)
{
    const Track* t = track();
    if (t == nullptr || !editable() || t->duration <= 0)
        return;
    const double time = gridSnap(geometry().time(point.x()), *t, controller_.snapSuppressed());
    // The test uses the snapped time, since snapping can move a click from a gap into a
    // neighbouring section.
    if (t->sectionAt(time))
        return;
    addSectionAt(time);
}

void SectionTimelineView::createSection(double start, double end)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    const Uuid trackID = t->id;
    // The marked range is cleared only on success. After a refusal it stays marked beside the
    // notice, so it can be adjusted.
    if (const auto id = TimelineEdits(state_).addSection(trackID, start, end, std::nullopt)) {
        state_.selection().setSelectedTrackID(trackID);
        state_.selection().setSelectedSectionID(*id);
        controller_.clearAllSelections();
    } else {
        engine_.setNotice(std::string(overlapNotice));
    }
}

void SectionTimelineView::openPopover(const QPoint& point, const Uuid& sectionID)
{
    const Track* t = track();
    const Section* s = t != nullptr ? sectionIn(*t, sectionID) : nullptr;
    if (s == nullptr)
        return;
    // An earlier panel is destroyed later from the event loop. By then popover_ names the new
    // panel, so the old one's Hide event no longer matches in eventFilter and cannot reset the new
    // section id.
    if (popover_)
        popover_->deleteLater();
    // The callbacks hold ids and numbers, not t or s, which may be stale by the time a button is
    // clicked. Copy therefore takes the span the section had when the panel opened.
    const Uuid trackID = t->id;
    const double start = s->timeSeconds;
    const double end = t->endOf(*s);
    SectionColourPopover::Actions actions;
    actions.onColour = [this, trackID, sectionID](std::optional<QString> hex) {
        std::optional<std::string> value;
        if (hex)
            value = hex->toStdString();
        TimelineEdits(state_).setSectionColor(trackID, sectionID, value);
    };
    actions.onEdit = [this, trackID, sectionID] {
        state_.selection().setSelectedTrackID(trackID);
        state_.selection().setSelectedSectionID(sectionID);
    };
    actions.onCopy = [this, trackID, start, end] {
        state_.clipboard().copyTimelineSelection(trackID, {}, {}, {}, {}, {}, std::make_pair(start, end));
    };
    actions.onDelete = [this, trackID, sectionID] { TimelineEdits(state_).deleteSection(trackID, sectionID); };
    auto* popover = new SectionColourPopover(s->colorHex, std::move(actions), this);
    // This attribute acts on close() but not on hide(), so eventFilter handles deletion after a
    // hide. The filter is installed before the panel is shown.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover_ = popover;
    popoverSectionID_ = sectionID;
    popover->installEventFilter(this);
    popover->popUpAt(this, point);
}

void SectionTimelineView::openMenu(const QPoint& point, const std::optional<Bar>& bar)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    const double time = geometry().time(point.x());
    const auto under = t->sectionAt(time);
    if (editable() && under) {
        openPopover(point, under->id);
        return;
    }
    QMenu menu;
    if (!editable()) {
        if (bar) {
            const Uuid id = bar->id;
            connect(menu.addAction(QStringLiteral("Jump Here")), &QAction::triggered, this, [this, id] { jump(id); });
        }
        runMenu(menu, point);
        return;
    }
    // The first range found wins, in the order section, general, loop. Without one, the entry for
    // creating a section is left out.
    auto range = controller_.sectionSelectionRange();
    if (!range)
        range = controller_.selectionRange();
    if (!range)
        range = controller_.loopSelectionRange();
    if (range) {
        const auto r = *range;
        connect(menu.addAction(QStringLiteral("Create Section")), &QAction::triggered, this,
                [this, r] { createSection(r.first, r.second); });
    }
    // Fixed before the menu runs, so moving the pointer to an entry does not shift where a section
    // is added or pasted.
    const double here = gridSnap(geometry().time(hoverX()), *t, controller_.snapSuppressed());
    QAction* add = menu.addAction(QStringLiteral("Add Section Here"));
    add->setEnabled(!t->sectionAt(geometry().time(hoverX())));
    connect(add, &QAction::triggered, this, [this, here] { addSectionAt(here); });
    const auto& clip = state_.clipboard().timelineClipboard();
    if (clip && !clip->sections.empty()) {
        menu.addSeparator();
        const Uuid trackID = t->id;
        QAction* paste = menu.addAction(clip->sections.size() == 1 ? QStringLiteral("Paste Section")
                                                                   : QStringLiteral("Paste Sections"));
        connect(paste, &QAction::triggered, this,
                [this, trackID, here] { state_.clipboard().pasteSection(trackID, here); });
    }
    runMenu(menu, point);
}

HelplineHint SectionTimelineView::hintAtPoint(const QPointF& point) const
{
    return barAt(point.x()) ? HelplineText::sectionMarker() : HelplineText::sectionStrip();
}

// Asks the cue by time, whereas hintAtPoint asks for the bar at that x.
HelplineHint SectionTimelineView::hintAt(double x) const
{
    const Track* t = track();
    const bool over = t != nullptr && t->sectionAt(geometry().time(x));
    return over ? HelplineText::sectionMarker() : HelplineText::sectionStrip();
}

bool SectionTimelineView::marksRange(Qt::KeyboardModifiers) const
{
    const Track* t = track();
    return editable() && t != nullptr && t->duration > 0;
}

std::optional<WaveformController::Range> SectionTimelineView::groupSelection() const
{
    return controller_.sectionSelectionRange();
}

void SectionTimelineView::selectForDrag(const Uuid& trackID, const Uuid& id)
{
    // Setting only what differs means a drag on the section already selected triggers no selection
    // change.
    if (state_.selection().selectedTrackID() != trackID)
        state_.selection().setSelectedTrackID(trackID);
    if (state_.selection().selectedSectionID() != id)
        state_.selection().setSelectedSectionID(id);
}

std::function<void(const WaveformController::LiveBar&)>
SectionTimelineView::commitFor(const BarDragMachine::Record& record)
{
    // The commit captures the record by value and not this strip, so it can outlive the strip. If
    // the ShowHistory is destroyed first, the QPointer turns null and nothing is written.
    QPointer<ShowHistory> state(&state_);
    return [state, record](const WaveformController::LiveBar& bar) {
        // A drag that moved nothing writes nothing: an open end stays open.
        if (!state || BarDragMachine::unchanged(record, bar.start, bar.end))
            return;
        TimelineEdits(*state).setSectionRange(bar.trackID, bar.id, bar.start, bar.end);
    };
}

bool SectionTimelineView::eventFilter(QObject* watched, QEvent* event)
{
    // Closed by a button, a swatch or a click outside: the panel is gone with its subject.
    if (watched == popover_ && event->type() == QEvent::Hide) {
        // The panel is still handling its own Hide event, so it must not be deleted on the spot.
        // Clearing the pointer makes popover() return null at once, before the deferred deletion
        // runs.
        popoverSectionID_.reset();
        popover_->deleteLater();
        popover_.clear();
    }
    return BarStrip::eventFilter(watched, event);
}

bool SectionTimelineView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const Track* t = track();
        const auto bar = barAt(help->pos().x());
        const Section* s = (t != nullptr && bar) ? sectionIn(*t, bar->id) : nullptr;
        // Over a gap or a nameless section a tooltip left from another bar is taken down.
        if (s != nullptr && !s->name.empty())
            QToolTip::showText(help->globalPos(), QString::fromStdString(s->name), this);
        else
            QToolTip::hideText();
        return true;
    }
    return BarStrip::event(event);
}

void SectionTimelineView::showEvent(QShowEvent* event)
{
    BarStrip::showEvent(event);
    // Ticks count only during playback, so a strip shown while paused takes its reading here.
    readNow();
}

void SectionTimelineView::hideEvent(QHideEvent* event)
{
    // Hiding the panel sends it through eventFilter, which also forgets its section and schedules
    // its deletion.
    if (popover_)
        popover_->hide();
    BarStrip::hideEvent(event);
}

} // namespace brevant
