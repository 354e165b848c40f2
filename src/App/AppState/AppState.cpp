/*
 * Assembles the owner of the open show from its parts, loads the stored settings into it and runs
 * the autosave timer. The constructor makes the parts first and the timer next, because reading
 * the settings goes through setters that use the timer. The setters of stored options write the
 * value to the settings store and publish it with a change signal. A mode change also runs a
 * reaction that enforces the show lock and clears editing selections. The destructor takes the
 * parts down in an order that respects what they were given at construction.
 */
#include "App/AppState/AppState.h"

#include "App/AppState/ShowLanes.h"
#include "App/AppState/SavedShow.h"
#include "App/AppState/SavingTrouble.h"
#include "App/AppState/ShowClipboard.h"
#include "App/AppState/ShowRelinking.h"
#include "App/AppState/ShowLoudness.h"
#include "App/AppState/ShowRecovery.h"
#include "App/AppState/ShowRenders.h"
#include "App/AppState/ShowLock.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowTempo.h"

#include <QPointer>
#include <cmath>
#include <system_error>

#include "App/AppState/MediaCopyJob.h"
#include "App/Build/BuildChannel.h"
#include "Audio/Scheduler/SerialQueue.h"
#include "Platform/Core/Environment.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

// The error_code overload does not throw, so a path that cannot be examined counts as missing.
bool existsNow(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

} // namespace

AppState::AppState(SettingsStore& settings, Prompter& prompter, Options options, QObject* parent)
    : ShowHistory(options.timers ? std::move(options.timers) : makeEventLoopTimers(), parent), settings_(settings),
      prompter_(prompter), supportDirectory_(options.supportDirectory ? std::move(*options.supportDirectory)
                                                                      : BuildChannel::supportDirectory()),
      automatedRun_(options.automatedRun.value_or(isAutomatedRun()))
{
    selection_ = std::make_unique<ShowSelection>(*this);
    lanes_ = std::make_unique<ShowLanes>(*this, prompter_, *timers_);
    lock_ = std::make_unique<ShowLock>(*this, settings_, prompter_, *timers_, automatedRun_);
    clipboard_ = std::make_unique<ShowClipboard>(*this);
    relinking_ = std::make_unique<ShowRelinking>(*this, prompter_);
    loudness_ = std::make_unique<ShowLoudness>(*this);
    recovery_ = std::make_unique<ShowRecovery>(*this, settings_, prompter_, supportDirectory_, automatedRun_);
    // Is given the recovery part, so it is made after it and goes before it in the destructor.
    savingTrouble_ = std::make_unique<SavingTrouble>(*recovery_, settings_);
    renders_ = std::make_unique<ShowRenders>(*this, supportDirectory_);
    tempo_ = std::make_unique<ShowTempo>(*this);
    // The autosave is posted rather than run in the timer's callback. The guarded pointer turns
    // null when this object is destroyed, so work still waiting then does nothing.
    QPointer<AppState> self(this);
    autosaveTimer_ = timers_->makeTimer([this, self] {
        timers_->post(this, [self] {
            if (self)
                self->recovery_->autosave();
        });
    });
    // Needs the autosave timer to exist: a stored interval that differs from the current one
    // restarts it through setAutosaveInterval.
    readSettings();
    lock_->upgradeLegacyPIN();
    // Reading the settings starts the timer only when it changes the interval, so the unchanged
    // default is started here.
    scheduleAutosaveTimer();
    // The new show at start has nothing to save.
    rememberSavedShow(*this);
}

ShowHistory& historyOf(AppState& state)
{
    return state;
}

const ShowHistory& historyOf(const AppState& state)
{
    return state;
}

AppState::~AppState()
{
    savingTrouble_.reset();
    // Finishes the recovery writes already handed over before the queue goes away.
    recovery_.reset();
    // A running copy ends before the object its notice is posted to goes away.
    if (runningSave_)
        runningSave_->wait();
    runningSave_.reset();
    // The other parts go while the timers and settings they hold still exist.
    tempo_.reset();
    renders_.reset();
    loudness_.reset();
    relinking_.reset();
    clipboard_.reset();
    lock_.reset();
    lanes_.reset();
    selection_.reset();
}

// --- Mode ---

void AppState::setMode(AppMode mode)
{
    assignPublished(*this, mode_, mode, &AppState::modeChanged);
    // Runs even when the mode was already set, so setting show mode again repeats the clearing.
    runModeReaction();
}

void AppState::runModeReaction()
{
    // While the show is locked another mode does not last: setMode calls back into this method,
    // where the mode now matches and the clearing below runs, so the outer call just returns.
    // Going from show to edit then sends modeChanged twice, once for each mode.
    if (lock_->isShowLocked() && mode_ != AppMode::show) {
        setMode(AppMode::show);
        return;
    }
    if (mode_ == AppMode::edit)
        return;
    selection_->clearItemSelections();
    selection_->setSelectedLaneIDs({});
    lanes_->clearAllLaneSolo();
}

