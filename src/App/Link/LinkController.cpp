/*
 * Holds the settings, role switching and trigger gate that both sides of the link share. A changed
 * role or port restarts the link, while a changed main address or main PIN only schedules a
 * reconnect on a backup. start() has to come first: until it has run, restart() and
 * reconnectSoon() return at once. From then on signals of the engine and the application state
 * feed stateChanged() directly and showChanged() after a pause, and showChanged() compares shows
 * on a backup or announces the show on a main. passes() decides by role whether a trigger goes out
 * here.
 */
#include "App/Link/LinkController.h"

#include <QCoreApplication>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <unistd.h>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/Backup/BackupPackager.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

std::string countText(std::int64_t n)
{
    return std::to_string(n);
}

// Timers here are often dropped by their own firing (a deadline removes the peer that owns
// it): the real timer is stopped at once and deleted later, outside the firing.
class DeferredTimer final : public Timer {
public:
    DeferredTimer(std::unique_ptr<Timer> inner, std::shared_ptr<TimerSource> source)
        : inner_(std::move(inner)), source_(std::move(source))
    {}
    ~DeferredTimer() override
    {
        inner_->stop();
        if (QCoreApplication::instance()) {
            // The posted callback does nothing but own the timer, so the timer is freed when the
            // event loop lets go of the callback. Without an application object nothing is posted
            // and inner_ is freed with this object.
            std::shared_ptr<Timer> retired(std::move(inner_));
            source_->post(QCoreApplication::instance(), [retired] {});
        }
    }
    void start(double interval, double tolerance, bool repeating) override
    {
        inner_->start(interval, tolerance, repeating);
    }
    void stop() override { inner_->stop(); }
    bool isActive() const override { return inner_->isActive(); }

private:
    std::unique_ptr<Timer> inner_;
    // Shared so that the source is still there when the destructor posts to it.
    std::shared_ptr<TimerSource> source_;
};

} // namespace

const char* LinkController::wrongPinText()
{
    return "Wrong PIN — it is shown on the main under Settings → Link.";
}
const char* LinkController::lockedText()
{
    return "Too many wrong PINs — try again in a minute.";
}
const char* LinkController::guessingText()
{
    return "Someone is trying PINs for the link";
}

std::string LinkController::Status::label() const
{
    switch (kind) {
    case Kind::listening: {
        const std::string count = backups == 0
                                      ? std::string("Waiting for a backup")
                                      : countText(backups) + " backup" + (backups == 1 ? "" : "s") + " following";
        return text.empty() ? count : count + ". " + text;
    }
    case Kind::problem:
    case Kind::denied:
        return text;
    case Kind::following:
        return "Following " + text;
    case Kind::suspended:
        return "Stood back from " + text + " until it stops";
    case Kind::mainLost:
        return text + " lost — playing on its own";
    case Kind::ready:
        return text + " is back — not following";
    case Kind::off:
        return "Off";
    case Kind::searching:
        return "Looking for the main";
    case Kind::needsPIN:
        return "Enter the main's four-digit PIN";
    case Kind::connecting:
        return "Connecting";
    }
    return {};
}

