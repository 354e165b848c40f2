/*
 * Connects the updater to the application's dialogs and creates its controller. The feed backend
 * is given the prompts object by reference, so the questions and messages it raises there come out
 * as alerts, and the restart goes to a callback supplied by the caller. A build that isn't
 * installed gets a controller with no backend.
 */
#include "App/Update/UpdateSetup.h"

#include <QStandardPaths>

#include "App/Build/BuildChannel.h"
#include "App/Crash/CrashReporting.h"
#include "Platform/Core/StandardFolders.h"
#include "Platform/Update/FeedUpdateBackend.h"

namespace brevant {

PrompterUpdatePrompts::PrompterUpdatePrompts(Prompter& prompter, std::function<void()> relaunchAfterQuit)
    : prompter_(prompter), relaunch_(std::move(relaunchAfterQuit))
{}

bool PrompterUpdatePrompts::offer(const UpdateItem& item, const std::string& runningVersion)
{
    std::string message = "Brevant " + item.version + " is available \u2014 you have " + runningVersion + ".";
    if (!item.notes.empty())
        message += "\n\n" + item.notes;
    // The alert's result is compared with 0, the place of "Install Update" in the button list, so
    // that button must stay first. Every other result counts as declining.
    return prompter_.alert({"A new version of Brevant is available.",
                            message,
                            {"Install Update", "Not Now"},
                            Prompter::Style::informational})
           == 0;
}

void PrompterUpdatePrompts::tell(const std::string& message)
{
    prompter_.alert({message, "", {}, Prompter::Style::informational});
}

void PrompterUpdatePrompts::reveal(const std::filesystem::path& file)
{
    CrashReporting::showInFileManager(file);
}

void PrompterUpdatePrompts::relaunchAfterQuit()
{
    // Calling an empty std::function throws, so a caller that passes no callback simply gets no
    // relaunch.
    if (relaunch_)
        relaunch_();
}

std::unique_ptr<UpdaterController> makeUpdaterController(const UpdateBuildFacts& facts,
                                                         const std::filesystem::path& installedFolder,
                                                         UpdatePrompts& prompts, QObject* parent)
{
    // With a null backend the controller reports that it can't check, and ignores both kinds of
    // check.
    if (!isInstalledBuild(facts))
        return std::make_unique<UpdaterController>(nullptr, false, parent);
    FeedUpdateBackend::Setup setup;
    setup.facts = facts;
    // Any kind other than "bundle" that passed the check above is treated as a package.
    setup.kind = facts.installKind == "bundle" ? UpdateInstallKind::bundle : UpdateInstallKind::package;
    setup.installedFolder = installedFolder;
    setup.downloadsFolder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    // Beta and regular builds stage under different folders, so their update files don't mix.
    setup.stagingFolder = cachesBase() / (BuildChannel::isBeta() ? "Brevant Beta" : "Brevant") / "Updates";
    return std::make_unique<UpdaterController>(std::make_unique<FeedUpdateBackend>(setup, prompts), true, parent);
}

} // namespace brevant
