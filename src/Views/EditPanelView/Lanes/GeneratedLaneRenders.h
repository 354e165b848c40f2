#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowRenders.h"
#include "Models/Cue/GeneratedAudio.h"
#include "Models/Common/Uuid.h"

namespace brevant {

class PlaybackEngine;

// Which click and guide renders run, per cue and kind. It outlives the pages that start them,
// so a page left and entered again during a render shows it running and offers no second one.
class GeneratedLaneRenders : public QObject {
    Q_OBJECT
public:
    using Kind = GeneratedAudio::Kind;
    explicit GeneratedLaneRenders(QObject* parent = nullptr) : QObject(parent) {}

    bool isRendering(const Uuid& cueID, Kind kind) const { return running_.count({cueID, kind}) > 0; }
    // Marks the cues as rendering `kind` and runs `start`; its result goes to the engine's notice
    // (none clears it) and the marks go. Refused while any of the cues renders that kind.
    bool run(const std::set<Uuid>& cueIDs, Kind kind, const std::function<ShowRenders::RenderMessage()>& start,
             PlaybackEngine* engine);

    // The cues whose guide lane is out of date, in show order. Only cues whose value changed
    // are judged again; everything is when the voice, the installed voices or a render changed.
    std::vector<Uuid> staleGuides(const PublishedState& state);
    void forgetStaleGuides() { stale_.clear(); }

signals:
    void changed();

private:
    struct Judged {
        const void* cue = nullptr; // the shared value judged
        bool stale = false;
    };
    std::set<std::pair<Uuid, Kind>> running_;
    std::map<Uuid, Judged> stale_;
    std::optional<GuideVoice> judgedVoice_;
};

// The click lane's content, as the Source menu shows it.
enum class ClickSource { live, wholeCue, sectionCountIns, other };
ClickSource clickSourceOf(const Lane* clickLane);

} // namespace brevant
