#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Audio/Engine/Playlist/PlaylistRandom.h"
#include "Audio/Engine/Playlist/PlaylistSession.h"
#include "Models/Cue/Track.h"
#include "Models/Common/Uuid.h"

namespace brevant {

// How cue loading is to treat the title cue about to be loaded.
struct PlaylistTitleHandOver {
    // Seconds of crossfade from the title now sounding (0: a cut).
    double crossfade = 0;
    // The title continues a playing playlist: it starts at once and stop stays quiet.
    bool continuing = false;
    // Seconds of quarter-sine fade-in for the title when it starts.
    std::optional<double> fadeIn;
    bool operator==(const PlaylistTitleHandOver&) const = default;
};

// What playlist playback needs of the playback engine. Main thread only.
class PlaylistHost {
public:
    virtual ~PlaylistHost() = default;

    virtual bool isPlaying() const = 0;
    virtual std::optional<Uuid> currentCueID() const = 0;
    virtual std::optional<Uuid> loadedCueID() const = 0;
    virtual bool hasFile() const = 0;
    // The published length of the loaded title.
    virtual double duration() const = 0;
    virtual double startTime() const = 0;
    virtual double endTime() const = 0;
    virtual bool carryingOnAfterRoutingSwap() const = 0;
    virtual std::optional<std::size_t> clickSlotIndex() const = 0;
    virtual std::optional<std::size_t> guideSlotIndex() const = 0;
    // The crossfade the playback section keeps for the next cue.
    virtual double nextCrossfadeSeconds() const = 0;

    // Before a title cue is loaded: clear the drained mark, set the crossfade of the next load,
    // add `continuing` to the auto-play request, mark the continuation and the pending fade-in.
    virtual void beginTitleLoad(const PlaylistTitleHandOver& handOver) = 0;
    // Ordinary cue loading of a title cue or of the bare playlist cue.
    virtual void loadCue(const Track& track) = 0;
    // After the load: the continuation mark is cleared.
    virtual void endTitleLoad() = 0;
    // The cue's natural end.
    virtual void reachEnd() = 0;
    virtual void showNotice(const std::string& text) = 0;

    // Change signals of the values published here.
    virtual void playlistTitleChanged() = 0;
    virtual void playlistPreselectedIDChanged() = 0;
};

// Plays a playlist cue title by title: keeps the live session and the memory of every playlist
// cue's last session, loads titles as one-lane title cues through the host, and moves between
// titles (advance at the end, operator steps and jumps, the preselected title). Main thread only.
class PlaylistPlayback {
public:
    struct ReadoutWindow {
        double start = 0;
        double end = 0;
        bool operator==(const ReadoutWindow&) const = default;
    };

    explicit PlaylistPlayback(PlaylistHost& host, std::unique_ptr<PlaylistRandom> random = nullptr);

    // --- Published ---
    const std::optional<PlaylistTitle>& title() const { return title_; }
    const std::optional<Uuid>& preselectedID() const { return preselectedID_; }

    const std::optional<Track>& cue() const { return cue_; }
    const std::optional<PlaylistSession>& session() const { return session_; }
    const std::map<Uuid, PlaylistSession>& memory() const { return memory_; }
    // The lane of the title cue that carries the title.
    std::optional<std::size_t> laneIndex() const { return laneIndex_; }
    PlaylistRandom& random() { return *random_; }

    // --- Loading and resolving ---
    // Chooses the session (continue, resume after the remembered title, or afresh) and loads its
    // current title; loads the bare cue when nothing can play.
    void loadPlaylist(const Track& track);
    // Loads the first playable title at or after the session's position; false when none.
    bool loadTitle(double crossfade);
    // The cue as the engine plays it: a playlist cue becomes the title cue of its current title.
    Track resolvedForEngine(const Track& track);
    // Stores the live session as the cue's memory (at every start of playback).
    void rememberPosition();
    bool isLoaded() const { return session_.has_value() && host_.hasFile(); }
    ReadoutWindow readoutWindow(const Track* track) const;
    // Loading an ordinary cue leaves playlist playback.
    void leave();

    // --- Moving between titles ---
    void advanceTitle(double crossfade);
    void stepTitle(int n);
    void jump(const Uuid& id);
    void preselect(const std::optional<Uuid>& id);
    bool hasNext();
    double upcomingCrossfadeSeconds();

    // The crossfade of a title change: the playlist's length, at most half the outgoing title,
    // none below 0.1 s or when the playlist does not crossfade.
    static double titleCrossfadeSeconds(const Playlist& playlist, double outgoingDuration);
    // The session moved by n places; a wrap past the end starts a new pass.
    std::optional<PlaylistSession> stepped(const PlaylistSession& session, int n, bool wrap);
    // The session pointing at the preselected title, when that is in its order.
    std::optional<PlaylistSession> preselectedSession(const PlaylistSession& session) const;

private:
    const Playlist* playlist() const;
    void setTitle(std::optional<PlaylistTitle> title);
    void setPreselectedID(std::optional<Uuid> id);
    std::optional<PlaylistSession> candidateFor(const Track& track);
    double crossfadeWhilePlaying() const;

    PlaylistHost& host_;
    std::unique_ptr<PlaylistRandom> random_;
    std::optional<Track> cue_;
    std::optional<PlaylistSession> session_;
    std::map<Uuid, PlaylistSession> memory_;
    std::optional<PlaylistTitle> title_;
    std::optional<Uuid> preselectedID_;
    std::optional<std::size_t> laneIndex_;
};

} // namespace brevant
