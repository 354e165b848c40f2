#pragma once

#include <memory>
#include <vector>

#include "Audio/Engine/Transport/EngineTimer.h"
#include "Audio/Scheduler/CueScheduler.h"
#include "Platform/Audio/PlayerNode.h"

namespace brevant {

// The outgoing cue of a crossfade: its scheduler keeps playing while its players fade out.
struct CrossfadeTail {
    CrossfadeTail(std::unique_ptr<CueScheduler> scheduler, std::vector<std::shared_ptr<PlayerNode>> nodes,
                  double fadeSeconds, double started)
        : scheduler(std::move(scheduler)), nodes(std::move(nodes)), fadeSeconds(fadeSeconds), started(started)
    {
        startVolumes.reserve(this->nodes.size());
        for (const auto& node : this->nodes) {
            startVolumes.push_back(node->volume());
        }
    }

    std::unique_ptr<CueScheduler> scheduler;
    std::vector<std::shared_ptr<PlayerNode>> nodes;
    std::vector<float> startVolumes;
    double fadeSeconds = 0;
    double started = 0;
    std::unique_ptr<EngineTimer> timer;
};

// Whether the crossfade point of the current pass through the cue's end has been handled.
struct CrossfadePass {
    bool spent = false;
    bool operator==(const CrossfadePass&) const = default;
};

} // namespace brevant
