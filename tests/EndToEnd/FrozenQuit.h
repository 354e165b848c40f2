#pragma once

// Quitting the program while its audio server is frozen, and what the quit leaves on disk.

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "EndToEnd/BrevantApp.h"
#include "EndToEnd/Desktop.h"

namespace brevant::e2e {

inline std::string bytesOfFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The main window once its title names the opened show without the unsaved mark. Opening sets
// the show before it marks it saved, so the first title seen may still carry the mark.
inline Window mainWindowShowingUnchanged(const Desktop& desktop, const std::string& showName)
{
    return desktop.waitForWindow(QString::fromStdString(showName) + QStringLiteral(" \u2014 Brevant"));
}

// How the quit is asked for: the Quit chord, or the end of the session (SIGTERM).
enum class QuitBy { chord, signal };

// Freezes the server, asks the program to quit and waits for it to end by itself while the server
// stays frozen; the server is thawed after, whatever happens. How long the end took; none when the
// program did not end.
inline std::optional<qint64> quitWhileFrozen(BrevantApp& app, const Desktop& desktop, const Window& main, QuitBy by,
                                             const std::function<void()>& freeze, const std::function<void()>& thaw)
{
    freeze();
    struct Thaw {
        const std::function<void()>& thaw;
        ~Thaw() { thaw(); }
    } const thawAtLatest{thaw};
    QElapsedTimer ended;
    ended.start();
    if (by == QuitBy::signal) {
        ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    } else {
        desktop.activate(main);
        desktop.key(QStringLiteral("ctrl+q"));
    }
    if (!app.waitForExit())
        return std::nullopt;
    return ended.elapsed();
}

// What quitting a saved, unchanged show leaves: a clean exit, the window's place among the
// settings, the show as it was written and no recovery copy.
inline void expectQuitKeptEverything(const BrevantApp& app, const Home& home, const std::filesystem::path& show,
                                     const std::string& written)
{
    EXPECT_EQ(app.exitCode(), 0) << app.terminal().toStdString();
    const auto settings = home.settings();
    EXPECT_EQ(settings.value("welcomeShown", false), true) << settings.dump();
    EXPECT_TRUE(settings.contains("mainWindowGeometry")) << "the window's place is kept: " << settings.dump();
    EXPECT_EQ(bytesOfFile(show), written) << "the saved show is left as it was";
    EXPECT_FALSE(std::filesystem::exists(home.root() / "data" / "Brevant" / "Recovery" / "autosave.bv"))
        << "a clean show leaves no recovery copy";
}

} // namespace brevant::e2e
