#pragma once

#include <functional>

#include "App/Support/Prompter.h"

namespace brevant {

// Passes every question on and knows whether one is open; when the last one closes it says so,
// so that a file handed over meanwhile can be opened then.
class TrackingPrompter final : public Prompter {
public:
    explicit TrackingPrompter(Prompter& inner) : inner_(inner) {}

    bool isAsking() const { return depth_ > 0; }
    void setOnLastClosed(std::function<void()> callback) { onLastClosed_ = std::move(callback); }

    int alert(const Alert& alert) override;
    int alertWithDestructiveButton(const Alert& alert, int destructive) override;
    SecretAnswer askSecret(const SecretQuestion& question) override;
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel& panel) override;
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel& panel) override;
    std::vector<std::filesystem::path> chooseItemsToOpen(const ItemsPanel& panel) override;
    void runWhileBusy(const std::string& message, const std::function<void()>& work) override;
    void beep() override { inner_.beep(); }

private:
    template <class Ask>
    auto asking(Ask ask);

    Prompter& inner_;
    int depth_ = 0;
    std::function<void()> onLastClosed_;
};

} // namespace brevant
