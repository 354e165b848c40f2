/*
 * Locks the show in show mode and decides whether an answer may unlock it. An unlock first settles
 * what to compare with (a given PIN, a stored record or older plain text), then checks the
 * back-off, asks, and compares. Wrong answers feed a counter that lengthens the wait, and a
 * correct one clears it. PINs are stored through a single method, which narrows the settings
 * file's permissions before writing, and older text passes through that same method once it has
 * been answered correctly.
 */
#include "App/AppState/ShowLock.h"

#include <QLoggingCategory>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/AppState/ShowHistory.h"
#include "App/Access/PinRecord.h"
#include "App/Support/Prompter.h"
#include "App/Support/TimerSource.h"
#include "Models/ShowControl/KeyStroke.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

Q_LOGGING_CATEGORY(lockLog, "dov.azezizo.lock")

constexpr const char* pinKey = "showLockPIN";
// The count at which waiting begins: two wrong answers pass without a wait, the third starts one.
constexpr int freeWrongAnswers = 3;
constexpr double firstBackoffSeconds = 2;
constexpr double longestBackoffSeconds = 60;

// Counts characters as keytext splits them, not bytes, so a PIN outside ASCII can qualify.
bool isFourCharacters(const std::string& text)
{
    return keytext::characters(text).size() == 4;
}

} // namespace

ShowLock::ShowLock(ShowHistory& state, SettingsStore& settings, Prompter& prompter, TimerSource& timers,
                   bool automatedRun)
    : state_(state), settings_(settings), prompter_(prompter), timers_(timers), automatedRun_(automatedRun)
{}

// The signal is sent only on a real change, after the field is set, so listeners read the new
// state.
void ShowLock::setLocked(bool locked)
{
    if (isShowLocked_ == locked)
        return;
    isShowLocked_ = locked;
    emit isShowLockedChanged();
}

void ShowLock::lockShow()
{
    if (isShowLocked_)
        return;
    if (state_.mode() != AppMode::show)
        state_.setMode(AppMode::show);
    // The mode is read back after the request, so the lock is set only if the show really is in
    // show mode.
    if (state_.mode() == AppMode::show)
        setLocked(true);
}

// Returns true when the show is unlocked on return, including when it was never locked. With no
// PIN asked for or none stored, it unlocks without a question and without regard to a running
// back-off.
bool ShowLock::unlockShow(const UnlockPin& pin, const AskForPIN& ask)
{
    if (!isShowLocked_)
        return true;

    enum class Check { given, record, plain, damaged };
    Check check = Check::given;
    std::string secret;
    std::optional<PinRecord> record;
    switch (pin.kind_) {
    case UnlockPin::Kind::none:
        setLocked(false);
        return true;
    case UnlockPin::Kind::given:
        secret = pin.pin_;
        break;
    case UnlockPin::Kind::stored: {
        const auto stored = storedPINText();
        if (!stored) {
            setLocked(false);
            return true;
        }
        if (PinRecord::looksLikeRecord(*stored)) {
            record = PinRecord::parse(*stored);
            // Text that looks like a record but can't be parsed is not treated as a plain PIN; no
            // answer will match it.
            check = record ? Check::record : Check::damaged;
        } else {
            // Text from before records were kept: it must still be answered exactly.
            check = Check::plain;
            secret = *stored;
        }
        break;
    }
    }

    // Repeated wrong answers make the operator wait, without blocking the main thread.
    if (timers_.now() < pinBackoffUntil_) {
        // The wait is checked before the question appears, so an attempt made too early neither
        // counts as wrong nor extends the wait.
        prompter_.beep();
        return false;
    }
    const std::string title = "Unlock Show";
    const std::string message = "Enter the PIN to unlock the show.";
    const auto answer = ask ? ask(title, message) : askForPIN(title, message);
    // Cancelling leaves the wrong-answer count as it was.
    if (!answer) {
        prompter_.beep();
        return false;
    }

    bool correct = false;
    switch (check) {
    case Check::given:
    case Check::plain:
        correct = equalInConstantTime(*answer, secret);
        break;
    case Check::record:
        correct = record->matches(*answer);
        break;
    case Check::damaged:
        qCCritical(lockLog, "The stored show-lock PIN is damaged; set it again or remove it in the settings.");
        break;
    }
    if (!correct) {
        // A damaged record refuses every answer, so the operator is not made to wait for it.
        if (check != Check::damaged)
            noteWrongAnswer();
        prompter_.beep();
        return false;
    }
    wrongPINAnswers_ = 0;
    pinBackoffUntil_ = 0;
    // Only now has the old text been confirmed by an answer, so it can be replaced by a record.
    if (check == Check::plain)
        upgradeLegacyPIN();
    setLocked(false);
    return true;
}

// The wait doubles with each further wrong answer: 2 s after the third, 4 after the fourth, 32
// after the seventh, and 60 from the eighth on, where doubling would give 64. The count survives
// the end of a wait; only a correct answer resets it.
void ShowLock::noteWrongAnswer()
{
    ++wrongPINAnswers_;
    if (wrongPINAnswers_ < freeWrongAnswers)
        return;
    const double delay =
        std::min(firstBackoffSeconds * std::pow(2.0, wrongPINAnswers_ - freeWrongAnswers), longestBackoffSeconds);
    pinBackoffUntil_ = timers_.now() + delay;
}

std::optional<std::string> ShowLock::askForPIN(const std::string& title, const std::string& message)
{
    const auto answer = prompter_.askSecret({title, message, "PIN", {"Unlock", "Cancel"}});
    // Button 0 is "Unlock", the first in the list.
    if (answer.button != 0)
        return std::nullopt;
    return answer.text;
}

std::optional<std::string> ShowLock::storedPINText() const
{
    return settings_.stringValue(pinKey);
}

bool ShowLock::hasLockPIN() const
{
    return storedPINText().has_value();
}

std::optional<std::string> ShowLock::setLockPIN(const std::optional<std::string>& pin)
{
    // The length is checked before the automated-run test, so such a run still gets the refusal.
    if (pin && !isFourCharacters(*pin))
        return std::string("The PIN must be exactly four characters.");
    if (automatedRun_)
        return std::nullopt;
    if (!pin) {
        settings_.remove(pinKey);
        return std::nullopt;
    }
    restrictSettingsFile();
    settings_.setString(pinKey, PinRecord::make(*pin).text());
    return std::nullopt;
}

void ShowLock::upgradeLegacyPIN()
{
    if (automatedRun_)
        return;
    // A record is left alone, so calling this again is harmless. Text that isn't four characters
    // long also stays as it is, since setLockPIN would refuse it.
    const auto stored = storedPINText();
    if (stored && !PinRecord::looksLikeRecord(*stored) && isFourCharacters(*stored))
        setLockPIN(*stored);
}

void ShowLock::restrictSettingsFile() const
{
    // The settings keep the PIN record: only the owner may read them. An atomic rewrite keeps the
    // permissions of the file it replaces, so a file made here stays private.
    const auto file = settings_.file();
    if (!file)
        return;
    std::error_code error;
    std::filesystem::create_directories(file->parent_path(), error);
    // O_EXCL makes the open succeed only for a new file, which then has mode 0600 from the start.
    // An existing file fails to open, keeps its contents and has its mode changed instead.
    const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    else
        ::chmod(file->c_str(), 0600);
}

} // namespace brevant
