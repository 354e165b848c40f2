/*
 * Builds the fixture that waveform tests share, with the views laid out on one parent widget. A
 * test usually writes audio with sox, adds it as a cue, shows that cue and then waits for its
 * analysis before looking at the views. The cue's id links these steps, and each looks the cue up
 * again in the state's current show. Waiting is done by running the event loop, so queued work for
 * the widgets proceeds meanwhile.
 */
#pragma once

// The waveform display and the time ruler on a real application state, engine (offline device)
// and analysis store, shown offscreen, with the frame clock on the engine's hand-stepped clock.

#include <QElapsedTimer>
#include <QMimeData>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "App/AppTestSupport.h"
#include "App/ShowControl/WaveformController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/BackgroundPool.h"
#include "Views/Timeline/FrameClock.h"
#include "Views/Timeline/PlayheadSource.h"
#include "Views/Timeline/TimelineTestSupport.h"
#include "Views/Timeline/Widgets/StripFrameReporter.h"
#include "Views/Waveform/TimeRulerView.h"
#include "Views/Waveform/WaveformDisplay.h"

namespace brevant::testing {

// Spins the event loop until `done`; the limit only guards against a hang.
template <class Done>
bool spinUntil(Done done)
{
    // The condition is tested before the time, so one that already holds returns true without
    // running any events. It is called again each round and must bear repetition; one that blocks
    // is not cut short by the limit.
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct WaveformRig {
    WaveformRig()
    {
        // Comes first because state() and engine() dereference pointers the views and the playhead
        // need below.
        rig.start();
        monitors = std::make_shared<FakeMonitors>();
        controller = std::make_unique<WaveformController>(rig.timers, monitors);
        playhead = std::make_unique<EnginePlayhead>(engine());
        // Reads the field at each call, so stepping the engine's clock by hand is what moves the
        // frame clock.
        clock = std::make_unique<FrameClock>([this] { return rig.engine.clockSeconds; }, 1.0 / 60);
        stack.setObjectName(QLatin1String(WaveformController::stripSpace));
        // Ruler at 0 to 20, strip at 20 to 40, display in the remaining 154, which makes 194 in
        // all.
        stack.resize(800, 40 + 154);
        strip = new QWidget(&stack);
        strip->setGeometry(0, 20, 800, 20);
        stripFrame(WaveformController::Strip::loops, *strip, *controller);
        ruler = new TimeRulerView({state(), engine(), *playhead, *controller, *clock}, &stack);
        ruler->setGeometry(0, 0, 800, 20);
        display =
            new WaveformDisplay({state(), engine(), *playhead, rig.store, *controller, *clock, rig.timers}, &stack);
        display->setGeometry(0, 40, 800, 154);
    }
    ~WaveformRig()
    {
        // The views go first, then background work is drained while the store and the other
        // members still exist. Deleting a child also takes it off the stack's list, so the stack
        // later deletes just the strip.
        delete display;
        delete ruler;
        backgroundPool().waitForDone();
    }

    AppState& state() { return *rig.state; }
    PlaybackEngine& engine() { return *rig.engine.engine; }

    std::filesystem::path sine(const std::string& name, double seconds, double volume = 0.5)
    {
        const auto path = media.folder.path() / name;
        // The path stands in single quotes, so a name must not contain one. Error output is
        // dropped, which leaves the message below as the only hint; the path is returned even when
        // sox fails.
        const std::string command = "sox -n -r 48000 -c 2 -t wav '" + path.string() + "' synth "
                                    + std::to_string(seconds) + " sine 440 vol " + std::to_string(volume)
                                    + " 2>/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << "sox is needed (scripts/install-deps)";
        return path;
    }
    std::filesystem::path textFile(const std::string& name)
    {
        const auto path = media.folder.path() / name;
        std::ofstream(path) << "notes\n";
        return path;
    }

    // A cue of `seconds` with one lane per file, added to the show and shown by the views.
    Uuid addCue(const std::vector<std::filesystem::path>& files, double seconds)
    {
        std::vector<std::optional<FileUrl>> urls;
        for (const auto& f : files)
            urls.push_back(FileUrl::fromPath(f.string()));
        Track cue = cueWith(urls, seconds);
        cue.duration = seconds;
        Show show = state().show();
        // Without files the cue still gets one lane: max(0, 1) = 1, while three files give 3.
        show.ensureLaneCount(std::max<std::int64_t>(static_cast<std::int64_t>(files.size()), 1));
        show.tracks.push_back(cue);
        show.normalizeLanes();
        rig.edit(show);
        return cue.id;
    }
    void showCue(const Uuid& id)
    {
        // As the main window reports the selected cue's files: the store signals their changes.
        std::set<std::filesystem::path> files;
        // The id must belong to a cue in the show, as the result of find is dereferenced. The set
        // drops duplicates, so two lanes playing the same file report it once.
        for (const auto& url : state().show().tracks.find(id)->audioURLs())
            files.insert(url.path());
        rig.store.setShownURLs(files);
        display->setTrackID(id);
        ruler->setTrackID(id);
        stack.show();
        QCoreApplication::processEvents();
    }
    // Waits for the analysis of the shown cue's files.
    bool analysed(const Uuid& id)
    {
        const Track* t = state().show().tracks.find(id);
        std::vector<std::filesystem::path> files;
        for (const auto& url : t->audioURLs())
            files.emplace_back(url.path());
        auto future = rig.store.ensurePeaks(files);
        const bool done = spinUntil([&] { return future.isFinished(); });
        rig.timers->advance(0);
        QCoreApplication::processEvents();
        // A finished future is not enough: pending events have run and the overview must now
        // exist. The cue is looked up again because the event loop ran since the first lookup.
        return done && rig.store.overview(*state().show().tracks.find(id), {}) != nullptr;
    }
    // A copy, so later edits to the show do not reach it.
    Track track(const Uuid& id) { return *state().show().tracks.find(id); }
    // View x of a cue time at the committed zoom and scroll.
    double xOf(double time, double duration) const
    {
        // With a duration of 30 and a content width of 1280, 15 s lies at 640, or at 540 once
        // scrolled by 100. The duration must not be zero, and times left of the scroll position
        // give negative values.
        return time / duration * display->contentWidth() - controller->effectiveScroll();
    }

    static std::unique_ptr<QMimeData> filesMime(const std::vector<std::filesystem::path>& paths)
    {
        auto mime = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const auto& p : paths)
            urls << QUrl::fromLocalFile(QString::fromStdString(p.string()));
        mime->setUrls(urls);
        return mime;
    }

    // Member order matters: the application is built before the stack widget, which needs one, and
    // is destroyed last. The stack comes after the clock, playhead and controller, so it is gone
    // before them.
    WidgetApplication application;
    AppRig rig;
    Media media;
    std::shared_ptr<FakeMonitors> monitors;
    std::unique_ptr<WaveformController> controller;
    std::unique_ptr<EnginePlayhead> playhead;
    std::unique_ptr<FrameClock> clock;
    QWidget stack;
    // Children of the stack, which owns them.
    QWidget* strip = nullptr;
    TimeRulerView* ruler = nullptr;
    WaveformDisplay* display = nullptr;
};

} // namespace brevant::testing
