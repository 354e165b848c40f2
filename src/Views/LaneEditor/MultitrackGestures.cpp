// The lane rows' pointer gestures, drops, placeholders and fade flags.

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/ShowLanes.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowSelection.h"
#include "App/Support/Binding.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/TempoAnalyzer.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Show/Show.h"
#include "Models/Cue/Track.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"
#include "Views/FormControls/Chips.h"
#include "Views/LaneEditor/MultitrackView.h"
#include "Views/Support/DragSource.h"
#include "Views/Support/DroppedFiles.h"
#include "Views/Support/Popover.h"
#include "Views/Theme/Theme.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/TimelineGeometry.h"
#include "Views/QtPrompter.h"
#include "Views/ShowListView/ShowListGlyphs.h"
#include "Views/Waveform/MarkerShape.h"

namespace brevant {

namespace {

// Builds a flag as a right triangle with a flat top and one upright edge. A flag that points right
// has its upright on the left and tapers towards the top right corner; the other is its mirror
// image, so the two fade ends face each other.
QPainterPath flagPath(const QRectF& r, bool pointsRight)
{
    QPainterPath path;
    if (pointsRight) {
        path.moveTo(r.topLeft());
        path.lineTo(r.topRight());
        path.lineTo(r.bottomLeft());
    } else {
        path.moveTo(r.topRight());
        path.lineTo(r.topLeft());
        path.lineTo(r.bottomRight());
    }
    path.closeSubpath();
    return path;
}

} // namespace

// --- Mapping and rows ---

lanerow::ColumnMapping MultitrackView::mapping() const
{
    const Track* t = track();
    const double vw = body().viewWidth;
    lanerow::ColumnMapping map;
    // The content is never narrower than the view: a view of 800 points at zoom 2.5 gives 2000,
    // while a zoom below 1 still gives 800.
    map.contentWidth = std::max(vw, vw * controller_.effectiveZoom());
    map.scroll = scrollOffset(clock_ ? clock_->date() : 0);
    // The small floor keeps the duration above zero for a missing track or one without length, so
    // code that divides by it or scales with it gets a finite result.
    map.duration = std::max(t ? t->duration : 0.0, 0.0001);
    return map;
}

// The upper bound belongs to the rows and the lower one to the margin: a y equal to `margin` is
// still on a row, a y equal to `margin` plus the available height is not.
bool MultitrackView::inMargins(const QPointF& point) const
{
    return point.y() < margin || point.y() >= margin + std::max(body().availableHeight, 0.0);
}

// Finds the row by turning the widget's y into a y within the scrolled rows. The x is not looked
// at, so a point over a lane header answers its row too; callers that mean only the audio area
// compare x with `headerWidth` themselves.
std::optional<std::size_t> MultitrackView::rowAt(const QPointF& point) const
{
    const LaneBodyLayout layout = body();
    const double y = point.y() - margin + controller_.effectiveLaneScroll();
    // A row scrolled under the bottom margin is clipped away there: nothing to hit.
    if (inMargins(point) || y < 0 || !(layout.rowHeight > 0))
        return std::nullopt;
    // The gap below a row counts as part of that row. With a row height of 60 and a spacing of 1,
    // a y of 130 gives floor(130 / 61) = 2, the third row. The checks above keep the divisor
    // positive and y from being negative before the cast to an unsigned index.
    const auto i = static_cast<std::size_t>(std::floor(y / (layout.rowHeight + LaneBodyLayout::rowSpacing)));
    if (i >= host_.spec().rows.size())
        return std::nullopt;
    return i;
}

double MultitrackView::snapped(double time) const
{
    const Track* t = track();
    return t ? gridSnap(time, *t, controller_.snapSuppressed()) : time;
}

// A lane that names a file which is no longer there has no audio here, so presses and hovering
// treat it like an empty lane.
bool MultitrackView::hasAudio(const Lane& lane) const
{
    return lane.url && files_.exists(lane.url->path());
}

// Works out the flags from the lane as it is currently shown. During a fade drag only the dragged
// end takes its length from the live value; the other end keeps the lane's own, and other lanes
// are untouched.
lanerow::FadeFlags MultitrackView::flagsOf(const Lane& lane, const lanerow::ColumnMapping& map, double viewWidth) const
{
    const Lane eff = trackID_ ? controller_.effectiveLane(lane, *trackID_) : lane;
    double fin = eff.fade.fadeInSeconds;
    double fout = eff.fade.fadeOutSeconds;
    if (const auto& live = controller_.liveLaneFade;
        live && trackID_ && live->trackID == *trackID_ && live->laneID == lane.id)
        (live->isIn ? fin : fout) = live->seconds;
    return lanerow::fadeFlags(eff, fin, fout, hoveredLaneID == lane.id, map, viewWidth);
}

// Answers true for the fade-in flag, false for the fade-out flag and nothing when no flag is hit.
// Callers must therefore test whether there is a value before they read it, since false is a hit
// as well.
std::optional<bool> MultitrackView::fadeFlagUnder(const QPointF& point) const
{
    const auto row = rowAt(point);
    if (!row || point.x() < headerWidth || !editable())
        return std::nullopt;
    const Lane& lane = host_.spec().rows[*row].lane;
    if (!hasAudio(lane))
        return std::nullopt;
    // The y is counted from the top of the row's own frame, because the flags are tested in row
    // coordinates; x likewise starts after the header.
    const double y = point.y() - margin + controller_.effectiveLaneScroll() - host_.spec().rowTop(*row);
    return lanerow::fadeFlagAt(flagsOf(lane, mapping(), body().viewWidth), point.x() - headerWidth, y);
}

// --- Row painting over the tiles ---

void MultitrackView::paintRowOverlays(QPainter& painter, const RowFrame& row)
{
    const Lane& lane = row.lane;
    const QColor tint =
        state_.lanes().laneColor(static_cast<std::int64_t>(state_.lanes().laneIndex(lane.id).value_or(0)));
    if (state_.show().specialLaneKind(static_cast<std::int64_t>(state_.lanes().laneIndex(lane.id).value_or(0))))
        painter.fillRect(row.rect, withOpacity(Color::generatedLane(), 0.1));
    // Selection goes before hover, so a selected row keeps the same tint while the pointer passes
    // over it.
    if (state_.selection().selectedLaneIDs().count(lane.id) > 0)
        painter.fillRect(row.rect, withOpacity(tint, 0.07));
    else if (hoveredLaneID == lane.id)
        painter.fillRect(row.rect, withOpacity(Qt::white, 0.025));
    // The empty test has to come first: the url is only dereferenced for a lane that is not empty.
    // Fade flags are drawn only where there is audio and the row may be edited.
    if (lane.isEmpty() || !files_.exists(lane.url->path()))
        paintPlaceholder(painter, row);
    else if (row.editable)
        paintFadeFlags(painter, row);
    painter.fillRect(QRectF(row.rect.left(), row.rect.bottom() - 1, row.rect.width(), 1), StripChrome::divider());
    if (dropLaneID == lane.id) {
        painter.save();
        painter.setPen(QPen(Color::accent(), 2));
        painter.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so moving the path in by 1 keeps the whole
        // frame inside the row and off its neighbours.
        painter.drawRect(row.rect.adjusted(1, 1, -1, -1));
        painter.restore();
    }
}

void MultitrackView::paintPlaceholder(QPainter& painter, const RowFrame& row)
{
    const Lane& lane = row.lane;
    const Track* t = track();
    const QColor tint =
        state_.lanes().laneColor(static_cast<std::int64_t>(state_.lanes().laneIndex(lane.id).value_or(0)));
    QString symbol;
    QString text;
    QColor iconColour;
    QColor textColour = foregroundColor(Foreground::secondary);
    // Two cases end here: a lane without a file, shown in the lane's tint, and a lane whose file
    // is missing, shown in the warning colour with the file's name. Only the empty, editable one
    // gets the dashed box.
    if (lane.isEmpty()) {
        const bool liveClick = t && t->playsLiveClick(lane, state_.show().slotIndex(GeneratedAudio::Kind::click));
        symbol = lanerow::placeholderSymbol(false, liveClick, row.editable);
        iconColour = withOpacity(tint, row.editable || liveClick ? 0.85 : 0.5);
        text = lanerow::emptyLaneText(liveClick, row.editable, t ? t->bpm : 0);
        if (row.editable) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            QPen pen(withOpacity(tint, 0.3), 1);
            // Qt measures dashes in pen widths; at a width of 1 this is 5 points drawn and 4 left
            // open. Another pen width would stretch the pattern with it.
            pen.setDashPattern({5, 4});
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(row.rect.adjusted(4.5, 4.5, -4.5, -4.5), 4, 4);
            painter.restore();
        }
    } else {
        symbol = lanerow::placeholderSymbol(true, false, row.editable);
        iconColour = Color::warning();
        textColour = withOpacity(Color::warning(), 0.85);
        text = lanerow::missingLaneText(QFileInfo(QString::fromStdString(lane.url->path())).fileName(), row.editable);
    }
    const QFont font = Font::captionSmall();
    const QFontMetricsF fm(font);
    const double icon = 11;
    // Sets aside 16 points of side space, the icon and the gap of 8 before the text is shortened:
    // a row 300 wide leaves 300 - 16 - 11 - 8 = 265. A very narrow row gives 0 rather than a
    // negative width.
    const double room = std::max(row.rect.width() - 16 - icon - 8, 0.0);
    const QString shown = fm.elidedText(text, Qt::ElideRight, room);
    const double w = icon + 8 + fm.horizontalAdvance(shown);
    // Icon, gap and the shortened text are centred as one block, which is why the width is
    // measured from `shown` and not from the full text.
    const double x = row.rect.center().x() - w / 2;
    const double cy = row.rect.center().y();
    symbolGlyph(symbol, Font::make(11, FontWeight::regular))(painter, QRectF(x, cy - icon / 2, icon, icon), iconColour);
    painter.setFont(font);
    painter.setPen(textColour);
    painter.drawText(QRectF(x + icon + 8, cy - fm.height() / 2, w - icon - 8 + 1, fm.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
}

void MultitrackView::paintFadeFlags(QPainter& painter, const RowFrame& row)
{
    // Width and scroll come from the frame being painted, not from a fresh reading, so the flags
    // line up with the waveform of the same frame. Only the duration is taken from `mapping()`.
    lanerow::ColumnMapping map;
    map.contentWidth = row.contentWidth;
    map.scroll = row.scroll;
    map.duration = mapping().duration;
    const lanerow::FadeFlags flags = flagsOf(row.lane, map, row.rect.width());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const auto draw = [&](double cx, bool pointsRight, bool dimmed) {
        painter.setOpacity(dimmed ? 0.45 : 1.0);
        haloFill(painter, flagPath(QRectF(cx - 4, row.rect.top(), 8, 11), pointsRight), Color::fadeHandle());
    };
    if (flags.in)
        draw(*flags.in, true, flags.inDimmed);
    if (flags.out)
        draw(*flags.out, false, flags.outDimmed);
    painter.restore();
}

// --- Pointer ---

void MultitrackView::updateHoverCursor(const QPointF& p)
{
    // Chooses the cursor and the hovered lane in one pass. Only a row with audio in an editable
    // view counts as hovered; an empty or missing file leaves the arrow and no hovered lane.
    const Track* t = track();
    const auto row = rowAt(p);
    std::optional<Uuid> hovered;
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (t && row && p.x() >= headerWidth && editable()) {
        const Lane& lane = host_.spec().rows[*row].lane;
        if (hasAudio(lane)) {
            hovered = lane.id;
            const LaneBodyLayout layout = body();
            const double x = p.x() - headerWidth;
            const double y = p.y() - margin + controller_.effectiveLaneScroll() - host_.spec().rowTop(*row);
            const lanerow::ColumnMapping map = mapping();
            const Lane drawn = controller_.effectiveLane(lane, t->id);
            // The order of these tests matches what a press would do: a flag wins over the row,
            // the upper half offers the marquee, and only the lower half looks for a trim edge.
            // The flag test asks for presence, so the fade-out flag, whose value is false, counts
            // too.
            if (lanerow::fadeFlagAt(flagsOf(lane, map, layout.viewWidth), x, y))
                shape = Qt::ArrowCursor;
            else if (y < layout.rowHeight * 0.5)
                shape = Qt::CrossCursor;
            else if (lanerow::grabZone(drawn, x, map, true) != lanerow::LaneEdit::move)
                shape = Qt::SizeHorCursor;
        }
    }
    // The hovered lane affects the row tint and the fade flags, so the audio area is repainted
    // when it changes, and not on each pointer move.
    if (hovered != hoveredLaneID) {
        hoveredLaneID = hovered;
        audio_->update();
    }
    if (p.x() >= headerWidth && p.y() >= margin && (shape != audioCursor_ || hovered)) {
        audioCursor_ = shape;
        setCursor(shape);
    }
}

// A left press only records where and on what it landed. What it means is decided later, by
// `pointerMoved` once the pointer has travelled far enough or by `pointerReleased` if it has not.
// A view that cannot be edited records the press too, since its release can still seek.
void MultitrackView::mousePressEvent(QMouseEvent* event)
{
    const Track* t = track();
    const auto row = rowAt(event->position());
    if (t == nullptr || !row) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Lane lane = host_.spec().rows[*row].lane;
    if (event->button() == Qt::RightButton) {
        if (editable())
            openPopover(lane.id, event->position().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton || event->position().x() < headerWidth) {
        QWidget::mousePressEvent(event);
        return;
    }
    Press press;
    press.at = event->position();
    press.globalX = event->globalPosition().x();
    press.lane = lane.id;
    if (editable()) {
        // Fade flags first, then the placeholder's click, then the row drag.
        if (hasAudio(lane)) {
            // Stays empty when the press is not on a flag, and the gesture then belongs to the
            // row.
            press.fadeIsIn = fadeFlagUnder(event->position());
        } else {
            press.placeholder = true;
        }
    }
    press_ = press;
    event->accept();
}

void MultitrackView::pointerMoved(const QPointF& p, const QPointF& global, Qt::MouseButtons buttons,
                                  Qt::KeyboardModifiers)
{
    if (press_ && (buttons & Qt::LeftButton)) {
        const QPointF d = p - press_->at;
        if (press_->fadeIsIn) {
            // A fade starts after 10 points of travel: (6, 8) is exactly 10 and starts it, (6, 7)
            // is about 9.2 and does not. Once the live fade exists each move continues it, even
            // back near the start. A press on a flag never turns into a row drag, and released
            // early it acts as a row click.
            if (controller_.liveLaneFade || std::hypot(d.x(), d.y()) >= 10) {
                press_->moved = true;
                dragFade(global.x());
            }
            return;
        }
        // `moved` stays false on this path, so the release of a placeholder press is handled as a
        // click.
        if (press_->placeholder || !editable())
            return;
        dragRow(p);
        return;
    }
    // Hover is left alone while a press is held, so the cursor and the hovered lane do not change
    // in the middle of a gesture.
    if (!press_)
        updateHoverCursor(p);
}

void MultitrackView::dragFade(double globalX)
{
    const Track* t = track();
    const Lane* stored = press_ ? lanerow::findLane(t, press_->lane) : nullptr;
    if (stored == nullptr || !press_->fadeIsIn)
        return;
    const bool isIn = *press_->fadeIsIn;
    const lanerow::ColumnMapping map = mapping();
    // The start is taken once, from the press and not from the current pointer, so the travel
    // spent on reaching the threshold is part of the fade. It is stored as a content position, and
    // scrolling during the drag does not shift it.
    if (!controller_.liveLaneFade) {
        fadeDragInitialContentX_ = press_->at.x() - headerWidth + map.scroll;
        fadeDragInitialScreenX_ = press_->globalX;
    }
    // The event's global x: Qt's implicit grab carries the drag past the widget.
    const double contentX = globalX - fadeDragInitialScreenX_ + fadeDragInitialContentX_;
    // Converts the content position to seconds before snapping. With a press at content x 500, 60
    // points of travel, a content width of 2000 and a duration of 200, the position is 560 and the
    // time 56 s.
    const double time = snapped(map.duration * contentX / std::max(map.contentWidth, 1.0));
    const double length = lanerow::fadeLengthAt(*stored, time, isIn);
    controller_.dragLaneFade({t->id, stored->id, isIn, length});
    audio_->update();
}

void MultitrackView::commitFade()
{
    // Taking the live value out first ends the preview: from here on the flags read the stored
    // lane. A call without a live fade stops at the next test and changes nothing.
    const auto live = std::exchange(controller_.liveLaneFade, std::nullopt);
    if (!live)
        return;
    const Binding<Lane> binding = state_.lanes().laneBinding(live->trackID, live->laneID);
    Lane lane = binding.get();
    const double seconds = lanerow::clampedLaneFade(lane, live->seconds, live->isIn);
    Lane changed = lane;
    (live->isIn ? changed.fade.fadeInSeconds : changed.fade.fadeOutSeconds) = seconds;
    // The lane is written only if the clamped length differs from the stored one, so a drag that
    // ends where it began makes no edit. The gesture is ended and the view repainted in both
    // cases.
    if (changed != lane)
        binding.set(changed);
    controller_.endViewportGesture();
    audio_->update();
}

void MultitrackView::dragRow(const QPointF& p)
{
    const Track* t = track();
    const Lane* found = lanerow::findLane(t, press_->lane);
    if (found == nullptr)
        return;
    const Lane lane = *found;
    const double dx = p.x() - press_->at.x();
    const double dy = p.y() - press_->at.y();
    // Less than 3 points of travel is still a click. After that `moved` stays true, so coming back
    // to the start keeps the drag going and the release no longer counts as a click.
    if (!press_->moved) {
        if (std::hypot(dx, dy) < 3)
            return;
        press_->moved = true;
    }
    if (controller_.liveLaneFade)
        return;
    if (state_.selection().selectedTrackID() != t->id)
        state_.selection().setSelectedTrackID(t->id);
    const LaneBodyLayout layout = body();
    const std::vector<Lane> rows = listedLanes();
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const Lane& l) { return l.id == lane.id; });
    const std::size_t i = at == rows.end() ? 0 : static_cast<std::size_t>(at - rows.begin());
    // The top of the row in widget coordinates, the reverse of what `rowAt` does. With a margin of
    // 10, row 2, a height of 60 and a scroll of 20 this is 10 + 2 * 61 - 20 = 112; a press at y
    // 130 then has a `startY` of 18.
    const double rowTop = margin + static_cast<double>(i) * (layout.rowHeight + 1) - controller_.effectiveLaneScroll();
    const double startY = press_->at.y() - rowTop;
    // True until one of the three kinds of drag has been chosen. The choice is made once and holds
    // until release, so a change of direction cannot turn a trim into a marquee.
    const bool fresh = !laneDrag_ && !draggingAudioLaneID && !laneMarqueeActive_;
    // Foresees a marquee before the switch below decides, because a marquee must not change the
    // selected lane. It needs a start in the row's upper half and a mostly sideways move: dx 10
    // and dy 12 just qualify, as 10 * 1.2 equals 12.
    const bool marqueeStart = fresh && std::abs(dx) * 1.2 >= std::abs(dy) && startY < layout.rowHeight * 0.5;
    if (!laneMarqueeActive_ && !marqueeStart && state_.selection().selectedLaneID() != lane.id)
        state_.selection().setSelectedLaneID(lane.id);
    if (draggingAudioLaneID == lane.id) {
        if (rows.empty())
            return;
        const std::size_t k = lanerow::audioMoveIndex(i, dy, layout.rowHeight, rows.size());
        // Over its own row the drag has no target, and a release there moves nothing. `dropLaneID`
        // follows the target so that the frame is painted around the row that would receive the
        // audio.
        const std::optional<Uuid> target = rows[k].id == lane.id ? std::nullopt : std::optional<Uuid>(rows[k].id);
        if (target != audioMoveDragTarget) {
            audioMoveDragTarget = target;
            dropLaneID = target;
            audio_->update();
        }
        return;
    }
    const lanerow::ColumnMapping map = mapping();
    if (fresh) {
        switch (lanerow::classifyDrag(dx, dy, startY, layout.rowHeight)) {
        case lanerow::DragKind::audioMove:
            draggingAudioLaneID = lane.id;
            refresh();
            return;
        case lanerow::DragKind::marquee:
            laneMarqueeActive_ = true;
            break;
        case lanerow::DragKind::geometry:
            // The edge is picked from where the press landed, not from where the pointer is now,
            // which has already travelled. The offset is remembered too, and the steps below all
            // measure from it.
            laneDrag_ = LaneDrag{t->id, lane.id, lanerow::grabZone(lane, press_->at.x() - headerWidth, map, true),
                                 lane.offsetSeconds};
            state_.lanes().setDraggingLane(true);
            break;
        }
    }
    const double x = p.x() - headerWidth;
    if (laneMarqueeActive_) {
        if (!(t->duration > 0))
            return;
        const double x0 = press_->at.x() - headerWidth;
        // Both ends are held within the content, so a drag past either side selects up to the
        // edge. With x0 200, a scroll of 300 and a content width of 2000 the fraction is 0.25,
        // which is 60 s in a track of 240 s.
        const double f0 = std::clamp((x0 + map.scroll) / std::max(map.contentWidth, 1.0), 0.0, 1.0);
        const double f1 = std::clamp((x + map.scroll) / std::max(map.contentWidth, 1.0), 0.0, 1.0);
        const auto frame = controller_.stripFrame(WaveformController::Strip::waveform);
        // Moves the marquee from widget coordinates into those of the waveform strip. Both y
        // values are taken relative to the row's top and added to the same base, so press and
        // pointer keep their distance.
        const double top = (layout.rowHeight + 1) * static_cast<double>(i) + (frame ? frame->top() : 0)
                           - controller_.effectiveLaneScroll();
        controller_.dragMarquee(top + startY, top + (p.y() - rowTop), snapped(map.duration * f0),
                                snapped(map.duration * f1), WaveformController::Strip::waveform);
        audio_->update();
        return;
    }
    if (!laneDrag_)
        return;
    // Clamped after snapping, because a snapped time could otherwise fall outside the track.
    const double time = std::clamp(snapped(map.timeAt(x)), 0.0, map.duration);
    const double o = laneDrag_->offset;
    // Starts from the stored lane, so each mode below changes only its own values and the others
    // pass through unchanged.
    WaveformController::LiveLaneGeometry g{laneDrag_->trackID, lane.id, lane.offsetSeconds, lane.trimStartSeconds,
                                           lane.trimEndSeconds};
    switch (laneDrag_->mode) {
    case lanerow::LaneEdit::trimStart: {
        // The start trim is the distance from the lane's offset to the pointer: offset 4 and
        // pointer time 6.5 ask for 2.5 s. `clampedTrim` has the last word, and both of its results
        // are used.
        const Lane::Trims trims = lane.clampedTrim(time - o, std::nullopt);
        g.trimStartSeconds = trims.start;
        g.trimEndSeconds = trims.end;
        break;
    }
    case lanerow::LaneEdit::trimEnd: {
        // The end trim is what remains of the file after the pointer: offset 4, a file of 30 s and
        // pointer time 28 ask for 4 + 30 - 28 = 6 s.
        const Lane::Trims trims = lane.clampedTrim(std::nullopt, o + lane.fileDuration - time);
        g.trimStartSeconds = trims.start;
        g.trimEndSeconds = trims.end;
        break;
    }
    case lanerow::LaneEdit::move: {
        // Measured from the press each time instead of adding up single moves, so rounding and
        // snapping do not pile up. 50 points at a content width of 2000 and a duration of 240 are
        // 6 s.
        const double dxSeconds = map.duration * (x - (press_->at.x() - headerWidth)) / std::max(map.contentWidth, 1.0);
        g.offsetSeconds =
            lanerow::movedOffset(lane, o, dxSeconds, t->duration, [this](double a) { return snapped(a); });
        break;
    }
    }
    // This hands over live geometry only; the offset or trim is stored by `endLaneGeometryDrag` on
    // release.
    controller_.dragLaneGeometry(g);
    refresh();
}

void MultitrackView::endLaneGeometryDrag()
{
    // Read before `laneDrag_` is reset further down, because `endLaneEdit` needs the track the
    // drag began on, even if the view shows another by then. Without a drag the view's own track
    // is used.
    const std::optional<Uuid> cue = laneDrag_ ? std::optional<Uuid>(laneDrag_->trackID) : trackID_;
    if (laneDrag_ && controller_.liveLaneGeometry && controller_.liveLaneGeometry->laneID == laneDrag_->id) {
        const auto& g = *controller_.liveLaneGeometry;
        if (laneDrag_->mode == lanerow::LaneEdit::move)
            state_.lanes().setLaneOffset(laneDrag_->trackID, laneDrag_->id, g.offsetSeconds);
        else
            state_.lanes().setLaneTrim(laneDrag_->trackID, laneDrag_->id, g.trimStartSeconds, g.trimEndSeconds);
    }
    // Cleared after the values have been stored, since `g` refers into it and is gone from here
    // on. The closing steps run even when there was nothing to store.
    controller_.liveLaneGeometry.reset();
    controller_.endViewportGesture();
    laneDrag_.reset();
    if (cue)
        state_.lanes().endLaneEdit(*cue);
    refresh();
}

void MultitrackView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && press_) {
        pointerReleased(event->position(), event->modifiers());
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MultitrackView::pointerReleased(const QPointF& p, Qt::KeyboardModifiers mods)
{
    // Needs a recorded press; both callers check for one. It is cleared before anything else, so a
    // second release for the same gesture finds none. Running gestures are then closed in turn,
    // and only if none applies does the release count as a click.
    const Press press = *std::exchange(press_, std::nullopt);
    if (controller_.liveLaneFade) {
        commitFade();
        return;
    }
    if (laneMarqueeActive_) {
        laneMarqueeActive_ = false;
        controller_.endMarqueeDrag();
        return;
    }
    if (draggingAudioLaneID == press.lane) {
        // The target is copied because the drag state is cleared and the view refreshed before
        // `moveAudio` runs; the drop frame is thus gone by the time the move is carried out.
        const std::optional<Uuid> target = audioMoveDragTarget;
        draggingAudioLaneID.reset();
        audioMoveDragTarget.reset();
        dropLaneID.reset();
        refresh();
        if (target) {
            state_.selection().setSelectedLaneID(target);
            moveAudio(press.lane, *target);
        }
        return;
    }
    if (laneDrag_) {
        endLaneGeometryDrag();
        return;
    }
    if (press.moved)
        return;
    const Track* t = track();
    const Lane* lane = lanerow::findLane(t, press.lane);
    if (lane == nullptr)
        return;
    // A placeholder's click acts alone: the row's own click would toggle a Ctrl-selection back.
    if (press.placeholder) {
        linkOrSelect(lane->id, mods);
        return;
    }
    rowClick(*lane, p.x() - headerWidth, mods);
}

// In an editable view, Ctrl or Shift only changes the selection and leaves the playhead alone; a
// plain click selects the lane and seeks. In a view that cannot be edited a click does nothing
// more than select the track while the engine plays.
void MultitrackView::rowClick(const Lane& lane, double x, Qt::KeyboardModifiers mods)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    const Uuid cue = t->id;
    if (state_.selection().selectedTrackID() != cue)
        state_.selection().setSelectedTrackID(cue);
    if (editable()) {
        const lanerow::SelectionModifiers m =
            lanerow::selectionModifiers(mods.testFlag(Qt::ControlModifier), mods.testFlag(Qt::ShiftModifier));
        if (m.selects()) {
            state_.lanes().selectLane(lane.id, m.add, m.extend);
            return;
        }
        if (state_.selection().selectedLaneID() != lane.id)
            state_.selection().setSelectedLaneID(lane.id);
        state_.selection().resetEditPanelSection();
    } else if (engine_.isPlaying()) {
        return;
    }
    controller_.clearAllSelections();
    const lanerow::ColumnMapping map = mapping();
    // Turns the click into a share of the content: x 350 with a scroll of 150 and a width of 2000
    // gives 0.25. A width of 1 or less skips the division, and the clamp keeps the result in
    // range.
    double fraction = x + map.scroll;
    if (map.contentWidth > 1)
        fraction /= map.contentWidth;
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Looked up again by id after the selection changes above, rather than going on with the
    // earlier pointer.
    const Track* now = state_.show().tracks.find(cue);
    if (now == nullptr)
        return;
    if (engine_.currentCueID() != cue)
        engine_.load(*now);
    // Uses the engine's own duration, so the cue has to be loaded before this line.
    engine_.seekByHand(fraction * engine_.duration());
}

