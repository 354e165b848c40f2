#pragma once

// What the interface benchmarks share: the one application object and a prompter that answers
// nothing.

#include <QApplication>

#include <filesystem>
#include <memory>
#include <optional>

#include "App/Support/Prompter.h"
#include "Views/Theme/ThemeStyle.h"

namespace brevant {

// One themed application for every benchmark of the executable (Qt allows one). It lives to the
// end of the process: destroyed among the exit handlers, it would outlive statics of Qt's own
// that it still uses.
inline void ensureApplication()
{
    static QApplication* const app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "brevant_bench";
        static char* argv[] = {name, nullptr};
        auto instance = std::make_unique<QApplication>(argc, argv);
        applyTheme(*instance);
        return instance.release();
    }();
    static_cast<void>(app);
}

class QuietPrompter final : public Prompter {
public:
    int alert(const Alert&) override { return -1; }
    SecretAnswer askSecret(const SecretQuestion&) override { return {}; }
    std::optional<std::filesystem::path> chooseFileToOpen(const OpenPanel&) override { return std::nullopt; }
    std::optional<SaveChoice> chooseSaveLocation(const SavePanel&) override { return std::nullopt; }
    void beep() override {}
};

} // namespace brevant
