// Every lane's player volume: cue envelope, ducking, levels, solo rules and lane fades.
#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Models/Common/Constraint.h"

namespace brevant {

using namespace VolumeEnvelope;

namespace {
// Keeps the division in playlistFadeInGain() away from zero.
constexpr double shortestPlaylistFadeIn = 0.01;
} // namespace

// Automation replaces the cue's fades rather than adding to them, and ducking applies to both.
// fadeOutAndStop() takes this value as its starting level, so a stop fade begins without a jump.
float PlaybackEngine::cueShape(double t) const
{
    float shape = 0;
    if (automationEnabled_) {
        shape = static_cast<float>(automationGain(VolumeAutomation::db(t, automation_)));
    } else {
        shape = static_cast<float>(fadeCurve(fadePosition(t, startTime_, endTime_, fadeInSeconds_, fadeOutSeconds_)));
    }
    return shape * ducking_.gain();
}

void PlaybackEngine::updateDuck(double nowDate)
{
    ducking_.step(nowDate, cueLoops_.find(activeLoopID_));
}

// Clears the fade once it has run its length, so later calls return 1 straight away.
float PlaybackEngine::playlistFadeInGain()
{
    if (!playlistFadeIn_) {
        return 1;
    }
    // NaN is tested apart because std::max with NaN as its first argument returns NaN.
    const double seconds = std::isnan(playlistFadeIn_->seconds)
                               ? shortestPlaylistFadeIn
                               : std::max(playlistFadeIn_->seconds, shortestPlaylistFadeIn);
    const double p = (now() - playlistFadeIn_->start) / seconds;
    if (p < 1) {
        return quarterSine(p);
    }
    playlistFadeIn_.reset();
    return 1;
}

std::vector<float> PlaybackEngine::laneVolumes(double t, std::optional<float> shape)
{
    const double m = Constraint::maxTrackAmplitude;
    float a = 0;
    float b = 0;
    float c = 0;
    // A given shape, as in a stop fade, stands in for the cue's envelope and reaches the bypassing
    // lanes, click and guide too, so everything fades out together.
    if (shape) {
        a = *shape * playlistFadeInGain();
        b = *shape;
        c = *shape;
    } else {
        const float envelope = cueShape(t);
        a = envelope * playlistFadeInGain();
        // Lanes that bypass the automation still duck. With automation off there is nothing to
        // bypass, and they follow the cue's fades like the rest.
        b = automationEnabled_ ? ducking_.gain() : a;
        c = 1;
    }
    if (lanes_.empty()) {
        return {playerGain(a * clampLevel(trackVolume_) / m)};
    }
    const auto audible = Track::laneAudibility(lanes_);
    // Starts at zero and keeps one entry per lane, so a lane skipped below is silent and the
    // others keep their index.
    std::vector<float> volumes(lanes_.size(), 0.0f);
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
        const Lane& lane = lanes_[i];
        // Any audition solo overrides the lanes' ordinary audibility entirely.
        const bool sounds = auditionSoloLaneIDs_.empty() ? audible[i] : auditionSoloLaneIDs_.contains(lane.id);
        if (!sounds) {
            continue;
        }
        const bool isClick = clickSlotIndex_ && *clickSlotIndex_ == i;
        const bool isGuide = guideSlotIndex_ && *guideSlotIndex_ == i;
        if ((isClick && !liveClickOn_) || (isGuide && !guideOn_)) {
            continue;
        }
        double gain = 0;
        float laneShape = 0;
        if (isClick || isGuide) {
            // Click and guide use 1 in place of the track volume, so turning the track down leaves
            // them as they are.
            gain = clampLevel(clampLevel(1) * clampLevel(lane.volume)) / m;
            laneShape = c;
        } else {
            gain = clampLevel(clampLevel(trackVolume_) * clampLevel(lane.volume)) / m;
            laneShape = lane.bypassMainAutomation ? b : a;
        }
        const double trimStart = std::max(lane.trimStartSeconds, 0.0);
        const double trimEnd = std::max(lane.trimEndSeconds, 0.0);
        const double spanStart = lane.offsetSeconds + trimStart;
        // An offset of 5 s, trims of 2 s and 3 s and a 60 s file sound from 7 to 62 s. Trims
        // longer than the file give an empty span, not a reversed one.
        const double spanEnd = lane.offsetSeconds + std::max(trimStart, lane.fileDuration - trimEnd);
        double g = 1;
        if (lane.fade.fadeInSeconds > 0 && t < spanStart + lane.fade.fadeInSeconds) {
            g = (t - spanStart) / lane.fade.fadeInSeconds;
        }
        if (lane.fade.fadeOutSeconds > 0 && spanEnd - lane.fade.fadeOutSeconds < t) {
            // Where fade-in and fade-out overlap, the lower of the two counts.
            g = std::min(g, (spanEnd - t) / lane.fade.fadeOutSeconds);
        }
        const float fade = static_cast<float>(fadeCurve(g));
        volumes[i] = playerGain(static_cast<float>(gain) * laneShape * fade);
    }
    return volumes;
}

void PlaybackEngine::applyVolumes(double t, std::optional<float> shape)
{
    auto volumes = laneVolumes(t, shape);
    // Without lanes, laneVolumes() returns exactly one value, meant for the whole scheduler.
    if (lanes_.empty()) {
        scheduler_->setVolume(volumes.front());
        return;
    }
    scheduler_->setVolumes(volumes);
}

} // namespace brevant
