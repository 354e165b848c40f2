/*
 * Tests the run, the stored flag and the show in turn, writing the flag only when all three pass,
 * so a refusal changes no setting.
 */
#include "App/Shell/WelcomeRule.h"

#include "Models/Show/Show.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {

bool claimFirstLaunchWelcome(bool automatedRun, SettingsStore& settings, const Show& show)
{
    if (automatedRun)
        return false;
    if (settings.boolValue("welcomeShown").value_or(false))
        return false;
    if (show.tracks.size() > 0)
        return false;
    settings.setBool("welcomeShown", true);
    return true;
}

} // namespace brevant
