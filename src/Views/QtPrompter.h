#pragma once

#include <QPointer>
#include <QWidget>

#include "App/Support/Prompter.h"

namespace brevant {

// The operator's questions as Qt dialogs: message boxes and non-native file dialogs, modal over
// the given window (or the application when none).
class QtPrompter final : public Prompter {
public:
    explicit QtPrompter(QWidget* window = nullptr) : window_(window) {}

    int alert(const Alert& alert) override;
    int alertWithDestructiveButton(const Alert& alert, int destructive) override;
    SecretAnswer askSecret(const SecretQuestion& question) override;
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel& panel) override;
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel& panel) override;
    void beep() override;
    std::vector<std::filesystem::path> chooseItemsToOpen(const ItemsPanel& panel) override;
    void runWhileBusy(const std::string& message, const std::function<void()>& work) override;

private:
    QPointer<QWidget> window_;
};

} // namespace brevant
