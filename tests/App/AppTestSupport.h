#pragma once

// An application state on a temporary folder, with hand-stepped timers and scripted answers.

#include <QCoreApplication>
#include <QPointer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowRecovery.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "Audio/Analysis/WaveformStore.h"
#include "Audio/Engine/EngineTestSupport.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant::testing {

// Timers that fire only when the test moves time on. Posted tasks wait for runPosted(), which
// `advance` calls after every firing, as the event loop would.
class ManualTimers final : public TimerSource {
public:
    struct State {
        double deadline = 0;
        double interval = 0;
        double tolerance = 0;
        bool repeating = false;
        bool active = false;
        std::function<void()> fire;
    };

    double now() const override { return now_; }

    std::unique_ptr<Timer> makeTimer(std::function<void()> fire) override
    {
        auto state = std::make_shared<State>();
        state->fire = std::move(fire);
        timers_.push_back(state);
        return std::make_unique<ManualTimer>(*this, state);
    }

    void post(QObject* context, std::function<void()> task) override
    {
        posted_.emplace_back(QPointer<QObject>(context), std::move(task));
    }

    // Moves time on by `seconds`, firing due timers in order; with `runTasks` false the tasks
    // they post are left waiting.
    void advance(double seconds, bool runTasks = true)
    {
        const double target = now_ + seconds;
        for (;;) {
            std::shared_ptr<State> next;
            for (const auto& weak : timers_) {
                auto timer = weak.lock();
                if (timer && timer->active && timer->deadline <= target + 1e-9
                    && (!next || timer->deadline < next->deadline))
                    next = timer;
            }
            if (!next)
                break;
            now_ = std::max(now_, next->deadline);
            if (next->repeating)
                next->deadline += next->interval;
            else
                next->active = false;
            ++firings_;
            next->fire();
            if (runTasks)
                runPosted();
        }
        now_ = target;
        if (runTasks)
            runPosted();
    }

    void runPosted()
    {
        while (!posted_.empty()) {
            auto [context, task] = std::move(posted_.front());
            posted_.pop_front();
            if (context)
                task();
        }
    }

    std::size_t pendingTasks() const { return posted_.size(); }
    // How many times a timer fired: each is a wake-up of the event loop.
    std::size_t firings() const { return firings_; }

    // The repeating timers that are running, for checking their period and tolerance.
    std::vector<State> activeRepeatingTimers() const
    {
        std::vector<State> result;
        for (const auto& weak : timers_) {
            if (auto timer = weak.lock(); timer && timer->active && timer->repeating)
                result.push_back(*timer);
        }
        return result;
    }

private:
    class ManualTimer final : public Timer {
    public:
        ManualTimer(ManualTimers& owner, std::shared_ptr<State> state) : owner_(owner), state_(std::move(state)) {}
        void start(double interval, double tolerance, bool repeating) override
        {
            state_->interval = interval;
            state_->tolerance = tolerance;
            state_->repeating = repeating;
            state_->deadline = owner_.now_ + interval;
            state_->active = true;
        }
        void stop() override { state_->active = false; }
        bool isActive() const override { return state_->active; }

    private:
        ManualTimers& owner_;
        std::shared_ptr<State> state_;
    };

    double now_ = 1000;
    std::size_t firings_ = 0;
    std::vector<std::weak_ptr<State>> timers_;
    std::deque<std::pair<QPointer<QObject>, std::function<void()>>> posted_;
};

