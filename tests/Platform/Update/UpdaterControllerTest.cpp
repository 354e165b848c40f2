// The controller over a scripted backend: one launch check per process and only in an installed
// build; the can-check flag follows the backend.

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "App/Update/UpdaterController.h"

using namespace brevant;

namespace {

// Tests the updater controller against a backend that counts the checks asked of it and lets a
// test report availability by calling the stored observer. The controller takes ownership of the
// backend, so each test keeps a reference taken before the move, which is good only while the
// controller holds the backend. The last test checks separately which build facts count as an
// installed build.
class ScriptedBackend : public UpdateBackend {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    void observeCanCheck(std::function<void(bool)> o) override
    {
        // Keeps only the latest observer and reports the current state to it at once, so a
        // controller that registers learns the starting value without waiting for a change.
        observer = std::move(o);
        observer(canCheck);
    }
    void checkInBackground() override { ++background; }
    void checkForUser() override { ++user; }

    bool canCheck = true;
    std::function<void(bool)> observer;
    int background = 0;
    int user = 0;
};

} // namespace

TEST(UpdaterController, LaunchCheckOnceOnlyWhenInstalled)
{
    for (const bool installed : {true, false}) {
        auto backend = std::make_unique<ScriptedBackend>();
        ScriptedBackend& b = *backend;
        UpdaterController controller(std::move(backend), installed);
        controller.checkOnceAtLaunch();
        controller.checkOnceAtLaunch();
        EXPECT_EQ(b.background, installed ? 1 : 0);
    }
    // With no backend at all, the launch check must do nothing and the flag must read false.
    UpdaterController none(nullptr, false);
    none.checkOnceAtLaunch();
    EXPECT_FALSE(none.canCheckForUpdates());
}

TEST(UpdaterController, CanCheckFollowsTheBackend)
{
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend& b = *backend;
    UpdaterController controller(std::move(backend), true);
    EXPECT_TRUE(controller.canCheckForUpdates());
    std::vector<bool> seen;
    // Connected after construction, so the list holds later changes only. Without a receiver
    // object the lambda runs directly inside the emit, and no event loop is needed.
    QObject::connect(&controller, &UpdaterController::canCheckForUpdatesChanged, [&](bool v) { seen.push_back(v); });
    // The backend's own canCheck stays true, so the next request is dropped only if the controller
    // goes by the value last reported.
    b.observer(false);
    controller.checkForUpdates(); // not while a check runs
    b.observer(true);
    controller.checkForUpdates();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_EQ(b.user, 1);
}

TEST(UpdaterController, InstalledBuild)
{
    struct Case {
        UpdateBuildFacts facts;
        bool installed;
    };
    // Only "bundle" and "package" count as installed, and then only with both a feed address and a
    // key: "bundle" with either one empty gives false.
    const Case cases[] = {
        {{"1.0", "bundle", "https://u.example/feed.json", "KEY"}, true},
        {{"1.0", "package", "https://u.example/feed.json", "KEY"}, true},
        {{"1.0", "", "https://u.example/feed.json", "KEY"}, false},
        {{"1.0", "tree", "https://u.example/feed.json", "KEY"}, false},
        {{"1.0", "bundle", "", "KEY"}, false},
        {{"1.0", "bundle", "https://u.example/feed.json", ""}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isInstalledBuild(c.facts), c.installed) << c.facts.installKind;
}