// The options read without a contains test are saved with their fallback when the store lacks
// them; the tested ones then keep the member's initial value and write nothing.
void AppState::readSettings()
{
    if (const auto stored = settings_.stringListValue("recentShowURLs")) {
        for (const auto& text : *stored) {
            // Shows that no longer exist are left out of the list in memory; the stored list is
            // not rewritten here.
            if (!text.empty() && existsNow(text))
                recentShowURLs_.emplace_back(text);
        }
    }
    if (settings_.contains("autosaveInterval"))
        setAutosaveInterval(settings_.doubleValue("autosaveInterval").value_or(0));
    setOpenLastShowOnLaunch(settings_.boolValue("openLastShowOnLaunch").value_or(false));
    setShowCheckOnShowMode(settings_.boolValue("showCheckOnShowMode").value_or(true));
    setPreserveZoomOnTrackSwitch(settings_.boolValue("preserveZoomOnTrackSwitch").value_or(false));
    setSpectralColoringEnabled(settings_.boolValue("spectralColoringEnabled").value_or(false));
    if (settings_.contains("helplineEnabled"))
        setHelplineEnabled(settings_.boolValue("helplineEnabled").value_or(false));
    if (settings_.contains("waveformVerticalScale")) {
        const double stored = settings_.doubleValue("waveformVerticalScale").value_or(1);
        // Accepts only the steps of cycleWaveformVerticalScale, so a stored 3 becomes 1 and is
        // saved as 1.
        const bool kept = stored == 2 || stored == 4 || stored == 0 || stored == -1;
        setWaveformVerticalScale(kept ? stored : 1);
    }
}

// --- Settings ---

void AppState::setAutosaveInterval(double seconds)
{
    // NaN does not equal itself; without the second test, setting NaN again would save, signal and
    // restart the timer each time.
    if (seconds == autosaveInterval_ || (std::isnan(seconds) && std::isnan(autosaveInterval_)))
        return;
    // Kept and saved as given, even when unusable; effectiveAutosaveInterval derives the period
    // from it.
    autosaveInterval_ = seconds;
    settings_.setDouble("autosaveInterval", seconds);
    emit autosaveIntervalChanged();
    scheduleAutosaveTimer();
}

double AppState::effectiveAutosaveInterval() const
{
    // A period the settings window never offers must not make the timer spin or stop.
    if (!std::isfinite(autosaveInterval_) || autosaveInterval_ <= 0)
        return defaultAutosaveInterval;
    // A stored 0.2 runs as 1 s and 45 as 45 s; 0, negative numbers, infinity and NaN have already
    // taken the default above.
    return std::max(autosaveInterval_, 1.0);
}

void AppState::scheduleAutosaveTimer()
{
    autosaveTimer_->stop();
    const double period = effectiveAutosaveInterval();
    autosaveTimer_->start(period, period / 6, true);
}

void AppState::setOpenLastShowOnLaunch(bool on)
{
    // Saved before the signal goes out, so a slot that reads the store finds the new value. The
    // other setters of stored options below keep this order.
    settings_.setBool("openLastShowOnLaunch", on);
    assignPublished(*this, openLastShowOnLaunch_, on, &AppState::openLastShowOnLaunchChanged);
}

void AppState::setShowCheckOnShowMode(bool on)
{
    settings_.setBool("showCheckOnShowMode", on);
    assignPublished(*this, showCheckOnShowMode_, on, &AppState::showCheckOnShowModeChanged);
}

void AppState::setPreserveZoomOnTrackSwitch(bool on)
{
    settings_.setBool("preserveZoomOnTrackSwitch", on);
    assignPublished(*this, preserveZoomOnTrackSwitch_, on, &AppState::preserveZoomOnTrackSwitchChanged);
}

void AppState::setSpectralColoringEnabled(bool on)
{
    settings_.setBool("spectralColoringEnabled", on);
    assignPublished(*this, spectralColoringEnabled_, on, &AppState::spectralColoringEnabledChanged);
}

void AppState::setWaveformVerticalScale(double scale)
{
    settings_.setDouble("waveformVerticalScale", scale);
    assignPublished(*this, waveformVerticalScale_, scale, &AppState::waveformVerticalScaleChanged);
}

void AppState::cycleWaveformVerticalScale()
{
    // Steps through 1, 2, 4, 0, -1 and back to 1; a value outside the cycle also goes to 1. Exact
    // comparison works because doubles hold these numbers exactly.
    const double current = waveformVerticalScale_;
    double next = 1;
    if (current == 1)
        next = 2;
    else if (current == 2)
        next = 4;
    else if (current == 4)
        next = 0;
    else if (current == 0)
        next = -1;
    setWaveformVerticalScale(next);
}

void AppState::setHelplineEnabled(bool on)
{
    settings_.setBool("helplineEnabled", on);
    assignPublished(*this, helplineEnabled_, on, &AppState::helplineEnabledChanged);
}

void AppState::clearRecentShows()
{
    assignPublished(*this, recentShowURLs_, std::vector<Path>{}, &AppState::recentShowURLsChanged);
    settings_.remove("recentShowURLs");
}

void AppState::openLastShowIfRequested(WaveformStore& store)
{
    // Loads only into an untouched start: unsaved changes, an open file or an existing cue each
    // stop it.
    if (!openLastShowOnLaunch_ || isDirty_ || currentFileURL_ || !show_.tracks.empty() || recentShowURLs_.empty())
        return;
    // Only the newest entry is tried; when its file is gone, no older one is opened instead. The
    // copy keeps the path independent of the list while the show loads.
    const Path newest = recentShowURLs_.front();
    if (!existsNow(newest))
        return;
    loadShow(newest, store);
}

// --- Other published state ---

void AppState::showAssigned()
{
    lanes_->forgetRoutingInUse();
}

void AppState::setRoutingDeviceInUse(const std::optional<DeviceKey>& device)
{
    // Done before the assignment, so slots of routingDeviceInUseChanged run after the lanes have
    // been told to forget.
    lanes_->forgetRoutingInUse();
    assignPublished(*this, routingDeviceInUse_, device, &AppState::routingDeviceInUseChanged);
}

void AppState::setCurrentFileURL(std::optional<Path> url)
{
    assignPublished(*this, currentFileURL_, std::move(url), &AppState::currentFileURLChanged);
}

void AppState::setProjectFolderURL(std::optional<Path> url)
{
    assignPublished(*this, projectFolderURL_, std::move(url), &AppState::projectFolderURLChanged);
}

} // namespace brevant
