#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/ShowCheck/ShowCheckGather.h"

class QLabel;
class QVBoxLayout;

namespace brevant {

class AppState;
class MidiOutputController;
class OSCController;
class PlaybackEngine;
class Timer;
class TimerSource;
class TimecodeController;
class WaveformStore;

// What the Show Check window runs the check with and carries its fixes out through.
struct ShowCheckContext {
    AppState* appState = nullptr;
    PlaybackEngine* engine = nullptr;
    WaveformStore* store = nullptr;
    TimecodeController* timecode = nullptr;
    MidiOutputController* midiOutput = nullptr;
    OSCController* osc = nullptr;
    ShowCheck::GatherSources sources;
    // The debounce timer's source; the event loop's when none.
    std::shared_ptr<TimerSource> timers;
    // Stores the page and opens the Settings window; none until that window exists.
    std::function<void(const std::string& tab)> openSettings;
    // Opens the Backup Package window; none until that window exists.
    std::function<void()> openBackupPackage;
    // Whether the Settings and Backup Package windows have registered their openers yet, asked
    // as the fixes' buttons are made and again when one is pressed; always when none.
    std::function<bool()> settingsAvailable;
    std::function<bool()> backupPackageAvailable;
    // Calls `changed` whenever a window registers its opener, for as long as `context` lives.
    std::function<void(QObject* context, std::function<void()> changed)> watchOpeners;
    // Calls `changed` whenever the running web remote changes, for as long as `context` lives;
    // none while there is no web remote.
    std::function<void(QObject* context, std::function<void()> changed)> watchWebRemote;
};

// The findings of the show check for the open show, grouped by severity, each with its fix.
// Runs the check when shown and, 0.4 s after the last change, whenever the show, the package
// check or an observed controller changes.
class ShowCheckView : public QWidget {
    Q_OBJECT
public:
    static constexpr double debounceSeconds = 0.4;

    explicit ShowCheckView(ShowCheckContext context, QWidget* parent = nullptr);
    ~ShowCheckView() override;

    // Runs the check now; a pending debounced run stays pending.
    void rerun();
    void perform(const ShowCheck::Action& action);
    QString summary() const;
    const std::vector<ShowCheck::Finding>& findings() const { return findings_; }
    int runCount() const { return runs_; }
    bool rerunPending() const;

    // The label of a fix's button.
    static QString actionLabel(const ShowCheck::Action& action);

public slots:
    // Runs the check 0.4 s from now, replacing a run that was waiting.
    void scheduleRerun();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void watch(QObject* source);
    void rebuild();
    QWidget* makeBody();
    QWidget* makeRow(const ShowCheck::Finding& finding);
    bool actionAvailable(const ShowCheck::Action& action) const;

    ShowCheckContext context_;
    // The controllers may go before a window left open at quit: nothing runs after that.
    std::vector<QPointer<QObject>> alive_;
    std::vector<ShowCheck::Finding> findings_;
    std::unique_ptr<Timer> debounce_;
    QLabel* summary_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QWidget* body_ = nullptr;
    int runs_ = 0;
};

} // namespace brevant
