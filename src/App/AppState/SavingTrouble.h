#pragma once

#include <QObject>
#include <optional>
#include <string>

namespace brevant {

class SettingsStore;
class ShowRecovery;

// Whether the recovery copy and the settings can be written: what the operator must be told
// when either stops, from its first failure until a write succeeds again. Lives on the main
// thread; the settings may fail on any thread and are heard here through a posted event.
class SavingTrouble : public QObject {
    Q_OBJECT
public:
    SavingTrouble(ShowRecovery& recovery, SettingsStore& settings, QObject* parent = nullptr);
    ~SavingTrouble() override;
    SavingTrouble(const SavingTrouble&) = delete;
    SavingTrouble& operator=(const SavingTrouble&) = delete;

    const std::optional<std::string>& recoveryFailure() const;
    const std::optional<std::string>& settingsFailure() const { return settingsFailure_; }
    bool any() const { return recoveryFailure() || settingsFailure_; }

    // The line told once when writing starts to fail.
    static std::string recoveryNotice(const std::string& reason);
    static std::string settingsNotice(const std::string& reason);

signals:
    // Either failure began or ended.
    void changed();
    // A failure began: `notice` is what to tell the operator, once.
    void began(const QString& notice);

private:
    void recoveryChanged();
    void settingsChanged(const std::optional<std::string>& reason);

    ShowRecovery& recovery_;
    SettingsStore& settings_;
    std::optional<std::string> settingsFailure_;
};

} // namespace brevant
