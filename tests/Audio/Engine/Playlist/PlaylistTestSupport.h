#pragma once

#include <deque>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "Audio/Engine/Playlist/PlaylistRandom.h"
#include "Models/Cue/Playlist.h"

namespace brevant::test {

// Hands out scripted choices in turn (each must lie in the asked range); the lowest value once
// the script is used up.
class ScriptedRandom final : public PlaylistRandom {
public:
    ScriptedRandom() = default;
    explicit ScriptedRandom(std::deque<std::size_t> script) : script_(std::move(script)) {}

    // Both bounds are inclusive, so a scripted 3 fits the range 0 to 3. The range is recorded
    // before the value is checked, and a value outside it throws, so a script that no longer
    // matches the shuffle stops the test instead of giving a wrong order.
    std::size_t uniform(std::size_t lo, std::size_t hi) override
    {
        ranges.push_back({lo, hi});
        if (script_.empty()) {
            return lo;
        }
        const std::size_t value = script_.front();
        script_.pop_front();
        if (value < lo || value > hi) {
            throw std::logic_error("scripted choice outside the asked range");
        }
        return value;
    }

    struct Range {
        std::size_t lo = 0;
        std::size_t hi = 0;
    };
    std::vector<Range> ranges;

private:
    std::deque<std::size_t> script_;
};

inline PlaylistTitle titleNamed(const std::string& name)
{
    PlaylistTitle title;
    title.name = name;
    return title;
}

// Names count from 1 while indexes count from 0, so ids[0] belongs to T1.
inline Playlist playlistOf(std::size_t count, bool shuffle = false, bool repeats = false)
{
    Playlist playlist;
    for (std::size_t i = 0; i < count; ++i) {
        playlist.titles.push_back(titleNamed("T" + std::to_string(i + 1)));
    }
    playlist.shuffle = shuffle;
    playlist.repeats = repeats;
    return playlist;
}

inline std::vector<Uuid> idsOf(const Playlist& playlist)
{
    std::vector<Uuid> ids;
    for (const auto& title : playlist.titles) {
        ids.push_back(title.id);
    }
    return ids;
}

} // namespace brevant::test

#include <filesystem>
#include <fstream>
#include <optional>

#include "Audio/Engine/Playlist/PlaylistPlayback.h"
#include "Models/Cue/Track.h"

namespace brevant::test {

// Stands in for the playback engine: records what playlist playback asks of it and plays along
// as far as the loading and transport state go.
class FakePlaylistHost final : public PlaylistHost {
public:
    // Answers the host gives to the playback. Tests set them directly, and loadCue and reachEnd
    // overwrite some of them as a side effect.
    bool playing = false;
    std::optional<Uuid> current;
    std::optional<Uuid> loaded;
    bool fileLoaded = false;
    double titleDuration = 0;
    double start = 0;
    double end = 0;
    bool carryingOn = false;
    std::optional<std::size_t> click;
    std::optional<std::size_t> guide;
    double nextCrossfade = 0;

    std::vector<Track> loads;
    std::vector<PlaylistTitleHandOver> handOvers;
    std::vector<std::string> notices;
    int ends = 0;
    int titleSignals = 0;
    int preselectSignals = 0;
    bool autoPlayOnNextLoad = false;

    bool isPlaying() const override { return playing; }
    std::optional<Uuid> currentCueID() const override { return current; }
    std::optional<Uuid> loadedCueID() const override { return loaded; }
    bool hasFile() const override { return fileLoaded; }
    double duration() const override { return titleDuration; }
    double startTime() const override { return start; }
    double endTime() const override { return end; }
    bool carryingOnAfterRoutingSwap() const override { return carryingOn; }
    std::optional<std::size_t> clickSlotIndex() const override { return click; }
    std::optional<std::size_t> guideSlotIndex() const override { return guide; }
    double nextCrossfadeSeconds() const override { return nextCrossfade; }

    void beginTitleLoad(const PlaylistTitleHandOver& handOver) override
    {
        handOvers.push_back(handOver);
        // Once a hand-over has asked to continue, the flag stays set: loading a cue does not clear
        // it here.
        autoPlayOnNextLoad = autoPlayOnNextLoad || handOver.continuing;
    }
    // The cue becomes loaded and current at once, but playing is left alone, so a test has to
    // switch it on itself. A file counts as loaded as soon as one lane has a URL.
    void loadCue(const Track& track) override
    {
        loads.push_back(track);
        loaded = track.id;
        current = track.id;
        fileLoaded = false;
        for (const auto& lane : track.lanes) {
            fileLoaded = fileLoaded || lane.url.has_value();
        }
        titleDuration = track.duration;
        start = track.startSeconds;
        end = track.endSeconds;
    }
    void endTitleLoad() override {}
    void reachEnd() override
    {
        ++ends;
        // Reaching the end also stops the host, so steps made after it follow the rules for a
        // stopped playlist.
        playing = false;
    }
    void showNotice(const std::string& text) override { notices.push_back(text); }
    void playlistTitleChanged() override { ++titleSignals; }
    void playlistPreselectedIDChanged() override { ++preselectSignals; }

    // The file the last load put on `lane`, none when that lane was empty.
    std::optional<std::string> lastFileOn(std::size_t lane) const
    {
        if (loads.empty() || lane >= loads.back().lanes.size() || !loads.back().lanes[lane].url) {
            return std::nullopt;
        }
        return loads.back().lanes[lane].url->path();
    }
};

// A folder of empty title files that is removed with the fixture.
class TitleFolder {
public:
    TitleFolder()
    {
        // The counter keeps folders of one process apart, and the process id keeps test programs
        // running side by side apart.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path()
                / ("brevant-playlist-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~TitleFolder()
    {
        std::error_code ignored;
        // The overload with an error code does not throw when removal fails, which matters inside
        // a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    TitleFolder(const TitleFolder&) = delete;
    TitleFolder& operator=(const TitleFolder&) = delete;

    // A title whose file exists, `seconds` long.
    PlaylistTitle title(const std::string& name, double seconds = 200) const
    {
        PlaylistTitle title = titleNamed(name);
        const auto file = path_ / (name + ".wav");
        // One byte is enough for the file to exist; it is not audio, and the length comes from
        // fileDuration below. The temporary stream closes at the end of the statement, so the file
        // is on disk before the title is used.
        std::ofstream(file).put('x');
        title.url = FileUrl::fromPath(file.string());
        title.fileDuration = seconds;
        return title;
    }
    // A title whose file is not there.
    PlaylistTitle missing(const std::string& name) const
    {
        PlaylistTitle title = titleNamed(name);
        title.url = FileUrl::fromPath((path_ / (name + "-gone.wav")).string());
        // The length is valid, so the absent file is the one thing that keeps this title from
        // playing.
        title.fileDuration = 200;
        return title;
    }

    // A playlist cue with `lanes` lanes holding the titles.
    Track cue(std::vector<PlaylistTitle> titles, std::size_t lanes = 2) const
    {
        Track track;
        track.name = "Walk-in";
        Playlist playlist;
        playlist.titles = std::move(titles);
        playlist.repeats = false;
        track.playlist = playlist;
        track.lanes.resize(lanes);
        return track;
    }

private:
    std::filesystem::path path_;
};

} // namespace brevant::test
