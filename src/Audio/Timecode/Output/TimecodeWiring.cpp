#include "Audio/Timecode/Output/TimecodeWiring.h"

#include <algorithm>
#include <cmath>

#include "Audio/Engine/PlaybackEngine.h"
#include "Audio/Timecode/Output/TimecodeController.h"

namespace brevant {

namespace {

// The limiter's look-ahead delays everything the engine renders: what leaves the computer at the
// start of a cycle is the position rendered that much earlier.
double outputDelaySeconds(PlaybackEngine& engine)
{
    const auto& output = engine.mainBus().output();
    const double rate = output ? output->format().sampleRate : 0;
    const double attack = engine.mainBus().limiter().parameter(LimiterNode::kAttackTime).value_or(0);
    return rate > 0 ? static_cast<double>(std::max(std::lround(attack * rate), 1L)) / rate : 0;
}

// The next seam in timecode seconds, where it jumps within the timecode's range.
std::optional<PlayedSpans::Seam> timecodeSeam(PlaybackEngine& engine)
{
    auto seam = engine.scheduler().nextSeam();
    const double offset = engine.timecodeStartSeconds();
    if (!seam || !seam->to || seam->at + offset < 0 || *seam->to + offset < 0)
        return std::nullopt;
    seam->at += offset;
    *seam->to += offset;
    return seam;
}

std::optional<PlayedSpans::Seam> clockSeam(PlaybackEngine& engine, TimecodeController& timecode)
{
    if (!timecode.clock().enabled())
        return std::nullopt;
    return engine.scheduler().nextSeam();
}

} // namespace

void connectTimecodeOutputs(PlaybackEngine& engine, TimecodeController& timecode)
{
    // The MIDI outputs made on the MIDI cycle follow the audio's renders cycle by cycle.
    timecode.sender().followRenders(engine.mainBus().engine().renderStamps());
    timecode.clock().sender().followRenders(engine.mainBus().engine().renderStamps());
    // And the seams the playing scheduler queues, where the main thread names them too late.
    timecode.sender().followSeams(engine.seamNotices());
    timecode.clock().sender().followSeams(engine.seamNotices());
    // Its stream runs them on the audio thread right after each render, where the server allows.
    engine.mainBus().engine().setLeadsServerCycles(true);
    // The controller is the connections' context: they end when it goes.
    // A locate or a stop is numbered with the engine's next transport mark, given once the players
    // have been asked for it: the outputs made on the MIDI cycle change at the render that made it.
    QObject::connect(&engine, &PlaybackEngine::timecodeLocated, &timecode, [&engine, &timecode](double position) {
        const double p = std::max(position, 0.0);
        AudioEngine& audio = engine.mainBus().engine();
        timecode.sender().setSeamOffset(engine.timecodeStartSeconds());
        timecode.sender().locate(p, TransportMark{audio.transportMark() + 1, outputDelaySeconds(engine)});
        timecode.ltcSender().locate(p);
        audio.markTransport();
        // What the scheduler plays from here is the audio of that mark.
        engine.scheduler().markSeams(audio.transportMark());
    });
    // A position read from the audio goes with the moment it was rendered: the outputs then place
    // it on their own clocks exactly, whenever this tick comes.
    QObject::connect(&engine, &PlaybackEngine::timecodeTicked, &timecode,
                     [&engine, &timecode](double position, double cap) {
                         const double p = std::max(position, 0.0);
                         if (const auto host = engine.tickRenderHostSeconds()) {
                             const double heard = std::max(p - outputDelaySeconds(engine), 0.0);
                             // The render's frame on the audio server, where it runs on one: known for the
                             // latest few renders (else the sender keeps the frame it has).
                             const auto seam = timecodeSeam(engine);
                             if (const auto render = engine.mainBus().engine().renderStampOf(*host))
                                 timecode.sender().updateRendered(heard, cap, *render, seam);
                             else
                                 timecode.sender().update(heard, cap, *host, std::nullopt, seam);
                             timecode.ltcSender().update(heard, cap, *host);
                         } else {
                             timecode.sender().update(p, cap);
                             timecode.ltcSender().update(p, cap);
                         }
                     });
    QObject::connect(&engine, &PlaybackEngine::timecodeStopped, &timecode, [&engine, &timecode] {
        AudioEngine& audio = engine.mainBus().engine();
        const TransportMark mark{audio.transportMark() + 1, outputDelaySeconds(engine)};
        timecode.sender().stop(mark);
        timecode.ltcSender().stop();
        timecode.clock().sender().clearRunning(mark);
        timecode.clock().sender().halt();
        audio.markTransport();
    });
    // Emitted with the timecode's locate, whose mark it shares.
    QObject::connect(&engine, &PlaybackEngine::transportLocated, &timecode, [&engine, &timecode](double cueSeconds) {
        timecode.clock().sender().locate(
            cueSeconds, clockSeam(engine, timecode), engine.beatGrid(),
            TransportMark{engine.mainBus().engine().transportMark(), outputDelaySeconds(engine)});
    });
    QObject::connect(&engine, &PlaybackEngine::transportTicked, &timecode, [&engine, &timecode](double cueSeconds) {
        const auto seam = clockSeam(engine, timecode);
        if (const auto host = engine.tickRenderHostSeconds()) {
            const double heard = cueSeconds - outputDelaySeconds(engine);
            if (const auto render = engine.mainBus().engine().renderStampOf(*host))
                timecode.clock().updateRendered(heard, seam, engine.beatGrid(), *render);
            else
                timecode.clock().update(heard, seam, engine.beatGrid(), *host, std::nullopt);
        } else
            timecode.clock().update(cueSeconds, seam, engine.beatGrid());
    });
}

} // namespace brevant