// Only loads settings and wires the file transfer; neither side of the link is started before
// start(). It can throw, because drawing a first PIN needs libsodium.
LinkController::LinkController(SettingsStore& settings, Options options, QObject* parent)
    : QObject(parent), settings_(settings), timers_(options.timers ? options.timers : makeEventLoopTimers()),
      discovery_(std::move(options.discovery)),
      computerName_(options.computerName.empty() ? computerName() : cutUtf8(options.computerName, 63)),
      appVersion_(options.appVersion.empty() ? brevant::appVersion() : options.appVersion),
      listenAddress_(std::move(options.listenAddress))
{
    // The transfer reaches the link through these callbacks; the second one is true just while a
    // backup has a connection and knows the main's name.
    fileTransfer_ = std::make_unique<LinkFileTransfer>(
        LinkFileTransfer::Link{
            [this](std::uint64_t id) { return findPeer(id); },
            [this] { return role_ == Role::backup && connection_ && connectedMainName_; },
            [this](const LinkMessage& message) { sendToMain(message); },
            [this] { return state_.data(); },
        },
        LinkFileTransfer::Options{std::move(options.documentsFolder), appVersion_, std::move(options.syncFile)});
    QObject::connect(fileTransfer_.get(), &LinkFileTransfer::changed, this, &LinkController::transferChanged);
    const auto role = settings_.stringValue("linkRole");
    role_ = role == "main" ? Role::main : role == "backup" ? Role::backup : Role::off;
    port_ = settings_.int64Value("linkPort").value_or(defaultPort);
    mainAddress_ = settings_.stringValue("linkMainAddress").value_or("");
    mainPIN_ = settings_.stringValue("linkMainPIN").value_or("");
    sendTriggersWhileFollowing_ = settings_.boolValue("linkSendTriggers").value_or(false);
    const auto stored = settings_.stringValue("linkPIN");
    // Only four digits can ever be typed on a backup; anything else stored is replaced.
    if (stored && isValidPIN(*stored)) {
        pin_ = *stored;
    } else {
        // Stored at once, or the next start would draw a different PIN.
        pin_ = drawPIN();
        persist("linkPIN", [this](SettingsStore& s) { s.setString("linkPIN", pin_); });
    }
}

LinkController::~LinkController()
{
    // Both sides are stopped whatever the role, while the members they use still exist.
    stopMain();
    stopBackup();
}

void LinkController::openReceivedShow()
{
    // Only the file this backup received and checked: the path came from its own folder.
    const auto& status = fileTransfer_->status();
    if (status && status->kind == TransferStatus::Kind::received && openShow)
        openShow(status->text);
}

bool LinkController::isValidPIN(const std::string& pin)
{
    return pin.size() == 4 && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string LinkController::drawPIN()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    char text[8];
    // Uniform over 0 to 9999, and leading zeros are kept: n = 42 gives the digits 0, 0, 4, 2 and
    // the PIN "0042".
    const auto n = randombytes_uniform(10000);
    text[0] = static_cast<char>('0' + n / 1000);
    text[1] = static_cast<char>('0' + n / 100 % 10);
    text[2] = static_cast<char>('0' + n / 10 % 10);
    text[3] = static_cast<char>('0' + n % 10);
    return std::string(text, 4);
}

// Walks the name one UTF-8 character at a time and stops at whichever limit comes first. With
// three-byte characters that is the byte limit: 83 of them take 249 bytes and the next would make
// 252, so it is left out whole.
std::string LinkController::txtShowName(const std::string& name)
{
    std::string out;
    std::size_t characters = 0;
    std::size_t i = 0;
    while (i < name.size() && characters < txtShowCharacters) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The lead byte's top bits give the length: 110 for two bytes, 1110 for three, 11110 for
        // four. A stray byte is copied as one character, so the loop moves on in malformed text
        // too.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut short by the end of the name is clamped, or i would run past the end.
        length = std::min(length, name.size() - i);
        if (out.size() + length > txtShowBytes)
            break;
        out.append(name, i, length);
        ++characters;
        i += length;
    }
    return out;
}

void LinkController::persist(const std::string&, const std::function<void(SettingsStore&)>& write)
{
    // In an automated run the change stays in memory and the stored settings are left alone. The
    // key is not used here.
    if (!isAutomatedRun())
        write(settings_);
}

void LinkController::setRole(Role role)
{
    if (role == role_)
        return;
    // Set before restart(), which reads role_ to choose the side to start.
    role_ = role;
    persist("linkRole", [role](SettingsStore& s) {
        s.setString("linkRole", role == Role::main ? "main" : role == Role::backup ? "backup" : "off");
    });
    emit settingsChanged();
    restart();
}

bool LinkController::setPort(std::int64_t port)
{
    // A TCP port is 1-65535; anything else would be cut to a different port without a word.
    if (port < 1 || port > 65535)
        return false;
    if (port == port_)
        return true;
    port_ = port;
    persist("linkPort", [port](SettingsStore& s) { s.setInt64("linkPort", port); });
    emit settingsChanged();
    restart();
    return true;
}

