/*
 * Holds the basic rules the lane edits rest on: bringing trims into range, deriving a cue's length
 * from its lanes, and limiting how large a show may grow. The static functions change only the
 * lane or cue passed in, so storing the result is up to the caller. Clearing solo for the whole
 * show instead edits a copy and hands it back to the history in one assignment. Refusals and
 * unreadable files are reported through the prompter.
 */
#include "App/AppState/ShowLanes.h"

#include <QChar>
#include <QString>
#include <algorithm>
#include <cmath>

#include "App/AppState/ShowHistory.h"
#include "App/AppState/PublishedValue.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "App/AppState/ShowSelection.h"
#include "Models/Show/ShowLimits.h"

namespace brevant {
namespace {

// 262144 as "262,144".
std::string grouped(std::size_t n)
{
    std::string digits = std::to_string(n);
    // The index is signed so that a short number ends the loop instead of wrapping: "12" starts at
    // -1. Stopping at 0 keeps a comma from leading "262144".
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

// The shortest stretch of file trims leave, and the shortest distance between a cue's start
// point and its length.
constexpr double minimumAudible = 0.05;

} // namespace

ShowLanes::ShowLanes(ShowHistory& state, Prompter& prompter, TimerSource& timers)
    : state_(state), prompter_(prompter), timers_(timers)
{}

bool ShowLanes::refusesToGrow(std::size_t cues, std::size_t rows)
{
    if (showHolds(cues, rows))
        return false;
    // The cue limit is tested first, so a show over both limits is told about its cues.
    const std::string reason =
        cues > Show::maxCues
            ? "A show holds at most " + grouped(Show::maxCues) + " cues."
            : "A show holds at most " + grouped(Show::maxLanes)
                  + " lanes in all: every cue has one for each lane row. Remove cues or lane rows first.";
    prompter_.alert({"The show is full.", reason, {"OK"}, Prompter::Style::warning});
    return true;
}

// With a 10 s file the start trim may reach 9.95. A start trim of 12 becomes 9.95, which leaves 0
// for the end trim, and the offset may then go no lower than -9.95. The start has to be settled
// first because both later limits use it.
void ShowLanes::clampLaneTrims(Lane& lane)
{
    const double d = lane.fileDuration;
    if (!(d > 0))
        return;
    const double m = std::max(d - minimumAudible, 0.0);
    // NaN is tested separately because std::min and std::max would pass it through here.
    lane.trimStartSeconds = std::isnan(lane.trimStartSeconds) ? 0 : std::max(std::min(lane.trimStartSeconds, m), 0.0);
    lane.trimEndSeconds =
        std::isnan(lane.trimEndSeconds) ? 0 : std::max(std::min(lane.trimEndSeconds, m - lane.trimStartSeconds), 0.0);
    lane.offsetSeconds =
        std::isnan(lane.offsetSeconds) ? -lane.trimStartSeconds : std::max(lane.offsetSeconds, -lane.trimStartSeconds);
}

// A cue that played to its old end follows the new length, while an earlier end is kept if it
// still fits. With length and end both 10, a new length of 14 moves the end to 14; an end of 6
// stays at 6, or becomes 5 if the length drops to 5.
void ShowLanes::deriveLaneState(Track& track)
{
    const double d = track.laneDuration();
    if (!(d > 0))
        return;
    const double old = track.duration;
    track.duration = d;
    if (!(track.endSeconds > 0) || old <= track.endSeconds)
        track.endSeconds = d;
    else
        track.endSeconds = std::min(track.endSeconds, d);
    track.startSeconds = std::min(track.startSeconds, std::max(d - minimumAudible, 0.0));
}

// Hidden lanes don't count here, whereas clearAllLaneSolo clears their solo flag too.
bool ShowLanes::hasSoloedLane(const Track& track)
{
    return std::any_of(track.lanes.begin(), track.lanes.end(),
                       [](const Lane& lane) { return lane.soloed && !lane.hidden; });
}

void ShowLanes::clearLaneAudio(Lane& lane)
{
    lane.url.reset();
    lane.relativePath.reset();
    lane.fileDuration = 0;
    lane.channelCount = 2;
    lane.offsetSeconds = 0;
    lane.trimStartSeconds = 0;
    lane.trimEndSeconds = 0;
    lane.generated.reset();
}

void ShowLanes::clearAllLaneSolo()
{
    const auto soloed = [](const Track& track) {
        return std::any_of(track.lanes.begin(), track.lanes.end(), [](const Lane& lane) { return lane.soloed; });
    };
    // Without any solo the show is not assigned again.
    if (std::none_of(state_.show().tracks.begin(), state_.show().tracks.end(), soloed))
        return;
    Show next = state_.show();
    for (std::size_t i = 0; i < next.tracks.size(); ++i) {
        if (!soloed(next.tracks[i]))
            continue;
        next.tracks.update(i, [](Track& track) {
            for (auto& lane : track.lanes)
                lane.soloed = false;
        });
    }
    state_.setShow(std::move(next));
}

// Words are lowercased runs of letters; everything else separates them, so "01_Lead-Vox2.wav"
// gives "lead" and "vox".
std::vector<std::string> ShowLanes::nameWords(const Path& url)
{
    const QString name = QString::fromStdString(url.stem().string());
    std::vector<std::string> words;
    QString word;
    const auto flush = [&] {
        if (!word.isEmpty())
            words.push_back(word.toStdString());
        word.clear();
    };
    for (const char32_t scalar : name.toUcs4()) {
        if (QChar::isLetter(scalar)) {
            const char32_t lower = QChar::toLower(scalar);
            word.append(QString::fromUcs4(&lower, 1));
        } else {
            flush();
        }
    }
    // A name that ends in a letter still has its last word pending.
    flush();
    return words;
}

void ShowLanes::reportUnreadable(const std::vector<std::string>& names)
{
    if (names.empty())
        return;
    std::string list;
    for (const auto& name : names)
        list += (list.empty() ? "" : "\n") + name;
    prompter_.alert(
        {names.size() == 1 ? "File not added" : "Files not added",
         "Could not read audio from:\n" + list + "\n\nThe file may be empty, corrupted, or in an unsupported format.",
         {"OK"}});
}

} // namespace brevant
