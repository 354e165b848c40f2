// Playlist cues played by the built program on a private JACK server, in show mode, driven by
// keys: what a capture client recorded tells which title sounded, from where in its file.

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <jack/jack.h>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"
#include "EndToEnd/OscFeedback.h"
#include "EndToEnd/ProgramPorts.h"
#include "Platform/Audio/JackCapture.h"
#include "Support/JackServer.h"

// A namespace of its own: the sanitizer build compiles the end-to-end files as one.
namespace brevant::e2e::playlists {
namespace {

constexpr int rate = 48000;

// Every title of a playlist is a ramp on one channel (the other silent), climbing over the title
// from a level of its own by `rise`: a frame heard at full gain tells the title and the frame of
// its file. Neighbours sit on opposite channels, so that a crossfade keeps them apart.
constexpr double bases[] = {0.10, 0.25, 0.40};
constexpr double rise = 0.1;

int channelOf(int title)
{
    return title % 2;
}

// A 32-bit float WAV of the title.
void writeTitle(const std::filesystem::path& file, int title, double seconds)
{
    const auto frames = static_cast<std::uint32_t>(std::lround(seconds * rate));
    std::vector<float> samples(std::size_t{frames} * 2, 0.0f);
    for (std::uint32_t i = 0; i < frames; ++i)
        samples[std::size_t{i} * 2 + static_cast<std::size_t>(channelOf(title))] =
            static_cast<float>(bases[title] + rise * i / frames);
    std::ofstream out(file, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = frames * 2 * 4;
    out.write("RIFF", 4);
    put32(36 + bytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(3); // IEEE float
    put16(2);
    put32(rate);
    put32(rate * 2 * 4);
    put16(2 * 4);
    put16(32);
    out.write("data", 4);
    put32(bytes);
    out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// One stretch of a title heard at full gain: where it began in the recording, the recorded frame
// at which its file's first frame sounded (or would have), and the first and last of its frames
// heard, in seconds of the title.
struct Heard {
    int title = 0;
    std::size_t begins = 0;
    std::int64_t origin = 0;
    double first = 0;
    double last = 0;
};

std::string describe(const std::vector<Heard>& heard)
{
    std::string text;
    for (const auto& h : heard)
        text += "title " + std::to_string(h.title + 1) + " from " + std::to_string(h.first) + " s to "
                + std::to_string(h.last) + " s (origin " + std::to_string(h.origin) + "); ";
    return text.empty() ? std::string("nothing") : text;
}

// The title and its frame that a sample on `channel` holds at full gain, if any.
std::optional<std::pair<int, double>> decode(float sample, int channel, double frames)
{
    for (int t = 0; t < 3; ++t)
        if (channelOf(t) == channel && sample >= bases[t] && sample <= bases[t] + rise)
            return std::pair{t, (sample - bases[t]) / rise * frames};
    return std::nullopt;
}

// What the capture recorded from frame `from` on, as titles of `seconds` each heard at full gain
// for at least 50 ms, in the order they began. It is judged cycle by cycle (a cycle's frames are
// recorded together): one that climbs through its title's frames one by one is heard at full
// gain; a faded one climbs slower. Between cycles the capture may have lost some.
std::vector<Heard> heardTitles(const test::JackCapture& capture, std::size_t from, double seconds)
{
    const double frames = seconds * rate;
    const std::size_t end = capture.frames();
    const auto cycles = capture.cyclesBetween(from, end);
    std::vector<Heard> heard;
    for (int channel = 0; channel < 2; ++channel) {
        const auto samples = capture.recorded(channel);
        std::optional<Heard> run;
        const auto close = [&] {
            if (run && run->last > run->first)
                heard.push_back(*run);
            run.reset();
        };
        for (std::size_t c = 0; c < cycles.size(); ++c) {
            const std::size_t a = cycles[c].frame;
            const std::size_t b = c + 1 < cycles.size() ? cycles[c + 1].frame : end;
            const auto head = b > a + 1 ? decode(samples[a], channel, frames) : std::nullopt;
            const auto tail = b > a + 1 ? decode(samples[b - 1], channel, frames) : std::nullopt;
            const bool full = head && tail && head->first == tail->first
                              && std::abs(tail->second - head->second - double(b - 1 - a)) <= 1.0;
            if (!full || (run && (run->title != head->first || head->second < run->last * rate - 2))) {
                close();
                if (!full)
                    continue;
            }
            if (!run)
                run = Heard{head->first, a, std::int64_t(a) - std::llround(head->second), head->second / rate, 0};
            run->last = tail->second / rate;
        }
        close();
    }
    std::sort(heard.begin(), heard.end(), [](const Heard& x, const Heard& y) { return x.begins < y.begins; });
    // A stretch broken by cycles the capture lost goes on further in the same title; on a starved
    // machine it may also take up a cycle's frames again (a render repeated), which is a glitch of
    // load and not a title change. What follows such a glitch counts however short it is (the
    // last moments of a title); a stretch under 50 ms on its own is no title heard.
    const double cycle = 256.0 / rate;
    std::vector<Heard> merged;
    for (const auto& h : heard) {
        if (!merged.empty() && merged.back().title == h.title && h.first >= merged.back().last - cycle - 1e-6) {
            merged.back().last = h.last;
            continue;
        }
        if (h.last - h.first >= 0.05)
            merged.push_back(h);
    }
    return merged;
}

class PlaylistJackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(desktop.error().isEmpty()) << desktop.error().toStdString();
    }

    std::filesystem::path path(const std::string& name) const
    {
        return std::filesystem::path(folder.path().toStdString()) / name;
    }

    // A playlist cue of three titles of `seconds` each, without repeat.
    nlohmann::json playlistCue(const std::string& id, const std::string& name, double seconds, bool crossfade)
    {
        nlohmann::json titles = nlohmann::json::array();
        for (int t = 0; t < 3; ++t) {
            const auto file = path(name + " " + std::to_string(t + 1) + ".wav");
            writeTitle(file, t, seconds);
            titles.push_back({{"id", id.substr(0, id.size() - 1) + std::to_string(t + 1)},
                              {"url", "file://" + file.string()},
                              {"fileDuration", seconds},
                              {"channelCount", 2},
                              {"name", "Title " + std::to_string(t + 1)},
                              {"skip", false}});
        }
        return {{"id", id},
                {"name", name},
                {"lanes", nlohmann::json::array()},
                {"playlist",
                 {{"titles", titles},
                  {"crossfadeEnabled", crossfade},
                  {"crossfadeSeconds", crossfadeSeconds},
                  {"shuffle", false},
                  {"repeats", false}}}};
    }

    static constexpr double crossfadeSeconds = 0.5;

    QTemporaryDir folder;
    Desktop desktop;
    test::JackServer jack;
    Home home{path("home")};
};

TEST_F(PlaylistJackTest, EveryTitleSoundsFromItsStartCutCrossfadedAndStepped)
{
    constexpr double shortTitle = 2.0;
    constexpr double longTitle = 20.0;
    OscFeedback feedback;
    home.writeSettings({{"welcomeShown", true},
                        {"oscEnabled", true},
                        {"oscPort", freeUdpPort()},
                        {"oscFeedbackEnabled", true},
                        {"oscFeedbackHost", "127.0.0.1"},
                        {"oscFeedbackPort", feedback.port()}});
    const auto status = [&](const char* name) {
        const auto message = feedback.latest(QStringLiteral("/brevant/status/") + QLatin1String(name));
        return message ? message->arguments.join(QLatin1Char(' ')) : QString();
    };

    // Cut, crossfaded, and long titles to step through while one plays.
    nlohmann::json show = {{"name", "Titles"},
                           {"lastMode", "show"},
                           {"laneLayout", {{{"id", "6A3C1F00-0000-4000-8000-000000000001"}, {"name", "Playback"}}}},
                           {"tracks",
                            {playlistCue("6A3C1F00-0000-4000-8000-000000000550", "Song 550", shortTitle, false),
                             playlistCue("6A3C1F00-0000-4000-8000-000000000660", "Song 660", shortTitle, true),
                             playlistCue("6A3C1F00-0000-4000-8000-000000000770", "Song 770", longTitle, false)}}};
    const auto showFile = path("Titles.bv");
    std::ofstream(showFile) << show.dump(2);

    BrevantApp app(home.environment(desktop, jack.name()), {QString::fromStdString(showFile.string())},
                   path("terminal.txt"));
    Window main;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : desktop.windows())
            if (window.geometry.width() > 800) {
                main = window;
                return true;
            }
        return false;
    })) << app.terminal().toStdString();
    ASSERT_TRUE(waitUntil([&] { return status("trackCount") == QStringLiteral("3"); })) << app.terminal().toStdString();
    ASSERT_TRUE(waitUntil([&] { return status("mode") == QStringLiteral("\"show\""); }))
        << status("mode").toStdString();
    const auto ports = programPorts(jack.name());
    ASSERT_GE(ports.size(), 2u) << "the program plays to the JACK server";
    test::JackCapture capture(jack.name(), 2, 150.0);
    capture.listenTo(ports[0], 0);
    capture.listenTo(ports[1], 1);
    ASSERT_TRUE(capture.waitForMore(4800));

    const auto press = [&](const char* key) {
        desktop.activate(main);
        desktop.key(QString::fromLatin1(key));
    };
    // GO on the cue the show stands on, played until the program says it stopped.
    const auto playToTheEnd = [&](const char* cue) {
        EXPECT_TRUE(waitUntil([&] { return status("track").contains(QLatin1String(cue)); }))
            << status("track").toStdString();
        const std::size_t from = capture.frames();
        press("space");
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QLatin1Char('1')); }));
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QLatin1Char('0')); }, 60000))
            << "still playing: " << describe(heardTitles(capture, from, shortTitle));
        EXPECT_TRUE(capture.waitForMore(9600));
        return heardTitles(capture, from, shortTitle);
    };

    // A title's first frames sound at a gain the tick raises from silence, so where a title began
    // is told by its origin: never before `after` frames of the stretch before it.
    const auto beganAfter = [&](const std::vector<Heard>& heard, std::size_t k, std::int64_t after) {
        // One server cycle: the render that takes a change may lie a cycle before the frame heard;
        // frames the capture lost in between move the later origin back.
        const auto lost = capture.lostFrames(heard[k - 1].begins, heard[k].begins);
        EXPECT_GE(heard[k].origin, heard[k - 1].origin + after - 256 - lost)
            << "stretch " << k + 1 << " began before the one before it was done: " << describe(heard);
    };

    // Cut: each title from its top to its end, one after the other.
    {
        SCOPED_TRACE("cut");
        const auto heard = playToTheEnd("Song 550");
        ASSERT_EQ(heard.size(), 3u) << describe(heard);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(heard[k].title, int(k)) << describe(heard);
            EXPECT_GT(heard[k].last, shortTitle - 0.05) << "title " << k + 1 << " plays to its end";
            if (k > 0)
                beganAfter(heard, k, std::llround(shortTitle * rate));
        }
    }

    // Crossfaded: each next title begins at the crossfade point of the one before and fades in
    // over the crossfade; each sounds alone up to its own crossfade point.
    {
        SCOPED_TRACE("crossfaded");
        const auto heard = playToTheEnd("Song 660");
        ASSERT_EQ(heard.size(), 3u) << describe(heard);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(heard[k].title, int(k)) << describe(heard);
            const double alone = k < 2 ? shortTitle - crossfadeSeconds : shortTitle;
            EXPECT_GT(heard[k].last, alone - 0.05) << "title " << k + 1 << ": " << describe(heard);
            if (k > 0) {
                EXPECT_GE(heard[k].first, crossfadeSeconds - 0.05) << "title " << k + 1 << " fades in";
                beganAfter(heard, k, std::llround((shortTitle - crossfadeSeconds) * rate));
            }
        }
    }

    // Stepped while playing: next (Right), previous (Left), GO; then the stop fade (Escape).
    {
        SCOPED_TRACE("stepped");
        ASSERT_TRUE(waitUntil([&] { return status("track").contains(QLatin1String("Song 770")); }))
            << status("track").toStdString();
        const std::size_t from = capture.frames();
        const auto heardSoFar = [&] { return heardTitles(capture, from, longTitle); };
        // Waits until the title is heard at full gain, as the stretch after those heard already.
        const auto hearNext = [&](std::size_t count, int title) {
            const bool heard = waitUntil(
                [&] {
                    const auto so = heardSoFar();
                    return so.size() >= count && so[count - 1].title == title;
                },
                60000);
            EXPECT_TRUE(heard) << "title " << title + 1 << " never sounded: " << describe(heardSoFar());
            return heard;
        };
        press("space");
        ASSERT_TRUE(hearNext(1, 0));
        press("Right");
        ASSERT_TRUE(hearNext(2, 1));
        press("Left");
        ASSERT_TRUE(hearNext(3, 0));
        press("space");
        ASSERT_TRUE(hearNext(4, 1));
        press("Escape");
        EXPECT_TRUE(waitUntil([&] { return status("playing").startsWith(QLatin1Char('0')); }));
        const auto heard = heardSoFar();
        ASSERT_EQ(heard.size(), 4u) << describe(heard);
        for (std::size_t k = 1; k < heard.size(); ++k) {
            EXPECT_LT(heard[k - 1].last, longTitle - 1) << "a step cut stretch " << k << " short: " << describe(heard);
            // From the top of its title, not from where that title stood.
            beganAfter(heard, k, std::llround(heard[k - 1].last * rate));
        }
    }
    EXPECT_TRUE(app.running()) << app.endReport();
}

} // namespace
} // namespace brevant::e2e::playlists