void LinkController::setMainAddress(const std::string& address)
{
    if (address == mainAddress_)
        return;
    mainAddress_ = address;
    persist("linkMainAddress", [address](SettingsStore& s) { s.setString("linkMainAddress", address); });
    emit settingsChanged();
    reconnectSoon();
}

void LinkController::setMainPIN(const std::string& pin)
{
    if (pin == mainPIN_)
        return;
    mainPIN_ = pin;
    persist("linkMainPIN", [pin](SettingsStore& s) { s.setString("linkMainPIN", pin); });
    emit settingsChanged();
    reconnectSoon();
}

void LinkController::setSendTriggersWhileFollowing(bool on)
{
    sendTriggersWhileFollowing_ = on;
    persist("linkSendTriggers", [on](SettingsStore& s) { s.setBool("linkSendTriggers", on); });
    emit settingsChanged();
}

void LinkController::setStatus(Status status)
{
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

std::unique_ptr<Timer> LinkController::makeTimer(std::function<void()> fire)
{
    return std::make_unique<DeferredTimer>(timers_->makeTimer(std::move(fire)), timers_);
}

// The caller has to keep the returned timer: dropping it early stops it and the action does not
// run.
std::unique_ptr<Timer> LinkController::after(double seconds, std::function<void()> action)
{
    auto timer = makeTimer(std::move(action));
    timer->start(seconds, 0, false);
    return timer;
}

// To be called once, as a second call would connect the signals again. Either pointer may be null;
// its connections are then skipped.
void LinkController::start(PlaybackEngine* engine, AppState* state)
{
    engine_ = engine;
    state_ = state;
    started_ = true;
    if (engine)
        QObject::connect(engine, &PlaybackEngine::stoppedWhileFollowing, this, &LinkController::operatorStopped);
    showDebounce_ = makeTimer([this] { showChanged(); });
    const auto changed = [this] { stateChanged(); };
    if (engine) {
        // The engine ticks 30 times a second while it plays; a tick that moved only the
        // position leaves it to the state tick instead of waking the loop 15 ms later.
        QObject::connect(engine, &PlaybackEngine::ticks, this, [this] {
            if (!stateTimer_ || authedCount() == 0)
                return;
            // Before a first state has been sent there is nothing to compare with, and the tick
            // counts as a change.
            if (!lastSentTransport_ || *lastSentTransport_ != sampleState().transportPart())
                stateChanged();
        });
        QObject::connect(engine, &PlaybackEngine::isPlayingChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::positionEpochChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::currentCueIDChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::activeLoopIDChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::loopExitingChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::cueLoopExitingChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::playlistTitleChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::playlistPreselectedIDChanged, this, changed);
        QObject::connect(engine, &PlaybackEngine::noticeChanged, this, changed);
    }
    if (state) {
        QObject::connect(state, &AppState::showChanged, this, changed);
        QObject::connect(&state->selection(), &ShowSelection::preselectedTrackIDChanged, this, changed);
        QObject::connect(state, &AppState::showChanged, this, [this] { showDebounce_->start(showDebounce, 0, false); });
    }
    // The current show is handled once, half a second after the start.
    showDebounce_->start(showDebounce, 0, false);
    restart();
}

void LinkController::restart()
{
    if (!started_)
        return;
    // Both sides are stopped because role_ may already hold the new role, which no longer tells
    // which side was running.
    stopMain();
    stopBackup();
    switch (role_) {
    case Role::main:
        startMain();
        break;
    case Role::backup:
        startBackup();
        break;
    case Role::off:
        setStatus(Status::of(Status::Kind::off));
        break;
    }
}

bool LinkController::mutesTriggers() const
{
    // A backup that plays on its own is not following and so sends its triggers. engine_ is a
    // QPointer and reads as null once the engine is destroyed.
    return role_ == Role::backup && engine_ && engine_->isFollowingLink() && !sendTriggersWhileFollowing_;
}

void LinkController::operatorStopped()
{
    // isApplying rules out a stop that the link itself carried out; without it, following the main
    // into a stop could suspend the backup.
    if (role_ != Role::backup || !engine_ || !engine_->isFollowingLink() || isApplying || !connectedMainName_)
        return;
    suspended_ = true;
    // Triggers held up to the stop are dropped with it, so they are not left over for a later loss
    // of the main.
    triggerHold_ = {};
    setStatus(Status::of(Status::Kind::suspended, *connectedMainName_));
}

void LinkController::regeneratePIN()
{
    pin_ = drawPIN();
    persist("linkPIN", [this](SettingsStore& s) { s.setString("linkPIN", pin_); });
    emit settingsChanged();
    // The ids are collected first, since removing a peer while walking peers_ could invalidate the
    // iterator. Admitted backups go too and have to prove the new PIN.
    std::vector<std::uint64_t> drop;
    for (const auto& [id, peer] : peers_)
        if (peer->authed || peer->admission == LinkPeer::Admission::challenged)
            drop.push_back(id);
    // Exchanges in flight were made with the old PIN: they end without counting as wrong.
    for (const auto id : drop)
        removePeer(id, true);
    updateMainStatus();
}

void LinkController::showChanged()
{
    if (role_ == Role::backup)
        compareShows();
    else if (role_ == Role::main)
        announceShow();
}

void LinkController::compareShows()
{
    if (!mainShow_ || !state_) {
        if (showDifference_) {
            showDifference_.reset();
            emit showDifferenceChanged();
        }
        return;
    }
    const auto diff = mainShow_->difference(LinkShowSignature(state_->show()));
    if (showDifference_ == diff)
        return;
    showDifference_ = diff;
    emit showDifferenceChanged();
}

void LinkController::reconnectSoon()
{
    if (role_ != Role::backup || !started_)
        return;
    // A new call replaces the pending timer, so a series of quick edits ends in one reconnect, 0.8
    // seconds after the last.
    reconnectWork_ = after(settingsReconnectDelay, [this] { reconnectNow(); });
}

// "host:9000" gives host and 9000, and "host" gives the default port. Several colons without
// brackets mean a bare IPv6 address, which is kept whole; in brackets it can carry a port.
std::pair<std::string, std::int64_t> LinkController::split(const std::string& address, std::int64_t defaultPort)
{
    // Takes a whole number from 1 to 65535 with nothing around it but one leading plus, which
    // from_chars would reject. "80x" stops before the end and gives nullopt, as does a number too
    // large for 64 bits.
    const auto readPort = [](std::string_view text) -> std::optional<std::int64_t> {
        if (!text.empty() && text.front() == '+')
            text.remove_prefix(1);
        std::int64_t value = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
            return std::nullopt;
        if (value < 1 || value > 65535)
            return std::nullopt;
        return value;
    };
    if (!address.empty() && address.front() == '[' && address.find(']') != std::string::npos) {
        const auto close = address.find(']');
        const std::string host = address.substr(1, close - 1);
        const std::string rest = address.substr(close + 1);
        if (!rest.empty() && rest.front() == ':')
            return {host, readPort(std::string_view(rest).substr(1)).value_or(defaultPort)};
        return {host, defaultPort};
    }
    const auto colon = address.find(':');
    // True for exactly one colon. If the text after it is no port, the whole address is returned
    // as the host.
    if (colon != std::string::npos && address.find(':', colon + 1) == std::string::npos) {
        const std::string second = address.substr(colon + 1);
        if (const auto p = readPort(second))
            return {address.substr(0, colon), *p};
    }
    return {address, defaultPort};
}

bool LinkController::passes(const LinkTriggerHold::Trigger& trigger)
{
    // The main lets every trigger out and reports each one by id to the admitted backups.
    if (role_ == Role::main) {
        const LinkMessage fired = LinkMessages::Fired{trigger.id()};
        for (auto& [id, peer] : peers_)
            if (peer->authed)
                peer->send(fired);
        return true;
    }
    if (!mutesTriggers())
        return true;
    // Held only if the main reports what it fired; otherwise nothing could tell which held
    // triggers the main had already sent.
    if (mainReportsTriggers_)
        triggerHold_.hold(trigger, now());
    return false;
}

} // namespace brevant