bool MultitrackView::eventFilter(QObject* watched, QEvent* event)
{
    // A left release the view never receives (it lay elsewhere, or the view went away) ends the gesture.
    if (event->type() == QEvent::MouseButtonRelease && watched != this && press_
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const Press press = *press_;
        if (controller_.liveLaneFade || laneDrag_ || laneMarqueeActive_ || draggingAudioLaneID) {
            // The release is finished on a later turn, after the watched object has had its event.
            // By then the view may be gone or the gesture already closed, so the pointer and the
            // pressed lane are checked again. The event itself is not consumed.
            QPointer<MultitrackView> self(this);
            timers_->post(this, [self, press] {
                if (self && self->press_ && self->press_->lane == press.lane)
                    self->pointerReleased(self->press_->at, {});
            });
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- Headers ---

void MultitrackView::setRoutingOpener(std::function<void()> open)
{
    openRouting_ = std::move(open);
    for (auto& [id, header] : headers_)
        if (auto* h = qobject_cast<LaneHeaderView*>(header.data()))
            h->setRoutingOpener(openRouting_);
}

void MultitrackView::setHeaderDragRunner(LaneHeaderView::DragRunner runner)
{
    headerDragRunner_ = std::move(runner);
    for (auto& [id, header] : headers_)
        if (auto* h = qobject_cast<LaneHeaderView*>(header.data()))
            h->setDragRunner(headerDragRunner_);
}

LaneHeaderView* MultitrackView::headerFor(const Uuid& laneID) const
{
    // Answers null both when the lane has no header and when the stored widget no longer exists or
    // is of another type.
    for (const auto& [id, header] : headers_)
        if (id == laneID)
            return qobject_cast<LaneHeaderView*>(header.data());
    return nullptr;
}

LaneHeaderInputs MultitrackView::headerInputs(const Lane& lane, double rowHeight) const
{
    const Track* t = track();
    LaneHeaderInputs in;
    if (t == nullptr)
        return in;
    const auto index = static_cast<std::int64_t>(state_.lanes().laneIndex(lane.id).value_or(0));
    const auto& marked = controller_.markedLaneIDs();
    in.trackID = t->id;
    in.laneID = lane.id;
    in.index = index;
    in.displayName = state_.lanes().laneDisplayName(*t, index);
    in.tint = state_.lanes().laneColor(index);
    // Without marked lanes the renders decide what is heard. As soon as some are marked, only
    // those are audible, and a marked click or guide lane still needs its switch on the track to
    // be on.
    if (marked.empty())
        in.audible = state_.renders().laneIsAudible(lane, *t);
    else
        in.audible = marked.count(lane.id) > 0 && !(state_.renders().isClickLane(lane.id) && !t->liveClickEnabled)
                     && !(state_.renders().isGuideLane(lane.id) && !t->guideEnabled);
    in.muted = lane.muted;
    in.silenced = (state_.renders().isClickLane(lane.id) && !t->liveClickEnabled)
                  || (state_.renders().isGuideLane(lane.id) && !t->guideEnabled);
    in.soloed = lane.soloed || marked.count(lane.id) > 0;
    in.isEmpty = lane.isEmpty();
    in.isMonoFile = lane.channelCount < 2;
    // A lane that goes to the main output takes the main route's stereo setting, otherwise its
    // own. An index outside the routing list falls back to the main route and never reads past the
    // end.
    const OutputRouting& routing = state_.lanes().routingInUse();
    if (index >= 0 && static_cast<std::size_t>(index) < routing.lanes.size())
        in.routeStereo = routing.lanes[static_cast<std::size_t>(index)].isMain()
                             ? routing.mainRoute.stereo
                             : routing.lanes[static_cast<std::size_t>(index)].stereo();
    else
        in.routeStereo = routing.mainRoute.stereo;
    in.unrouted = !routing.destinationForLaneAt(index).has_value();
    in.editable = editable();
    in.selected = state_.selection().selectedLaneIDs().count(lane.id) > 0;
    in.special = state_.show().specialLaneKind(index);
    // Row height, route label and volume get fixed neutral values in an editable view, so changes
    // to them do not alter the header's inputs there.
    in.rowHeight = in.editable ? 0 : rowHeight;
    in.routeLabel = in.editable ? std::string() : state_.lanes().lanePlayedRouteLabel(index);
    in.volume = in.editable ? 1.0 : lane.volume;
    in.opacity = rowOpacity(lane.id);
    return in;
}

// --- Files and audio moves ---

void MultitrackView::withPrompter(const std::function<void(Prompter&)>& use)
{
    if (prompter_) {
        use(*prompter_);
        return;
    }
    // This prompter lives only until `use` returns, so the callback must do its work at once and
    // not keep the reference.
    QtPrompter dialogs(window());
    use(dialogs);
}

void MultitrackView::linkOrSelect(const Uuid& laneID, Qt::KeyboardModifiers modifiers)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    if (state_.selection().selectedTrackID() != t->id)
        state_.selection().setSelectedTrackID(t->id);
    const lanerow::SelectionModifiers m =
        lanerow::selectionModifiers(modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier));
    if (m.selects()) {
        state_.lanes().selectLane(laneID, m.add, m.extend);
        return;
    }
    linkLane(laneID);
}

void MultitrackView::linkLane(const Uuid& laneID)
{
    const Track* t = track();
    if (t == nullptr)
        return;
    const Uuid cue = t->id;
    // Track and lane are selected before the file dialog, so the selection remains on this lane
    // whatever the prompt leads to.
    state_.selection().setSelectedTrackID(cue);
    state_.selection().setSelectedLaneID(laneID);
    withPrompter([&](Prompter& prompter) { linkLaneFromPanel(state_, prompter, store_, &engine_, cue, laneID); });
}

void MultitrackView::dropFiles(const Uuid& laneID, const QList<QUrl>& files)
{
    const Track* t = track();
    if (t == nullptr || files.isEmpty())
        return;
    const Uuid cue = t->id;
    // Folders, pipes and devices are reported, never opened: reading a pipe would wait forever.
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> refused;
    for (const QUrl& url : files) {
        const std::filesystem::path path = url.toLocalFile().toStdString();
        // With an error code the check does not throw; a path that cannot be examined counts as
        // refused. So does a url that is not a local file, because it yields an empty path.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
            paths.push_back(path);
        else
            refused.push_back(path.filename().string());
    }
    state_.lanes().reportUnreadable(refused);
    if (paths.empty())
        return;
    // A single file is linked to the lane it was dropped on. Several files become lanes of their
    // own instead, and the first of them is selected.
    if (paths.size() == 1) {
        state_.lanes().linkLane(cue, laneID, paths.front(), store_, &engine_);
        state_.selection().setSelectedLaneID(laneID);
        return;
    }
    const auto at = std::find_if(t->lanes.begin(), t->lanes.end(), [&](const Lane& l) { return l.id == laneID; });
    // Worked out before `addLanes` changes the track's lanes. Files dropped on the second lane
    // pass position 1; a lane that is not found gives 0.
    const auto position = at == t->lanes.end() ? 0 : static_cast<std::int64_t>(at - t->lanes.begin());
    const std::vector<Uuid> ids = state_.lanes().addLanes(cue, paths, position);
    store_.prerender(paths);
    engine_.syncLoadedCue(state_.show());
    if (!ids.empty())
        state_.selection().setSelectedLaneID(ids.front());
}

void MultitrackView::moveAudio(const Uuid& source, const Uuid& target)
{
    if (const Track* t = track())
        state_.lanes().confirmMoveLaneAudio(t->id, source, target, &engine_);
}

// --- Drops over the whole row area ---

lanerow::LaneRowDropDelegate MultitrackView::dropDelegate(const Uuid& target)
{
    return lanerow::LaneRowDropDelegate(
        target, editable(), {draggingLaneID, draggingAudioLaneID, dropLaneID},
        {[this](const Uuid& lane, const Uuid& to) { state_.lanes().moveLane(lane, to); },
         [this](const Uuid& lane, const QList<QUrl>& files) {
             // After the drop was accepted, on the next turn.
             QPointer<MultitrackView> self(this);
             // Lane and files are captured by value because the event that brought them is over
             // when this runs, and the view itself may be gone.
             timers_->post(this, [self, lane, files] {
                 if (self)
                     self->dropFiles(lane, files);
             });
         },
         [this](const Uuid& source, const Uuid& target) { moveAudio(source, target); }});
}

namespace {

std::optional<Uuid> currentLaneDrag()
{
    const auto& current = DragSource::current();
    if (current && current->kind == DragSource::Kind::lane)
        return current->id;
    return std::nullopt;
}

} // namespace

void MultitrackView::dragOverRow(QDropEvent* event, bool entering)
{
    const auto row = rowAt(event->position());
    const std::optional<Uuid> lane = row ? std::optional<Uuid>(host_.spec().rows[*row].lane.id) : std::nullopt;
    // Moves within one row end here, without a refresh. An entering drag must go on even when it
    // is over no row: `dragRowLane_` has just been reset and would otherwise look unchanged.
    if (!entering && lane == dragRowLane_)
        return;
    // Reaching another row is leaving one and entering the next.
    if (dragRowLane_)
        dropDelegate(*dragRowLane_).exited();
    dragRowLane_ = lane;
    if (lane) {
        auto delegate = dropDelegate(*lane);
        delegate.entered(delegate.kind(event->mimeData()->hasUrls(), currentLaneDrag()));
    }
    refresh();
}

void MultitrackView::dragEnterEvent(QDragEnterEvent* event)
{
    dragRowLane_.reset();
    dragOverRow(event, true);
    if (!editable()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    // Accepted even when no row lies under the pointer, because Qt sends no move events after a
    // refused enter. `dragMoveEvent` then decides for each position.
    event->accept();
}

void MultitrackView::dragMoveEvent(QDragMoveEvent* event)
{
    dragOverRow(event, false);
    const auto row = rowAt(event->position());
    if (!row || !editable()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void MultitrackView::dragLeaveEvent(QDragLeaveEvent* event)
{
    if (dragRowLane_)
        dropDelegate(*dragRowLane_).exited();
    dragRowLane_.reset();
    refresh();
    QWidget::dragLeaveEvent(event);
}

void MultitrackView::dropEvent(QDropEvent* event)
{
    const auto row = rowAt(event->position());
    dragRowLane_.reset();
    if (!row) {
        // With no row there is no delegate to clear the drop frame, so it is removed here.
        dropLaneID.reset();
        event->ignore();
        refresh();
        return;
    }
    auto delegate = dropDelegate(host_.spec().rows[*row].lane.id);
    const auto kind = delegate.kind(event->mimeData()->hasUrls(), currentLaneDrag());
    // The urls are read from the mime data only for a file drop; a dragged lane or dragged audio
    // passes an empty list.
    const QList<QUrl> files =
        kind && kind->kind == lanerow::DropKind::Kind::file ? loadDroppedFileURLs(*event->mimeData()) : QList<QUrl>();
    const bool done = delegate.validate(kind) && delegate.perform(kind, files);
    // A drop that does not validate still reaches `perform`, but with no kind and no files, so the
    // delegate gets its closing call for each drop on a row.
    if (!delegate.validate(kind))
        delegate.perform(std::nullopt, {});
    if (done) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    refresh();
}

} // namespace brevant
