#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace brevant {

// How this build was installed, fixed at build time.
enum class UpdateInstallKind { none, bundle, package };

// Installs a verified update archive. Nothing here runs anything it unpacks.
struct UpdateInstaller {
    // The points between the steps of an install, for tests that stop the process there.
    enum class Step { unpacked, exchanged, done };

    // Whether the update can only be downloaded: installed by a package manager, or a bundle
    // folder (or its parent) the user cannot write.
    static bool downloadOnly(UpdateInstallKind kind, const std::filesystem::path& installedFolder);

    // Unpacks a ZIP archive into `into`, which must not exist. Only regular files and folders
    // are written; an absolute name, a ".." part, a link or any other kind of entry refuses the
    // whole archive and removes what was written. Throws UpdateError.
    static void unpack(const std::filesystem::path& archive, const std::filesystem::path& into);

    // Replaces the folder `installed` with the archive's contents: unpacked into a staging
    // folder beside it, then exchanged in one step, so that `installed` always holds the whole
    // old or the whole new folder. The old one is kept as "<installed>.previous" until
    // removePrevious(). Throws UpdateError with `installed` unchanged.
    static void installBundle(const std::filesystem::path& archive, const std::filesystem::path& installed,
                              const std::function<void(Step)>& onStep = {});

    // After the new version has started.
    static void removePrevious(const std::filesystem::path& installed);

    // Moves a verified download into `downloads` under `name` (or "name (2)" ...) without
    // replacing anything there. Returns the new place. Throws UpdateError.
    static std::filesystem::path moveToDownloads(const std::filesystem::path& file,
                                                 const std::filesystem::path& downloads, const std::string& name);

    static std::filesystem::path stagingFolder(const std::filesystem::path& installed);
    static std::filesystem::path previousFolder(const std::filesystem::path& installed);
};

} // namespace brevant
