#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Update/UpdateBackend.h"
#include "Platform/Update/UpdateInstaller.h"

namespace brevant {

// Checks a signed JSON feed over https, offers the version the gatekeeper allows, downloads it
// to a staging file (stopped past its announced length), verifies length, SHA-256 and signature,
// and then either installs it into the bundle folder or, for a package-managed or read-only
// install, leaves it in the Downloads folder. Nothing downloaded is ever run. Main thread.
class FeedUpdateBackend : public QObject, public UpdateBackend {
    Q_OBJECT

public:
    struct Setup {
        UpdateBuildFacts facts;
        UpdateInstallKind kind = UpdateInstallKind::none;
        std::filesystem::path installedFolder;
        std::filesystem::path downloadsFolder;
        std::filesystem::path stagingFolder; // private to this user; downloads wait here
        // When not empty, the only certificates trusted (tests); else the system's.
        std::string trustedCertificatesPem;
    };

    FeedUpdateBackend(Setup setup, UpdatePrompts& prompts, QObject* parent = nullptr);
    ~FeedUpdateBackend() override;

    bool canCheckForUpdates() const override { return canCheck_; }
    void observeCanCheck(std::function<void(bool)> observer) override;
    void checkInBackground() override { check(false); }
    void checkForUser() override { check(true); }

signals:
    // A check is over, with whatever it said (empty when it said nothing).
    void checkFinished(const QString& message);

private:
    struct Network;
    void check(bool forUser);
    void onFeed(bool forUser, const std::string& feed, const std::string& signature);
    void download(const UpdateItem& item);
    void onDownloaded(const UpdateItem& item, const std::filesystem::path& staged);
    void finish(bool speak, const std::string& message);
    void setCanCheck(bool value);

    Setup setup_;
    UpdatePrompts& prompts_;
    std::unique_ptr<Network> network_;
    bool canCheck_ = true;
    std::vector<std::function<void(bool)>> observers_;
};

} // namespace brevant
