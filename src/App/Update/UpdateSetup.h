#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "App/Support/Prompter.h"
#include "App/Update/UpdaterController.h"
#include "Platform/Update/UpdateBackend.h"

namespace brevant {

// The update questions as one small dialog through the prompter.
class PrompterUpdatePrompts : public UpdatePrompts {
public:
    PrompterUpdatePrompts(Prompter& prompter, std::function<void()> relaunchAfterQuit);
    bool offer(const UpdateItem& item, const std::string& runningVersion) override;
    void tell(const std::string& message) override;
    void reveal(const std::filesystem::path& file) override;
    void relaunchAfterQuit() override;

private:
    Prompter& prompter_;
    std::function<void()> relaunch_;
};

// The controller start-up creates: a feed updater for an installed build, none for a build run
// from its tree. `installedFolder` is the bundle folder that an update replaces; `prompts` must
// outlive the controller.
std::unique_ptr<UpdaterController> makeUpdaterController(const UpdateBuildFacts& facts,
                                                         const std::filesystem::path& installedFolder,
                                                         UpdatePrompts& prompts, QObject* parent = nullptr);

} // namespace brevant
