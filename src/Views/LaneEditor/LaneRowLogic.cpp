/*
 * Holds the lane row's rules apart from its widgets: texts and symbols, the conversion from x to
 * time, what a drag means, limits for moves and fades, drops, and the popover's entries. The free
 * functions work from their arguments alone, so the same inputs give the same answer.
 * LaneRowDropDelegate is the part that changes state: kind() classifies a drag, and its result is
 * passed to validate(), entered() and perform(), which update the shared drag marks and call the
 * actions.
 */
#include "Views/LaneEditor/LaneRowLogic.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "Kit/AudioExtensions.h"
#include "Models/Cue/Track.h"
#include "Views/EditPanelView/Lanes/LaneListLogic.h"

namespace brevant::lanerow {

// The result points into the track's own lanes, so it must not be kept across a change to them.
const Lane* findLane(const Track* track, const Uuid& id)
{
    if (track == nullptr)
        return nullptr;
    const auto it = std::find_if(track->lanes.begin(), track->lanes.end(), [&](const Lane& l) { return l.id == id; });
    return it == track->lanes.end() ? nullptr : &*it;
}

QString levelText(double volume)
{
    // Written as a negated comparison so that NaN also gives minus infinity. The limit of 0.0001
    // is -80 dB.
    if (!(volume > 0.0001))
        return QStringLiteral("-\u221E");
    // Rounds to a tenth first: 0.5 gives -6.02 and then "-6.0 dB", while 0.999 gives a negative
    // zero that the next step turns into plain 0.
    double db = std::round(20 * std::log10(volume) * 10) / 10;
    if (db == 0)
        db = 0; // no negative zero
    return QString::asprintf("%.1f dB", db);
}

QString detailLine(const QString& routeLabel, double volume)
{
    const QString level = levelText(volume);
    // The comparison is made on the text, so a level that merely rounds to zero is left out too:
    // 1.005 is about 0.04 dB and shows the route alone.
    if (level == QString::asprintf("%.1f dB", 0.0))
        return routeLabel;
    return routeLabel + QStringLiteral(" \u00B7 ") + level;
}

QString muteTooltip(bool silenced, bool muted)
{
    if (muted)
        return QStringLiteral("Unmute lane");
    return silenced ? QStringLiteral("Mute lane (silent while its switch in the Lanes panel is off)")
                    : QStringLiteral("Mute lane");
}

QString formatTooltip(bool isMonoFile, bool routeStereo)
{
    return QStringLiteral("Audio file is %1; lane is routed as %2")
        .arg(isMonoFile ? QStringLiteral("mono") : QStringLiteral("stereo"),
             routeStereo ? QStringLiteral("stereo") : QStringLiteral("mono"));
}

// Each limit belongs to the larger step: a row of exactly 20 takes the second pair, 44 the third
// and 80 the last.
ShowNameSize showNameSize(double rowHeight)
{
    if (rowHeight < 20)
        return {9, 0};
    if (rowHeight < 44)
        return {10, 12};
    if (rowHeight < 80)
        return {13, 15};
    return {16, 18};
}

double ColumnMapping::timeAt(double x) const
{
    // With a duration of 60, a content width of 1200 and a scroll of 300, x = 100 gives 60 * 400 /
    // 1200 = 20 s. The lower limit of 1 prevents a division by zero before the view has a width.
    return duration * (x + scroll) / std::max(contentWidth, 1.0);
}

double audibleStart(const Lane& lane)
{
    return lane.offsetSeconds + lane.trimStartSeconds;
}

double audibleEnd(const Lane& lane)
{
    // An offset of 10, a file of 30 s and trims of 5 and 8 give 10 + 22 = 32, against an audible
    // start of 15. If the trims overlap, the end falls on the start, never before it.
    return lane.offsetSeconds + std::max(lane.trimStartSeconds, lane.fileDuration - lane.trimEndSeconds);
}

LaneEdit grabZone(const Lane& lane, double x, const ColumnMapping& map, bool editable)
{
    if (!editable || !(lane.fileDuration > 0))
        return LaneEdit::move;
    const double startX = map.xOf(audibleStart(lane));
    const double endX = map.xOf(audibleEnd(lane));
    // Below 24 the two edge zones of 8 would leave less than 8 in the middle for moving, so the
    // whole clip moves.
    if (endX - startX < 24)
        return LaneEdit::move;
    // The zones reach 8 to both sides of an edge, so a press just outside the clip can still trim
    // it.
    if (std::abs(x - startX) <= 8)
        return LaneEdit::trimStart;
    if (std::abs(x - endX) <= 8)
        return LaneEdit::trimEnd;
    return LaneEdit::move;
}

DragKind classifyDrag(double dx, double dy, double startY, double rowHeight)
{
    // Moving audio to another lane needs a clearly vertical drag: with dx = 10, dy must exceed 12.
    // For other drags the half of the row where the press began decides.
    if (std::abs(dx) * 1.2 < std::abs(dy))
        return DragKind::audioMove;
    return startY < rowHeight * 0.5 ? DragKind::marquee : DragKind::geometry;
}

std::size_t audioMoveIndex(std::size_t source, double dy, double rowHeight, std::size_t count)
{
    // Also protects the clamp below, whose upper limit would be -1 for an empty list.
    if (count == 0)
        return 0;
    // Rows are one unit further apart than their height. With a height of 59 and dy = 100, 100 /
    // 60 rounds to 2 rows, so source 3 becomes 5, or 4 if there are five lanes.
    const auto k = static_cast<long long>(std::round(dy / (rowHeight + 1)));
    const long long i = static_cast<long long>(source) + k;
    return static_cast<std::size_t>(std::clamp<long long>(i, 0, static_cast<long long>(count) - 1));
}

double movedOffset(const Lane& lane, double startOffset, double dxSeconds, double duration,
                   const std::function<double(double)>& snap)
{
    // Snapping works on the audible start, not the file's start, so a trimmed clip lines up with
    // the grid where its sound begins.
    const double proposed = startOffset + dxSeconds + lane.trimStartSeconds;
    // The audible start stays on the cue whether or not the grid snaps it.
    const double start = std::clamp(snap ? snap(proposed) : proposed, 0.0, std::max(duration, 0.0));
    // The offset may be negative, down to minus the start trim. With a trim of 5, an offset of 10
    // and a drag of -20 s, the start is proposed at -5, held at 0, and the offset becomes -5.
    return std::max(start - lane.trimStartSeconds, -lane.trimStartSeconds);
}

double clampedLaneFade(const Lane& lane, double length, bool isIn)
{
    const double audible = lane.fileDuration - lane.trimStartSeconds - lane.trimEndSeconds;
    if (!(audible > 0))
        return 0;
    // The two fades share the audible part and may not overlap: with 20 s audible and a fade-out
    // of 15, a requested fade-in of 10 is cut to 5.
    const double other = isIn ? lane.fade.fadeOutSeconds : lane.fade.fadeInSeconds;
    const double room = std::max(audible - other, 0.0);
    return std::max(std::min(room, length), 0.0);
}

FadeFlags fadeFlags(const Lane& drawn, double fadeIn, double fadeOut, bool hovered, const ColumnMapping& map,
                    double viewWidth)
{
    FadeFlags flags;
    const auto onScreen = [&](double cx) { return cx + 4 > 0 && cx - 4 < viewWidth; };
    // Hovering shows a flag even for a fade of zero length, dimmed, so that there is something to
    // drag.
    if (fadeIn > 0 || hovered) {
        // The centre is half a flag's width inside the clip, which puts the flag's edge at the
        // fade's end point.
        const double cx = map.xOf(audibleStart(drawn) + fadeIn) + 4;
        if (onScreen(cx))
            flags.in = cx;
        flags.inDimmed = !(fadeIn > 0);
    }
    if (fadeOut > 0 || hovered) {
        const double cx = map.xOf(audibleEnd(drawn) - fadeOut) - 4;
        if (onScreen(cx))
            flags.out = cx;
        flags.outDimmed = !(fadeOut > 0);
    }
    return flags;
}

// True means the fade-in flag and false the fade-out. Callers must check for a value before
// reading it, since an optional holding false still tests as true.
std::optional<bool> fadeFlagAt(const FadeFlags& flags, double x, double y)
{
    // A 16 x 19 target around each 8 x 11 flag; the fade-in is tested first.
    const auto hits = [&](double cx) { return x >= cx - 8 && x <= cx + 8 && y >= -4 && y <= 15; };
    if (flags.in && hits(*flags.in))
        return true;
    if (flags.out && hits(*flags.out))
        return false;
    return std::nullopt;
}

double fadeLengthAt(const Lane& lane, double t, bool isIn)
{
    // A time outside the clip on the fade's own side gives a negative length, which the clamp
    // turns into 0.
    const double length = isIn ? t - audibleStart(lane) : audibleEnd(lane) - t;
    return clampedLaneFade(lane, length, isIn);
}

LaneRowDropDelegate::LaneRowDropDelegate(Uuid target, bool editable, States states, Actions actions)
    : target_(target), editable_(editable), states_(states), actions_(std::move(actions))
{}

// Files take precedence over any lane drag marked in the state. A reorder also needs the drag
// under way to carry the marked lane, so a stale mark alone does not count.
std::optional<DropKind> LaneRowDropDelegate::kind(bool hasFiles, const std::optional<Uuid>& currentLaneDrag) const
{
    if (hasFiles)
        return DropKind{DropKind::Kind::file, {}};
    if (states_.draggingAudioLaneID)
        return DropKind{DropKind::Kind::moveAudio, *states_.draggingAudioLaneID};
    if (states_.draggingLaneID && currentLaneDrag == states_.draggingLaneID)
        return DropKind{DropKind::Kind::reorder, *states_.draggingLaneID};
    return std::nullopt;
}

bool LaneRowDropDelegate::validate(const std::optional<DropKind>& kind) const
{
    if (!editable_ || !kind)
        return false;
    // Audio cannot be moved onto its own lane, whereas a reorder over the dragged lane itself is
    // accepted.
    return kind->kind != DropKind::Kind::moveAudio || kind->lane != target_;
}

void LaneRowDropDelegate::entered(const std::optional<DropKind>& kind)
{
    if (!editable_ || !kind)
        return;
    switch (kind->kind) {
    case DropKind::Kind::reorder: {
        // The lane list's reorder rule, on this row.
        LaneReorderDropDelegate reorder(target_, states_.draggingLaneID, actions_.moveLane);
        reorder.entered(kind->lane);
        break;
    }
    case DropKind::Kind::moveAudio:
        states_.dropLaneID = target_;
        break;
    // A file drag ends any lane or audio drag still marked, which would otherwise keep exited()
    // from clearing the drop mark.
    case DropKind::Kind::file:
        states_.draggingLaneID.reset();
        states_.draggingAudioLaneID.reset();
        states_.dropLaneID = target_;
        break;
    }
}

void LaneRowDropDelegate::exited()
{
    // Another row may already have taken the mark, so it is cleared only while it still names this
    // one.
    if (!states_.draggingLaneID && states_.dropLaneID == target_)
        states_.dropLaneID.reset();
}

bool LaneRowDropDelegate::perform(const std::optional<DropKind>& kind, const QList<QUrl>& files)
{
    if (!editable_)
        return false;
    if (!kind) {
        states_.dropLaneID.reset();
        return false;
    }
    switch (kind->kind) {
    // The reordering was handled in entered() as the drag passed over the rows; the drop only
    // clears the marks.
    case DropKind::Kind::reorder:
        states_.draggingLaneID.reset();
        states_.dropLaneID.reset();
        return true;
    case DropKind::Kind::moveAudio:
        // The marks are cleared before the action runs, so it sees the drag as finished.
        states_.draggingAudioLaneID.reset();
        states_.dropLaneID.reset();
        if (kind->lane == target_)
            return false;
        if (actions_.moveAudio)
            actions_.moveAudio(kind->lane, target_);
        return true;
    case DropKind::Kind::file: {
        states_.draggingLaneID.reset();
        states_.draggingAudioLaneID.reset();
        states_.dropLaneID.reset();
        if (files.isEmpty())
            return false;
        // A drop with no audio among its files still returns true, but the action is not called.
        const QList<QUrl> audio = audioFiles(files);
        if (!audio.isEmpty() && actions_.dropFiles)
            actions_.dropFiles(target_, audio);
        return true;
    }
    }
    return false;
}

// Keeps local files whose last suffix is a known audio extension, in their given order. Case is
// ignored, so "Song.WAV" is looked up as "wav"; the file's content is not opened.
QList<QUrl> audioFiles(const QList<QUrl>& urls)
{
    QList<QUrl> out;
    for (const QUrl& url : urls)
        if (url.isLocalFile() && audioExtensions().contains(QFileInfo(url.toLocalFile()).suffix().toLower()))
            out << url;
    return out;
}

QString emptyLaneText(bool liveClick, bool editable, double bpm)
{
    // A live click takes precedence over the edit texts, and its tempo is shown as a whole number:
    // 119.6 reads "120 BPM".
    if (liveClick)
        return QStringLiteral("Live click \u00B7 %1 BPM").arg(QString::asprintf("%.0f", bpm));
    return editable ? QStringLiteral("Drop an audio file here, or click to link")
                    : QStringLiteral("No audio in this lane");
}

QString placeholderSymbol(bool missing, bool liveClick, bool editable)
{
    if (missing)
        return QStringLiteral("exclamationmark.triangle.fill");
    return liveClick  ? QStringLiteral("metronome")
           : editable ? QStringLiteral("arrow.down.doc")
                      : QStringLiteral("minus.circle");
}

QString missingLaneText(const QString& fileName, bool editable)
{
    return QStringLiteral("Missing: ") + fileName
           + (editable ? QStringLiteral(" \u2014 click or drop to relink") : QString());
}

QString popoverTitle(std::size_t targets)
{
    return targets > 1 ? QString::number(targets) + QStringLiteral(" lanes selected") : QString();
}

// Builds the entries in display order. Entries for a time selection come first, then one branch
// for the kind of target, and deletion always ends the list.
std::vector<PopoverEntry> popoverEntries(const PopoverFacts& f)
{
    using A = PopoverEntry::Action;
    const bool several = f.targets > 1;
    const QString noun = several ? QStringLiteral("Lanes") : QStringLiteral("Lane");
    std::vector<PopoverEntry> out;
    const auto add = [&](A action, const QString& title, const QString& symbol, bool warning = false) {
        out.push_back({action, title, symbol, warning, false});
    };
    if (f.timeSelection) {
        add(A::createLoop, QStringLiteral("Create Loop"), QStringLiteral("repeat"));
        add(A::detectTempo, QStringLiteral("Detect Tempo from Selection"), QStringLiteral("wand.and.stars"));
        // Marks the last entry added, so it must stay after the final entry of this group.
        out.back().dividerAfter = true;
    }
    const auto paste = [&] {
        if (f.clipboard)
            add(A::paste, QStringLiteral("Paste Audio"), QStringLiteral("doc.on.clipboard"));
    };
    const auto laneFlags = [&] {
        add(A::includeExclude,
            f.excluded ? QStringLiteral("Include in This Cue") : QStringLiteral("Exclude from This Cue"),
            f.excluded ? QStringLiteral("eye") : QStringLiteral("eye.slash"));
        if (f.offersShowMode)
            add(A::showMode,
                f.hiddenInShowMode ? QStringLiteral("Show in Show Mode") : QStringLiteral("Hide in Show Mode"),
                f.hiddenInShowMode ? QStringLiteral("play.rectangle") : QStringLiteral("rectangle.slash"));
        add(A::reset, QStringLiteral("Reset ") + noun, QStringLiteral("arrow.counterclockwise"));
    };
    // Tested first, so with several targets the missing and empty facts have no effect.
    if (several) {
        paste();
        laneFlags();
        add(A::removeAll, QStringLiteral("Remove Audio"), QStringLiteral("xmark.circle"), true);
    } else if (f.fileMissing) {
        add(A::relink, QStringLiteral("Relink Audio\u2026"), QStringLiteral("arrow.down.doc"));
        paste();
        // This branch alone uses removeOne; the other removals use removeAll under the same title.
        add(A::removeOne, QStringLiteral("Remove Audio"), QStringLiteral("xmark.circle"), true);
    } else if (f.empty) {
        add(A::link, QStringLiteral("Link Audio\u2026"), QStringLiteral("arrow.down.doc"));
        paste();
    } else {
        add(A::replace, QStringLiteral("Replace Audio\u2026"), QStringLiteral("arrow.triangle.2.circlepath"));
        add(A::copy, QStringLiteral("Copy Audio"), QStringLiteral("doc.on.doc"));
        paste();
        laneFlags();
        add(A::removeAll, QStringLiteral("Remove Audio"), QStringLiteral("xmark.circle"), true);
    }
    add(A::deleteLanes, QStringLiteral("Delete ") + noun, QStringLiteral("trash"), true);
    return out;
}

SelectionModifiers selectionModifiers(bool ctrl, bool shift)
{
    // Both keys together count as neither, which leaves a plain selection.
    if (ctrl == shift)
        return {};
    return {ctrl, shift};
}

} // namespace brevant::lanerow
