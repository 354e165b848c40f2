/*
 * Turns show and engine state into the captions, texts, tones and sizes of the stage panels.
 * readFrame takes one reading of the engine for a date; its countdown suits countdownValue and its
 * playhead activeNote, so panels built from one frame agree. Nothing is kept between calls: pulse
 * and blink follow from the date alone, so views drawn with the same date are in step.
 */
#include "App/StageDisplay/StagePanelValues.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Kit/TimeText.h"

namespace brevant::StageValues {
namespace {

constexpr double loopPulseRate = 6.981317007977318; // 2π / 0.9 s

} // namespace

double captionSize(double height, bool notePanel)
{
    return std::max((notePanel ? 0.11 : 0.13) * height, 8.0);
}

int perceivedLength(const QString& text)
{
    // Counts grapheme clusters, so a letter with a combining accent is one. The loop ends on the
    // -1 returned past the last boundary.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

ValueLine valueLine(const QString& text, double width, double height, double factor, double widthFactor)
{
    // Width is estimated, not measured: 10 characters at height 100 with both factors 0.5 need 10
    // × 50 × 0.5 = 250. At width 249 the size drops from 50 to 30. The floor of 9 applies before
    // that reduction.
    const double size = std::max(factor * height, 9.0);
    const bool fits = static_cast<double>(perceivedLength(text)) * size * widthFactor <= width;
    if (fits)
        return {size, true, 1, 0.2, -0.16 * size};
    return {0.6 * size, false, 2, 0.5, 0};
}

PanelValue countdownValue(const Countdown& state, double date)
{
    PanelValue value;
    value.caption = QStringLiteral("Remaining");
    value.weight = 700;
    value.factorSolo = 0.64;
    value.factorShared = 0.44;
    if (state.isLooping) {
        value.text = QStringLiteral("LOOP");
        value.tone = Tone::loopGreen;
        value.widthFactor = 0.52;
        return value;
    }
    value.widthFactor = 0.58;
    value.text = state.remaining ? countdownString(*state.remaining) : QStringLiteral("--:--");
    // Order matters: leaving a loop keeps its pulse even in the last seconds, and a missing time
    // is ruled out before it is dereferenced. Limits are inclusive: 10 s gives the playhead tone,
    // 30 s the marker tone.
    if (state.leavingLoop) {
        value.tone = Tone::loopGreen;
        value.opacity = loopExitPulseOpacity(date);
    } else if (!state.remaining) {
        value.tone = Tone::secondary;
    } else if (*state.remaining <= 10) {
        value.tone = Tone::playhead;
    } else if (*state.remaining <= 30) {
        value.tone = Tone::marker;
    } else {
        value.tone = Tone::primary;
    }
    return value;
}

PanelValue cueNameValue(const Track* track, bool playing)
{
    PanelValue value;
    value.caption = track != nullptr && playing ? QStringLiteral("Now Playing") : QStringLiteral("Cue Name");
    value.weight = 600;
    if (track != nullptr) {
        value.text = QString::fromStdString(track->displayName());
    } else {
        value.text = QStringLiteral("No cue selected");
        value.tone = Tone::secondary;
    }
    return value;
}

PanelValue nextCueValue(const QString& next)
{
    PanelValue value;
    value.caption = QStringLiteral("Next");
    value.text = next;
    value.weight = 500;
    return value;
}

PanelValue timecodeValue(const QString& caption, const QString& timecode)
{
    PanelValue value;
    value.caption = caption;
    value.text = timecode;
    value.weight = 500;
    value.widthFactor = 0.58;
    return value;
}

double loopExitPulseOpacity(double date)
{
    // Maps the sine from -1...1 to 0...1 and then to 0.15...1, so the text does not vanish at the
    // low point.
    return 0.15 + 0.85 * (std::sin(date * loopPulseRate) + 1) / 2;
}

double jumpBlinkOpacity(double date)
{
    // Steps last 0.2 s and odd ones are dim: 0.3 s is step 1 and gives 0.25, 0.5 s is step 2 and
    // gives 1.0. fmod keeps the sign, hence std::abs for negative dates.
    const double phase = std::trunc(date * 5);
    return std::fmod(std::abs(phase), 2.0) == 1.0 ? 0.25 : 1.0;
}

QString timecodeLabel(const QString& base, bool midiTimecodeOn, bool ltcOn)
{
    return midiTimecodeOn || ltcOn ? base : base + QStringLiteral(" (off)");
}

QString nextCueText(const std::optional<QString>& name, bool queued)
{
    if (!name)
        return QStringLiteral("End of show");
    return queued ? *name + QStringLiteral("  (queued)") : *name;
}

QString nextLine(const QString& name, const StageSectionReadout& readout)
{
    if (readout.nextIsJump)
        return QStringLiteral("→ ") + name;
    if (readout.secondsToNext)
        return name + QStringLiteral(" in ") + countdownString(*readout.secondsToNext);
    return name + QStringLiteral(" next");
}

QString sectionNameFallback(bool hasSections)
{
    return hasSections ? QStringLiteral("—") : QStringLiteral("No sections");
}

TrackList::Pointer nextTrack(const PublishedState& state, const std::optional<TrackList>& order)
{
    const auto& tracks = state.show().tracks;
    // A preselected cue wins even if it is marked skip. An ID that is not in the show falls
    // through to the play order.
    if (const auto& preselected = state.selection().preselectedTrackID())
        if (const auto index = tracks.indexOf(*preselected))
            return tracks.shared(*index);
    const auto& selected = state.selection().selectedTrackID();
    if (!selected)
        return nullptr;
    const TrackList running = order ? *order : state.show().playOrder();
    const auto at = running.indexOf(*selected);
    if (!at)
        return nullptr;
    // Does not wrap: with the selected cue at index 1 and index 2 skipped, the answer is index 3;
    // after the last cue there is none.
    for (std::size_t i = *at + 1; i < running.size(); ++i)
        if (!running[i].skip)
            return running.shared(i);
    return nullptr;
}

QString nextCueName(const PublishedState& state)
{
    const auto next = nextTrack(state);
    if (!next)
        return nextCueText(std::nullopt, false);
    // IDs are compared because nextTrack may have passed over a preselection it could not find,
    // and the cue it returns is then not queued.
    const bool queued = state.selection().preselectedTrackID() && *state.selection().preselectedTrackID() == next->id;
    return nextCueText(QString::fromStdString(next->displayName()), queued);
}

Frame readFrame(const Track* track, const PlaybackEngine& engine, double date)
{
    Frame frame;
    frame.track = track;
    frame.loaded = track != nullptr && engine.currentCueID() && *engine.currentCueID() == track->id;
    frame.playing = frame.loaded && engine.isPlaying();
    frame.playhead = frame.loaded ? engine.displayTime(date) : 0;
    const bool loopActive = engine.activeLoopID().has_value();
    frame.countdown.isLooping = loopActive && !engine.loopExiting();
    frame.countdown.leavingLoop = loopActive && engine.loopExiting();
    frame.countdown.remaining = remainingSeconds(track, frame.loaded, frame.playhead, engine);
    return frame;
}

std::optional<double> remainingSeconds(const Track* track, bool loaded, double playhead, const PlaybackEngine& engine)
{
    if (track == nullptr || !loaded)
        return std::nullopt;
    // The length only decides whether there is a countdown. Written as !(length > 0), the test
    // also rejects NaN.
    const double length = track->isPlaylist() ? engine.duration() : track->duration;
    if (!(length > 0))
        return std::nullopt;
    // Counts to the end of the readout window, not to the length. With an end of 180, a playhead
    // of 182.5 gives 0, not -2.5.
    const double end = engine.readoutWindow(track).end;
    return std::max(end - playhead, 0.0);
}

std::optional<double> jumpTarget(const Track* track, bool loaded, PlaybackEngine& engine)
{
    if (track == nullptr || !loaded)
        return std::nullopt;
    // Copied out inside the inner block, so the scheduler's lock is released before the result is
    // built.
    std::optional<CuePlan::Jump> pending;
    {
        auto& scheduler = engine.scheduler();
        std::lock_guard guard(scheduler.lock);
        pending = scheduler.plan.pendingJump;
    }
    return pending ? std::optional<double>(pending->to) : std::nullopt;
}

std::optional<Note> activeNote(const Track* track, double playhead)
{
    return track != nullptr ? PublishedState::activeNote(*track, playhead) : std::nullopt;
}

} // namespace brevant::StageValues