// Answers questions from queues and keeps every question asked, so texts and buttons can be
// checked exactly. A question without a queued answer fails the test and is cancelled.
class ScriptedPrompter final : public Prompter {
public:
    int alertWithDestructiveButton(const Alert& alert, int destructive) override
    {
        destructiveButtons.resize(alerts.size());
        destructiveButtons.push_back(destructive);
        return this->alert(alert);
    }
    int alert(const Alert& alert) override
    {
        alerts.push_back(alert);
        if (alertAnswers.empty()) {
            ADD_FAILURE() << "unexpected alert: " << alert.title << " / " << alert.message;
            return -1;
        }
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    SecretAnswer askSecret(const SecretQuestion& question) override
    {
        secrets.push_back(question);
        if (secretAnswers.empty()) {
            ADD_FAILURE() << "unexpected PIN question";
            return {};
        }
        auto answer = secretAnswers.front();
        secretAnswers.pop_front();
        return answer;
    }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel& panel) override
    {
        openPanels.push_back(panel);
        if (openAnswers.empty()) {
            ADD_FAILURE() << "unexpected open panel";
            return std::nullopt;
        }
        auto answer = openAnswers.front();
        openAnswers.pop_front();
        return answer;
    }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel& panel) override
    {
        savePanels.push_back(panel);
        if (saveAnswers.empty()) {
            ADD_FAILURE() << "unexpected save panel";
            return std::nullopt;
        }
        auto answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    void beep() override { ++beeps; }
    std::vector<std::filesystem::path> chooseItemsToOpen(const ItemsPanel& panel) override
    {
        itemsPanels.push_back(panel);
        if (whilePanelOpen)
            std::exchange(whilePanelOpen, {})();
        if (itemsAnswers.empty()) {
            ADD_FAILURE() << "unexpected open panel: " << panel.message;
            return {};
        }
        auto answer = itemsAnswers.front();
        itemsAnswers.pop_front();
        return answer;
    }
    // The work runs on a thread of its own; `whileBusy` runs here on the calling thread meanwhile,
    // as the event loop would run other main-thread work.
    void runWhileBusy(const std::string& message, const std::function<void()>& work) override
    {
        busyMessages.push_back(message);
        std::thread worker(work);
        if (whileBusy)
            std::exchange(whileBusy, {})();
        worker.join();
    }

    void expectNothingPending() const
    {
        EXPECT_TRUE(alertAnswers.empty()) << "an expected alert was not shown";
        EXPECT_TRUE(secretAnswers.empty()) << "an expected PIN question was not asked";
        EXPECT_TRUE(saveAnswers.empty()) << "an expected save panel was not shown";
        EXPECT_TRUE(openAnswers.empty()) << "an expected open panel was not shown";
        EXPECT_TRUE(itemsAnswers.empty()) << "an expected open panel was not shown";
    }

    std::deque<int> alertAnswers;
    std::vector<Alert> alerts;
    std::vector<std::optional<int>> destructiveButtons; // per alert, once one was marked
    std::deque<SecretAnswer> secretAnswers;
    std::vector<SecretQuestion> secrets;
    std::deque<std::optional<std::filesystem::path>> openAnswers;
    std::vector<OpenPanel> openPanels;
    std::deque<std::optional<SaveChoice>> saveAnswers;
    std::vector<SavePanel> savePanels;
    int beeps = 0;
    std::deque<std::vector<std::filesystem::path>> itemsAnswers;
    std::vector<ItemsPanel> itemsPanels;
    std::vector<std::string> busyMessages;
    std::function<void()> whileBusy;
    // Runs when the next open panel is up, before it is answered.
    std::function<void()> whilePanelOpen;
};

class AppTempFolder {
public:
    AppTempFolder()
    {
        std::random_device device;
        path_ = std::filesystem::temp_directory_path()
                / ("brevant-app-" + std::to_string(device()) + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~AppTempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    AppTempFolder(const AppTempFolder&) = delete;
    AppTempFolder& operator=(const AppTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A cue with `lanes` empty lanes and the given name.
inline Track namedCue(const std::string& name)
{
    Track track;
    track.name = name;
    return track;
}

// A show of cues with those names, normalized onto a two-slot layout.
inline Show showWithCues(const std::vector<std::string>& names)
{
    Show show;
    show.ensureLaneCount(2);
    for (const auto& name : names)
        show.tracks.push_back(namedCue(name));
    show.normalizeLanes();
    return show;
}

// Everything an application state works with, in a temporary folder. The state is made by
// start(), so a test can prepare the settings first.
struct AppRig {
    AppRig() : settings(folder.path() / "config" / "settings.json"), store(folder.path() / "cache")
    {
        ensureCoreApplication();
    }
    ~AppRig()
    {
        if (state)
            state->recovery().waitForRecoveryQueue();
    }

    AppState& start()
    {
        AppState::Options options;
        options.timers = timers;
        options.supportDirectory = support();
        options.automatedRun = automatedRun;
        state = std::make_unique<AppState>(settings, prompter, options);
        // As the main window does: the engine follows every replaced show.
        state->setOnShowReplaced([this](const Show& show) {
            engine.engine->syncLoadedCue(show);
            ++showsReplaced;
        });
        return *state;
    }

    std::filesystem::path support() const { return folder.path() / "support"; }
    std::filesystem::path recoveryFile() const { return support() / "Recovery" / "autosave.bv"; }

    // Lets the recovery queue finish and delivers its reports to the main thread.
    void settleRecovery()
    {
        state->recovery().waitForRecoveryQueue();
        QCoreApplication::sendPostedEvents();
    }

    // Assigns `show` and lets the merge window close, so the next change is a step of its own.
    void edit(Show show)
    {
        state->setShow(std::move(show));
        timers->advance(AppState::mergeWindowSeconds + 0.1);
    }

    AppTempFolder folder;
    SettingsStore settings;
    ScriptedPrompter prompter;
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    WaveformStore store;
    EngineRig engine;
    bool automatedRun = false;
    int showsReplaced = 0;
    std::unique_ptr<AppState> state;
};

} // namespace brevant::testing
