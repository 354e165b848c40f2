// The fading outgoing cue of a crossfade, and panic.
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/NumberText.h"

namespace brevant {

// Moves the playing scheduler and its nodes into tail_ and puts the spare in its place, so the
// next cue can load while the old one fades on its own timer.
void PlaybackEngine::beginTail(double fadeSeconds)
{
    // At most one tail exists at a time. Ending the old one also returns its scheduler as the
    // spare that is taken into use below.
    endTail();
    auto nodes = scheduler_->activeLaneNodes();
    std::vector<std::size_t> silenced;
    // Click and guide are cut at once instead of fading under the next cue. A slot beyond the
    // active nodes is skipped.
    for (const auto& slot : {clickSlotIndex_, guideSlotIndex_}) {
        if (slot && *slot < nodes.size()) {
            nodes[*slot]->setVolume(0);
            silenced.push_back(*slot);
        }
    }
    auto outgoing = std::move(scheduler_);
    outgoing->setSeamNotices(nullptr);
    scheduler_ = std::move(spareScheduler_);
    scheduler_->setSeamNotices(seamNotices_);
    spareScheduler_ = std::make_unique<CueScheduler>(schedulerTiming_);
    tail_ = std::make_unique<CrossfadeTail>(std::move(outgoing), std::move(nodes), fadeSeconds, now());

    // The timer callback holds only a weak pointer, so it does nothing once the engine is gone.
    QPointer<PlaybackEngine> weak(this);
    tail_->timer = std::make_unique<EngineTimer>(0.016, [weak] {
        if (weak) {
            weak->stepTail();
        }
    });

    std::string line = "crossfade begin: " + std::to_string(tail_->nodes.size()) + " lane(s) over ";
    line += formatC("%g", fadeSeconds);
    line += "s, ";
    if (silenced.empty()) {
        line += "nothing cut";
    } else {
        line += "lane(s) ";
        for (std::size_t i = 0; i < silenced.size(); ++i) {
            // Slots count from 0 and the log from 1: slots 0 and 1 read "lane(s) 1, 2 cut".
            line += (i > 0 ? ", " : "") + std::to_string(silenced[i] + 1);
        }
        line += " cut";
    }
    devLine(line);
}

void PlaybackEngine::stepTail()
{
    if (!tail_) {
        return;
    }
    const double elapsed = now() - tail_->started;
    if (elapsed >= tail_->fadeSeconds || tail_->scheduler->isDrained()) {
        endTail();
        return;
    }
    const float gain = VolumeEnvelope::tailGain(elapsed, tail_->fadeSeconds);
    for (std::size_t i = 0; i < tail_->nodes.size() && i < tail_->startVolumes.size(); ++i) {
        // Worked out from the volumes at the start of the fade, not the current ones, so the steps
        // do not compound.
        tail_->nodes[i]->setVolume(VolumeEnvelope::playerGain(gain * tail_->startVolumes[i]));
    }
}

void PlaybackEngine::endTail()
{
    if (!tail_) {
        return;
    }
    tail_->timer.reset();
    tail_->scheduler->stop();
    for (const auto& node : tail_->nodes) {
        // A node without an assignment has no output to disconnect here, but its lane input is
        // still forgotten.
        if (const auto found = nodeAssignments_.find(node); found != nodeAssignments_.end()) {
            AudioEngine::attempt([&] { found->second->engine().disconnectNodeOutput(*node); });
        }
        laneInputs_.erase(node);
    }
    // Read before tail_ is reset, because the start time lives in it.
    const double elapsed = now() - tail_->started;
    spareScheduler_ = std::move(tail_->scheduler);
    tail_.reset();
    devLine(formatC("crossfade end after %.2f s", elapsed));
}

void PlaybackEngine::panic()
{
    // The tail plays from its own scheduler, which stopHere() does not touch, so it has to be
    // ended separately.
    endTail();
    crossfadeNextLoad_ = 0;
    // No stop clears this request; left set, it would outlast the panic.
    autoPlayOnNextLoad_ = false;
    stopHere();
    emit panicked();
    setNotice("Panic — all playback stopped");
    devLine("panic");
}

} // namespace brevant
