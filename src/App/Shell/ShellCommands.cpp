/*
 * Carries out the menu commands by checking which of the shared objects exist, then passing the
 * work to the show state, the playback engine, the waveform store or the waveform view. A command
 * whose object is absent does nothing. Commands that replace the show or add cues also ask
 * isLocked() first, while saving, panic and zoom work on a locked show too. New cues take their
 * place from the current selection.
 */
#include "App/Shell/ShellCommands.h"

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/Shell/HelplineController.h"
#include "App/ShowControl/WaveformController.h"
#include "App/ShowControl/ZoomStep.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/PlaybackEngine.h"

namespace brevant {

ShellCommands::ShellCommands(AppObjects objects, ChooseAudioFiles chooseAudioFiles)
    : objects_(objects), chooseAudioFiles_(std::move(chooseAudioFiles))
{}

// Answers false when there is no app state, so the commands test that pointer separately.
bool ShellCommands::isLocked() const
{
    return objects_.appState && objects_.appState->lock().isShowLocked();
}

void ShellCommands::newShow()
{
    if (!objects_.appState || isLocked())
        return;
    if (!objects_.appState->newShow())
        return;
    // Playback and the band prerender stop only once the app state reports a new show; when it
    // answers false, both carry on undisturbed.
    if (objects_.engine)
        objects_.engine->stop();
    if (objects_.waveformStore)
        objects_.waveformStore->cancelBandPrerender();
}

void ShellCommands::openShow()
{
    if (!objects_.appState || !objects_.waveformStore || isLocked())
        return;
    objects_.appState->openShow(*objects_.waveformStore);
}

void ShellCommands::openRecent(const std::filesystem::path& file)
{
    if (!objects_.appState || !objects_.waveformStore || isLocked())
        return;
    objects_.appState->loadShow(file, *objects_.waveformStore);
}

void ShellCommands::clearRecent()
{
    if (objects_.appState)
        objects_.appState->clearRecentShows();
}

void ShellCommands::addTracks()
{
    if (!objects_.appState || isLocked() || !chooseAudioFiles_)
        return;
    const auto files = chooseAudioFiles_();
    // The panel is modal: the show may have been locked meanwhile (a remote, a key).
    if (files.empty() || isLocked())
        return;
    objects_.appState->addTracks(files, std::nullopt);
}

// With cues A, B, C and B selected, the loop matches at index 1 and returns 2, the place after B.
std::optional<std::int64_t> ShellCommands::insertionPosition() const
{
    if (!objects_.appState)
        return std::nullopt;
    const auto& selected = objects_.appState->selection().selectedTrackID();
    if (!selected)
        return std::nullopt;
    const auto& tracks = objects_.appState->show().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].id == *selected)
            return static_cast<std::int64_t>(i) + 1;
    }
    return std::nullopt;
}

void ShellCommands::newEmptyCue()
{
    if (!objects_.appState || isLocked())
        return;
    objects_.appState->addEmptyCue(insertionPosition(), "New Cue");
}

void ShellCommands::newPlaylistCue()
{
    if (!objects_.appState || isLocked())
        return;
    objects_.appState->addPlaylistCue(insertionPosition(), "Playlist");
}

void ShellCommands::saveShow()
{
    if (objects_.appState)
        objects_.appState->saveShow();
}

void ShellCommands::saveShowAs(bool asProject)
{
    if (objects_.appState)
        objects_.appState->saveShowAs(asProject);
}

void ShellCommands::panic()
{
    if (objects_.engine)
        objects_.engine->panic();
}

void ShellCommands::toggleLock()
{
    if (!objects_.appState)
        return;
    if (objects_.appState->lock().isShowLocked())
        objects_.appState->lock().unlockShow();
    else
        objects_.appState->lock().lockShow();
}

void ShellCommands::zoomBy(double factor)
{
    auto* waveform = objects_.waveform;
    if (!waveform)
        return;
    // With both the app state and the engine at hand, the step goes through zoomStep. Otherwise
    // the view is zoomed directly about its centre: the centre fraction is held at half the view
    // width, after ending any gesture still in progress.
    if (objects_.appState && objects_.engine) {
        zoomStep(*objects_.appState, *objects_.engine, *waveform, factor);
        return;
    }
    waveform->endViewportGesture();
    waveform->setZoom(waveform->zoom() * factor, waveform->centerFraction(), waveform->viewWidth() * 0.5);
}

void ShellCommands::zoomIn()
{
    zoomBy(1.6);
}

void ShellCommands::zoomOut()
{
    // The inverse of the zoom-in factor: 1.6 times 0.625 is 1, so a step in and a step out cancel.
    zoomBy(0.625);
}

void ShellCommands::zoomToFit()
{
    if (objects_.waveform)
        objects_.waveform->fit();
}

void ShellCommands::toggleHelpline()
{
    if (objects_.appState)
        objects_.appState->setHelplineEnabled(!objects_.appState->helplineEnabled());
}

// Only the last extension goes: "Tour.v2.show" becomes "Tour.v2".
std::string recentShowTitle(const std::filesystem::path& file)
{
    return file.stem().string();
}

} // namespace brevant
