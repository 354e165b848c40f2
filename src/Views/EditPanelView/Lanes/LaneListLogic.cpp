/*
 * Turns one lane of one cue, together with facts about the show around it, into the texts, numbers
 * and choices a lane row and the lane form display. The rule functions work only on their
 * arguments and write nothing back; an empty optional means there is nothing to show. Those taking
 * a typed value return the corrected value, leaving the caller to store it. The drop delegate at
 * the end does hold state: it shares the dragged lane's ID with its creator by reference and
 * reorders through a callback.
 */
#include "Views/EditPanelView/Lanes/LaneListLogic.h"

#include <algorithm>
#include <cmath>

#include "Kit/TimeText.h"

namespace brevant::lanerules {

namespace {

// Seconds at or below this count as zero; levelBadge also uses it as the tolerance around a gain
// of 1.0.
constexpr double minimalTime = 0.001;

bool silencedByClick(const LaneFacts& facts)
{
    return facts.isClickLane && !facts.clickEnabled;
}

bool silencedByGuide(const LaneFacts& facts)
{
    return facts.isGuideLane && !facts.guideEnabled;
}

QString join(const QStringList& parts)
{
    return parts.join(QStringLiteral(", "));
}

} // namespace

// The first match wins, so an empty click lane whose click is off reads "Click off", not "No
// audio", and an empty lane carrying the live click reads "Live click".
std::optional<QString> stateText(const Lane& lane, const LaneFacts& facts)
{
    if (silencedByClick(facts))
        return QStringLiteral("Click off");
    if (silencedByGuide(facts))
        return QStringLiteral("Guide off");
    if (facts.liveClick)
        return QStringLiteral("Live click");
    if (lane.isEmpty())
        return QStringLiteral("No audio");
    return std::nullopt;
}

// The volume is a linear gain: 0.5 gives 20 * log10(0.5) = -6.02, which is rounded to tenths and
// shown as "-6.0 dB".
std::optional<QString> levelBadge(double volume)
{
    // Written as a negated comparison so that NaN also yields no badge.
    if (!(std::abs(volume - 1.0) > minimalTime))
        return std::nullopt;
    // A gain of 0.0001 is -80 dB. Stopping here also keeps zero and negative gains away from
    // log10.
    if (!(volume > 0.0001))
        return QStringLiteral("-∞");
    // Half away from zero at one decimal; a level that rounds to zero never reads "-0.0".
    double tenths = std::round(20.0 * std::log10(volume) * 10.0) / 10.0;
    // Negative zero compares equal to 0.0, so this assignment drops its sign. A gain of 0.998 is
    // about -0.02 dB and rounds to -0.0 before this line.
    if (tenths == 0.0)
        tenths = 0.0;
    return QString::asprintf("%.1f dB", tenths);
}

bool placementIsTrimmed(const Lane& lane)
{
    return lane.trimStartSeconds > minimalTime || lane.trimEndSeconds > minimalTime;
}

std::optional<QString> placementSummary(const Lane& lane)
{
    QStringList parts;
    // The offset places the untrimmed file, so the audio is first heard after the head trim:
    // offset -2 with 5 trimmed starts at 3.
    const double start = lane.offsetSeconds + lane.trimStartSeconds;
    if (start > minimalTime)
        parts << QStringLiteral("starts at ") + timeString(start);
    if (lane.trimStartSeconds > minimalTime)
        parts << QStringLiteral("head trimmed ") + timeString(lane.trimStartSeconds);
    if (lane.trimEndSeconds > minimalTime)
        parts << QStringLiteral("tail trimmed ") + timeString(lane.trimEndSeconds);
    if (parts.isEmpty())
        return std::nullopt;
    return join(parts);
}

std::optional<QString> fadeSummary(const Lane& lane)
{
    QStringList parts;
    if (lane.fade.fadeInSeconds > minimalTime)
        parts << QStringLiteral("fade in ") + timeString(lane.fade.fadeInSeconds);
    if (lane.fade.fadeOutSeconds > minimalTime)
        parts << QStringLiteral("fade out ") + timeString(lane.fade.fadeOutSeconds);
    if (parts.isEmpty())
        return std::nullopt;
    QString text = join(parts);
    // Only the first part gets a capital, whichever fade that is. The empty check above guarantees
    // a first character.
    text[0] = text[0].toUpper();
    return text;
}

// The lane's own mute wins. Otherwise the first other cause of silence picks the tooltip, and
// outlined marks a lane that is silent without being muted itself.
MuteChip muteChip(const Lane& lane, const LaneFacts& facts)
{
    if (lane.muted)
        return {QStringLiteral("Unmute"), false};
    if (lane.hidden)
        return {QStringLiteral("Mute (silent while excluded from this cue)"), true};
    if (silencedByClick(facts))
        return {QStringLiteral("Mute (silent while the cue's click is off)"), true};
    if (silencedByGuide(facts))
        return {QStringLiteral("Mute (silent while the cue's guide is off)"), true};
    return {QStringLiteral("Mute"), false};
}

QString soloTooltip(const Lane& lane)
{
    return lane.soloed ? QStringLiteral("Unsolo") : QStringLiteral("Solo");
}

QString excludeTooltip(const Lane& lane)
{
    return lane.hidden ? QStringLiteral("Include in this cue") : QStringLiteral("Exclude from this cue");
}

// Dragging is tested first, so a dragged row gets 0.4 even when empty or hidden. An empty lane
// carrying the live click stays at full strength unless it is hidden.
double rowOpacity(const Lane& lane, const LaneFacts& facts)
{
    if (facts.dragging)
        return 0.4;
    if (lane.isEmpty() && !facts.liveClick)
        return 0.45;
    if (lane.hidden)
        return 0.45;
    return 1.0;
}

NameLayout nameLayout(int fullWidth, int available)
{
    return fullWidth <= available ? NameLayout::full : NameLayout::compact;
}

// Snaps in cue time, then converts to an offset. At 120 bpm with beatgridBars 1 the step is 2 s;
// with beat offset 0.5, a typed 5.2 snaps to 4.5, and a head trim of 1 returns 3.5.
double startOffset(const Track& cue, const Lane& lane, double typed)
{
    double start = std::max(typed, 0.0);
    if (cue.beatgridEnabled && cue.bpm > 0) {
        const double step = 60.0 / cue.bpm * 4.0 * cue.beatgridBars;
        // Keeps a zero, negative or infinite step out of the division below; the typed time then
        // stays unsnapped.
        if (step > 0 && std::isfinite(step)) {
            // std::round rounds halves away from zero.
            start = cue.beatOffsetSeconds + step * std::round((start - cue.beatOffsetSeconds) / step);
            // Limits apply after snapping, so the result can leave the grid. With beat offset 3
            // and step 2, a typed 0 snaps to -1 and is raised to 0 below; the negated test there
            // catches NaN too.
            start = std::min(start, cue.duration);
            if (!(start >= 0))
                start = 0;
        }
    }
    // The result is negative when the head trim is longer than the chosen start.
    return start - lane.trimStartSeconds;
}

// Trims that together exceed the file give 0 rather than a negative length.
double playedLength(const Lane& lane)
{
    return std::max(lane.fileDuration - lane.trimStartSeconds - lane.trimEndSeconds, 0.0);
}

// A 10 s file trimmed by 1 and 2 plays 7 s; with a fade out of 3 there is room for 4, so a typed 6
// becomes 4 and a negative value becomes 0.
double fadeInFor(const Lane& lane, double typed)
{
    const double room = std::max(playedLength(lane) - lane.fade.fadeOutSeconds, 0.0);
    return std::max(std::min(room, typed), 0.0);
}

// Mirrors fadeInFor. The two fades fit the played length together as long as the one left in place
// fits by itself.
double fadeOutFor(const Lane& lane, double typed)
{
    const double room = std::max(playedLength(lane) - lane.fade.fadeInSeconds, 0.0);
    return std::max(std::min(room, typed), 0.0);
}

// The captions are independent, so a lane can show both. A muted lane shows neither, since its own
// mute already explains the silence.
MuteCaptions muteCaptions(const Lane& lane, const LaneFacts& facts)
{
    MuteCaptions captions;
    if (facts.isClickLane && !facts.clickEnabled) {
        if (!lane.muted)
            captions.first = QStringLiteral("The cue's click is off, which mutes the Click lane.");
    } else if (silencedByGuide(facts) && !lane.muted) {
        captions.first = QStringLiteral("The cue's guide is off, which mutes the Guide lane.");
    }
    if (lane.hidden && !lane.muted)
        captions.second = QStringLiteral("Silent while excluded from this cue.");
    return captions;
}

// Two or more entries include some other cue, provided the list has no repeats; only a single
// entry has to be compared.
bool showsUpdateAll(const std::vector<Uuid>& stale, const Uuid& cueID)
{
    if (stale.empty())
        return false;
    if (stale.size() == 1)
        return stale.front() != cueID;
    return true;
}

QString updateAllTitle(std::size_t count, bool rendering)
{
    if (rendering)
        return QStringLiteral("Rendering…");
    return QStringLiteral("Update All Guide Lanes (%1)").arg(qulonglong(count));
}

// A choice of 0 still yields a caption if a pre-roll remains, because GO waits for it anyway. For
// other choices the amount is in bars when countInBars has a value, else in seconds.
std::optional<Caption> countInCaption(const Track& cue)
{
    const std::int64_t choice = cue.countInChoice();
    if (choice == 0) {
        const double preRoll = cue.effectivePreRollSeconds();
        if (!(preRoll > 0))
            return std::nullopt;
        const QString text =
            QString::asprintf("GO still waits %.1f s before the audio — the pre-roll, in Track → Timecode.", preRoll);
        return Caption{text, QString()};
    }
    QString amount;
    if (const auto bars = cue.countInBars())
        amount = QString::number(*bars) + QStringLiteral(" bar") + (*bars == 1 ? QString() : QStringLiteral("s"));
    else
        amount = QString::asprintf("%.1f s", cue.effectivePreRollSeconds());
    return Caption{QStringLiteral("GO counts in ") + amount
                       + QStringLiteral(" — the timecode starts that much early too."),
                   QStringLiteral("GO counts in ") + amount
                       + QStringLiteral(" before the song — the cue's pre-roll, so the timecode starts that much early "
                                        "too. Sections count in on their own (select a section).")};
}

// Without a generated lane the outOfDate flag is ignored.
RenderStatus renderStatus(const Lane* lane, bool outOfDate)
{
    if (!lane || !lane->generated)
        return RenderStatus::notCreated;
    return outOfDate ? RenderStatus::needsUpdate : RenderStatus::upToDate;
}

// The switch has no default, so compilers can warn when an enumerator is added; the final return
// covers values outside the enum.
QString statusWord(RenderStatus status)
{
    switch (status) {
    case RenderStatus::notCreated:
        return QStringLiteral("Not created");
    case RenderStatus::upToDate:
        return QStringLiteral("Up to date");
    case RenderStatus::needsUpdate:
        return QStringLiteral("Needs update");
    }
    return {};
}

QString statusSymbol(RenderStatus status)
{
    switch (status) {
    case RenderStatus::notCreated:
        return QStringLiteral("circle.dashed");
    case RenderStatus::upToDate:
        return QStringLiteral("checkmark.circle.fill");
    case RenderStatus::needsUpdate:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return {};
}

QString statusTooltip(RenderStatus status)
{
    switch (status) {
    case RenderStatus::notCreated:
        return QStringLiteral("This cue has no rendered lane yet.");
    case RenderStatus::upToDate:
        return QStringLiteral("The lane matches the cue.");
    case RenderStatus::needsUpdate:
        return QStringLiteral("The cue changed since this lane was rendered — update it.");
    }
    return {};
}

QString laneCountNote(std::size_t slotCount)
{
    return QString::number(qulonglong(slotCount)) + QStringLiteral(" · show-wide");
}

QString laneCaption(std::size_t cues)
{
    return QStringLiteral("Lanes are the same in every cue. Adding one adds an empty lane to all %1 cues.")
        .arg(qulonglong(cues));
}

} // namespace brevant::lanerules

namespace brevant {

// The dragging optional is held by reference and must outlive the delegate.
LaneReorderDropDelegate::LaneReorderDropDelegate(Uuid target, std::optional<Uuid>& dragging, Move move)
    : target_(target), dragging_(dragging), move_(std::move(move))
{}

bool LaneReorderDropDelegate::accepts(const std::optional<Uuid>& dragged) const
{
    // Only a lane row's own drag reorders; files and other text never do.
    return dragged.has_value() && dragging_.has_value() && *dragged == *dragging_;
}

// Moves at once on entry, before any drop, and each further row entered moves the lane again.
// Entering the lane's own row does nothing.
void LaneReorderDropDelegate::entered(const std::optional<Uuid>& dragged)
{
    if (!accepts(dragged) || *dragged == target_)
        return;
    move_(*dragged, target_);
}

// The lane is already in place by now, so only the shared ID is cleared.
void LaneReorderDropDelegate::dropped()
{
    dragging_.reset();
}

} // namespace brevant
