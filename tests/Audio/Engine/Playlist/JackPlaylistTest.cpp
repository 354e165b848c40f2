// A playlist cue on a private JACK server, heard through a capture client: every title in order,
// cut and crossfaded, and stepped while playing. The show is synced into the engine whenever
// playback stops, as the playback section does: the stop inside a title change comes while the
// title is being loaded.
#include <jack/jack.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Engine/JackEngineTestSupport.h"
#include "Support/JackServer.h"

namespace brevant {
namespace {

using testing::runUntil;

// Each title a constant level of its own, so the capture tells which one sounds.
constexpr float titleLevels[] = {0.2f, 0.4f, 0.6f};

// Members are destroyed in reverse order, so the capture and the engine go before the settings and
// devices the engine was built on, and the server goes after all of these. The signal handlers
// hold this, so the rig has to stay where it was constructed.
struct JackPlaylistRig {
    testing::Media media;
    test::JackServer server{{.sampleRate = 48000, .period = 256, .playbackPorts = 2, .capturePorts = 0}};
    std::unique_ptr<AudioDevices> devices;
    SettingsStore settings;
    std::unique_ptr<PlaybackEngine> engine;
    std::unique_ptr<test::JackCapture> capture;
    Show show;
    bool playing = false; // as last seen by the sync below
    int ends = 0;

    JackPlaylistRig(double titleSeconds, double crossfade)
    {
        testing::ensureCoreApplication();
        AudioDevices::Options deviceOptions;
        deviceOptions.jackServerName = server.name();
        deviceOptions.jackRetryMilliseconds = 100;
        devices = std::make_unique<AudioDevices>(deviceOptions);
        // The engine is told by its settings to use "system", so the catalogue must have found
        // that device on the private server before the engine is built.
        EXPECT_TRUE(test::eventually([&] { return devices->deviceIDForUID("system").has_value(); }));
        settings.setString("outputDeviceUID", "system");
        PlaybackEngine::Options options;
        options.devices = std::make_shared<SystemOutputDevices>(*devices);
        engine = std::make_unique<PlaybackEngine>(settings, options);
        QObject::connect(engine.get(), &PlaybackEngine::reachedEnd, [this] { ++ends; });
        QObject::connect(engine.get(), &PlaybackEngine::isPlayingChanged, [this] {
            // The new state is stored before the sync runs, so a signal raised from within the
            // sync is compared with it and the same stop is not handled twice. Only the change
            // from playing to stopped syncs.
            const bool was = std::exchange(playing, engine->isPlaying());
            if (was && !playing) {
                engine->syncLoadedCue(show);
            }
        });

        Track cue = testing::cueWith({std::nullopt}, 0);
        cue.name = "Set list";
        cue.playlist = Playlist{};
        cue.playlist->repeats = false;
        cue.playlist->crossfadeEnabled = crossfade > 0;
        cue.playlist->crossfadeSeconds = crossfade;
        for (std::size_t i = 0; i < std::size(titleLevels); ++i) {
            PlaylistTitle title;
            title.name = "T" + std::to_string(i + 1);
            title.url = media.constant(*title.name + ".wav", titleSeconds, titleLevels[i]);
            title.fileDuration = titleSeconds;
            cue.playlist->titles.push_back(title);
        }
        show.ensureLaneCount(1);
        show.tracks.push_back(cue);
        show.normalizeLanes();
        engine->syncLoadedCue(show);
        // The copy inside the show is loaded, not the local cue, because the show's lanes were
        // normalized after the cue was pushed.
        engine->load(show.tracks[0]);
        EXPECT_TRUE(engine->playlistIsLoaded());

        capture = std::make_unique<test::JackCapture>(server.name(), 2, 30.0);
        const auto outputs = testing::outputPorts(server.name());
        EXPECT_GE(outputs.size(), 2u);
        capture->listenTo(outputs[0], 0);
        capture->listenTo(outputs[1], 1);
    }

    // The titles heard at their full level for at least 0.1 s each, in order, from frame `from`.
    std::vector<int> heard(std::size_t from = 0) const
    {
        std::vector<int> titles;
        int current = -1;
        std::size_t run = 0;
        // Only the first captured channel is read. The tolerance of 0.002 is far below the 0.2
        // between levels, so a sample matches one title at most; silence and other levels count as
        // -1.
        for (const float s : capture->recorded(0, from)) {
            int which = -1;
            for (int i = 0; i < 3; ++i) {
                if (std::fabs(s - titleLevels[i]) <= 0.002f) {
                    which = i;
                }
            }
            run = which == current ? run + 1 : 1;
            current = which;
            // At 48000 Hz, 4800 equal matches in a row are 0.1 s. Testing for exactly 4800 adds a
            // title once per run, and the check against the last entry keeps a title that dips and
            // comes back from being listed twice in a row.
            if (which >= 0 && run == 4800 && (titles.empty() || titles.back() != which)) {
                titles.push_back(which);
            }
        }
        return titles;
    }

    std::string title() const { return engine->playlistTitle() ? engine->playlistTitle()->displayName() : "none"; }
};

// Numbers count from one and each has a leading space to follow the word "heard": {0, 2} becomes "
// T1 T3".
std::string text(const std::vector<int>& titles)
{
    std::string out;
    for (const int t : titles) {
        out += " T" + std::to_string(t + 1);
    }
    return out.empty() ? " nothing" : out;
}

TEST(JackPlaylist, EveryTitleSoundsInOrderCutOrCrossfaded)
{
    // The middle title loses 0.3 s to a fade on both sides, which still leaves 0.4 s of its 1 s at
    // full level, well over the 0.1 s that heard() asks for.
    for (const double crossfade : {0.0, 0.3}) {
        SCOPED_TRACE(crossfade > 0 ? "crossfaded" : "cut");
        JackPlaylistRig p(1.0, crossfade);
        p.engine->play();
        ASSERT_TRUE(p.engine->isPlaying());
        EXPECT_TRUE(runUntil([&] { return p.ends > 0; })) << "stuck on " << p.title() << ", heard" << text(p.heard());
        // Another 0.1 s is captured after the end was reported, so that the last level is taken
        // from what follows the title and not from its closing samples.
        ASSERT_TRUE(testing::runForFrames(*p.capture, 4800));
        EXPECT_EQ(p.heard(), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(testing::lastLevel(*p.capture), 0.0f) << "silence after the last title";
    }
}

TEST(JackPlaylist, NextAndPreviousWhilePlayingSoundTheirTitles)
{
    // At 20 s a title lasts far longer than the 0.1 s needed to hear it, so a change comes from
    // the step and not from a title running out.
    JackPlaylistRig p(20.0, 0.0);
    p.engine->play();
    // The whole list since the start of the capture is compared on each try, so a wrong title
    // sounding in between keeps it from ever matching.
    const auto hearing = [&](std::vector<int> titles) { return runUntil([&] { return p.heard() == titles; }); };
    ASSERT_TRUE(hearing({0})) << "heard" << text(p.heard());
    p.engine->stepTitle(1);
    ASSERT_TRUE(hearing({0, 1})) << "next: heard" << text(p.heard()) << " with " << p.title() << " loaded";
    p.engine->stepTitle(-1);
    ASSERT_TRUE(hearing({0, 1, 0})) << "previous: heard" << text(p.heard()) << " with " << p.title() << " loaded";
    EXPECT_TRUE(p.engine->isPlaying());
    EXPECT_EQ(p.ends, 0);
}

} // namespace
} // namespace brevant
