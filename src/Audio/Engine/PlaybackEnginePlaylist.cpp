// The playback engine's side of playlist playback: what the playlist asks of the engine, and the
// engine operations that hand over to it.
#include <memory>
#include <utility>

#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

namespace {

// Lets an injected source be shared with the test that made it.
class SharedPlaylistRandom final : public PlaylistRandom {
public:
    // uniform() calls the source without a null check, so the source must be non-null.
    // setUpPlaylist() builds this wrapper only when it was given one.
    explicit SharedPlaylistRandom(std::shared_ptr<PlaylistRandom> source) : source_(std::move(source)) {}
    std::size_t uniform(std::size_t lo, std::size_t hi) override { return source_->uniform(lo, hi); }

private:
    std::shared_ptr<PlaylistRandom> source_;
};

} // namespace

// Kept apart from the engine so that the host's names do not collide with the engine's
// published values and fields.
class PlaybackEngine::PlaylistBridge final : public PlaylistHost {
public:
    // The engine owns the bridge through playlistHost_, and the bridge keeps a plain reference
    // back, so it must not outlive the engine.
    explicit PlaylistBridge(PlaybackEngine& engine) : engine_(engine) {}

    bool isPlaying() const override { return engine_.isPlaying(); }
    std::optional<Uuid> currentCueID() const override { return engine_.currentCueID_; }
    std::optional<Uuid> loadedCueID() const override { return engine_.loadedCueID_; }
    bool hasFile() const override { return engine_.hasFile_; }
    double duration() const override { return engine_.duration_; }
    double startTime() const override { return engine_.startTime_; }
    double endTime() const override { return engine_.endTime_; }
    bool carryingOnAfterRoutingSwap() const override { return engine_.carryingOnAfterRoutingSwap_; }
    std::optional<std::size_t> clickSlotIndex() const override { return engine_.clickSlotIndex_; }
    std::optional<std::size_t> guideSlotIndex() const override { return engine_.guideSlotIndex_; }
    double nextCrossfadeSeconds() const override { return engine_.nextCrossfadeSeconds_; }

    // Leaves the hand-over's wishes in engine fields for the load that follows. While
    // continuingPlaylist_ is set, a stop to the cue start does not announce the end of the
    // timecode, so a title change inside a running playlist keeps it going.
    void beginTitleLoad(const PlaylistTitleHandOver& handOver) override
    {
        engine_.chase_.endFollowDrain();
        engine_.crossfadeNextLoad_ = handOver.crossfade;
        // Combined with the old value rather than overwritten, so an autoplay request made earlier
        // survives a hand-over that is not continuing.
        engine_.autoPlayOnNextLoad_ = engine_.autoPlayOnNextLoad_ || handOver.continuing;
        engine_.continuingPlaylist_ = handOver.continuing;
        engine_.pendingPlaylistFadeIn_ = handOver.fadeIn;
    }
    void loadCue(const Track& track) override
    {
        // Lane routing reads the title lane while the cue loads.
        engine_.playlistLaneIndex_ = engine_.playlist_->laneIndex();
        engine_.loadCue(track);
    }
    // Must follow each beginTitleLoad(). With the flag left set, a later stop() would not emit
    // timecodeStopped().
    void endTitleLoad() override { engine_.continuingPlaylist_ = false; }
    void reachEnd() override { engine_.reachEnd(); }
    void showNotice(const std::string& text) override { engine_.setNotice(text); }

    void playlistTitleChanged() override { emit engine_.playlistTitleChanged(); }
    void playlistPreselectedIDChanged() override { emit engine_.playlistPreselectedIDChanged(); }

private:
    PlaybackEngine& engine_;
};

// A null random is passed on as a null source; otherwise the shared source is wrapped, because the
// playlist takes sole ownership of what it is given.
void PlaybackEngine::setUpPlaylist(std::shared_ptr<PlaylistRandom> random)
{
    // The host has to exist first, since the playlist is constructed with a reference to it.
    playlistHost_ = std::make_unique<PlaylistBridge>(*this);
    playlist_ = std::make_unique<PlaylistPlayback>(
        *playlistHost_, random ? std::make_unique<SharedPlaylistRandom>(std::move(random)) : nullptr);
}

void PlaybackEngine::loadPlaylist(const Track& track)
{
    playlist_->loadPlaylist(track);
}

Track PlaybackEngine::resolvedForEngine(const Track& track)
{
    return playlist_->resolvedForEngine(track);
}

void PlaybackEngine::stepTitle(int n)
{
    playlist_->stepTitle(n);
}

// The jump may leave the engine without a file, which is why startPlaying() looks at hasFile_
// again after calling this.
void PlaybackEngine::playlistJump(const Uuid& id)
{
    playlist_->jump(id);
}

void PlaybackEngine::playlistPreselect(const std::optional<Uuid>& id)
{
    playlist_->preselect(id);
}

bool PlaybackEngine::playlistHasNext()
{
    return playlist_->hasNext();
}

// Sets how far before the end the crossfade point lies: with an end at 180 s and 4 s here, tick()
// hands over from 176 s on. Zero or less means no crossfade point.
double PlaybackEngine::upcomingCrossfadeSeconds()
{
    return playlist_->upcomingCrossfadeSeconds();
}

// tick() passes the crossfade length at the crossfade point, and 0 when the cue has drained and
// there is nothing left to fade.
void PlaybackEngine::advanceTitle(double crossfade)
{
    playlist_->advanceTitle(crossfade);
}

} // namespace brevant
