#pragma once

namespace brevant {

class SettingsStore;
struct Show;

// The welcome window opens by itself once: on a launch that is not automated, whose show has no
// cues, while "welcomeShown" is unset. True when it should open now; "welcomeShown" is then
// already stored, so closing it at once still counts.
bool claimFirstLaunchWelcome(bool automatedRun, SettingsStore& settings, const Show& show);

} // namespace brevant
