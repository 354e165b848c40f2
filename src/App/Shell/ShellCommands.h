#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "App/Shell/AppObjects.h"

namespace brevant {

// What the menu commands do with the long-lived objects. A locked show keeps its cues and its
// file: every command that would change or replace the show does nothing while it is locked.
class ShellCommands {
public:
    // The audio files the operator chose; empty when cancelled.
    using ChooseAudioFiles = std::function<std::vector<std::filesystem::path>()>;

    ShellCommands(AppObjects objects, ChooseAudioFiles chooseAudioFiles);

    bool isLocked() const;

    void newShow();
    void openShow();
    void openRecent(const std::filesystem::path& file);
    void clearRecent();
    void addTracks();
    void newEmptyCue();
    void newPlaylistCue();
    void saveShow();
    void saveShowAs(bool asProject);
    void panic();
    void toggleLock();
    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void toggleHelpline();

    // Directly after the selected cue; none (the end) when no cue is selected or it is gone.
    std::optional<std::int64_t> insertionPosition() const;

private:
    void zoomBy(double factor);

    AppObjects objects_;
    ChooseAudioFiles chooseAudioFiles_;
};

// The title of a recent show in the menu: its file name without the extension.
std::string recentShowTitle(const std::filesystem::path& file);

} // namespace brevant
