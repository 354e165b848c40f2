#pragma once

#include <QObject>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <vector>

namespace brevant {

class AppState;
class Prompter;
class WaveformStore;

// Opens the show files handed to the application and decides whether it may quit. It holds no
// show data: it reaches the application state and the store through non-owning references that
// start-up gives it.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Options {
        // An automated run quits at once, asking nothing.
        bool automatedRun = false;
        // Whether a modal dialog is open: a file handed over then waits until it closes, since
        // loading inside another question could save or quit the wrong show.
        std::function<bool()> modalOpen;
        // Brings the main window forward (a file handed over to a locked show).
        std::function<void()> raiseMainWindow;
    };

    enum class OpenResult { nothing, opened, queued, locked };

    AppDelegate(Prompter& prompter, Options options, QObject* parent = nullptr);

    void attach(AppState* appState, WaveformStore* store);
    bool isAttached() const;

    // Opens the last of the files now, or queues it while the state is not reachable or a modal
    // dialog is open. A locked show opens nothing: it beeps and raises the main window.
    OpenResult openFiles(const std::vector<std::filesystem::path>& files);
    // Opens the last queued file and forgets the others.
    void processPendingOpenURLs();
    const std::vector<std::filesystem::path>& pendingOpenURLs() const { return pending_; }

    // The quit flow: the lock, a running save, the unsaved-changes question. True: quit now.
    bool shouldTerminate();

private:
    Prompter& prompter_;
    Options options_;
    QPointer<AppState> appState_;
    QPointer<WaveformStore> store_;
    std::vector<std::filesystem::path> pending_;
};

} // namespace brevant
