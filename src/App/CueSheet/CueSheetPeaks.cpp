/*
 * Gathers the files behind the show's overview lanes, has the store prepare their peaks, and maps
 * track IDs to overview values once they are ready; tracks without values are left out.
 */
#include <QPointer>

#include "App/CueSheet/CueSheet.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Models/Show/Show.h"

namespace brevant::CueSheet {

QFuture<PeakMap> peaks(const Show& show, WaveformStore& store)
{
    const std::set<Uuid> special = show.specialLaneIDs();
    const TrackList order = show.playOrder();
    std::vector<WaveformStore::File> files;
    for (const Track& track : order)
        for (const Lane& lane : track.overviewLanes(special))
            if (lane.url)
                files.emplace_back(lane.url->path());
    QPointer<WaveformStore> guard(&store);
    // The continuation holds its own order and special, because show may be gone when it runs.
    return store.ensurePeaks(files).then(&store, [guard, order, special] {
        PeakMap result;
        if (!guard)
            return result;
        for (const Track& track : order)
            if (const auto* values = guard->overview(track, special))
                result.emplace(track.id, *values);
        return result;
    });
}

} // namespace brevant::CueSheet
