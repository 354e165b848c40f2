#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace brevant {

class ShowHistory;
class Prompter;
class SettingsStore;
class TimerSource;

// The show lock: a locked show stays in show mode, and unlocking it asks for the PIN whose
// record the settings keep, making the operator wait after repeated wrong answers. Owned by the
// application state, whose mode it sets; lives on the main thread.
class ShowLock : public QObject {
    Q_OBJECT

public:
    // Which PIN `unlockShow` checks the answer against.
    class UnlockPin {
    public:
        static UnlockPin stored() { return UnlockPin(Kind::stored, {}); }
        static UnlockPin none() { return UnlockPin(Kind::none, {}); }
        static UnlockPin exactly(std::string pin) { return UnlockPin(Kind::given, std::move(pin)); }

    private:
        friend class ShowLock;
        enum class Kind { stored, none, given };
        UnlockPin(Kind kind, std::string pin) : kind_(kind), pin_(std::move(pin)) {}
        Kind kind_;
        std::string pin_;
    };
    // Given a title and a message, returns the typed answer, or none when cancelled.
    using AskForPIN = std::function<std::optional<std::string>(const std::string& title, const std::string& message)>;

    // `automatedRun`: no PIN is stored.
    ShowLock(ShowHistory& state, SettingsStore& settings, Prompter& prompter, TimerSource& timers, bool automatedRun);
    ShowLock(const ShowLock&) = delete;
    ShowLock& operator=(const ShowLock&) = delete;

    bool isShowLocked() const { return isShowLocked_; }
    void lockShow();
    bool unlockShow(const UnlockPin& pin = UnlockPin::stored(), const AskForPIN& ask = {});
    // Whether a PIN is set; the PIN itself is never handed out.
    bool hasLockPIN() const;
    // Stores a record of a four-character PIN, or removes it for none. Returns the reason when
    // the PIN is refused. Stores nothing in an automated run.
    std::optional<std::string> setLockPIN(const std::optional<std::string>& pin);
    // The modal PIN question: the typed answer, or none when cancelled.
    std::optional<std::string> askForPIN(const std::string& title, const std::string& message);
    // Keeps a PIN that older versions stored as text as a record instead.
    void upgradeLegacyPIN();

signals:
    void isShowLockedChanged();

private:
    std::optional<std::string> storedPINText() const;
    void restrictSettingsFile() const;
    void noteWrongAnswer();
    void setLocked(bool locked);

    ShowHistory& state_;
    SettingsStore& settings_;
    Prompter& prompter_;
    TimerSource& timers_;
    bool automatedRun_;
    bool isShowLocked_ = false;
    // Consecutive wrong answers and the end of the current back-off.
    int wrongPINAnswers_ = 0;
    double pinBackoffUntil_ = 0;
};

} // namespace brevant
