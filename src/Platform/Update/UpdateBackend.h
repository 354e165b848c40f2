#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "Platform/Update/UpdateVerification.h"

namespace brevant {

// The updater the controller drives: checks a feed, offers what the gatekeeper allows, and
// downloads and installs only what it has verified.
class UpdateBackend {
public:
    virtual ~UpdateBackend() = default;
    // Whether a check can start now (false while one runs).
    virtual bool canCheckForUpdates() const = 0;
    // Calls `observer` with the current value and then with every change.
    virtual void observeCanCheck(std::function<void(bool)> observer) = 0;
    // A check the operator did not ask for: silent unless an update is offered.
    virtual void checkInBackground() = 0;
    // A check on the operator's request: also says when there is nothing new or why it failed.
    virtual void checkForUser() = 0;
};

// What the build says about updating itself, filled by the shell from the build information.
struct UpdateBuildFacts {
    std::string version; // the running version, "1.4.2"
    std::string installKind; // "bundle", "package", or empty for a build run from its tree
    std::string feedUrl; // https address of the feed; its signature is at feedUrl + ".sig"
    std::string publicKeyPem; // the Ed25519 key feeds and archives are signed with (compiled in)
};

// An installed build with somewhere to look for updates and a key to check them with; a build
// run from its source tree starts no updater.
bool isInstalledBuild(const UpdateBuildFacts& facts);

// The questions and messages of an update, answered by the interface (one small dialog).
class UpdatePrompts {
public:
    virtual ~UpdatePrompts() = default;
    // Offers `item`; true to download and install it.
    virtual bool offer(const UpdateItem& item, const std::string& runningVersion) = 0;
    // A short message with one button.
    virtual void tell(const std::string& message) = 0;
    // Shows a file selected in the file manager.
    virtual void reveal(const std::filesystem::path& file) = 0;
    // The new version is in place: relaunch after the usual quit flow.
    virtual void relaunchAfterQuit() = 0;
};

} // namespace brevant
